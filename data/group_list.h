// The group list: every table and view of the connected database, system
// tables excluded, in the order the connection reports them (never sorted here).
#pragma once

#include <QStringList>

namespace db {
class Connection;
}

namespace timetable {

QStringList groupList(const db::Connection& connection);

}  // namespace timetable
