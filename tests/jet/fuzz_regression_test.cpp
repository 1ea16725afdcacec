// Writes on damaged files: the damage is found before anything is written,
// the write fails with a jet::Error, and the file keeps every byte. Each
// case damages one structure a write must read (its definition, its usage
// maps, its index) in a real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "database/table_state.h"
#include "fixture_util.h"
#include "format/data_page.h"
#include "format/format.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/usage_map.h"

namespace jet {
namespace {

using testing::fixture;
using testing::pageAt;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Where the structures of one table are in the file.
struct Where {
    uint32_t pageSize = 0;
    uint32_t tdefPage = 0;
    RowPointer usedPages, freePages;
    uint32_t indexRoot = 0;
    RowPointer indexUsedPages;
    uint32_t realIndexCount = 0;
    std::vector<std::pair<std::u16string, size_t>> columnEntries;  // name, order in the definition
    size_t entryOf(const std::u16string& name) const {
        for (const auto& [n, e] : columnEntries)
            if (n == name) return e;
        throw std::logic_error("no such column in the fixture");
    }
};

Where locate(const std::string& path, const std::u16string& table) {
    Database db = Database::open(path);
    Table t = db.table(table);
    const auto& def = *EngineAccess::state(t)->def;
    Where w;
    w.pageSize = db.pageSize();
    w.tdefPage = def.firstPage;
    w.usedPages = def.usedPages;
    w.freePages = def.freePages;
    if (!def.realIndexes.empty()) {
        w.indexRoot = def.realIndexes[0].rootPage;
        w.indexUsedPages = def.realIndexes[0].usedPages;
    }
    w.realIndexCount = uint32_t(def.realIndexes.size());
    for (const ColumnDef& c : def.columns) w.columnEntries.push_back({c.name, c.entryIndex});
    return w;
}

// The bytes of the row a pointer names (Jet 4 data page).
uint8_t* rowAt(std::vector<uint8_t>& f, RowPointer p, uint32_t pageSize) {
    const Format& fmt = Format::jet4();
    uint8_t* page = pageAt(f, p.page, pageSize);
    size_t slot = fmt.dataRowTableOffset + 2u * p.row;
    return page + (uint16_t(page[slot] | page[slot + 1] << 8) & fmt.rowOffsetMask);
}

// The stored entry of a column in the table's first definition page.
uint8_t* columnEntry(std::vector<uint8_t>& f, const Where& w, const std::u16string& name) {
    const Format& fmt = Format::jet4();
    uint8_t* p = pageAt(f, w.tdefPage, w.pageSize);
    return p + fmt.tdefRealIndexStart + w.realIndexCount * fmt.realIndexCounterSize +
           w.entryOf(name) * fmt.columnEntrySize;
}

// A value of each column's type that the table accepts when sound.
std::vector<Value> sampleRow(const Table& t) {
    std::vector<Value> row;
    for (const Column& c : t.columns()) {
        if (c.autoNumber) row.push_back(Null{});
        else if (c.type == ColumnType::Text) row.push_back(std::u16string(u"Физика"));
        else if (c.type == ColumnType::DateTime) row.push_back(DateTime{45000.375});
        else if (c.type == ColumnType::Long) row.push_back(int32_t(777));
        else row.push_back(Null{});
    }
    return row;
}

TEST(DamagedFileWrites, FailCleanlyAndLeaveTheFileAsItWas) {
    const std::string source = fixture("timetable/timetable-small.mdb");
    SKIP_WITHOUT(source);
    const std::u16string table = u"ИВТ-21";
    using Damage = std::function<void(std::vector<uint8_t>&, const Where&)>;
    const std::pair<const char*, Damage> cases[] = {
        {"usage map of the table's pages has an unknown type",
         [](auto& f, const Where& w) { rowAt(f, w.usedPages, w.pageSize)[0] = 0x07; }},
        {"usage map of pages with room has an unknown type",
         [](auto& f, const Where& w) { rowAt(f, w.freePages, w.pageSize)[0] = 0x07; }},
        {"usage map row points past the file",
         [](auto& f, const Where& w) {
             const Format& fmt = Format::jet4();
             putU32(pageAt(f, w.tdefPage, w.pageSize) + fmt.tdefUsedPagesOffset, RowPointer{0x00FFFF00, 0}.raw());
             putU32(pageAt(f, w.tdefPage, w.pageSize) + fmt.tdefFreePagesOffset, RowPointer{0x00FFFF00, 0}.raw());
         }},
        {"index root is not an index page",
         [](auto& f, const Where& w) { pageAt(f, w.indexRoot, w.pageSize)[0] = 0x01; }},
        {"index root's entry bitmap marks bytes past the page",
         [](auto& f, const Where& w) {
             uint8_t* p = pageAt(f, w.indexRoot, w.pageSize);
             for (uint32_t i = 0x1B; i < 0x1E0; ++i) p[i] = 0xFF;
         }},
        // Readers take a fixed column's size from its type; the stored length
        // must not let a write put the value outside the row it builds.
        {"the fixed columns' stored lengths are shorter than their types",
         [](auto& f, const Where& w) {
             for (const char16_t* name : {u"DisTime", u"id"}) putU16(columnEntry(f, w, name) + Format::jet4().colLengthOffset, 1);
         }},
        {"a column numbered past any row's column count",
         [](auto& f, const Where& w) { putU16(columnEntry(f, w, u"Prepod") + Format::jet4().colNumberOffset, 0xFFFF); }},
    };
    TempDir dir;
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        Where w = locate(source, table);
        ASSERT_NE(w.indexRoot, 0u) << "the table was expected to have an index";
        std::vector<uint8_t> bytes = readFile(source);
        damage(bytes, w);
        std::string path = dir.file("damaged.mdb");
        std::filesystem::remove(path + "-journal");
        writeFile(path, bytes);

        std::optional<ErrorCode> got;
        try {
            OpenOptions o;
            o.mode = OpenMode::SharedReadWrite;
            Database db = Database::open(path, o);
            Table t = db.table(table);
            t.insert(sampleRow(t));
        } catch (const Error& e) {
            got = e.code();
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_TRUE(got.has_value()) << "the insert into a damaged table succeeded";
        EXPECT_TRUE(readFile(path) == bytes) << "the failed insert changed the file";
    }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// A reference usage map whose every slot names the same bitmap page full of
// set bits: read for a write, it lists no page a Jet file cannot have, so a
// damaged map never turns into millions of entries.
TEST(DamagedFileWrites, UsageMapBitsPastTheLargestFileAreIgnored) {
    MemoryPages space(4096);
    for (int i = 0; i < 4; ++i) space.appendPage();
    std::vector<uint8_t> row(1 + 4 * 1000, 0);
    row[0] = 0x01;  // reference map
    for (size_t k = 0; k < 1000; ++k) putU32(row.data() + 1 + 4 * k, 3);
    EditableDataPage data(space.format(), 2);
    ASSERT_TRUE(data.insert(row).has_value());
    space.writePage(2, data.image());
    PageBytes bitmap(4096, 0xFF);
    bitmap[0] = 0x05;
    space.writePage(3, bitmap);

    UsageMap map = UsageMap::load(space, RowPointer{2, 0});
    const uint32_t largestFile = uint32_t((uint64_t(1) << 31) / 4096);
    ASSERT_FALSE(map.pages().empty());
    EXPECT_LT(*map.pages().rbegin(), largestFile);
    EXPECT_EQ(map.pages().size(), largestFile);  // every page a 2 GB file can have, and no more
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// Deleting a row frees its long values by following their pointers. A
// damaged pointer that names a row of the catalog must not free that row:
// only long-value pages are followed.
TEST(DamagedFileWrites, LongValuePointerToAnotherTableFreesNothingOfIt) {
    const std::string source = fixture("jet4/test2V2000.mdb");
    SKIP_WITHOUT(source);
    auto catalogRows = [](const std::string& path) {
        Database db = Database::open(path);
        return testing::readAll(db.table(u"MSysObjects"));
    };
    std::vector<uint8_t> bytes = readFile(source);
    RowId victim, owner;
    uint64_t fieldAt = 0;
    {
        Database db = Database::open(source);
        const auto& impl = *EngineAccess::impl(db);
        Table t = db.table(u"MSP_PROJECTS");
        const auto& def = *EngineAccess::state(t)->def;
        Cursor c = t.scan();
        ASSERT_TRUE(c.next());
        owner = c.rowId();
        PageRef p = impl.pager().page(owner.page);
        DataPage dp(p->data(), impl.format(), owner.page);
        RowSlot slot = dp.row(owner.row);
        ASSERT_FALSE(slot.lookup);
        RowLayout L = parseRowLayout(slot.bytes, impl.format(), def.varColumnCount > 0);
        // A value kept in a long-value row of its own.
        for (const ColumnDef& col : def.columns) {
            if (!col.isLongValue() || !L.columnPresent(col.number)) continue;
            uint32_t field = L.varOffsets[col.varIndex];
            if (LongValueField::parse(slot.bytes.subspan(field)).kind != kLongValueSingleRow) continue;
            fieldAt = uint64_t(owner.page) * db.pageSize() + slot.start + field;
            break;
        }
        ASSERT_NE(fieldAt, 0u) << "no value in a long-value row of its own";
        Cursor s = db.table(u"MSysObjects").scan();
        ASSERT_TRUE(s.next());
        victim = s.rowId();
    }
    // Four bytes of the catalog row then read as the value: the damage passes every read.
    putU32(bytes.data() + fieldAt, 0x40000000u | 4);
    putU32(bytes.data() + fieldAt + 4, RowPointer{victim.page, uint8_t(victim.row)}.raw());
    TempDir dir;
    std::string path = dir.file("damaged.mdb");
    writeFile(path, bytes);
    size_t before = catalogRows(path);
    try {
        OpenOptions o;
        o.mode = OpenMode::SharedReadWrite;
        Database db = Database::open(path, o);
        db.table(u"MSP_PROJECTS").remove(owner);
    } catch (const Error&) {
        EXPECT_TRUE(readFile(path) == bytes) << "the failed delete changed the file";
    }
    EXPECT_EQ(catalogRows(path), before) << "the delete freed a catalog row";
}

}  // namespace
}  // namespace jet
