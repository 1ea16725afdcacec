/*
 * Drives db::Query through its closed, browse, insert and edit states over fixture databases. A
 * Session opens the file and wires connection, dataset and data source; load() then opens one
 * group, and the tests read cells by row and field, move about and watch the signals. Errors are
 * compared as text through errorOf(), so the object name in front of a message counts. The editing
 * tests rest on one order: a move first sends updateData, counted by the session, and then gives
 * up an unchanged record.
 */
#include <gtest/gtest.h>

#include <QTime>
#include <functional>

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/data_source.h"
#include "db/error.h"
#include "db/identifier.h"
#include "db/query.h"
#include "sql/collation.h"
#include "query_session.h"
#include "support/skips.h"
#include "test_support.h"

using db::Query;
using testing_support::errorOf;

namespace {

using Session = QuerySession;

// The row arguments of one signal, in order.
struct Recorder {
    std::vector<int> rows;
    // Accepts any signal of the dataset that can be received as one int. The connection keeps the
    // address of this object, so a recorder must stay where it was built; a copy would receive
    // nothing further.
    template <typename Signal>
    Recorder(Query* q, Signal signal)
    {
        QObject::connect(q, signal, [this](int row) { rows.push_back(row); });
    }
};

// Both texts begin with the object name set in declareTimetableFields, so a dataset that was not
// set up there would not match them.
const QString kClosed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
const QString kNotEditing = QStringLiteral("ADOQuery1: Dataset not in edit or insert mode");

}  // namespace

TEST(Query, EveryOperationOnAClosedDatasetRaises)
{
    Query q;
    declareTimetableFields(q);
    // The operations share one closed dataset. This works because each of them has to fail, which
    // leaves the dataset closed for the next.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"first", [&] { q.first(); }},
        {"last", [&] { q.last(); }},
        {"next", [&] { q.next(); }},
        {"prior", [&] { q.prior(); }},
        {"moveBy", [&] { q.moveBy(3); }},
        {"setRecNo", [&] { q.setRecNo(0); }},
        {"edit", [&] { q.edit(); }},
        {"insert", [&] { q.insert(); }},
        {"append", [&] { q.append(); }},
        {"remove", [&] { q.remove(); }},
        {"post", [&] { q.post(); }},
        {"cancel", [&] { q.cancel(); }},
        {"recordCount", [&] { q.recordCount(); }},
        {"recNo", [&] { q.recNo(); }},
        {"eof", [&] { q.eof(); }},
        {"fieldValue", [&] { q.fieldValue(0); }},
        {"setFieldValue", [&] { q.setFieldValue(0, QStringLiteral("x")); }},
    };
    for (const auto& [name, op] : ops)
        EXPECT_EQ(errorOf(op), kClosed) << name;
    EXPECT_FALSE(q.value(0, 0).isValid());  // the grid may ask; it gets nothing, not an exception
    // Kept out of the table because open() is the one call meant for a closed dataset; it fails
    // for another reason, the missing connection.
    EXPECT_EQ(errorOf([&] { q.open(); }), QStringLiteral("ADOQuery1: Missing Connection or ConnectionString"));
}

TEST(Query, OpensAGroupWithTheFourFieldsAndTheStoredValues)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    SKIP_WITHOUT_MDBTOOLS();
    // A second reading of the same table, made by mdbtools, to hold the dataset's own reading
    // against.
    const auto exported = test_support::qt::mdbExportRows(small, QStringLiteral("Group A"));
    Session s(small);
    // Rows are compared by position, so both lists must run in the same order. Sorting by id works
    // although id is not among the fields.
    s.load(QStringLiteral("Group A"), QStringLiteral("id"));
    ASSERT_TRUE(s.query.isOpen());
    EXPECT_EQ(s.query.state(), Query::State::Browse);
    EXPECT_EQ(s.query.fieldCount(), 4);
    EXPECT_EQ((QStringList{s.query.fieldName(0), s.query.fieldName(1), s.query.fieldName(2), s.query.fieldName(3)}),
              (QStringList{"NameDis", "Prepod", "WeekDay", "DisTime"}));  // id never becomes a field
    EXPECT_EQ(s.query.fieldIndex(QStringLiteral("id")), -1);
    EXPECT_EQ(s.query.recNo(), 0);
    ASSERT_EQ(s.query.recordCount(), int(exported.size()));
    for (int r = 0; r < s.query.recordCount(); ++r) {
        const QStringList& e = exported[size_t(r)];
        SCOPED_TRACE(e.join(u',').toStdString());
        // The three text fields; the time at index 3 needs a comparison of its own below.
        for (int f = 0; f < 3; ++f) {
            const QVariant v = s.query.value(r, f);
            // The export marks a null with a null string, and the dataset shows it as an invalid
            // QVariant.
            if (e[f].isNull())
                EXPECT_FALSE(v.isValid());
            else
                EXPECT_EQ(v.toString(), e[f]);
        }
        const QVariant t = s.query.value(r, 3);
        if (e[3].isNull()) {
            EXPECT_FALSE(t.isValid());
        } else {
            ASSERT_EQ(t.typeId(), QMetaType::QTime);  // a bare time of day
            // The last eight characters are the time, so a date in front of it drops out: anything
            // ending in 09:30:00 is compared as 09:30:00.
            EXPECT_EQ(t.toTime().toString(QStringLiteral("HH:mm:ss")), e[3].right(8));
        }
    }
}

