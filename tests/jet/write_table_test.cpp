// Rows written by the engine, read back by our reader and by mdbtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "format/data_page.h"
#include "format/usage_map.h"
#include "jet/database.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "table/table_writer.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

constexpr double kCreated = 46000.5;

using testing::groupSpec;

// The trailing Null is the id: it leaves the number to the table's counter.
std::vector<Value> groupRow(const std::u16string& dis, const std::u16string& teacher, const std::u16string& day,
                            double time) {
    return {dis, teacher, day, DateTime{time}, Null{}};
}

// Text of row i: Cyrillic, Latin, mixed, and a null now and then.
std::vector<Value> sampleRow(int i) {
    static const char16_t* subjects[] = {u"Математика", u"Physics", u"Информатика и ИКТ", u"History 2", u"Ёлки-палки"};
    static const char16_t* days[] = {u"Понедельник", u"Tuesday", u"Среда"};
    std::u16string dis = std::u16string(subjects[i % 5]) + u" " + fromUtf8(std::to_string(i));
    Value teacher = i % 7 == 3 ? Value(Null{}) : Value(std::u16string(u"Иванов И.И."));
    // Steps of 1/96 of a day, a quarter of an hour, starting again after 96 rows. Row 3, for
    // instance, is "History 2 3" with a null teacher (3 % 7 == 3), on Понедельник at 00:45.
    return {dis, teacher, std::u16string(days[i % 3]), DateTime{(i % 96) / 96.0}, Null{}};
}

// Gives the field mdb-export should print for a value: a null becomes a missing field, not an
// empty string. Types the group table does not use give "?", which makes the comparison fail
// visibly.
testing::CsvField csvOf(const Value& v) {
    if (isNull(v)) return std::nullopt;
    if (auto s = std::get_if<std::u16string>(&v)) return toUtf8(*s);
    if (auto n = std::get_if<int32_t>(&v)) return std::to_string(*n);
    if (auto d = std::get_if<DateTime>(&v)) {
        // Rounds to whole seconds because a fraction of a day is often inexact in binary, and
        // cutting it could print one second less. The date part below is constant, so this suits
        // times from 0 up to 1 day: 0.03125 gives 2700 seconds, printed as 00:45:00.
        int seconds = int(std::llround(d->days * 86400.0)) % 86400;
        char buf[32];
        std::snprintf(buf, sizeof buf, "1899-12-30 %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return buf;
    }
    return "?";
}

// Reads every row with our reader, keyed by id, and checks the file.
std::map<int32_t, std::vector<Value>> readBack(const std::string& path, const std::u16string& table) {
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(table);
    std::map<int32_t, std::vector<Value>> rows;
    // Keyed by column 4, the id, so this works for tables with the group layout. Two rows with one
    // id would collapse into one entry here, and the index and row count checks below would then
    // disagree with the map.
    for (Cursor c = t.scan(); c.next();) rows[std::get<int32_t>(c.values()[4])] = c.values();
    // The primary key index lists the same rows, in id order.
    std::vector<int32_t> byIndex;
    for (Cursor c = t.scanIndex(0); c.next();) byIndex.push_back(std::get<int32_t>(c.values()[4]));
    std::vector<int32_t> ids;
    for (const auto& [id, row] : rows) ids.push_back(id);
    // The map yields its ids in ascending order, so this one comparison catches index entries that
    // are missing, extra, repeated or out of order.
    EXPECT_EQ(byIndex, ids);
    // The count the table keeps for itself is separate from the rows, so it can go stale even when
    // the rows read back correctly.
    EXPECT_EQ(t.storedRowCount(), rows.size());
    return rows;
}

void expectMdbExport(const std::string& path, const std::u16string& table,
                     const std::map<int32_t, std::vector<Value>>& expected) {
    auto records = testing::mdbExport(path, toUtf8(table));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], (testing::CsvRecord{"NameDis", "Prepod", "WeekDay", "DisTime", "id"}));
    std::map<int32_t, testing::CsvRecord> got;
    // Keyed by id so that the order of the export does not matter. value() throws if the id field
    // is null, since such a row could not be matched to anything.
    for (size_t i = 1; i < records.size(); ++i) got[std::stoi(records[i].at(4).value())] = records[i];
    // A failed ASSERT leaves this helper but not the test that called it. With the sizes equal, an
    // id missing from the export shows up below as an empty record.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [id, row] : expected) {
        testing::CsvRecord want;
        for (const Value& v : row) want.push_back(csvOf(v));
        EXPECT_EQ(got[id], want) << "row " << id;
    }
}

