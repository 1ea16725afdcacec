// Writable copies of the shared fixture files, for the test folders that
// change a database (the fixtures themselves stay read-only).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fixture_files {

inline const QString kFixtures = QStringLiteral(FIXTURES_DIR);

inline bool fixturesPresent() { return QDir(kFixtures).exists(); }

// Copies source to target and makes the copy writable; false when the copy fails.
inline bool copyWritable(const QString& source, const QString& target)
{
    if (!QFile::copy(source, target))
        return false;
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Puts a writable copy of a shared fixture (named relative to the fixtures
// folder) at target, creating its folder and replacing what was there.
inline bool copyFixture(const QString& relative, const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return copyWritable(kFixtures + QLatin1Char('/') + relative, target);
}

}  // namespace fixture_files
