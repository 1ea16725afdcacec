// What the grid shows: a group sorted by the chosen column, or the rows of a
// group whose chosen column begins with the search text.
#pragma once

#include <QString>

namespace db {
class Query;
}

namespace timetable {

// Sort selector index -> column: the selector lists every field in the
// table's order (0 NameDis, 1 Prepod, 2 WeekDay, 3 DisTime); anything else (no
// item selected) is NameDis.
QString sortColumn(int sortIndex);
// Search radio index -> column: the radio group lists the text fields in the
// table's order (0 NameDis, 1 Prepod, 2 WeekDay); anything else is NameDis.
QString searchColumn(int radioIndex);

// SELECT * FROM [group] ORDER BY [column]. A group name holding "]" cannot be
// quoted: throws db::Error and no statement is made.
QString groupStatement(const QString& group, int sortIndex);
// SELECT * FROM [group] WHERE [column] LIKE ? (the pattern is a parameter).
QString searchStatement(const QString& group, int radioIndex);

// LoadGroup: nothing when the selector's text is empty; otherwise closes the
// view, replaces its statement by the group's sorted rows and opens it.
// Errors raise and leave the view closed.
void loadGroup(db::Query& view, const QString& selectorText, const QString& group, int sortIndex);

// The search of the search box: nothing when search mode is off or no group
// is chosen; otherwise the rows whose search column is LIKE text + "%".
void searchGroup(db::Query& view, bool searchMode, const QString& group, int radioIndex,
                 const QString& text);

}  // namespace timetable
