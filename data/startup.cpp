#include "data/startup.h"

#include <QDir>

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/error.h"

namespace timetable {

namespace {

bool tryConnect(db::Connection& connection, const QString& path, const QString& password)
{
    try {
        connection.setConnectionString(db::buildConnectionString(path, password));
        connection.open();
        return true;
    } catch (const db::Error& e) {
        // A change left half-done that this user may not roll back: another
        // file would not help, the message says who can mend this one.
        if (e.code() == jet::ErrorCode::NeedsRecovery)
            throw;
        return false;
    } catch (const std::exception&) {
        // Every other cause (missing file, wrong password, not a database,
        // locked) gets the same warning; the engine's own text is not shown.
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
