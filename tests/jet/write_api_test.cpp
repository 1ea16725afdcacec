// The public writes on open files: each one a transaction, refused writes
// leave the file as it was, and files Access (or another writer) made take
// our changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "jet/database.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

using testing::groupSpec;

// Drives the public write calls on real files and judges them from outside as well: by reading
// rows back, by running the database's own check, by comparing the file's bytes before and after,
// and by exporting with mdbtools where it is installed. Accepted writes are made in an inner
// block, so that the database is closed before the file is opened again or handed to another
// program. Refused writes must give the right error code and leave every byte alone. Fixtures are
// changed only as copies in a scratch folder.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Write access has to be asked for: Database::open without options gives a database that refuses
// writes with ReadOnly.
Database openForWriting(const std::string& path) {
    OpenOptions o;
    o.mode = OpenMode::SharedReadWrite;
    return Database::open(path, o);
}

// Only problems marked as damage fail the test; the check may report others without harm to the
// result.
void expectNoDamage(const Database& db) {
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

// Gives an empty string when the copy fails. Callers therefore test for the fixture with
// SKIP_WITHOUT before they use the path.
std::string copyFixture(const TempDir& dir, const std::string& rel) {
    std::string to = dir.file(std::filesystem::path(rel).filename().string());
    return test_support::copyWritable(testing::fixture(rel), to) ? to : std::string();
}

TEST(WriteApi, CreateEditAndDropThroughTheEngine) {
    TempDir dir;
    std::string path = dir.file("Lekchii.mdb");
    {
        Database db = Database::create(path);
        db.createTable(groupSpec(u"ИВТ-21"));
        db.createTable(groupSpec(u"Удаляемая"));
        Table t = db.table(u"ИВТ-21");
        std::vector<RowId> ids;
        for (int i = 0; i < 30; ++i)
            ids.push_back(t.insert({std::u16string(u"Физика"), Null{}, std::u16string(u"Вторник"), DateTime{0.5}, Null{}}));
        // An update names its columns by position, counted from 0, and leaves the others as they
        // were; here column 1 gets the new text.
        t.update(ids[4], {{1, std::u16string(u"Петров")}});
        t.remove(ids[0]);
        // This handle is taken before the drop on purpose: a Table that outlives its table must
        // report NotFound and not write to pages that may have been given to something else.
        Table doomed = db.table(u"Удаляемая");
        db.dropTable(u"Удаляемая");
        try {
            doomed.insert({Null{}, Null{}, Null{}, Null{}, Null{}});
            ADD_FAILURE() << "insert into a dropped table";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::NotFound) << e.what();
        }
        EXPECT_EQ(t.storedRowCount(), 29u);
        EXPECT_EQ(t.read(ids[4])[1], Value(std::u16string(u"Петров")));
        EXPECT_THROW(t.read(ids[0]), Error);
        expectNoDamage(db);
    }
    // Another process sees it all after reopening.
    Database db = Database::open(path);
    expectNoDamage(db);
    EXPECT_THROW(db.table(u"Удаляемая"), Error);
    size_t n = 0;
    for (Cursor c = db.table(u"ИВТ-21").scan(); c.next();) ++n;
    EXPECT_EQ(n, 29u);
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::mdbTables(path), std::vector<std::string>{"ИВТ-21"});
    auto records = testing::mdbExport(path, "ИВТ-21");
    // One header record and the 29 rows left of 30.
    ASSERT_EQ(records.size(), 30u);
    // The row numbered 1 was removed, so the first exported row carries number 2. DateTime 0.5 is
    // half a day after 1899-12-30, which is noon, and a null field comes back as nullopt.
    EXPECT_EQ(records[1], (testing::CsvRecord{"Физика", std::nullopt, "Вторник", "1899-12-30 12:00:00", "2"}));
}

