// The read side against real files: catalog, queries, passwords, code pages,
// row addressing and the odd corners real files have.
#include <gtest/gtest.h>

#include <set>

#include "database/table_state.h"
#include "fixture_util.h"
#include "format/data_page.h"
#include "pager/pager.h"

namespace jet {
namespace {

using testing::fixture;

// The result points into `cat`, so the vector has to outlive it. Without `kind` the first entry of
// that name in catalog order is returned; with it, entries of another kind that share the name are
// passed over. Null means no entry matched, and callers check for that before they read a field.
const CatalogEntry* entry(const std::vector<CatalogEntry>& cat, const std::u16string& name,
                          std::optional<ObjectKind> kind = std::nullopt) {
    for (const auto& e : cat)
        if (e.name == name && (!kind || e.kind == *kind)) return &e;
    return nullptr;
}

TEST(Catalog, EntriesAreClassifiedByKind) {
    // system: Jet's own objects carry the high flag bit, Access's the 0x2 bit,
    // queries of forms and reports included.
    struct Case {
        const char* file;
        std::u16string name;
        ObjectKind kind;
        bool system;
    };
    const Case cases[] = {
        {"jet3/nwind.mdb", u"Order Details", ObjectKind::Table, false},
        {"jet3/nwind.mdb", u"Umsätze", ObjectKind::Table, false},
        {"jet3/nwind.mdb", u"Invoices", ObjectKind::Query, false},
        {"jet3/nwind.mdb", u"MSysObjects", ObjectKind::SystemTable, true},
        {"jet3/nwind.mdb", u"MSysIMEXSpecs", ObjectKind::SystemTable, true},
        {"jet4/Northwind-Database-Example__Northwind.mdb", u"~sq_cCategories~sq_cProduct List", ObjectKind::Query, true},
        {"jet4/DateTestDatabase.mdb", u"f_75A72A8786B149369D90EB962DAB8A2C_Data", ObjectKind::SystemTable, true},
        {"jet4/linked.mdb", u"Table1", ObjectKind::LinkedTable, false},
        {"timetable/timetable-small.mdb", u"МО 41", ObjectKind::Table, false},
    };
    // The file is opened again for each row of the table, so the cases don't depend on each other
    // and can be reordered freely.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SKIP_WITHOUT(fixture(c.file));
        // The Database is a temporary that is gone after this statement. `cat` holds the entries
        // by value, which is why they can still be looked up below.
        auto cat = Database::open(fixture(c.file)).catalog();
        const CatalogEntry* e = entry(cat, c.name);
        // An ASSERT, not an EXPECT, because the next lines read through the pointer. It ends the
        // whole test, so later cases don't run after a missing entry.
        ASSERT_NE(e, nullptr) << toUtf8(c.name);
        EXPECT_EQ(e->kind, c.kind) << toUtf8(c.name);
        EXPECT_EQ(e->system, c.system) << toUtf8(c.name);
    }
}

// Two things are checked about a link: the catalog tells where it points, and opening it is an
// error instead of a silent read of the other database.
TEST(Catalog, LinkedTablesNameTheirSourceAndAreNotFollowed) {
    SKIP_WITHOUT(fixture("jet4/linked.mdb"));
    Database db = Database::open(fixture("jet4/linked.mdb"));
    auto cat = db.catalog();
    const CatalogEntry* e = entry(cat, u"table2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->linkedDatabase, u"C:\\db\\linkee2.mdb");
    try {
        db.table(u"table2");
        // Reached when no exception came. FAIL records the failure and returns from the test, so
        // the catch below doesn't see it.
        FAIL() << "a linked table opened";
    } catch (const Error& err) {
        EXPECT_EQ(err.code(), ErrorCode::Unsupported);
        // The message has to name the source file, so that a user learns which database holds the
        // data. Just the file name is searched for, not the whole path.
        EXPECT_NE(std::string(err.what()).find("linkee2.mdb"), std::string::npos) << err.what();
    }
}

TEST(Catalog, SelectQueriesComeBackAsSql) {
    struct Case {
        const char* file;
        std::u16string name;
        // No value means that the query must be in the catalog but carry no SQL text.
        std::optional<std::u16string> sql;
    };
    const Case cases[] = {
        {"jet4/accessLike.mdb", u"q_like2", u"SELECT Campo2 FROM t_like2 WHERE Campo2 LIKE \"d*#\""},
        {"jet3/nwind.mdb", u"Current Product List",
         u"SELECT [Product List].ProductID, [Product List].ProductName FROM Products AS [Product List] WHERE "
         u"((([Product List].Discontinued)=No)) ORDER BY [Product List].ProductName"},
        {"jet3/nwind.mdb", u"Category Sales for 1995",
         u"SELECT DISTINCTROW [Product Sales for 1995].CategoryName, Sum([Product Sales for 1995].ProductSales) AS "
         u"CategorySales FROM [Product Sales for 1995] GROUP BY [Product Sales for 1995].CategoryName"},
        // Joins nest the way Access writes them; two conditions on one pair join with AND.
        {"jet4/queryTestV2000.mdb", u"SelectQuery",
         u"SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3 FROM (Table1 LEFT JOIN Table3 ON "
         u"Table1.col1 = Table3.col1) INNER JOIN Table2 ON (Table3.col1 = Table2.col1) AND (Table3.col1 = "
         u"Table2.col2) WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\"))) ORDER BY Table2.col1"},
        {"jet3/nwind.mdb", u"Quarterly Orders",
         u"SELECT DISTINCTROW Customers.CustomerID, Customers.CompanyName, Customers.City, Customers.Country FROM "
         u"Customers RIGHT JOIN Orders ON Customers.CustomerID = Orders.CustomerID WHERE (((Orders.OrderDate) Between "
         u"#1/1/95# And #12/31/95#))"},
        // Action queries, unions and TOP queries are listed but not rebuilt.
        {"jet3/nwind.mdb", u"Ten Most Expensive Products", std::nullopt},
        {"jet4/queryTestV2000.mdb", u"UpdateQuery", std::nullopt},
        {"jet4/queryTestV2000.mdb", u"UnionQuery", std::nullopt},
    };
    for (const Case& c : cases) {
        SKIP_WITHOUT(fixture(c.file));
        auto cat = Database::open(fixture(c.file)).catalog();
        const CatalogEntry* e = entry(cat, c.name, ObjectKind::Query);  // forms and reports share names
        ASSERT_NE(e, nullptr) << toUtf8(c.name);
        // Comparing the optionals covers both directions: two empty ones are equal, while an empty
        // one never equals a text. A query of an unsupported type that suddenly came back with SQL
        // would therefore fail here as well.
        EXPECT_EQ(e->sql, c.sql) << toUtf8(c.name) << ": " << (e->sql ? toUtf8(*e->sql) : "(none)");
    }
}

TEST(Catalog, QueryTypesAndParameters) {
    SKIP_WITHOUT(fixture("jet4/queryTestV2000.mdb"));
    auto cat = Database::open(fixture("jet4/queryTestV2000.mdb")).catalog();
    // The numbers are the type codes expected in `queryType`. They have a gap between 5 and 8, so
    // the code can't be used as a position in a list.
    const std::pair<std::u16string, int> types[] = {
        {u"SelectQuery", 0}, {u"MakeTableQuery", 1}, {u"AppendQuery", 2}, {u"UpdateQuery", 3},
        {u"DeleteQuery", 4}, {u"CrosstabQuery", 5}, {u"UnionQuery", 8},
    };
    for (const auto& [name, type] : types) {
        // Looked up by name alone, so this relies on the query being the first entry of its name
        // in this file.
        const CatalogEntry* e = entry(cat, name);
        ASSERT_NE(e, nullptr) << toUtf8(name);
        EXPECT_EQ(e->queryType, type) << toUtf8(name);
    }
    SKIP_WITHOUT(fixture("jet3/nwind.mdb"));
    auto nw = Database::open(fixture("jet3/nwind.mdb")).catalog();
    // A report of the same name comes first (type -32768 + 4: not a linked table).
    const CatalogEntry* report = entry(nw, u"Employee Sales by Country");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->kind, ObjectKind::Other);
    // Asking for the kind is what gets past the report: the search goes on after it until an entry
    // of the same name is a query.
    const CatalogEntry* query = entry(nw, u"Employee Sales by Country", ObjectKind::Query);
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->queryHasParameters);
    EXPECT_FALSE(entry(nw, u"Current Product List")->queryHasParameters);
}

