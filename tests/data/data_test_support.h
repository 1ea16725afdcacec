// Helpers shared by the timetable-rules tests: a writable copy of the small
// timetable, a connection over it and the schedule dataset.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "data/schedule_fields.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/query.h"
#include "support/qt_support.h"
#include "support/skips.h"

namespace datatest {

// A writable copy of the small timetable as dir/t.mdb; an empty string when the copy fails.
inline QString copySmallTimetable(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    return test_support::qt::copyFixture(QStringLiteral("timetable/timetable-small.mdb"), path) ? path : QString();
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

// A writable copy of the small timetable, a connection over it and the
// schedule dataset on that connection. A test's own SetUp calls this one
// first and goes on only when ready().
class SmallTimetableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_FIXTURES();
        path_ = copySmallTimetable(tmp_);
        ASSERT_FALSE(path_.isEmpty());
        openConnection(connection_, path_);
        query_.setConnection(&connection_);
    }
    static bool ready() { return !IsSkipped() && !HasFatalFailure(); }

    QTemporaryDir tmp_;
    QString path_;
    db::Connection connection_;
    ScheduleDataset query_;
};

}  // namespace datatest