TEST(Query, SortedGroupOrdersByTheCollationWithNullsFirst)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    for (const char* column : {"NameDis", "Prepod", "WeekDay", "DisTime"}) {
        SCOPED_TRACE(column);
        s.load(QStringLiteral("ИВТ-21"), QString::fromLatin1(column));
        const int f = s.query.fieldIndex(QString::fromLatin1(column));
        ASSERT_EQ(s.query.recordCount(), 40);
        // Guards against a column that holds nothing but nulls, where the loop would pass without
        // comparing one value.
        bool seenValue = false;
        for (int r = 1; r < s.query.recordCount(); ++r) {
            const QVariant a = s.query.value(r - 1, f), b = s.query.value(r, f);
            seenValue = seenValue || b.isValid();
            // Walks over neighbouring pairs. For null, null, 9:30, 10:00 the first pair passes
            // here, the second is the one allowed step from null to a value, and the third is
            // compared.
            if (!b.isValid()) {
                EXPECT_FALSE(a.isValid()) << "a null after a value at row " << r;
                continue;
            }
            if (!a.isValid())
                continue;
            // Times compare as times, text by the collation of the SQL engine, since the plain
            // order of QString may differ from it. Equal neighbours are allowed in both.
            if (f == 3)
                EXPECT_LE(a.toTime(), b.toTime()) << r;
            else
                EXPECT_LE(sql::compareText(a.toString(), b.toString()), 0) << r;
        }
        EXPECT_TRUE(seenValue);
    }
}

TEST(Query, AResultWithoutTheFourFieldsCannotBeOpened)
{
    REQUIRE_FIXTURE(testData, "jet4/TestData.mdb");
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    {
        Session s(testData);
        for (const char* table : {"Person", "DataTypeTest", "Dual"}) {
            s.query.setSql(QStringLiteral("SELECT * FROM [%1]").arg(QLatin1String(table)));
            // The declared fields are looked up when the dataset opens, and the message names
            // NameDis, the first one declared.
            EXPECT_EQ(errorOf([&] { s.query.open(); }), QStringLiteral("ADOQuery1: Field 'NameDis' not found")) << table;
            EXPECT_FALSE(s.query.isOpen());
        }
    }
    Session s(small);
    // Positions in syntax errors count from 1: in SELECT * FROM [ИВТ-21 the bracket that is never
    // closed is character 15.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT NameDis, Prepod, WeekDay FROM [ИВТ-21]", "ADOQuery1: Field 'DisTime' not found"},
        {"SELECT * FROM [Нет такой группы]", "Не удаётся найти входную таблицу или запрос «Нет такой группы»"},
        {"SELECT * FROM [ИВТ-21] ORDER BY Nothing", "Столбец «Nothing» не найден в «ИВТ-21»"},
        {"SELECT * FROM [ИВТ-21", "Синтаксическая ошибка в инструкции SQL: не закрыта квадратная скобка (позиция 15)"},
        {"DROP TABLE [ИВТ-21]", "ADOQuery1: CommandText does not return a result set"},
    };
    // One session serves all cases: a failed open leaves the dataset closed and ready for the next
    // statement.
    for (const auto& [sql, message] : cases) {
        SCOPED_TRACE(sql);
        s.query.setSql(QString::fromUtf8(sql));
        EXPECT_EQ(errorOf([&] { s.query.open(); }), QString::fromUtf8(message));
        EXPECT_FALSE(s.query.isOpen());
    }
    // Fields beyond the four are simply not fields.
    s.query.setSql(QStringLiteral("SELECT id, DisTime, WeekDay, Prepod, NameDis FROM [ИВТ-21]"));
    s.query.open();
    // Fields keep the order of their declaration. The statement lists id first and NameDis last,
    // and NameDis is still field 0.
    EXPECT_EQ(s.query.fieldName(0), QStringLiteral("NameDis"));
}

