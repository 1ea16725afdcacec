// Long runs of inserts, as an import makes them: the index grows at its right
// edge (leaves and the pages above split there, the root moves down), rows
// go onto the last data page in place, and only the counts of the definition
// change. What the quick paths write must be what the general ones would.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "format/data_page.h"
#include "format/format.h"
#include "format/index_page.h"
#include "format/table_def.h"
#include "jet/database.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "table/table_writer.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

constexpr double kCreated = 46000.5;

// A table keyed by a long text: few entries fit an index page, so a few
// thousand rows build a tree of several levels.
TableSpec longKeySpec() {
    TableSpec t;
    t.name = u"Codes";
    t.columns = {{u"Code", ColumnType::Text, 200}, {u"Note", ColumnType::Text, 20}, {u"id", ColumnType::Long, 0, true}};
    t.primaryKey = {u"Code"};
    return t;
}

std::u16string codeOf(int i) {
    std::string digits = std::to_string(i);
    digits.insert(0, 6 - digits.size(), '0');
    return fromUtf8("code-" + digits + "-" + std::string(185, 'q'));
}

struct TreeShape {
    int depth = 0;
    std::vector<IndexEntry> entries;  // of the leaves, left to right
    int pagesNotAsEncoded = 0;  // pages whose bytes differ from laying out their entries afresh
};

// Walks the tree level by level from the root and checks the links of each
// level on the way.
TreeShape walk(PageSpace& pages, uint32_t root) {
    const IndexPageLayout layout = IndexPageLayout::forVersion(4);
    TreeShape shape;
    std::vector<uint32_t> level{root};
    while (!level.empty()) {
        ++shape.depth;
        std::vector<uint32_t> below;
        bool leaves = false;
        for (size_t i = 0; i < level.size(); ++i) {
            PageBytes bytes = pages.readPage(level[i]);
            IndexPage p = decodeIndexPage(bytes, layout);
            if (encodeIndexPage(p, layout) != bytes) ++shape.pagesNotAsEncoded;
            EXPECT_EQ(p.prev, i > 0 ? level[i - 1] : 0u) << "page " << level[i];
            EXPECT_EQ(p.next, i + 1 < level.size() ? level[i + 1] : 0u) << "page " << level[i];
            EXPECT_EQ(p.tail, 0u);
            EXPECT_FALSE(p.entries.empty()) << "page " << level[i];
            if (p.leaf()) {
                leaves = true;
                shape.entries.insert(shape.entries.end(), p.entries.begin(), p.entries.end());
                continue;
            }
            for (const IndexEntry& e : p.entries) {
                // A parent's entry repeats the last entry of its child.
                IndexPage child = decodeIndexPage(pages.readPage(e.child), layout);
                EXPECT_FALSE(child.entries.empty()) << "page " << e.child;
                if (child.entries.empty()) continue;
                EXPECT_EQ(child.entries.back().key, e.key);
                EXPECT_EQ(child.entries.back().rowId(), e.rowId());
                below.push_back(e.child);
            }
        }
        if (leaves) break;
        level = std::move(below);
    }
    return shape;
}

TEST(WriteBulk, AppendsSplitTheRightEdgeUpSeveralLevelsAsAFullLayoutWould) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    const uint32_t tdef = createTable(pages, longKeySpec(), kCreated);
    const int rows = 6000;
    std::map<std::u16string, RowId> where;
    {
        // One writer for the whole run, as an import in one transaction keeps it.
        TableWriter w(pages, tdef);
        for (int i = 0; i < rows; ++i)
            where[codeOf(i)] = w.insert({codeOf(i), std::u16string(u"заметка"), Null{}});
    }
    TableDef layout = readTableDef(pages, tdef);
    ASSERT_EQ(layout.realIndexes.size(), 1u);
    EXPECT_EQ(layout.rowCount, uint32_t(rows));
    EXPECT_EQ(layout.realIndexes[0].rowCount, uint32_t(rows));
    EXPECT_EQ(layout.autoNumber, uint32_t(rows));

    TreeShape shape = walk(pages, layout.realIndexes[0].rootPage);
    EXPECT_GE(shape.depth, 4);  // the root has moved down more than once
    EXPECT_EQ(shape.pagesNotAsEncoded, 0);
    ASSERT_EQ(shape.entries.size(), size_t(rows));
    // Every row once, in key order, pointing at its row.
    size_t i = 0;
    for (const auto& [code, id] : where) {
        ASSERT_LT(i, shape.entries.size());
        EXPECT_EQ(shape.entries[i].rowId(), id) << toUtf8(code);
        ++i;
    }

    TempDir dir;
    const std::string path = dir.file("codes.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"Codes");
    for (int k : {0, 1, 777, 2999, rows - 1}) {
        auto found = t.find(0, {codeOf(k)});
        ASSERT_TRUE(found) << k;
        EXPECT_EQ(std::get<int32_t>(t.read(*found)[2]), k + 1);
    }
    EXPECT_FALSE(t.find(0, {codeOf(rows)}));
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::run({"mdb-count", path, "Codes"}).out, std::to_string(rows) + "\n");
}

