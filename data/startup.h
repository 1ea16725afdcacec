// The start-up connection: the default database file beside the program, and
// when it cannot be opened, a warning and the file dialog until a file opens.
#pragma once

#include <QString>

namespace db {
class Connection;
}

namespace timetable {

// What the start-up connection asks the user; the window answers with real
// boxes, tests with scripted ones.
class StartupDialogs {
public:
    virtual ~StartupDialogs() = default;
    // The warning "Похоже база не найдена" with a single OK.
    virtual void warnDatabaseNotFound() = 0;
    // Shows the file dialog; returns the full path of the file named in it
    // when it closed, confirmed or cancelled alike.
    virtual QString chooseDatabaseFile() = 0;
};

// programFolder + "Data/Lekchii.mdb".
QString defaultDatabasePath(const QString& programFolder);

// Connects to the default file; on any failure warns and asks for a file,
// again and again, until a connection succeeds. A file with a change left
// half-done that this user may not roll back is the exception: its
// db::Error (NeedsRecovery, the text naming the command that mends it) is
// thrown for the default error display.
void connectAtStartup(db::Connection& connection, const QString& programFolder, const QString& password,
                      StartupDialogs& dialogs);

}  // namespace timetable