TEST(WriteApi, RefusedWritesLeaveTheFileAsItWas) {
    TempDir dir;
    std::string path = dir.file("refuse.mdb");
    Database db = Database::create(path);
    db.createTable(groupSpec(u"G"));
    Table t = db.table(u"G");
    RowId first = t.insert({std::u16string(u"A"), Null{}, Null{}, Null{}, Null{}});
    // Taken once the table and its first row are in place. The file is read through a separate
    // stream while db stays open, so the comparison sees what was written to disk and not what db
    // holds in memory.
    const std::string before = contents(path);
    struct Case {
        const char* what;
        std::function<void()> write;
        ErrorCode code;
    };
    // The first row already has number 1, which makes an explicit 1 a duplicate. The table named
    // "g" collides with "G" because names are compared without regard to case.
    const Case cases[] = {
        {"duplicate key", [&] { t.insert({Null{}, Null{}, Null{}, Null{}, int32_t(1)}); }, ErrorCode::Constraint},
        {"text too long", [&] { t.insert({std::u16string(51, u'x'), Null{}, Null{}, Null{}, Null{}}); }, ErrorCode::Range},
        {"update too long", [&] { t.update(first, {{2, std::u16string(16, u'д')}}); }, ErrorCode::Range},
        {"change the Counter", [&] { t.update(first, {{4, int32_t(9)}}); }, ErrorCode::Constraint},
        {"existing table", [&] { db.createTable(groupSpec(u"g")); }, ErrorCode::Exists},
        {"bracket in name", [&] { db.createTable(groupSpec(u"a]b")); }, ErrorCode::InvalidName},
        {"drop missing table", [&] { db.dropTable(u"нет такой"); }, ErrorCode::NotFound},
        {"rolled back transaction",
         [&] {
             // The first two steps succeed and the third repeats key 1. Its error leaves the
             // transaction and must undo both earlier steps: the row, with the number it took, and
             // the table H.
             db.transaction([&] {
                 t.insert({std::u16string(u"B"), Null{}, Null{}, Null{}, Null{}});
                 db.createTable(groupSpec(u"H"));
                 t.insert({Null{}, Null{}, Null{}, Null{}, int32_t(1)});
             });
         },
         ErrorCode::Constraint},
    };
    for (const Case& c : cases) {
        try {
            c.write();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
        // Compared as a bool, so a failure prints the message and not two whole binary files.
        EXPECT_TRUE(contents(path) == before) << c.what << ": the file changed";
    }
    expectNoDamage(db);
    EXPECT_THROW(db.table(u"H"), Error);
    // The next number is 2: refused rows used none.
    RowId next = t.insert({std::u16string(u"C"), Null{}, Null{}, Null{}, Null{}});
    EXPECT_EQ(t.read(next)[4], Value(int32_t(2)));
}

TEST(WriteApi, CreateNeverOverwrites) {
    TempDir dir;
    std::string path = dir.file("exists.mdb");
    { std::ofstream(path) << "precious"; }
    try {
        Database::create(path);
        ADD_FAILURE() << "overwrote a file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Exists) << e.what();
    }
    EXPECT_EQ(contents(path), "precious");

    std::string made = dir.file("tool.mdb");
    // The same rule is checked through the command-line tool: the first create succeeds, the
    // second must end with a non-zero status and leave the file unchanged.
    EXPECT_EQ(testing::run({test_support::builtProgram("mdbtool"), "create", made}).status, 0);
    EXPECT_NO_THROW(Database::open(made));
    const std::string first = contents(made);
    EXPECT_NE(testing::run({test_support::builtProgram("mdbtool"), "create", made}).status, 0);
    EXPECT_TRUE(contents(made) == first);
}

TEST(WriteApi, ReadOnlyAndJet3FilesRefuseWrites) {
    TempDir dir;
    std::string path = dir.file("ro.mdb");
    // The database returned by create is a temporary, so it is closed at the end of this
    // statement, before the file is opened again.
    Database::create(path).createTable(groupSpec(u"G"));
    Database ro = Database::open(path);
    EXPECT_THROW(ro.table(u"G").insert({Null{}, Null{}, Null{}, Null{}, Null{}}), Error);
    try {
        ro.createTable(groupSpec(u"H"));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::ReadOnly);
    }
    std::string jet3 = copyFixture(dir, "jet3/testV1997.mdb");
    SKIP_WITHOUT(testing::fixture("jet3/testV1997.mdb"));
    const std::string before = contents(jet3);
    // This file is opened for writing, unlike the one above, so the ReadOnly error comes from its
    // format and not from the way it was opened.
    Database old = openForWriting(jet3);
    try {
        old.createTable(groupSpec(u"H"));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::ReadOnly) << e.what();
    }
    // Even a change that would touch nothing (a delete from an empty table)
    // is refused, never reported done.
    try {
        old.transaction([] {});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::ReadOnly) << e.what();
    }
    EXPECT_TRUE(contents(jet3) == before);
}