// A table together with a model of what it should hold. insert() keeps both in step; a test that
// updates or removes rows through its own TableWriter has to make the same change to rows itself,
// or the final comparison fails.
struct GroupFile {
    MemoryPages pages;
    uint32_t tdef = 0;
    std::map<int32_t, std::vector<Value>> rows;  // what the table should hold
    std::map<int32_t, RowId> where;

    explicit GroupFile(const std::u16string& name) {
        buildEmptyDatabase(pages, kCreated);
        tdef = createTable(pages, groupSpec(name), kCreated);
    }
    void insert(std::vector<Value> row) {
        // A fresh writer for each row, so the counter, maps and index have to be picked up from
        // the pages every time and not from state kept in memory.
        TableWriter w(pages, tdef);
        RowId id = w.insert(row);
        // Read after the insert, when the counter holds the number just given out. It replaces the
        // Null in the model row, so callers should pass Null as the id.
        int32_t n = int32_t(w.layout().autoNumber);
        row[4] = n;
        rows[n] = row;
        where[n] = id;
    }
};

TEST(WriteTable, GroupRowsAcrossManyPagesReadTheSameEverywhere) {
    TempDir dir;
    GroupFile f(u"ИВТ-21");
    // Enough rows for several data pages and a split primary key index.
    for (int i = 0; i < 1200; ++i) f.insert(sampleRow(i));
    std::string path = dir.file("group.mdb");
    testing::writeImage(f.pages, path);

    auto ours = readBack(path, u"ИВТ-21");
    ASSERT_EQ(ours.size(), 1200u);
    // With 1200 distinct ids, a lowest of 1 and a highest of 1200 mean that the numbering has no
    // gaps.
    EXPECT_EQ(ours.begin()->first, 1);
    EXPECT_EQ(ours.rbegin()->first, 1200);
    for (const auto& [id, row] : f.rows) EXPECT_EQ(ours[id], row) << "row " << id;

    Database db = Database::open(path);
    Table t = db.table(u"ИВТ-21");
    // Looks the key up through the primary key index, which by now has several levels of pages,
    // instead of scanning the table.
    auto found = t.find(0, {int32_t(777)});
    ASSERT_TRUE(found);
    EXPECT_EQ(t.read(*found), f.rows[777]);

    SKIP_WITHOUT_MDBTOOLS();
    expectMdbExport(path, u"ИВТ-21", f.rows);
    auto count = testing::run({"mdb-count", path, "ИВТ-21"});
    EXPECT_EQ(count.out, "1200\n");
}

TEST(WriteTable, UpdatesAndDeletesKeepRowsAndIndexTogether) {
    TempDir dir;
    GroupFile f(u"Group A");
    for (int i = 0; i < 400; ++i) f.insert(sampleRow(i));
    TableWriter w(f.pages, f.tdef);
    // Deletes spread over the pages, the first and the last row among them.
    for (int32_t id : {1, 2, 57, 200, 201, 202, 399, 400}) {
        // The call takes the row's old values along with its position, so the model entry can be
        // erased only afterwards.
        w.remove(f.where[id], f.rows[id]);
        f.rows.erase(id);
    }
    // Updates: shorter, null, and longer than before; the long ones no longer
    // fit their full page and move, leaving an overflow pointer behind.
    for (int32_t id = 3; id < 150; id += 4) {
        // 50 characters is the most NameDis accepts, and Cyrillic letters do not compress, so this
        // is the largest growth the column allows.
        std::u16string longer(50, u'Ж');
        std::vector<std::pair<size_t, Value>> change{{0, longer}, {2, std::u16string(u"Суббота")}};
        // The loop visits ids 3, 7, 11 and so on, none of them deleted above. 3, 11, 19 shrink (id
        // % 8 == 3) while 7, 15, 23 grow, so neighbours on a page change in opposite directions.
        // Row 7, looked up at the end, is one that grows.
        if (id % 8 == 3) change = {{0, std::u16string(u"X")}, {1, Null{}}};
        w.update(f.where[id], f.rows[id], change);
        // The model changes after the call because update() is given the row as it was before.
        // From here on w is not used again; the insert below opens a writer of its own.
        for (auto& [col, v] : change) f.rows[id][col] = v;
    }
    // New rows take numbers after the highest ever given, never a deleted one.
    f.insert(sampleRow(1000));
    // Row 400 was deleted above, so taking the highest id still present and adding one would give
    // 400 again.
    EXPECT_EQ(f.rows.rbegin()->first, 401);

    std::string path = dir.file("edited.mdb");
    testing::writeImage(f.pages, path);
    auto ours = readBack(path, u"Group A");
    EXPECT_EQ(ours, f.rows);
    Database db = Database::open(path);
    Table t = db.table(u"Group A");
    EXPECT_FALSE(t.find(0, {int32_t(200)}));
    auto moved = t.find(0, {int32_t(7)});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, f.where[7]);  // the row id survives the move
    EXPECT_EQ(t.read(*moved), f.rows[7]);

    SKIP_WITHOUT_MDBTOOLS();
    expectMdbExport(path, u"Group A", f.rows);
}

