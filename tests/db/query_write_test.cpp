// Writes through the dataset and statements, checked by reading the file
// back with mdb-export.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTime>
#include <functional>

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/data_source.h"
#include "db/error.h"
#include "db/identifier.h"
#include "db/query.h"
#include "query_session.h"
#include "support/skips.h"
#include "test_support.h"

using db::Query;
using testing_support::errorOf;

namespace {

using Session = QuerySession;

// The exported row whose id column (the last) is id, or an empty list.
QStringList exportedRow(const std::vector<QStringList>& rows, int id)
{
    // QStringList::value gives an empty string past the end, so a row with fewer than five columns
    // fails to match instead of being read out of range.
    for (const auto& r : rows)
        if (r.value(4) == QString::number(id))
            return r;
    return {};
}

// The order of the members matters: path is filled by copying into dir, so dir has to be
// constructed first. QTemporaryDir deletes its folder when destroyed, so declare the copy before
// any Session that opens it. path is empty if the copy failed.
struct WritableCopy {
    QTemporaryDir dir;
    QString path;
    explicit WritableCopy(const QString& source) : path(testing_support::copyFixture(source, dir)) {}
};

}  // namespace

TEST(QueryWrite, AFailedWriteLeavesTheRecordInEditStateAfterTheNotification)
{
    // Declares small, and leaves the test as skipped when the fixture is absent, so it has to
    // stand in the test body itself.
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    Session s(copy.path);
    s.load(QStringLiteral("ИВТ-21"));
    // Record numbers count from zero, so this is the third row.
    s.query.setRecNo(2);
    s.query.edit();
    const QString tooLong(51, u'Ж');  // NameDis holds 50 characters
    // The overlong value is accepted here; the length is refused when the record is written.
    s.query.setFieldValue(0, tooLong);

    // A move writes a pending edit first. That write fails, so the move doesn't happen either: the
    // record number stays 2 and the typed text is kept.
    EXPECT_THROW(s.query.next(), db::Error);
    EXPECT_EQ(s.updateData, 1);  // it came before the write was tried
    EXPECT_EQ(s.query.state(), Query::State::Edit);
    EXPECT_EQ(s.query.recNo(), 2);
    EXPECT_EQ(s.query.fieldValue(0).toString(), tooLong);

    // Posting again repeats the notification as well as the failure, which takes the count from 1
    // to 2.
    EXPECT_THROW(s.query.post(), db::Error);
    EXPECT_EQ(s.updateData, 2);
    s.query.cancel();
    EXPECT_EQ(s.query.state(), Query::State::Browse);
    // After cancel the field no longer reads as the rejected text.
    EXPECT_NE(s.query.fieldValue(0).toString(), tooLong);
}