TEST(Password, OnlyTheRightPasswordOpensTheFile) {
    struct Case {
        const char* file;
        // No value leaves the option unset, so it stands for a caller who gives no password at
        // all.
        std::optional<std::u16string> given;
        bool opens;
    };
    const Case cases[] = {
        {"jet4/V2000_with-password.mdb", std::nullopt, false},
        {"jet4/V2000_with-password.mdb", u"Password", false},  // case matters
        {"jet4/V2000_with-password.mdb", u"passwor", false},
        {"jet4/V2000_with-password.mdb", u"password", true},
        {"jet4/password.mdb", u"ucanaccess", true},
        {"jet4/password.mdb", u"", false},
        {"jet4/V2000_no-password.mdb", std::nullopt, true},
        {"jet4/V2000_no-password.mdb", u"anything", true},  // a file without one ignores it
    };
    for (const Case& c : cases) {
        SKIP_WITHOUT(fixture(c.file));
        OpenOptions o;
        o.password = c.given;
        SCOPED_TRACE(std::string(c.file) + " with " + (c.given ? toUtf8(*c.given) : "no password"));
        if (c.opens) {
            // Opening alone would not show that the data can be read, so all rows of the local
            // tables are read too. Entries of other kinds are left out; a linked table, for one,
            // would throw when opened.
            Database db = Database::open(fixture(c.file), o);
            for (const auto& e : db.catalog())
                if (e.kind == ObjectKind::Table) testing::readAll(db.table(e.name));
        } else {
            try {
                // The returned Database is dropped at once, since the refusal has to come from
                // open itself and not from a later read.
                Database::open(fixture(c.file), o);
                FAIL() << "opened";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::WrongPassword);
            }
        }
    }
}