TEST(WriteTable, RefusedRowsWriteNothing) {
    GroupFile f(u"ПМ-22");
    f.insert(groupRow(u"Алгебра", u"Петров", u"Пятница", 0.5));
    // One row is already stored, so there is a primary key of 1 for the last case to collide with,
    // and a row for the refused update to leave alone.
    const std::vector<uint8_t> before = f.pages.image();
    struct Case {
        const char* what;
        std::vector<Value> row;
        ErrorCode code;
    };
    // The lengths are one past the limits of the group table: 51 for a column of 50, 21 for one of
    // 20. Year 9999 ends at day 2958465, so 3.0e6 lies beyond it. Wrong types and a short row are
    // Range errors as well; Constraint is kept for the duplicate key.
    const Case cases[] = {
        {"text one character too long", {std::u16string(51, u'a'), Null{}, Null{}, Null{}, Null{}}, ErrorCode::Range},
        {"teacher too long", {Null{}, std::u16string(21, u'б'), Null{}, Null{}, Null{}}, ErrorCode::Range},
        {"a number where text belongs", {int32_t(5), Null{}, Null{}, Null{}, Null{}}, ErrorCode::Range},
        {"text where a date belongs", {Null{}, Null{}, Null{}, std::u16string(u"10:00"), Null{}}, ErrorCode::Range},
        {"date beyond year 9999", {Null{}, Null{}, Null{}, DateTime{3.0e6}, Null{}}, ErrorCode::Range},
        {"too few values", {Null{}, Null{}}, ErrorCode::Range},
        {"duplicate primary key", {Null{}, Null{}, Null{}, Null{}, int32_t(1)}, ErrorCode::Constraint},
    };
    for (const Case& c : cases) {
        TableWriter w(f.pages, f.tdef);
        try {
            w.insert(c.row);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
        // Checked inside the loop so that the failure names the case that wrote something. A row
        // has to be validated in full, the unique key included, before the first page is touched.
        EXPECT_TRUE(f.pages.image() == before) << c.what << ": the file changed";
    }
    // An update out of range leaves the row as it was, too.
    TableWriter w(f.pages, f.tdef);
    // Prepod holds 20 characters, so 25 is refused on update by the same limit as on insert.
    EXPECT_THROW(w.update(f.where[1], f.rows[1], {{1, std::u16string(25, u'x')}}), Error);
    EXPECT_TRUE(f.pages.image() == before);
}

TEST(WriteTable, LongValuesInlineOnOnePageAndChained) {
    TempDir dir;
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    TableSpec layout;
    layout.name = u"Notes";
    layout.columns = {{u"id", ColumnType::Long, 0, true}, {u"Body", ColumnType::Memo}, {u"Blob", ColumnType::OLE}};
    layout.primaryKey = {u"id"};
    uint32_t tdef = createTable(pages, layout, kCreated);
    std::vector<std::u16string> memos{u"короткая заметка", std::u16string(900, u'ю'),
                                      std::u16string(3000, u'q') + u"конец", std::u16string(20000, u'Щ')};
    // Sizes picked for the different ways of storing a value: 3 and 40 bytes stay inside the row,
    // 5000 bytes need two pages and 70000 need eighteen. The memos above cover the same ground,
    // with 900 characters as the single-page case.
    std::vector<Bytes> blobs{{1, 2, 3}, Bytes(5000, 0xAB), Bytes(40, 0), Bytes(70000, 0x5A)};
    TableWriter w(pages, tdef);
    std::vector<RowId> ids;
    for (size_t i = 0; i < memos.size(); ++i) ids.push_back(w.insert({Null{}, memos[i], blobs[i]}));
    // Loads the map from the pages on each call, so the two calls can be compared. Entry 1 is
    // Blob; entry 0 is Body, and id has none.
    auto blobPages = [&] { return UsageMap::load(pages, w.layout().columnUsage.at(1).usedPages).pages(); };
    const std::vector<uint32_t> blobsBefore = blobPages();
    // Replacing a chained value frees its pages; the blob the update leaves
    // alone keeps its pages (it is not copied).
    w.update(ids[3], {int32_t(4), memos[3], blobs[3]}, {{1, std::u16string(u"заменено")}});
    EXPECT_EQ(blobPages(), blobsBefore);
    memos[3] = u"заменено";
    // Each column's map lists its long-value pages: one for the 900-character
    // memo, two for the 3005-character one (too long to compress), none for
    // the chained memo replaced by a short value; 2 + 18 for the two blobs.
    std::map<uint16_t, size_t> listed;
    for (const ColumnUsageDef& m : w.layout().columnUsage)
        listed[m.columnNumber] = UsageMap::load(pages, m.usedPages).pages().size();
    // Keyed by column number: Body is 1 with 1 + 2 pages, Blob is 2 with 2 + 18. Had the replaced
    // memo's chain stayed listed, the first number would be larger.
    EXPECT_EQ(listed, (std::map<uint16_t, size_t>{{1, 3}, {2, 20}}));
    std::string path = dir.file("notes.mdb");
    testing::writeImage(pages, path);

    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"Notes");
    size_t n = 0;
    for (Cursor c = t.scan(); c.next(); ++n) {
        int32_t id = std::get<int32_t>(c.values()[0]);
        ASSERT_GE(id, 1);
        // Rows are matched by id, not by scan position; ids start at 1 and the vectors at 0, hence
        // the subtraction.
        EXPECT_EQ(c.values()[1], Value(memos[size_t(id - 1)])) << id;
        EXPECT_EQ(c.values()[2], Value(blobs[size_t(id - 1)])) << id;
    }
    EXPECT_EQ(n, memos.size());

    SKIP_WITHOUT_MDBTOOLS();
    auto records = testing::mdbExport(path, "Notes");
    ASSERT_EQ(records.size(), memos.size() + 1);
    for (size_t i = 1; i < records.size(); ++i) {
        size_t k = size_t(std::stoi(records[i][0].value()) - 1);
        EXPECT_EQ(records[i][1], toUtf8(memos[k])) << k;
        // The export writes two characters for each byte, so the 70000-byte blob gives 140000.
        // Just the length is compared here; the contents were checked above with our reader.
        EXPECT_EQ(records[i][2].value_or("").size(), blobs[k].size() * 2) << k;
    }
}