// Keys in no order: each goes into the leaf that holds its place, a full
// leaf splits there, and the tree stays what a full layout would make of
// its links and bounds.
// Counts the pages read, to tell a change made where it belongs from one
// that reads the whole tree and lays it out again.
class CountingPages : public MemoryPages {
public:
    PageBytes readPage(uint32_t number) override {
        ++reads;
        return MemoryPages::readPage(number);
    }
    size_t reads = 0;
};

TEST(WriteBulk, KeysInNoOrderSplitTheLeavesWhereTheyGo) {
    CountingPages pages;
    buildEmptyDatabase(pages, kCreated);
    const uint32_t tdef = createTable(pages, longKeySpec(), kCreated);
    const int rows = 3000;
    std::vector<int> order(rows);
    for (int i = 0; i < rows; ++i) order[size_t(i)] = int((uint64_t(i) * 7919) % rows);  // a fixed shuffle
    std::map<std::u16string, RowId> where;
    {
        TableWriter w(pages, tdef);
        // Pages split at every level, the root too, and no insert reads the
        // tree whole: an import in no order would otherwise slow with the
        // square of its rows.
        size_t mostReads = 0;
        for (int i : order) {
            const size_t before = pages.reads;
            where[codeOf(i)] = w.insert({codeOf(i), std::u16string(u"x"), Null{}});
            mostReads = std::max(mostReads, pages.reads - before);
        }
        EXPECT_LT(mostReads, 40u);
        // A duplicate among them is still refused, found without reading the tree whole.
        EXPECT_THROW(w.insert({codeOf(1234), std::u16string(u"y"), Null{}}), Error);
    }
    TableDef layout = readTableDef(pages, tdef);
    TreeShape shape = walk(pages, layout.realIndexes[0].rootPage);
    EXPECT_GE(shape.depth, 3);
    ASSERT_EQ(shape.entries.size(), size_t(rows));
    size_t i = 0;
    for (const auto& [code, id] : where) EXPECT_EQ(shape.entries[i++].rowId(), id) << toUtf8(code);

    TempDir dir;
    const std::string path = dir.file("shuffled.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"Codes");
    for (int k : {0, 1, 1234, rows - 1}) EXPECT_TRUE(t.find(0, {codeOf(k)})) << k;
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::run({"mdb-count", path, "Codes"}).out, std::to_string(rows) + "\n");
}

// A foreign key's index holds few keys many times over: new entries go in
// the middle of a run, or end the index with a key equal to the last.
TEST(WriteBulk, ManyRowsUnderFewKeysOfAForeignKey) {
    TempDir dir;
    const std::string path = dir.file("few-keys.mdb");
    {
        Database db = Database::create(path);
        db.createTable(TableSpec{u"Kinds", {{u"Kind", ColumnType::Text, 200}}, {u"Kind"}});
        TableSpec items{u"Items", {{u"Id", ColumnType::Long}, {u"Kind", ColumnType::Text, 200}}, {}};
        items.foreignKeys = {ForeignKeySpec{u"KindsItems", {u"Kind"}, u"Kinds", {u"Kind"}}};
        db.createTable(items);
        db.transaction([&] {
            Table kinds = db.table(u"Kinds");
            for (int k = 0; k < 5; ++k) kinds.insert({codeOf(k)});
            Table t = db.table(u"Items");
            for (int i = 0; i < 4000; ++i) t.insert({int32_t(i), codeOf(i % 5)});
        });
    }
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::run({"mdb-count", path, "Items"}).out, "4000\n");
}