TEST(Query, BindsTheFieldsItsOwnerDeclaresAndRaisesUnderItsName)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    s.load(QStringLiteral("ИВТ-21"));
    const QVariant teacher = s.query.value(0, 1), day = s.query.value(0, 2);
    // Both must hold a value, or the comparisons further down could pass with null on either side.
    ASSERT_TRUE(teacher.isValid() && day.isValid());

    s.query.setObjectName(QStringLiteral("Teachers"));
    // Declared in the other order and with one name in lower case, so a match by position or by
    // exact spelling would fail below.
    s.query.setFieldDefs({{QStringLiteral("weekday"), db::FieldKind::WideText, 15},
                          {QStringLiteral("Prepod"), db::FieldKind::WideText, 20}});
    EXPECT_FALSE(s.query.isOpen());  // declaring fields closes the dataset
    // Sorted by id like the first load, so row 0 is the same record and the two saved values still
    // apply.
    s.load(QStringLiteral("ИВТ-21"));
    ASSERT_EQ(s.query.fieldCount(), 2);
    EXPECT_EQ(s.query.value(0, 0), day);  // bound by name, case ignored
    EXPECT_EQ(s.query.value(0, 1), teacher);
    EXPECT_EQ(s.query.fieldIndex(QStringLiteral("NameDis")), -1);
    EXPECT_FALSE(s.query.value(0, 2).isValid());
    // Index 2 was valid with four fields and is out of range with two. value() answers that with
    // nothing, as the grid needs, while fieldValue() raises.
    EXPECT_EQ(errorOf([&] { s.query.fieldValue(2); }), QStringLiteral("Teachers: Field index out of range"));

    // The edit buffer holds the declared fields only.
    s.query.edit();
    s.query.setFieldValue(1, QStringLiteral("Новый"));
    EXPECT_EQ(s.query.fieldValue(QStringLiteral("Prepod")).toString(), QStringLiteral("Новый"));
    s.query.cancel();
    EXPECT_EQ(s.query.fieldValue(1), teacher);

    s.query.setSql(QStringLiteral("SELECT Prepod FROM [ИВТ-21]"));
    // The error spells the name as it was declared, not as the table has it.
    EXPECT_EQ(errorOf([&] { s.query.open(); }), QStringLiteral("Teachers: Field 'weekday' not found"));
}