TEST(Password, ErrorTextNeverShowsAPassword) {
    SKIP_WITHOUT(fixture("jet4/password.mdb"));
    OpenOptions o;
    // A wrong guess, so that open fails and there is a message to look at. Neither the guess nor
    // the file's real password may appear in it.
    o.password = u"guess-1234";
    try {
        Database::open(fixture("jet4/password.mdb"), o);
        FAIL() << "opened";
    } catch (const Error& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.find("ucanaccess"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("guess-1234"), std::string::npos) << msg;
        // The file's name contains the word "password", so the message can't be searched for that
        // bare word; the checks above look for the two secret texts instead.
        EXPECT_NE(msg.find("password.mdb"), std::string::npos) << "names the file: " << msg;
    }
}

TEST(Text, Jet3CodePageComesFromTheOptionWhenTheHeaderIsWrong) {
    SKIP_WITHOUT(fixture("jet3/charsetGBK.mdb"));
    // The header of this file says code page 1252; its text is GBK.
    auto firstText = [](const OpenOptions& o) {
        // The charset is part of the open options, so each call opens the file again to try
        // another one.
        Database db = Database::open(fixture("jet3/charsetGBK.mdb"), o);
        Cursor c = db.table(u"table1").scan();
        // EXPECT and not ASSERT: this lambda returns a value, and ASSERT expands to a plain
        // `return;`, which would not compile here.
        EXPECT_TRUE(c.next());
        return std::get<std::u16string>(c.values()[1]);
    };
    OpenOptions gbk;
    gbk.jet3Charset = "GBK";
    EXPECT_EQ(firstText(gbk), u"GBK编码");
    // The last four bytes are B1 E0 C2 EB. GBK reads them as two characters of two bytes, giving 5
    // characters in all; windows-1252 reads one character per byte, giving 7. With no option set,
    // the code page of the header is used.
    EXPECT_EQ(firstText({}), u"GBK\u00B1\u00E0\u00C2\u00EB");  // what windows-1252 makes of the bytes
    OpenOptions bad;
    bad.jet3Charset = "no-such-charset";
    // An unknown charset name is an error at open, before a table is read.
    EXPECT_THROW(Database::open(fixture("jet3/charsetGBK.mdb"), bad), Error);
}

TEST(Table, NamesMatchCaseInsensitivelyIncludingCyrillic) {
    SKIP_WITHOUT(fixture("timetable/timetable-small.mdb"));
    Database db = Database::open(fixture("timetable/timetable-small.mdb"));
    // The name is asked for in lower case, while `name()` must return the spelling stored in the
    // file.
    Table t = db.table(u"ивт-21");
    EXPECT_EQ(t.name(), u"ИВТ-21");
    EXPECT_EQ(t.columnIndex(u"NAMEDIS"), 0);
    EXPECT_EQ(t.columnIndex(u"id"), 4);
    // An unknown column gives -1 and no exception, unlike an unknown table, which throws NotFound
    // below. Callers have to test for it before using the result as an index.
    EXPECT_EQ(t.columnIndex(u"nope"), -1);
    EXPECT_EQ(testing::readAll(t), 40u);
    try {
        db.table(u"ИВТ-99");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotFound);
    }
}

