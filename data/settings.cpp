#include "data/settings.h"

#include "data/ini_text.h"
#include "data/private_file.h"

#include <QDir>
#include <QFileInfo>

namespace timetable {

namespace {

// Far above anything we write; a larger file is not ours.
constexpr qint64 kMaxFileSize = 1 << 20;

const QString kDatabase = QStringLiteral("Database");
const QString kPassword = QStringLiteral("Password");
const QString kAdmin = QStringLiteral("Admin");
const QString kPasswordHash = QStringLiteral("PasswordHash");

// No file yet reads as empty settings.
IniText parse(const std::optional<QByteArray>& content) { return content ? IniText(*content) : IniText(); }

IniText load(const QString& path) { return parse(readPrivateFile(path, kMaxFileSize)); }

std::optional<QString> read(const QString& section, const QString& key)
{
    return load(Settings::filePath()).value(section, key);
}

// One read-modify-write under the folder lock, so that two writers at once
// keep both changes.
template <typename Change>
void update(Change change)
{
    const QString path = Settings::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    makePrivateFolder(folder);
    FolderLock lock(folder);
    const std::optional<QByteArray> before = readPrivateFile(path, kMaxFileSize);
    IniText ini = parse(before);
    change(ini);
    const QByteArray after = ini.toUtf8();
    if (!before && after.isEmpty())
        return;  // clearing what was never set creates no file
    replacePrivateFile(path, after);
}

}  // namespace

QString Settings::filePath()
{
    // Relative values are invalid by the base-directory rules and are ignored.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/timetable/timetable.conf"));
}

std::optional<QString> Settings::databasePassword()
{
    return read(kDatabase, kPassword);
}

std::optional<QByteArray> Settings::adminPasswordHash()
{
    const std::optional<QString> hash = read(kAdmin, kPasswordHash);
    if (!hash)
        return std::nullopt;
    return hash->toUtf8();
}

void Settings::setDatabasePassword(const QString& password)
{
    update([&](IniText& ini) { ini.setValue(kDatabase, kPassword, password); });
}

void Settings::clearDatabasePassword()
{
    update([](IniText& ini) { ini.remove(kDatabase, kPassword); });
}

void Settings::setAdminPasswordHash(const QByteArray& hash)
{
    update([&](IniText& ini) { ini.setValue(kAdmin, kPasswordHash, QString::fromUtf8(hash)); });
}

void Settings::clearAdminPasswordHash()
{
    update([](IniText& ini) { ini.remove(kAdmin, kPasswordHash); });
}

}  // namespace timetable