TEST(QueryWrite, EditInsertAndDeleteReachTheFile)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    const QString group = QStringLiteral("Group A");
    {
        Session s(copy.path);
        s.load(group);
        // edit the first row, written by a move
        s.query.edit();
        s.query.setFieldValue(QStringLiteral("NameDis"), QStringLiteral("Теория игр"));
        // A time given as text is turned into a time value; the second session below reads it back
        // as QTime(9, 30).
        s.query.setFieldValue(QStringLiteral("DisTime"), QStringLiteral("9:30"));
        s.query.next();
        EXPECT_EQ(s.updateData, 1);
        EXPECT_EQ(s.query.state(), Query::State::Browse);
        EXPECT_EQ(s.query.recNo(), 1);
        EXPECT_EQ(s.query.value(0, 0).toString(), QStringLiteral("Теория игр"));

        // insert before the last row, written by post
        s.query.last();
        // The new row goes in front of the current one. With 40 rows the last is number 39, so the
        // new row becomes 39, the old last row moves to 40 and the count is 41.
        s.query.insert();
        s.query.setFieldValue(0, QStringLiteral("Логика"));
        s.query.setFieldValue(1, QStringLiteral("Орлов П.П."));
        s.query.setFieldValue(2, QStringLiteral("Среда"));
        // The id field, number 4, is left unset so that the counter fills it.
        s.query.setFieldValue(3, QTime(14, 5));
        s.query.post();
        EXPECT_EQ(s.updateData, 2);
        EXPECT_EQ(s.query.recordCount(), 41);
        EXPECT_EQ(s.query.recNo(), 39);
        EXPECT_EQ(s.query.value(39, 0).toString(), QStringLiteral("Логика"));

        // delete the third row at once
        s.query.setRecNo(2);
        const QString deleted = s.query.value(2, 0).toString();
        s.query.remove();
        EXPECT_EQ(s.query.recordCount(), 40);
        // Still 2 from the edit and the insert: a removal sends no such notification.
        EXPECT_EQ(s.updateData, 2);
    }
    // A fresh connection sees it all, and so does an independent reader.
    Session again(copy.path);
    again.load(group);
    // 40 rows, plus one inserted, less one deleted.
    EXPECT_EQ(again.query.recordCount(), 40);
    EXPECT_EQ(again.query.value(0, 0).toString(), QStringLiteral("Теория игр"));
    EXPECT_EQ(again.query.value(0, 3).toTime(), QTime(9, 30));
    EXPECT_EQ(again.query.value(39, 0).toString(), QStringLiteral("Логика"));  // the new id is the highest

    // Placed after the checks above so that they still run on a machine without the tools.
    SKIP_WITHOUT_MDBTOOLS();
    const auto rows = test_support::qt::mdbExportRows(copy.path, group);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(exportedRow(rows, 1).value(0), QStringLiteral("Теория игр"));
    EXPECT_TRUE(exportedRow(rows, 3).isEmpty());  // the deleted row
    const QStringList added = exportedRow(rows, 41);
    ASSERT_FALSE(added.isEmpty()) << "the counter gave the new row the next id";
    EXPECT_EQ(added.mid(0, 3), (QStringList{"Логика", "Орлов П.П.", "Среда"}));
    // Just the end is compared, so a date written before the time makes no difference.
    EXPECT_TRUE(added.value(3).endsWith(QStringLiteral("14:05:00")));
}

TEST(QueryWrite, AChangeByAnotherProgramIsNeverOverwritten)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    Session mine(copy.path), theirs(copy.path);
    mine.load(QStringLiteral("МО 41"));
    theirs.load(QStringLiteral("МО 41"));
    ASSERT_EQ(mine.query.value(0, 0), theirs.query.value(0, 0));

    // Both sessions can be in edit on the same row: starting an edit keeps nobody out, and the
    // conflict shows when the second one writes.
    mine.query.edit();
    mine.query.setFieldValue(1, QStringLiteral("Мой"));
    theirs.query.edit();
    theirs.query.setFieldValue(1, QStringLiteral("Чужой"));
    theirs.query.post();

    const QString refused = QStringLiteral(
        "ADOQuery1: Row cannot be located for updating. Some values may have been changed since it was last read");
    EXPECT_EQ(errorOf([&] { mine.query.post(); }), refused);
    EXPECT_EQ(mine.query.state(), Query::State::Edit);
    // Cancel drops the edit but keeps the values read at load, so the removal that follows is
    // still checked against the old row and refused.
    mine.query.cancel();
    EXPECT_EQ(errorOf([&] { mine.query.remove(); }), refused);  // nor deleted on the strength of stale values

    // A third session reads the file anew, so the result rests on neither of the two datasets
    // above.
    Session check(copy.path);
    check.load(QStringLiteral("МО 41"));
    EXPECT_EQ(check.query.value(0, 1).toString(), QStringLiteral("Чужой"));
    EXPECT_EQ(check.query.recordCount(), 40);
}