// The definition an insert patches holds what a full save of the same
// layout writes.
TEST(WriteBulk, PatchedCountsAreTheFullDefinition) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    const uint32_t tdef = createTable(pages, testing::groupSpec(u"ИВТ-21"), kCreated);
    TableWriter w(pages, tdef);
    for (int i = 0; i < 500; ++i)
        w.insert({std::u16string(u"Физика"), Null{}, std::u16string(u"Среда"), DateTime{0.5}, Null{}});
    EXPECT_THROW(w.insert({std::u16string(u"Физика"), Null{}, Null{}, Null{}, Value(int32_t(7))}), Error);
    w.insert({std::u16string(u"Физика"), Null{}, Null{}, Null{}, Value(int32_t(900))});

    TableDef layout = readTableDef(pages, tdef);
    EXPECT_EQ(layout.rowCount, 501u);
    EXPECT_EQ(layout.autoNumber, 900u);
    std::vector<uint8_t> full = encodeTableDef(layout, Format::jet4());
    ASSERT_EQ(layout.pages.size(), 1u);
    PageBytes stored = pages.readPage(tdef);
    ASSERT_LE(full.size(), stored.size());
    // The free-space word is set per page when the chain is written.
    EXPECT_TRUE(std::equal(full.begin() + 4, full.end(), stored.begin() + 4));
}

// The quick append on a laid-out page against parse, insert and lay out again.
TEST(WriteBulk, AppendInPlaceWritesWhatInsertWrites) {
    auto rowOf = [](size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); };
    struct Case {
        const char* what;
        std::vector<size_t> before;  // rows already there
        int emptied = -1;            // a slot removed before the append
        size_t row;
        bool quick;  // appendTo takes it
    };
    const std::vector<Case> cases = {
        {"empty page", {}, -1, 80, true},
        {"after rows", {80, 120, 33}, -1, 60, true},
        {"exactly the room left", {2000, 1960}, -1, 4096 - 14 - 3 * 2 - 3960, true},
        {"one byte too long", {2000, 1960}, -1, 4096 - 14 - 3 * 2 - 3960 + 1, false},
        {"an emptied slot waits for reuse", {80, 80, 80}, 1, 40, false},
        {"the last slot emptied", {80, 80}, 1, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditableDataPage page(Format::jet4(), 42);
        for (size_t i = 0; i < c.before.size(); ++i) ASSERT_TRUE(page.insert(rowOf(c.before[i], uint8_t(i + 1))));
        if (c.emptied >= 0) page.remove(uint16_t(c.emptied));
        const PageBytes before = page.image();
        PageBytes quick = before;
        auto slot = EditableDataPage::appendTo(quick, Format::jet4(), rowOf(c.row, 0xAB));
        EXPECT_EQ(slot.has_value(), c.quick);
        if (!c.quick) {
            EXPECT_EQ(quick, before) << "a refused append changes nothing";
            continue;
        }
        auto general = page.insert(rowOf(c.row, 0xAB));
        ASSERT_TRUE(general);
        EXPECT_EQ(*slot, *general);
        EXPECT_EQ(quick, page.image());
        EXPECT_EQ(EditableDataPage::freeForNewRowOf(quick, Format::jet4()), page.freeForNewRow());
    }
    // A row pointer's row byte caps a page at 255 rows.
    EditableDataPage page(Format::jet4(), 42);
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(page.insert(rowOf(1, 1)));
    PageBytes full = page.image();
    EXPECT_FALSE(EditableDataPage::appendTo(full, Format::jet4(), rowOf(1, 1)));
}

// A tree Access built (with its tail leaf) takes a long run of Counter rows
// in one transaction: its right edge splits, and every reader agrees.
TEST(WriteBulk, AnAccessTreeTakesALongRunOfCounterRows) {
    const std::string from = testing::fixture("jet4/Northwind-Database-Example__Northwind.mdb");
    SKIP_WITHOUT(from);
    TempDir dir;
    const std::string path = dir.file("northwind.mdb");
    ASSERT_TRUE(test_support::copyWritable(from, path));
    const int added = 450;
    uint32_t before = 0;
    int32_t firstNew = 0;
    {
        OpenOptions o;
        o.mode = OpenMode::SharedReadWrite;
        Database db = Database::open(path, o);
        Table t = db.table(u"Orders");
        before = t.storedRowCount();
        std::vector<Value> row(t.columns().size(), Value(Null{}));
        row[size_t(t.columnIndex(u"ShipName"))] = std::u16string(u"Новый заказ");
        db.transaction([&] {
            for (int i = 0; i < added; ++i) {
                RowId id = t.insert(row);
                if (i == 0) firstNew = std::get<int32_t>(t.read(id)[size_t(t.columnIndex(u"OrderID"))]);
            }
        });
        EXPECT_EQ(t.storedRowCount(), before + added);
    }
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"Orders");
    EXPECT_EQ(t.storedRowCount(), before + added);
    size_t primary = t.indexes().size();
    for (size_t i = 0; i < t.indexes().size(); ++i)
            if (t.indexes()[i].primaryKey) primary = i;
    ASSERT_LT(primary, t.indexes().size());
    const size_t idColumn = size_t(t.columnIndex(u"OrderID"));
    std::vector<int32_t> byIndex;
    for (Cursor c = t.scanIndex(primary); c.next();) byIndex.push_back(std::get<int32_t>(c.values()[idColumn]));
    ASSERT_EQ(byIndex.size(), size_t(before + added));
    EXPECT_TRUE(std::is_sorted(byIndex.begin(), byIndex.end()));
    EXPECT_EQ(byIndex.back(), firstNew + added - 1);
    auto found = t.find(primary, {Value(int32_t(firstNew + 300))});
    ASSERT_TRUE(found);
    EXPECT_EQ(std::get<std::u16string>(t.read(*found)[size_t(t.columnIndex(u"ShipName"))]), u"Новый заказ");
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::mdbExport(path, "Orders").size(), size_t(before + added + 1));
}

