#include "data/group_management.h"

#include "data/schedule_fields.h"
#include "db/error.h"
#include "db/identifier.h"
#include "db/query.h"

namespace timetable {

namespace {

// Empty when the name has no quoted form: then no statement is made.
QString quoted(const QString& name)
{
    try {
        return db::quoteIdentifier(name);
    } catch (const db::Error&) {
        return QString();
    }
}

void runStatement(db::Query& query, const QString& statement, const QString& failure)
{
    // Tested before setSql, so a refused name leaves the query as it was.
    if (statement.isEmpty())
        throw db::Error(failure);
    try {
        query.setSql(statement);
        // These statements take no values, so the list is emptied before prepare.
        query.parameters().clear();
        query.prepare();
        query.execSql();
    } catch (const std::exception&) {
        // The user sees the command's own message; the cause is the name or the file.
        throw db::Error(failure);
    }
}

}  // namespace

QString createGroupStatement(const QString& name)
{
    const QString table = quoted(name);
    if (table.isEmpty())
        return QString();
    QStringList columns;
    for (const ScheduleField& f : scheduleFields())
        columns << f.name + (f.kind == db::FieldKind::WideText ? QStringLiteral(" Text(%1)").arg(f.size)
                                                                : QStringLiteral(" Time"));
    // The counter is the table's own: the dataset never shows or writes it.
    columns << QStringLiteral("id Counter") << QStringLiteral("PRIMARY KEY (id)");
    return QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString dropGroupStatement(const QString& name)
{
    const QString table = quoted(name);
    return table.isEmpty() ? QString() : QStringLiteral("DROP TABLE ") + table;
}

QString createGroup(db::Query& query, const QString& name)
{
    runStatement(query, createGroupStatement(name), QStringLiteral("Ошибка создания таблицы"));
    return QStringLiteral("Таблица ") + name + QStringLiteral(" успешно создана");
}

QString dropGroup(db::Query& query, const QString& name)
{
    runStatement(query, dropGroupStatement(name), QStringLiteral("Ошибка удаления таблицы"));
    return QStringLiteral("Таблица ") + name + QStringLiteral(" успешно удалена.");
}

QStringList itemsWithoutGroup(QStringList items, const QString& name)
{
    const qsizetype at = items.indexOf(name);  // exact, case-sensitive
    // A name that is not in the list gives -1, and the list goes back unchanged.
    if (at >= 0)
        items.removeAt(at);
    return items;
}

}  // namespace timetable