TEST(Query, SearchByParameterAndTheEmptyDataset)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    s.query.setSql(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE NameDis LIKE ?"));
    // The question mark is found when the text is set, so the value can be given before the
    // dataset opens.
    ASSERT_EQ(s.query.parameters().count(), 1);

    s.query.parameters().setValue(0, QStringLiteral("Ф%"));
    s.query.open();
    // Without a match the loop below would check nothing and still pass.
    ASSERT_GT(s.query.recordCount(), 0);
    for (int r = 0; r < s.query.recordCount(); ++r)
        EXPECT_TRUE(s.query.value(r, 0).toString().startsWith(u'Ф'));

    s.query.close();
    s.query.parameters().setValue(0, QStringLiteral("O'Brien%"));  // an apostrophe breaks nothing
    s.query.open();
    EXPECT_EQ(s.query.recordCount(), 0);
    // An empty dataset has no current row: the number is -1, it counts as both its start and its
    // end, and a field reads as null.
    EXPECT_EQ(s.query.recNo(), -1);
    EXPECT_TRUE(s.query.bof());
    EXPECT_TRUE(s.query.eof());
    EXPECT_FALSE(s.query.fieldValue(0).isValid());
    // Open but empty is told apart from closed: remove() has no record to work on, and post() has
    // no edit to write.
    EXPECT_EQ(errorOf([&] { s.query.remove(); }), QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset"));
    EXPECT_EQ(errorOf([&] { s.query.post(); }), kNotEditing);
    // Moving in an empty dataset raises nothing and leaves the row number at -1.
    s.query.first();
    s.query.last();
    EXPECT_EQ(s.query.recNo(), -1);

    // A new statement text drops the old parameters and closes.
    s.query.setSql(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE Prepod = :who AND WeekDay = :day"));
    EXPECT_FALSE(s.query.isOpen());
    ASSERT_EQ(s.query.parameters().count(), 2);
    // Parameter names ignore case: WHO fills :who.
    s.query.parameters().setValue(QStringLiteral("WHO"), QStringLiteral("Соколов М.Ю."));
    s.query.parameters().setValue(QStringLiteral("day"), QStringLiteral("пятница"));  // = ignores case
    s.query.open();
    EXPECT_GT(s.query.recordCount(), 0);
    // The search text was in lower case, while the rows come back with the stored spelling.
    for (int r = 0; r < s.query.recordCount(); ++r)
        EXPECT_EQ(s.query.value(r, 2).toString(), QStringLiteral("Пятница"));
    // Giving a value to a name the statement does not contain raises at once instead of waiting
    // for open().
    EXPECT_THROW(s.query.parameters().setValue(QStringLiteral("nobody"), 1), db::Error);
    s.query.parameters().clear();
    EXPECT_THROW(s.query.open(), db::Error);  // a parameter without a value
}

TEST(Query, MovesAndBrowseStateWithoutWriting)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    s.load(QStringLiteral("ПМ-22"), QStringLiteral("NameDis"));
    Query& q = s.query;
    // Counts from here on, so the rows set while the dataset was opening are not recorded.
    Recorder current(&q, &Query::currentChanged);
    EXPECT_TRUE(q.bof());
    EXPECT_FALSE(q.eof());
    q.last();
    EXPECT_EQ(q.recNo(), 39);
    // True on the last row itself; no step beyond it is needed.
    EXPECT_TRUE(q.eof());
    q.next();
    EXPECT_EQ(q.recNo(), 39);
    q.moveBy(-5);
    EXPECT_EQ(q.recNo(), 34);
    EXPECT_FALSE(q.eof());
    q.first();
    q.prior();
    EXPECT_EQ(q.recNo(), 0);
    EXPECT_TRUE(q.bof());
    // last() gives 39, moveBy(-5) gives 34 and first() gives 0. next() on the last row and prior()
    // on the first leave the row as it was and add nothing.
    EXPECT_EQ(current.rows, (std::vector<int>{39, 34, 0}));  // a move that stays put says nothing
    EXPECT_EQ(q.fieldValue(QStringLiteral("NameDis")), q.value(0, 0));
    EXPECT_EQ(errorOf([&] { q.setFieldValue(0, QStringLiteral("x")); }), kNotEditing);
    // Nothing was being edited, so the moves had no record to write and sent no notification.
    EXPECT_EQ(s.updateData, 0);
}

TEST(Query, InsertAndEditStatesGiveUpUnchangedRecords)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    s.load(QStringLiteral("ЭК-11"), QStringLiteral("NameDis"));
    Query& q = s.query;
    Recorder inserted(&q, &Query::rowInserted), removed(&q, &Query::rowRemoved);
    // Read before anything is inserted, to follow this row as it shifts down and comes back.
    const QVariant row5 = q.value(5, 0);

    // insert: a new empty record at the current position
    q.setRecNo(5);
    q.insert();
    EXPECT_EQ(q.state(), Query::State::Insert);
    EXPECT_EQ(q.recordCount(), 41);
    EXPECT_EQ(q.recNo(), 5);
    EXPECT_FALSE(q.value(5, 0).isValid());
    // The new record takes row 5 and pushes the old one to 6, which raises the count from 40 to
    // 41.
    EXPECT_EQ(q.value(6, 0), row5);
    EXPECT_EQ(inserted.rows, std::vector<int>{5});

    // remove while inserting only gives up the new record
    q.remove();
    EXPECT_EQ(q.state(), Query::State::Browse);
    EXPECT_EQ(q.recordCount(), 40);
    EXPECT_EQ(q.value(5, 0), row5);
    EXPECT_EQ(removed.rows, std::vector<int>{5});
    // Dropping a new record this way writes nothing, so no notification goes out.
    EXPECT_EQ(s.updateData, 0);

    // a move gives up an unchanged new record, after the notification
    q.append();
    // append() puts the new record behind the last one: with 40 rows it becomes row 40.
    EXPECT_EQ(q.recNo(), 40);
    EXPECT_EQ(q.recordCount(), 41);
    q.first();
    EXPECT_EQ(s.updateData, 1);
    EXPECT_EQ(q.state(), Query::State::Browse);
    EXPECT_EQ(q.recordCount(), 40);
    // The empty record at the end is gone and the move has still reached its target.
    EXPECT_EQ(q.recNo(), 0);

    // edit, change, cancel: the stored value comes back
    const QVariant first = q.value(0, 1);
    q.edit();
    q.setFieldValue(QStringLiteral("Prepod"), QStringLiteral("Новиков"));
    // Setting a field is what marks the record as changed; edit() alone leaves it unchanged, which
    // decides whether a later move has something to write.
    EXPECT_TRUE(q.isModified());
    EXPECT_EQ(q.fieldValue(1).toString(), QStringLiteral("Новиков"));
    q.cancel();
    EXPECT_EQ(q.value(0, 1), first);
    EXPECT_EQ(s.updateData, 1);  // cancel is no write

    // an unchanged edit is given up by a move, after the notification
    q.edit();
    q.next();
    EXPECT_EQ(s.updateData, 2);
    EXPECT_EQ(q.state(), Query::State::Browse);
    EXPECT_EQ(q.recNo(), 1);

    // closing drops a changed record without a notification
    q.edit();
    q.setFieldValue(0, QStringLiteral("Черновик"));
    q.close();
    // Still 2: one from the move off the appended record and one from the move off the unchanged
    // edit. Neither cancel() nor close() adds to it.
    EXPECT_EQ(s.updateData, 2);
    EXPECT_FALSE(q.isOpen());
    s.load(QStringLiteral("ЭК-11"), QStringLiteral("NameDis"));
    EXPECT_EQ(q.value(1, 0).isValid(), true);
    // Row 1 was the current row when the dataset closed, so this is where the draft would show if
    // it had been written.
    EXPECT_NE(q.value(1, 0).toString(), QStringLiteral("Черновик"));

    // edit on an empty dataset inserts
    q.setSql(QStringLiteral("SELECT * FROM [ЭК-11] WHERE NameDis = 'нет такой'"));
    q.open();
    // The filter matches nothing, so there is no record to edit and the dataset starts a new one.
    q.edit();
    EXPECT_EQ(q.state(), Query::State::Insert);
}