TEST(WriteTable, UsageMapGrowsIntoAReferenceMapForFarPages) {
    TempDir dir;
    GroupFile f(u"Далеко");
    for (int i = 0; i < 100; ++i) f.insert(sampleRow(i));
    // Long values of another table push the next free page far beyond what
    // an inline map (512 pages from its start) can list.
    TableSpec blobs;
    blobs.name = u"Blobs";
    blobs.columns = {{u"id", ColumnType::Long, 0, true}, {u"Data", ColumnType::OLE}};
    blobs.primaryKey = {u"id"};
    // This table shares the page space with the group table, so its pages land between the group's
    // first rows and its later ones.
    uint32_t b = createTable(f.pages, blobs, kCreated);
    {
        TableWriter w(f.pages, b);
        // 40 values of 60000 bytes are 2.4 million bytes, at least 586 pages of 4096 before any
        // page overhead. The writer sits in its own block so that it is gone before f.insert()
        // opens others on the same pages.
        for (int i = 0; i < 40; ++i) w.insert({Null{}, Bytes(60000, uint8_t(i))});
    }
    // Guards the premise of the test: with fewer pages an inline map could still reach the new
    // rows and nothing below would be exercised.
    ASSERT_GT(f.pages.pageCount(), 600u);
    for (int i = 100; i < 400; ++i) f.insert(sampleRow(i));
    {
        TableWriter w(f.pages, f.tdef);
        RowPointer map = w.layout().usedPages;
        EditableDataPage page = EditableDataPage::parse(f.pages.readPage(map.page), f.pages.format(), map.page);
        // The first byte of a usage map gives its kind, and 0x01 is the reference map.
        EXPECT_EQ(page.slot(map.row).bytes.at(0), 0x01) << "the map of pages stayed inline";
        auto listed = UsageMap::load(f.pages, map).pages();
        // Subtracts the lowest listed page from the highest, so the converted map must still hold
        // the early pages as well as the far ones. Losing the old entries in the conversion would
        // make the span small.
        EXPECT_GT(*listed.rbegin() - *listed.begin(), 512u);
    }
    std::string path = dir.file("far.mdb");
    testing::writeImage(f.pages, path);
    auto ours = readBack(path, u"Далеко");
    EXPECT_EQ(ours, f.rows);
    SKIP_WITHOUT_MDBTOOLS();
    expectMdbExport(path, u"Далеко", f.rows);
}