TEST(Table, DeletedColumnsLeaveGapsInColumnNumbers) {
    SKIP_WITHOUT(fixture("jet4/delColTestV2000.mdb"));
    // The Database temporary ends with this statement, so the Table itself has to keep the file
    // usable for the scan below.
    Table t = Database::open(fixture("jet4/delColTestV2000.mdb")).table(u"Table1");
    std::vector<uint16_t> numbers;
    for (const auto& c : t.columns()) numbers.push_back(c.number);
    // Numbers 1 and 4 are missing. Positions in `columns()` and `values()` run on without gaps, so
    // column number 5 is found at position 3; a number must not be used as a position.
    EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 2, 3, 5}));
    Cursor c = t.scan();
    ASSERT_TRUE(c.next());
    // The deleted text column still holds "foo_deleted" in the row; it must not leak into data2.
    EXPECT_EQ(c.values()[0], Value(int32_t(0)));
    // Position 1 holds column number 2, the first one after the gap.
    EXPECT_EQ(c.values()[1], Value(int32_t(2)));
    EXPECT_EQ(c.values()[2], Value(std::u16string(u"foo")));
    EXPECT_EQ(c.values()[3], Value(std::u16string(u"foo2")));
}

TEST(Table, StoredRowCountMayDifferFromTheRows) {
    SKIP_WITHOUT(fixture("jet4/materials.mdb"));
    Table t = Database::open(fixture("jet4/materials.mdb")).table(u"FirmFactory");
    // The stored count is one lower than the number of rows a scan finds. Code that needs an exact
    // count has to scan, and a scan must not stop at the stored count.
    EXPECT_EQ(t.storedRowCount(), 19u);
    EXPECT_EQ(testing::readAll(t), 20u);
}

TEST(Table, ReadByRowIdAgreesWithTheScan) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"jet4/overflowTestV2000.mdb", u"Table1"},  // rows moved to other pages
        {"jet3/nwind.mdb", u"Employees"},           // OLE and memo values
        {"jet4/db-enc.mdb", u"Table1"},             // encoded pages
        {"jet3/db97-enc.mdb", u"Table1"},
    };
    for (const auto& [file, name] : cases) {
        SKIP_WITHOUT(fixture(file));
        Table t = Database::open(fixture(file)).table(name);
        Cursor c = t.scan();
        // Collects the ids given so far. `insert().second` is false when an id is already in the
        // set, which catches a row reported twice under one address.
        std::set<RowId> seen;
        size_t rows = 0;
        while (c.next()) {
            ++rows;
            EXPECT_TRUE(seen.insert(c.rowId()).second) << "row id given twice";
            // Compares whole rows, so values that lie outside the row itself, such as memo and OLE
            // data, have to agree on both paths too.
            EXPECT_EQ(t.read(c.rowId()), c.values()) << file;
        }
        // Without this an empty scan would pass, as the loop body would never run.
        EXPECT_GT(rows, 0u) << file;
    }
}

TEST(Table, DeletedRowsAreSkippedAndNotReadable) {
    SKIP_WITHOUT(fixture("jet4/delTestV2000.mdb"));
    Database db = Database::open(fixture("jet4/delTestV2000.mdb"));
    Table t = db.table(u"Table");
    // Reaches below the public Table interface to the pager and the format, because the deleted
    // slots can't be seen from outside.
    const auto& s = EngineAccess::state(t);
    std::set<RowId> live;
    Cursor c = t.scan();
    while (c.next()) live.insert(c.rowId());
    // Every slot of the pages the scan visited is live (seen) or deleted (NotFound).
    size_t deleted = 0;
    std::set<uint32_t> pages;
    // Just pages with at least one live row are gathered, so a page whose rows are all deleted is
    // not looked at.
    for (const RowId& id : live) pages.insert(id.page);
    for (uint32_t p : pages) {
        PageRef page = s->db->pager().page(p);
        DataPage dp(page->data(), s->db->format(), p);
        for (uint16_t r = 0; r < dp.rowCount(); ++r) {
            // The scan returned this slot, so it counts as live. A slot it did not return has to
            // carry the deleted flag, otherwise the scan lost a row.
            if (live.count({p, r})) continue;
            EXPECT_TRUE(dp.row(r).deleted);
            ++deleted;
            try {
                t.read({p, r});
                FAIL() << "read a deleted row";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::NotFound);
            }
        }
    }
    // Guards against a pass in which no deleted slot was met and nothing was checked.
    EXPECT_GT(deleted, 0u) << "the fixture has deleted rows";
}