TEST(Query, TimeFieldAcceptsMaskedTextAndRefusesBadTimes)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    Session s(small);
    s.load(QStringLiteral("ФИ-31"), QStringLiteral("NameDis"));
    // One edit serves the whole test, and each value replaces the one before. Nothing is posted,
    // so the values stay in the edit buffer.
    s.query.edit();
    // A leading zero may be missing or be a space, and seconds may be left out: 9:30 becomes
    // 09:30:00, while 7:15:30 keeps its seconds.
    const std::pair<const char*, const char*> good[] = {
        {"9:30", "09:30:00"}, {"09:05", "09:05:00"}, {"23:59", "23:59:00"}, {" 8:00", "08:00:00"}, {"7:15:30", "07:15:30"}};
    for (const auto& [text, expected] : good) {
        s.query.setFieldValue(3, QString::fromLatin1(text));
        EXPECT_EQ(s.query.fieldValue(3).toTime().toString(QStringLiteral("HH:mm:ss")), QLatin1String(expected)) << text;
    }
    // An untouched input mask, with spaces or underscores around the colon, means no time and
    // gives null instead of an error.
    for (const char* blank : {"", "  :  ", "__:__"}) {
        s.query.setFieldValue(3, QString::fromLatin1(blank));
        EXPECT_FALSE(s.query.fieldValue(3).isValid()) << blank;
    }
    // Hour 25 and minute 75 are out of range, and the other two have no colon.
    for (const char* bad : {"25:00", "9:75", "abc", "9.30"})
        EXPECT_THROW(s.query.setFieldValue(3, QString::fromLatin1(bad)), db::Error) << bad;
    s.query.setFieldValue(0, QString());  // an emptied text cell is null
    EXPECT_FALSE(s.query.fieldValue(0).isValid());
}