TEST(WriteTable, EveryColumnTypeRoundTrips) {
    TempDir dir;
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    TableSpec layout;
    layout.name = u"Types";
    layout.columns = {{u"id", ColumnType::Long, 0, true}, {u"B", ColumnType::Boolean},  {u"Y", ColumnType::Byte},
                    {u"I", ColumnType::Integer},         {u"L", ColumnType::Long},     {u"C", ColumnType::Currency},
                    {u"S", ColumnType::Single},          {u"D", ColumnType::Double},   {u"T", ColumnType::DateTime},
                    {u"X", ColumnType::Text, 255},       {u"N", ColumnType::Binary, 8}, {u"G", ColumnType::Guid}};
    layout.primaryKey = {u"id"};
    uint32_t tdef = createTable(pages, layout, kCreated);
    Guid g;
    // Runs from 0x00 to 0xFF in steps of 0x11, sixteen different bytes, so a GUID part stored in
    // the wrong byte order cannot go unnoticed.
    for (size_t i = 0; i < 16; ++i) g.bytes[i] = uint8_t(i * 17);
    // Each row: id (Counter), then a value for every other column.
    const std::vector<std::vector<Value>> rows = {
        {Null{}, true, uint8_t(255), int16_t(-32768), int32_t(INT32_MAX), Currency{-12345678}, 1.5f, -2.25,
         DateTime{45292.75}, std::u16string(255, u'Я'), Bytes{0, 1, 2, 255}, g},
        {Null{}, false, uint8_t(0), int16_t(32767), int32_t(INT32_MIN), Currency{0}, -0.0f, 1e300, DateTime{-1.5},
         std::u16string(u"x"), Bytes(8, 0xEE), Null{}},
        {Null{}, false, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}},
    };
    {
        TableWriter w(pages, tdef);
        for (const auto& r : rows) w.insert(r);
        // Values that do not fit their column are refused, not cut.
        const std::vector<std::pair<size_t, Value>> refused = {
            {2, int16_t(256)}, {3, int32_t(40000)}, {6, 1e40}, {7, std::numeric_limits<double>::infinity()},
            {9, std::u16string(256, u'a')}, {10, Bytes(9, 0)}, {11, std::u16string(u"guid")}, {1, std::u16string(u"да")}};
        for (const auto& [column, value] : refused) {
            // Starts from the row of nulls, which was accepted above, so the one value changed is
            // the reason for the refusal. Most of the values sit just past a limit: 256 for a
            // Byte, 40000 for an Integer, 256 characters for 255, 9 bytes for 8.
            std::vector<Value> r(rows[2]);
            r[column] = value;
            EXPECT_THROW(w.insert(r), Error) << "column " << column;
        }
    }
    std::string path = dir.file("types.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    std::vector<std::vector<Value>> got;
    for (Cursor c = db.table(u"Types").scan(); c.next();) got.push_back(c.values());
    // Also shows that the refused inserts left no row behind: three went in and three come out.
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<Value> want = rows[i];
        want[0] = int32_t(i + 1);
        // Floating-point values are compared with ==, under which -0.0 equals 0.0, so the sign of
        // the zero in the second row is not tested.
        for (size_t c = 1; c < want.size(); ++c) EXPECT_EQ(got[i][c], want[c]) << "row " << i << " column " << c;
    }
    SKIP_WITHOUT_MDBTOOLS();
    auto records = testing::mdbExport(path, "Types");
    ASSERT_EQ(records.size(), rows.size() + 1);
    EXPECT_EQ(records[1][1], "1");
    EXPECT_EQ(records[1][2], "255");
    EXPECT_EQ(records[1][3], "-32768");
    EXPECT_EQ(records[1][4], "2147483647");
    // Currency counts ten-thousandths, so -12345678 is -1234.5678.
    EXPECT_EQ(records[1][5], "-1234.5678");
    // The .75 in 45292.75 is three quarters of a day, 18:00.
    EXPECT_EQ(records[1][8], "2024-01-01 18:00:00");
    EXPECT_EQ(records[1][9], toUtf8(std::u16string(255, u'Я')));
    EXPECT_EQ(records[2][1], "0");
    // The third row has a null Byte, which must stay distinct from the 0 stored in the second row.
    EXPECT_EQ(records[3][2], std::nullopt);
}

}  // namespace
}  // namespace jet
