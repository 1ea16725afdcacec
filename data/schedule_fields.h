// The timetable's four fields, described once: the dataset declares them, the
// grid shows them as its columns, the view sorts and searches by them, the
// key filter names them, and a new group's table is made of them.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "db/query.h"

namespace timetable {

struct ScheduleField {
    QString name;        // the group table's column and the dataset's field
    db::FieldKind kind;
    int size;            // characters for text, 0 otherwise
    QString title;       // DBGrid1's column title
    int width;           // the grid column's initial width in pixels
    QString label;       // the key filter's name for the field; empty for the time
};

// In the order of the group table's columns, DBGrid1's columns and the sort
// selector's items; the search radio group lists the text fields in this order.
const std::array<ScheduleField, 4>& scheduleFields();

// The field of that name (exact, as the grid names its columns), or null.
const ScheduleField* scheduleField(const QString& name);

// The fields as the schedule dataset declares them.
std::vector<db::FieldDef> scheduleFieldDefs();

}  // namespace timetable
