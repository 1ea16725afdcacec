#include "data/startup.h"

#include <QDir>

#include "db/connection.h"
#include "db/connection_string.h"

namespace timetable {

namespace {

bool tryConnect(db::Connection& connection, const QString& path, const QString& password)
{
    try {
        connection.setConnectionString(db::buildConnectionString(path, password));
        connection.open();
        return true;
    } catch (const std::exception&) {
        // Every cause (missing file, wrong password, not a database, locked)
        // gets the same warning; the engine's own text is not shown.
        return false;
    }
}

}  // namespace

QString defaultDatabasePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Data/Lekchii.mdb"));
}

void connectAtStartup(db::Connection& connection, const QString& programFolder, const QString& password,
                      StartupDialogs& dialogs)
{
    if (tryConnect(connection, defaultDatabasePath(programFolder), password))
        return;
    for (;;) {
        dialogs.warnDatabaseNotFound();
        const QString chosen = dialogs.chooseDatabaseFile();
        if (tryConnect(connection, chosen, password))
            return;
    }
}

}  // namespace timetable
