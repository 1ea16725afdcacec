/*
 * Builds the SELECT statements behind the grid and runs them on the query the caller hands in.
 * Indices become column names through scheduleFields(), so the order of that list decides what
 * each index means. Both loaders close the view, replace its SQL and open it again, keeping no
 * state of their own.
 */
#include "data/group_view.h"

#include "db/error.h"
#include "db/identifier.h"
#include "data/schedule_fields.h"
#include "db/query.h"

namespace timetable {

namespace {

QString quotedGroup(const QString& group)
{
    // Checked here so the message names the group the user chose.
    if (group.contains(QLatin1Char(']')))
        throw db::Error(QStringLiteral("Имя группы \"%1\" содержит недопустимый символ \"]\"").arg(group));
    return db::quoteIdentifier(group);
}

}  // namespace

QString sortColumn(int sortIndex)
{
    const auto& fields = scheduleFields();
    if (sortIndex < 0 || size_t(sortIndex) >= fields.size())
        sortIndex = 0;
    return fields[size_t(sortIndex)].name;
}

QString searchColumn(int radioIndex)
{
    int textIndex = 0;
    // The && steps textIndex on text fields only, so other kinds take no number: radioIndex 1
    // passes the first text field and returns the second.
    for (const ScheduleField& f : scheduleFields())
        if (f.kind == db::FieldKind::WideText && textIndex++ == radioIndex)
            return f.name;
    return scheduleFields().front().name;
}

QString groupStatement(const QString& group, int sortIndex)
{
    return QStringLiteral("SELECT * FROM %1 ORDER BY [%2]").arg(quotedGroup(group), sortColumn(sortIndex));
}

QString searchStatement(const QString& group, int radioIndex)
{
    return QStringLiteral("SELECT * FROM %1 WHERE [%2] LIKE ?").arg(quotedGroup(group), searchColumn(radioIndex));
}

void loadGroup(db::Query& view, const QString& selectorText, const QString& group, int sortIndex)
{
    if (selectorText.isEmpty())
        return;
    view.close();
    view.setSql(groupStatement(group, sortIndex));
    view.open();
}

void searchGroup(db::Query& view, bool searchMode, const QString& group, int radioIndex, const QString& text)
{
    if (!searchMode || group.isEmpty())
        return;
    view.close();
    view.setSql(searchStatement(group, radioIndex));
    // Fills the statement's single ? before the open: "Физ" becomes "Физ%", an empty text "%".
    view.parameters().setValue(0, text + QLatin1Char('%'));
    view.open();
}

}  // namespace timetable