TEST(Table, EveryColumnTypeDecodes) {
    SKIP_WITHOUT(fixture("jet3/testV1997.mdb"));
    Table t = Database::open(fixture("jet3/testV1997.mdb")).table(u"Table1");
    Cursor c = t.scan();
    ASSERT_TRUE(c.next());
    // The checks are made on the second row; the first is stepped over.
    ASSERT_TRUE(c.next());
    const auto& v = c.values();
    EXPECT_EQ(v[0], Value(std::u16string(u"abcdefg")));
    // The C++ type counts as well as the number: a Value holding an `int32_t` 2 is not equal to
    // one holding a `uint8_t` 2. Each expected value therefore names its type.
    EXPECT_EQ(v[2], Value(uint8_t(2)));
    EXPECT_EQ(v[3], Value(int16_t(222)));
    EXPECT_EQ(v[4], Value(int32_t(333333333)));
    EXPECT_EQ(v[5], Value(444.555));
    // Days are counted from 1899-12-30. On that scale 1970-01-01 is 25569 and 1974-01-01 is 27030,
    // and 263 more days lead to September 21.
    EXPECT_EQ(std::get<DateTime>(v[6]).days, 27293.0);  // 1974-09-21
    EXPECT_EQ(v[7], Value(Currency{35000}));
    EXPECT_EQ(v[8], Value(true));
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

TEST(Database, ReadConsistentlyRunsTheBodyAndPassesItsErrorsOn) {
    SKIP_WITHOUT(fixture("timetable/timetable-small.mdb"));
    Database db = Database::open(fixture("timetable/timetable-small.mdb"));
    // Starts at 0, so it shows whether the inner body ran at all.
    size_t inside = 0;
    db.readConsistently([&] {
        db.readConsistently([&] { inside = testing::readAll(db.table(u"ПМ-22")); });  // scopes nest
    });
    EXPECT_EQ(inside, 40u);
    // The error is thrown inside the body and has to come out of `readConsistently` unchanged in
    // type. The read that follows shows that the scope was left properly on that path.
    EXPECT_THROW(db.readConsistently([&] { db.table(u"no such table"); }), Error);
    EXPECT_EQ(testing::readAll(db.table(u"ПМ-22")), 40u) << "the file stays readable after a failed body";
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

TEST(Cursor, AScanStopsCleanlyWhenAnotherWriterCommitsMidway) {
    SKIP_WITHOUT(fixture("timetable/timetable-50k.mdb"));
    testing::TempDir dir;
    std::string path = dir.file("copy.mdb");
    // The test writes to the file, so it works on a copy and leaves the fixture as it is.
    testing::writeFile(path, testing::readFile(fixture("timetable/timetable-50k.mdb")));
    Database db = Database::open(path);
    Cursor c = db.table(u"ИВТ-21").scan();
    ASSERT_TRUE(c.next());
    // Remembers a page that the scan has really read, for the writer below to rewrite.
    RowId first = c.rowId();

    // Another writer rewrites one page (same bytes: only the commit counts).
    Pager writer(File::openReadWrite(path), db.pageSize());
    // The write scope is opened before the page is fetched, so the bytes written back are the ones
    // this writer sees inside its own transaction. The writer has its own file handle and shares
    // nothing with `db` but the file.
    writer.beginWrite();
    std::vector<uint8_t> page = writer.page(first.page)->bytes;
    writer.writePage(first.page, page);
    writer.commit();

    try {
        // The body is empty on purpose: what matters is that `next()` throws before the table
        // ends. The table has 50000 rows, so much of it is still unread after the first one.
        while (c.next()) {
        }
        // Reached when `next()` returned false, that is, when the scan ran to its end as if
        // nothing had happened.
        FAIL() << "the scan went on over a changed file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Locked) << e.what();
    }
    // A new scan reads the file as it is now.
    EXPECT_EQ(testing::readAll(db.table(u"ИВТ-21")), 50000u);
}

}  // namespace
}  // namespace jet