TEST(Query, StoredQueriesOpenThroughTheSamePath)
{
    REQUIRE_FIXTURE(northwind, "jet4/Northwind-Database-Example__Northwind.mdb");
    REQUIRE_FIXTURE(queries, "jet4/queryTestV2000.mdb");
    Session s(northwind);
    // Each message shows how far the open got. The first two queries fail at the field lookup,
    // after the query itself was accepted; the other three are refused as queries. Most texts are
    // fragments, hence the search with contains.
    const std::pair<const char*, const char*> cases[] = {
        // read and planned: it only lacks the timetable's fields
        {"Query2", "ADOQuery1: Field 'NameDis' not found"},
        {"Current Product List", "ADOQuery1: Field 'NameDis' not found"},
        {"Alphabetical List of Products", "не поддерживается"},
        {"Invoices Filter", "не может быть выполнен"},
        {"Ten Most Expensive Products", "не является запросом на выборку, который можно открыть"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        s.query.setSql(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(QString::fromUtf8(name)));
        // The second call runs only for the failure message. It can, because a failed open leaves
        // the dataset closed and may be repeated.
        EXPECT_TRUE(errorOf([&] { s.query.open(); }).contains(QString::fromUtf8(message)))
            << errorOf([&] { s.query.open(); }).toStdString();
    }
    Session t(queries);
    t.query.setSql(QStringLiteral("SELECT * FROM [SelectQuery]"));
    EXPECT_THROW(t.query.open(), db::Error);
    EXPECT_FALSE(t.query.isOpen());
}

// Reads a group far larger than the row cache and checks that a row fetched again is the same as
// before.
TEST(Query, LargeGroupRowsAreFetchedByIdAndStayConsistent)
{
    REQUIRE_FIXTURE(big, "timetable/timetable-50k.mdb");
    Session s(big);
    s.load(QStringLiteral("ИВТ-21"), QStringLiteral("NameDis"));
    Query& q = s.query;
    ASSERT_EQ(q.recordCount(), 50000);
    // Far apart rows, read twice in an order that evicts the first reads.
    const int probes[] = {0, 49999, 25000, 1, 49998, 12345, 0, 33333};
    // Holds what the first round read for each row. Row 0 is probed twice in a round, and the map
    // keeps one entry for it.
    std::map<int, QStringList> seen;
    for (int round = 0; round < 2; ++round) {
        for (int r : probes) {
            QStringList row;
            for (int f = 0; f < 4; ++f)
                row << q.value(r, f).toString();
            if (round == 0)
                seen[r] = row;
            else
                EXPECT_EQ(row, seen[r]) << r;
        }
        // Reads 700 other rows after the first round, so the second has to fetch its rows again
        // instead of finding them in the cache.
        for (int r = 1000; r < 1700; ++r)  // more rows than the cache holds
            q.value(r, 0);
    }
    // Checks the order at both ends, the first 20 rows and the last two; comparing all 50000 would
    // mean fetching every row.
    for (int r = 1; r < 20; ++r)
        EXPECT_LE(sql::compareText(q.value(r - 1, 0).toString(), q.value(r, 0).toString()), 0);
    EXPECT_LE(sql::compareText(q.value(49998, 0).toString(), q.value(49999, 0).toString()), 0);
}

TEST(Query, ClosingTheConnectionClosesTheDatasetAndALostOneWritesNothing)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    // Declared outside the block that holds the connection, so that it outlives it.
    Query q;
    declareTimetableFields(q);
    int closed = 0;
    QObject::connect(&q, &Query::closed, [&] { ++closed; });
    QString first;
    {
        db::Connection c;
        c.setConnectionString(db::buildConnectionString(small, {}));
        c.open();
        q.setConnection(&c);
        q.setSql(QStringLiteral("SELECT * FROM [ИВТ-21]"));
        q.open();
        q.edit();
        c.close();  // the dataset closes with it, dropping the edit
        EXPECT_FALSE(q.isOpen());
        EXPECT_EQ(closed, 1);
        // The same connection and statement serve again after a close; neither has to be set a
        // second time.
        c.open();
        q.open();
        EXPECT_EQ(q.recordCount(), 40);
        // Kept for the comparison after the connection is gone.
        first = q.value(0, 0).toString();
    }
    // Destroyed, the connection says nothing; what was read stays readable,
    // and nothing can be written any more.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(q.value(0, 0).toString(), first);
    // Editing works in the dataset's own buffer and needs no connection. The missing one is
    // noticed at post(), which would have to write.
    q.edit();
    q.setFieldValue(0, QStringLiteral("x"));
    EXPECT_EQ(errorOf([&] { q.post(); }), QStringLiteral("ADOQuery1: Missing Connection or ConnectionString"));
    q.close();
    // Closing still sends its signal without a connection: one count from the connection's close
    // and one from this call.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(errorOf([&] { q.open(); }), QStringLiteral("ADOQuery1: Missing Connection or ConnectionString"));
}
