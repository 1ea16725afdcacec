/*
 * Hands the caller the connection's name list as it comes, with no filter of its own.
 */
#include "data/group_list.h"

#include "db/connection.h"

namespace timetable {

QStringList groupList(const db::Connection& connection)
{
    return connection.tableNames();
}

}  // namespace timetable
