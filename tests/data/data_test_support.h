// Helpers shared by the timetable-rules tests: a writable copy of the small
// timetable and a connection over it.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "db/connection.h"
#include "db/connection_string.h"

namespace datatest {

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

// A writable copy of the small timetable as dir/t.mdb; an empty string when the copy fails.
inline QString copySmallTimetable(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    return copyWritable(kFixtures + QStringLiteral("/timetable/timetable-small.mdb"), path) ? path : QString();
}

inline void openConnection(db::Connection& connection, const QString& path)
{
    connection.setConnectionString(db::buildConnectionString(path, QString()));
    connection.open();
}

}  // namespace datatest

// Skips the test when the shared fixtures are absent.
#define SKIP_WITHOUT_FIXTURES()                                   \
    if (!datatest::fixturesPresent())                             \
    GTEST_SKIP() << "shared fixtures are absent (FIXTURES_DIR)"
