#include "data/schedule_fields.h"

namespace timetable {

const std::array<ScheduleField, 4>& scheduleFields()
{
    using db::FieldKind;
    // The grid's title "Преподователь" and the label "Преподаватель" differ on
    // purpose: each is the text its own window shows.
    static const std::array<ScheduleField, 4> fields{{
        {QStringLiteral("NameDis"), FieldKind::WideText, 50, QStringLiteral("Наименование дисциплины"), 300,
         QStringLiteral("Наименование дисциплины")},
        {QStringLiteral("Prepod"), FieldKind::WideText, 20, QStringLiteral("Преподователь"), 120,
         QStringLiteral("Преподаватель")},
        {QStringLiteral("WeekDay"), FieldKind::WideText, 15, QStringLiteral("День недели"), 90,
         QStringLiteral("День недели")},
        {QStringLiteral("DisTime"), FieldKind::DateTime, 0, QStringLiteral("Время"), 57, QString()},
    }};
    return fields;
}

const ScheduleField* scheduleField(const QString& name)
{
    for (const ScheduleField& f : scheduleFields())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::vector<db::FieldDef> scheduleFieldDefs()
{
    std::vector<db::FieldDef> defs;
    for (const ScheduleField& f : scheduleFields())
        defs.push_back({f.name, f.kind, f.size});
    return defs;
}

}  // namespace timetable
