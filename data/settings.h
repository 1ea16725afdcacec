// The program's settings: the database password and the administrator
// password hash, in one INI file that only its owner may read.
//
//   [Database]
//   Password="..."        handed to the engine exactly as it stands
//   [Admin]
//   PasswordHash="..."    an Argon2id hash string, never the password itself
//
// The file is $XDG_CONFIG_HOME/timetable/timetable.conf (by default
// ~/.config/timetable/timetable.conf). Every change replaces the whole file
// atomically, so a reader sees the old file or the new one, never a mix.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace timetable {

// The settings file could not be read or written. The message names the file
// and the reason; it never holds a setting's value.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Settings {
public:
    static QString filePath();

    // Missing key or missing file: no value. An unreadable or oversized file
    // throws SettingsError.
    static std::optional<QString> databasePassword();
    static std::optional<QByteArray> adminPasswordHash();

    // Each writes the file at once (mode 0600, folder 0700) or throws
    // SettingsError and leaves the old file as it was.
    static void setDatabasePassword(const QString& password);
    static void clearDatabasePassword();
    static void setAdminPasswordHash(const QByteArray& hash);
    static void clearAdminPasswordHash();
};

}  // namespace timetable