// Inserts that fail inside a long transaction (a taken key, a text too long)
// leave nothing of themselves; the rows around them land exactly.
TEST(WriteBulk, FailedInsertsInsideALongTransactionLeaveNothingOfThemselves) {
    TempDir dir;
    const std::string path = dir.file("group.mdb");
    std::map<int32_t, std::u16string> expected;
    {
        Database db = Database::create(path);
        db.createTable(testing::groupSpec(u"ИВТ-21"));
        Table t = db.table(u"ИВТ-21");
        auto rowOf = [](int i) {
            return std::vector<Value>{fromUtf8("Предмет " + std::to_string(i)), Null{}, Null{}, DateTime{0.25}, Null{}};
        };
        db.transaction([&] {
            int32_t next = 1;
            for (int i = 0; i < 3000; ++i) {
                if (i == 1000) {
                    EXPECT_THROW(t.insert({std::u16string(u"дубль"), Null{}, Null{}, Null{}, Value(int32_t(5))}), Error);
                }
                if (i == 2000) {
                    std::vector<Value> tooLong = rowOf(i);
                    tooLong[0] = std::u16string(51, u'Я');
                    EXPECT_THROW(t.insert(tooLong), Error);
                }
                t.insert(rowOf(i));
                expected[next++] = fromUtf8("Предмет " + std::to_string(i));
            }
            EXPECT_EQ(t.storedRowCount(), 3000u);
        });
    }
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"ИВТ-21");
    EXPECT_EQ(t.storedRowCount(), 3000u);
    std::map<int32_t, std::u16string> got;
    for (Cursor c = t.scanIndex(0); c.next();)
        got[std::get<int32_t>(c.values()[4])] = std::get<std::u16string>(c.values()[0]);
    EXPECT_EQ(got, expected);
}

// Two tables filled in turns inside one transaction, read in the middle: each
// insert's pages are in place at once, so reads see every row so far.
TEST(WriteBulk, InterleavedTablesAndReadsInsideOneTransaction) {
    TempDir dir;
    const std::string path = dir.file("groups.mdb");
    const std::u16string names[] = {u"ИВТ-21", u"ПМ-22"};
    {
        Database db = Database::create(path);
        for (const auto& n : names) db.createTable(testing::groupSpec(n));
        Table a = db.table(names[0]), b = db.table(names[1]);
        db.transaction([&] {
            for (int i = 0; i < 3000; ++i) {
                Table& t = i % 2 ? b : a;
                t.insert({fromUtf8("Предмет " + std::to_string(i)), Null{}, Null{}, Null{}, Null{}});
                if (i == 1999) {
                    size_t seen = 0;
                    for (Cursor c = a.scanIndex(0); c.next();) ++seen;
                    EXPECT_EQ(seen, 1000u);
                    EXPECT_EQ(db.table(names[1]).storedRowCount(), 1000u);
                    EXPECT_TRUE(a.find(0, {Value(int32_t(1000))}));
                    EXPECT_FALSE(a.find(0, {Value(int32_t(1001))}));
                }
            }
        });
    }
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    for (int k = 0; k < 2; ++k) {
        Table t = db.table(names[k]);
        EXPECT_EQ(t.storedRowCount(), 1500u);
        int32_t id = 0;
        for (Cursor c = t.scanIndex(0); c.next();) {
            ++id;
            EXPECT_EQ(std::get<int32_t>(c.values()[4]), id);
            EXPECT_EQ(std::get<std::u16string>(c.values()[0]), fromUtf8("Предмет " + std::to_string(2 * (id - 1) + k)));
        }
        EXPECT_EQ(id, 1500);
    }
}

}  // namespace
}  // namespace jet