TEST(QueryWrite, StatementsCreateAndDropGroupsAndChangeRows)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    Session s(copy.path);
    const QString name = QStringLiteral("Новая группа-1");
    const QString create = QStringLiteral(
        "CREATE TABLE %1 (NameDis TEXT(50), Prepod TEXT(20), WeekDay TEXT(15), DisTime DATETIME, id COUNTER PRIMARY KEY)");
    // The name holds a space and a hyphen, so it has to be quoted to stand as one identifier.
    s.exec(create.arg(db::quoteIdentifier(name)));
    EXPECT_FALSE(s.query.isOpen());
    EXPECT_TRUE(s.connection.tableNames().contains(name));
    EXPECT_THROW(s.exec(create.arg(db::quoteIdentifier(name))), db::Error);  // exists already
    EXPECT_THROW(s.exec(create.arg(QStringLiteral("[ leading blank]"))), db::Error);  // a name Jet refuses

    s.load(name);
    EXPECT_EQ(s.query.recordCount(), 0);

    const QString table = db::quoteIdentifier(name);
    s.query.setSql(QStringLiteral("INSERT INTO %1 (NameDis, Prepod, WeekDay, DisTime) VALUES (?, ?, ?, #10:35#)").arg(table));
    // As a parameter the apostrophe needs no doubling, unlike in a quoted literal.
    s.query.parameters().setValue(0, QStringLiteral("O'Reilly"));
    s.query.parameters().setValue(1, QStringLiteral("Ким"));
    s.query.parameters().setValue(2, QStringLiteral("Вторник"));
    // execSql returns the number of rows the statement changed.
    EXPECT_EQ(s.query.execSql(), 1);
    s.exec(QStringLiteral("INSERT INTO %1 (NameDis, WeekDay) VALUES ('Химия', 'Среда')").arg(table));
    // The row was stored with 'Среда', so the match has to ignore case for Cyrillic too. The other
    // row holds 'Вторник', which leaves one row to update.
    s.query.setSql(QStringLiteral("UPDATE %1 SET Prepod = :p WHERE WeekDay = 'среда'").arg(table));
    s.query.parameters().setValue(QStringLiteral("p"), QStringLiteral("Лебедев"));
    EXPECT_EQ(s.query.execSql(), 1);

    s.load(name);
    ASSERT_EQ(s.query.recordCount(), 2);
    EXPECT_EQ(s.query.value(0, 0).toString(), QStringLiteral("O'Reilly"));
    EXPECT_EQ(s.query.value(0, 3).toTime(), QTime(10, 35));
    EXPECT_EQ(s.query.value(1, 1).toString(), QStringLiteral("Лебедев"));

    s.query.setSql(QStringLiteral("DELETE FROM %1 WHERE NameDis LIKE ?").arg(table));
    // The % stands for any run of characters: this matches O'Reilly and leaves the other row
    // alone.
    s.query.parameters().setValue(0, QStringLiteral("O'%"));
    EXPECT_EQ(s.query.execSql(), 1);

    s.exec(QStringLiteral("DROP TABLE ") + table);
    EXPECT_FALSE(s.connection.tableNames().contains(name));
    EXPECT_THROW(s.exec(QStringLiteral("DROP TABLE ") + table), db::Error);
    EXPECT_THROW(s.load(name), db::Error);
}

TEST(QueryWrite, AViewIsAGroupThatOpensThroughItsStoredText)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    Session s(copy.path);
    s.exec(QStringLiteral("CREATE VIEW [Пятница ИВТ] AS SELECT * FROM [ИВТ-21] WHERE WeekDay = 'Пятница'"));
    EXPECT_EQ(s.connection.tableNames().last(), QStringLiteral("Пятница ИВТ"));  // views follow the tables
    // The source table is looked up when the view is created, not first when it is opened.
    EXPECT_THROW(s.exec(QStringLiteral("CREATE VIEW [Плохой] AS SELECT * FROM [Нет такой]")), db::Error);

    s.load(QStringLiteral("Пятница ИВТ"), QStringLiteral("DisTime"));
    // Without this an empty result would pass, since the loop below would check nothing.
    ASSERT_GT(s.query.recordCount(), 0);
    for (int r = 0; r < s.query.recordCount(); ++r)
        EXPECT_EQ(s.query.value(r, 2).toString(), QStringLiteral("Пятница"));
}

TEST(QueryWrite, ARecordThatLeavesARequiredFieldEmptyIsRefusedInRussian)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    WritableCopy copy(small);
    Session s(copy.path);
    const QString name = QStringLiteral("Обязательные");
    s.exec(QStringLiteral("CREATE TABLE [%1] (NameDis TEXT(50) NOT NULL, Prepod TEXT(20), WeekDay TEXT(15), "
                          "DisTime DATETIME, id COUNTER PRIMARY KEY)")
               .arg(name));
    s.load(name);
    s.query.insert();
    // NameDis, the NOT NULL column, is left unset on purpose.
    s.query.setFieldValue(1, QStringLiteral("Ким"));
    EXPECT_EQ(errorOf([&] { s.query.post(); }),
              QStringLiteral("Поле «NameDis» таблицы «Обязательные» должно быть заполнено. Изменение не сохранено."));
    s.query.cancel();
    // Loading again reads the table itself, so a count of 0 shows that the refused row was not
    // stored.
    s.load(name);
    EXPECT_EQ(s.query.recordCount(), 0);
}