// A unique key set to the value it holds is no duplicate of itself; set to
// another row's key, in any case the sort order folds, it is one.
TEST(WriteApi, UpdatesOfAUniqueKey) {
    TempDir dir;
    std::string path = dir.file("keys.mdb");
    Database db = Database::create(path);
    TableSpec spec;
    spec.name = u"T";
    spec.columns = {{u"name", ColumnType::Text, 20}, {u"n", ColumnType::Long}};
    spec.primaryKey = {u"name"};
    db.createTable(spec);
    Table t = db.table(u"T");
    RowId anna = t.insert({std::u16string(u"Анна"), int32_t(1)});
    t.insert({std::u16string(u"Борис"), int32_t(2)});
    // The key is written with the value it already has while another column changes. A uniqueness
    // check that did not leave out the row itself would refuse this.
    t.update(anna, {{0, std::u16string(u"Анна")}, {1, int32_t(5)}});
    EXPECT_EQ(t.read(anna), (std::vector<Value>{std::u16string(u"Анна"), int32_t(5)}));
    // The second spelling differs from the stored key only in case, and must be refused just as
    // the first is.
    for (const char16_t* taken : {u"Борис", u"БОРИС"}) {
        try {
            t.update(anna, {{0, std::u16string(taken)}});
            ADD_FAILURE() << toUtf8(taken) << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Constraint) << e.what();
        }
    }
    t.update(anna, {{0, std::u16string(u"АННА")}});  // its own key in another case
    EXPECT_EQ(t.read(anna)[0], Value(std::u16string(u"АННА")));
    // Still two rows: neither the accepted updates nor the refused ones added or lost any.
    EXPECT_EQ(testing::readAll(t), 2u);
    expectNoDamage(db);
}

// Profils once had a Text column, deleted since: the definition still counts
// one variable column, so every reader looks for an offset table in each row,
// though no column has a variable field left.
TEST(WriteApi, RowsOfATableWhoseVariableColumnsWereDeleted) {
    TempDir dir;
    std::string path = copyFixture(dir, "jet4/materials.mdb");
    SKIP_WITHOUT(testing::fixture("jet4/materials.mdb"));
    std::vector<Value> row;
    {
        Database db = openForWriting(path);
        Table t = db.table(u"Profils");
        // Fills every column with a float first, then puts integers in the first two, so the row
        // fits however many columns the table has.
        row.assign(t.columns().size(), Value(float(2.5f)));
        row[0] = int32_t(100000);
        row[1] = int32_t(86);
        RowId added = t.insert(row);
        EXPECT_EQ(t.read(added), row);
        t.update(added, {{2, Value(float(7.0f))}});
        row[2] = float(7.0f);
        EXPECT_EQ(testing::readAll(t), 124u);  // 123 rows and ours
        expectNoDamage(db);
    }
    SKIP_WITHOUT_MDBTOOLS();
    bool found = false;
    // Looks through all exported records, since the new row's place is not fixed. 7 and 2.5 are
    // exact as floats, so their text has no stray digits.
    for (const auto& r : testing::mdbExport(path, "Profils")) found |= r[0] == "100000" && r[2] == "7" && r[3] == "2.5";
    EXPECT_TRUE(found);
}

TEST(WriteApi, FilesOtherWritersMadeTakeOurChanges) {
    TempDir dir;
    std::string path = copyFixture(dir, "timetable/timetable-small.mdb");
    SKIP_WITHOUT(testing::fixture("timetable/timetable-small.mdb"));
    {
        Database db = openForWriting(path);
        Table t = db.table(u"ИВТ-21");
        uint32_t rows = t.storedRowCount();
        RowId added = t.insert({std::u16string(u"Новый предмет"), std::u16string(u"Сидоров"),
                                std::u16string(u"Суббота"), DateTime{0.4375}, Null{}});
        // Holds because the fixture's numbers run without gaps: with 40 rows stored, the new one
        // gets 41.
        EXPECT_EQ(t.read(added)[4], Value(int32_t(rows + 1)));
        Cursor c = t.scan();
        ASSERT_TRUE(c.next());
        // The row under an open cursor is changed, and the cursor must still move on to the next
        // row, which is then removed through its own id.
        t.update(c.rowId(), {{0, std::u16string(u"Изменено")}});
        ASSERT_TRUE(c.next());
        t.remove(c.rowId());
        db.dropTable(u"Group A");
        db.createTable(groupSpec(u"Новая группа"));
        db.table(u"Новая группа").insert({std::u16string(u"X"), Null{}, Null{}, Null{}, Null{}});
        expectNoDamage(db);
    }
    SKIP_WITHOUT_MDBTOOLS();
    auto tables = testing::mdbTables(path);
    // Counts single names instead of comparing the whole list, because the fixture may hold other
    // tables.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "Group A"), 0);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "Новая группа"), 1);
    auto records = testing::mdbExport(path, "ИВТ-21");
    EXPECT_EQ(records.size(), 41u);  // header, 40 rows - 1 + 1
    bool found = false;
    // 0.4375 of a day is 10.5 hours, hence 10:30.
    for (const auto& r : records) found |= r[0] == "Новый предмет" && r[3] == "1899-12-30 10:30:00";
    EXPECT_TRUE(found);
    // The header and the one row inserted.
    EXPECT_EQ(testing::mdbExport(path, "Новая группа").size(), 2u);
}

