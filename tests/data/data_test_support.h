// Helpers shared by the timetable-rules tests: a writable copy of the small
// timetable, a connection over it and the schedule dataset.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "../support/fixture_files.h"
#include "data/schedule_fields.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/query.h"

namespace datatest {

using fixture_files::copyWritable;
using fixture_files::fixturesPresent;
using fixture_files::kFixtures;

// A writable copy of the small timetable as dir/t.mdb; an empty string when the copy fails.
inline QString copySmallTimetable(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    return copyWritable(kFixtures + QStringLiteral("/timetable/timetable-small.mdb"), path) ? path : QString();
}

// The dataset as the main window makes it: named ADOQuery1, with the timetable's fields.
struct ScheduleDataset : db::Query {
    ScheduleDataset()
    {
        setObjectName(QStringLiteral("ADOQuery1"));
        setFieldDefs(timetable::scheduleFieldDefs());
    }
};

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
