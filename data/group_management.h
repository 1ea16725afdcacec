// Adding and removing a group: one CREATE TABLE or DROP TABLE statement run
// through the schedule dataset, and the selector's item list kept in step.
#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Query;
}

namespace timetable {

inline const QString kGroupInputCaption = QStringLiteral("База данных лекций текущего семестра");
inline const QString kAddGroupPrompt = QStringLiteral("Введите название группы");
inline const QString kRemoveGroupPrompt = QStringLiteral("Введите название группы для удаления");
inline const QString kEmptyGroupName = QStringLiteral("Название группы не может быть пустой");

// The statements, the name quoted in square brackets as it stands (no
// trimming). A name with "]", and the empty name, cannot be quoted: empty.
QString createGroupStatement(const QString& name);
QString dropGroupStatement(const QString& name);

// Creates the group's table through query (its statement replaced, so the
// view closes). Returns the message to show; every failure, a name that
// cannot be quoted included (then no statement runs and the view stays), raises
// db::Error("Ошибка создания таблицы").
QString createGroup(db::Query& query, const QString& name);

// Drops the group's table the same way; failures raise
// db::Error("Ошибка удаления таблицы").
QString dropGroup(db::Query& query, const QString& name);

// The selector's items once a group was removed: the first item equal to the
// name (case-sensitive) is left out.
QStringList itemsWithoutGroup(QStringList items, const QString& name);

}  // namespace timetable