TEST(WriteApi, StoredSelectQueries) {
    TempDir dir;
    std::string path = dir.file("views.mdb");
    {
        Database db = Database::create(path);
        db.createTable(groupSpec(u"ИВТ-21"));
        ViewSpec all;
        all.star = true;
        all.tables = {{u"ИВТ-21", u""}};
        all.orderBy = {{u"DisTime", false}};
        db.createView(u"Все занятия", all);
        ViewSpec monday;
        // Each column is a name and the name it is shown under; an empty second part adds no AS to
        // the SQL. In orderBy, true means descending.
        monday.columns = {{u"NameDis", u"Предмет"}, {u"Prepod", u""}};
        monday.tables = {{u"ИВТ-21", u""}};
        monday.where = u"WeekDay = 'Пн'";
        monday.orderBy = {{u"NameDis", true}, {u"Prepod", false}};
        db.createView(u"Понедельник", monday);
        // Each query is a valid one with a single part spoiled, so each refusal has one cause.
        ViewSpec noTable = all, emptyTable = all, noColumns = monday, emptyKey = all;
        noTable.tables.clear();
        emptyTable.tables = {{u"", u""}};
        noColumns.columns.clear();
        emptyKey.orderBy = {{u"", true}};
        struct Refused {
            std::u16string name;
            ViewSpec query;
            ErrorCode code;
        };
        // The first three have a sound query and a bad name: one taken by a query, one taken by a
        // table, since the two share their names, and one with a dot. The others have free names
        // and a spoiled query.
        const Refused refused[] = {
            {u"Все занятия", all, ErrorCode::Exists},
            {u"ИВТ-21", all, ErrorCode::Exists},
            {u"a.b", all, ErrorCode::InvalidName},
            {u"T", noTable, ErrorCode::Unsupported},
            {u"E", emptyTable, ErrorCode::Unsupported},
            {u"C", noColumns, ErrorCode::Unsupported},
            {u"K", emptyKey, ErrorCode::Unsupported},
        };
        const std::string before = contents(path);
        for (const Refused& r : refused) {
            try {
                db.createView(r.name, r.query);
                ADD_FAILURE() << toUtf8(r.name) << ": accepted";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), r.code) << toUtf8(r.name) << ": " << e.what();
            }
        }
        EXPECT_TRUE(contents(path) == before);
        expectNoDamage(db);
    }
    Database db = Database::open(path);
    std::map<std::u16string, std::u16string> sql;
    std::map<std::u16string, int32_t> ids;
    for (const CatalogEntry& e : db.catalog()) {
        // The SQL text is optional, so it is tested before it is read. The id is kept either way.
        if (e.kind == ObjectKind::Query && e.sql) sql[e.name] = *e.sql;
        if (e.kind == ObjectKind::Query) ids[e.name] = e.id;
    }
    // Objects without a definition page are numbered from 0x80000000 up.
    EXPECT_EQ(ids[u"Все занятия"], INT32_MIN);
    // 0x80000000 read as a signed 32-bit number is INT32_MIN, and the second query created gets
    // the next one up.
    EXPECT_EQ(ids[u"Понедельник"], INT32_MIN + 1);
    EXPECT_EQ(sql[u"Все занятия"], u"SELECT * FROM [ИВТ-21] ORDER BY DisTime");
    // The condition is stored as it was given. The table name is put in brackets because of its
    // hyphen, while plain names such as Prepod stay bare.
    EXPECT_EQ(sql[u"Понедельник"],
              u"SELECT NameDis AS [Предмет], Prepod FROM [ИВТ-21] WHERE WeekDay = 'Пн' ORDER BY NameDis DESC, Prepod");
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::run({"mdb-queries", "-L", "-1", path}).out, "Все занятия\nПонедельник\n");
    // mdb-queries builds its own text from the stored query, so the expected line differs from the
    // SQL above: no AS, DESCENDING spelled out, and only the first sort column.
    EXPECT_EQ(testing::run({"mdb-queries", path, "Понедельник"}).out,
              "SELECT NameDis,Prepod FROM [ИВТ-21] WHERE WeekDay = 'Пн' ORDER BY NameDis DESCENDING\n");
}

}  // namespace
}  // namespace jet
