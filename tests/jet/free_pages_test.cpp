// Free pages: the global usage map on page 1 lists every page given back, in
// the form Access keeps it, whatever the file's size; the allocator takes
// those pages again before it grows the file, never one that still holds a
// live structure, and a rollback or a failing disk gives them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "fixture_util.h"
#include "format/byte_writer.h"
#include "format/data_page.h"
#include "format/free_page_map.h"
#include "format/table_def.h"
#include "jet/database.h"
#include "os/fault.h"
#include "pager/journal.h"
#include "table/page_allocator.h"
#include "txn_support.h"

namespace {

using jet::ColumnType;
using jet::FreePageMap;
using jet::PageAllocator;
using jet::PageBytes;
using jet::Value;
using jet::testing::fixture;
using jet::testing::TempDir;

constexpr uint32_t kPageSize = 4096;

// A file's pages in memory, for looking at its maps.
jet::MemoryPages loadPages(const std::string& path) {
    std::vector<uint8_t> bytes = jet::testing::readFile(path);
    jet::MemoryPages pages(kPageSize);
    for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
        uint32_t n = pages.appendPage();
        pages.writePage(n, std::span<const uint8_t>(bytes.data() + at, kPageSize));
    }
    return pages;
}

std::set<uint32_t> freePages(const std::string& path) {
    jet::MemoryPages pages = loadPages(path);
    return FreePageMap::load(pages).pages();
}

uint32_t pageCount(const std::string& path) { return uint32_t(std::filesystem::file_size(path) / kPageSize); }

// Pages of usage-map bits (type 0x05) in the file.
uint32_t bitmapPageCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint32_t n = 0;
    for (std::vector<char> page(kPageSize); in.read(page.data(), kPageSize);) n += page[0] == 0x05;
    return n;
}

std::vector<uint8_t> globalRow(jet::PageSpace& pages) {
    jet::EditableDataPage dp = jet::EditableDataPage::parse(pages.readPage(1), pages.format(), 1);
    return dp.slot(0).bytes;
}

// A new page 1 whose map lists the given free pages of a file of count pages.
PageBytes pageOne(const std::set<uint32_t>& free, uint32_t count) {
    jet::EditableDataPage dp(jet::Format::jet4(), 1);
    dp.insert(FreePageMap::inlineRow(free, count));
    dp.insert(std::vector<uint8_t>(69, 0));
    return dp.image();
}

// Pages of a large file without the memory: pages never written read as zeros.
class SparsePages : public jet::PageSpace {
public:
    explicit SparsePages(uint32_t count) : count_(count) {}
    uint32_t pageSize() const override { return kPageSize; }
    uint32_t pageCount() const override { return count_; }
    PageBytes readPage(uint32_t n) override {
        if (n >= count_) throw jet::Error(jet::ErrorCode::Corrupt, "beyond the end");
        auto it = pages_.find(n);
        return it == pages_.end() ? PageBytes(kPageSize, 0) : it->second;
    }
    void writePage(uint32_t n, std::span<const uint8_t> b) override {
        if (n >= count_) throw jet::Error(jet::ErrorCode::Corrupt, "beyond the end");
        pages_[n].assign(b.begin(), b.end());
    }
    uint32_t appendPage() override { return count_++; }

private:
    uint32_t count_;
    std::map<uint32_t, PageBytes> pages_;
};

// ---- the map's form ----

// Access widens the inline row as the file grows and sets the bits of the
// pages past its end. Storing the map of an Access-made file again gives
// back Access's row byte for byte: 88 and 96 bytes of bits, and a file of
// exactly 512 pages with no bits past its end.
TEST(GlobalMapForm, AccessMadeMapsAreWrittenBackAsAccessWroteThem) {
    for (const char* name : {"jet4/Northwind-Database-Example__Northwind.mdb", "jet4/testV2000.mdb", "jet4/TestData.mdb",
                             "jet4/empty.mdb"}) {
        SCOPED_TRACE(name);
        std::string path = fixture(name);
        SKIP_WITHOUT(path);
        jet::MemoryPages pages = loadPages(path);
        std::vector<uint8_t> before = globalRow(pages);
        FreePageMap m = FreePageMap::load(pages);
        m.store(pages);
        EXPECT_EQ(globalRow(pages), before);
    }
}

// Other writers slide a 64-byte map's start forward; the pages before it are
// in use. Read so, and written back in Access's form covering every page.
TEST(GlobalMapForm, ASlidMapListsNothingBeforeItsStartAndIsWrittenFromPageZero) {
    std::string path = fixture("timetable/timetable-50k.mdb");
    SKIP_WITHOUT(path);
    jet::MemoryPages pages = loadPages(path);
    ASSERT_EQ(jet::loadU32(globalRow(pages), 1), 1024u);  // the form this file has
    FreePageMap m = FreePageMap::load(pages);
    EXPECT_TRUE(m.pages().empty());
    m.add(100);
    m.add(1300);
    m.store(pages);
    std::vector<uint8_t> row = globalRow(pages);
    const uint32_t count = pages.pageCount();
    ASSERT_EQ(row.size(), 5 + (count + 63) / 64 * 8);
    EXPECT_EQ(jet::loadU32(row, 1), 0u);
    for (uint32_t p = 0; p < (row.size() - 5) * 8; ++p) {
        bool set = row[5 + p / 8] & (1u << (p % 8));
        EXPECT_EQ(set, p == 100 || p == 1300 || p >= count) << p;
    }
    EXPECT_EQ(FreePageMap::load(pages).pages(), (std::set<uint32_t>{100, 1300}));
}

// Past what page 1 can hold inline the map takes the reference form: bitmap
// pages at the end of the file, never listed free themselves.
TEST(GlobalMapForm, AFileTooLargeForAnInlineMapGetsBitmapPages) {
    SparsePages pages(40000);
    pages.writePage(1, pageOne({}, 40000));
    FreePageMap m = FreePageMap::load(pages);
    const std::set<uint32_t> freed{2, 700, 32735, 32736, 39999};
    for (uint32_t p : freed) m.add(p);
    m.store(pages);
    EXPECT_TRUE(m.referenceForm());
    std::vector<uint8_t> row = globalRow(pages);
    ASSERT_EQ(row.size(), 69u);
    EXPECT_EQ(row[0], 1);
    // Two bitmap pages (32736 pages each), appended to the file.
    EXPECT_EQ(pages.pageCount(), 40002u);
    EXPECT_EQ(jet::loadU32(row, 1), 40000u);
    EXPECT_EQ(jet::loadU32(row, 5), 40001u);
    EXPECT_EQ(jet::loadU32(row, 9), 0u);
    EXPECT_EQ(pages.readPage(40000)[0], 0x05);
    FreePageMap again = FreePageMap::load(pages);
    EXPECT_EQ(again.pages(), freed);
    EXPECT_TRUE(again.referenceForm());

    // Given back and taken through an allocator, the map stays a reference map.
    PageAllocator alloc(pages);
    alloc.release(20000);
    EXPECT_EQ(alloc.allocate(), 2u);
    std::set<uint32_t> expect = freed;
    expect.erase(2);
    expect.insert(20000);
    EXPECT_EQ(FreePageMap::load(pages).pages(), expect);
    EXPECT_EQ(globalRow(pages).size(), 69u);
}

// A reference map kept by an allocator and stored again after each change
// (pages given back and taken, the file growing) sets only the bits that
// changed; its pages must still be exactly those a map loaded afresh and
// stored whole writes.
TEST(GlobalMapForm, AReferenceMapStoredAgainAndAgainMatchesOneStoredWhole) {
    SparsePages pages(32700);
    pages.writePage(1, pageOne({}, 32700));
    FreePageMap kept = FreePageMap::load(pages);
    kept.add(5);
    kept.store(pages);
    ASSERT_TRUE(kept.referenceForm());
    std::mt19937 random(20270102);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (random() % 3) {
        case 0: kept.add(2 + uint32_t(random() % (pages.pageCount() - 2))); break;
        case 1:
            if (!kept.pages().empty()) kept.remove(*kept.pages().begin());
            break;
        default:
            for (uint32_t n = uint32_t(random() % 40); n > 0; --n) pages.appendPage();  // across 32736 too
        }
        kept.store(pages);
        SparsePages whole = pages;
        FreePageMap::load(whole).store(whole);
        ASSERT_EQ(whole.pageCount(), pages.pageCount());
        for (uint32_t at : kept.bitmapPages()) ASSERT_EQ(whole.readPage(at), pages.readPage(at)) << "bitmap page " << at;
        ASSERT_EQ(FreePageMap::load(pages).pages(), kept.pages());
    }
    EXPECT_GE(kept.bitmapPages().size(), 2u);
}

// An unused slot of a reference map that holds garbage with the high bit
// set (as some files have) is passed over, and stays as it was.
TEST(GlobalMapForm, AGarbageSlotOfAReferenceMapIsPassedOverAndKept) {
    SparsePages pages(40000);
    pages.writePage(1, pageOne({}, 40000));
    FreePageMap m = FreePageMap::load(pages);
    m.add(700);
    m.store(pages);
    ASSERT_TRUE(m.referenceForm());
    jet::EditableDataPage dp = jet::EditableDataPage::parse(pages.readPage(1), pages.format(), 1);
    std::vector<uint8_t> row = dp.slot(0).bytes;
    jet::storeU32(row, 1 + 4 * 5, 0xFFFFFFF0u);
    ASSERT_TRUE(dp.replace(0, row));
    pages.writePage(1, dp.image());

    FreePageMap again = FreePageMap::load(pages);
    EXPECT_EQ(again.pages(), std::set<uint32_t>{700});
    again.add(800);
    again.store(pages);
    EXPECT_EQ(jet::loadU32(globalRow(pages), 1 + 4 * 5), 0xFFFFFFF0u);
    EXPECT_EQ(FreePageMap::load(pages).pages(), (std::set<uint32_t>{700, 800}));
}

TEST(GlobalMapForm, ADamagedMapIsAnError) {
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
    };
    std::vector<uint8_t> badType(69, 0), shortInline{0, 0, 0}, outside(69, 0), notBitmap(69, 0);
    badType[0] = 7;
    outside[0] = 1;
    jet::storeU32(outside, 1, 5000);
    notBitmap[0] = 1;
    jet::storeU32(notBitmap, 1, 3);  // page 3 is a zeroed page
    for (const Case& c : {Case{"unknown type", badType}, Case{"short row", shortInline},
                          Case{"bitmap page outside the file", outside}, Case{"not a bitmap page", notBitmap}}) {
        SCOPED_TRACE(c.what);
        jet::MemoryPages pages(kPageSize);
        for (int i = 0; i < 5; ++i) pages.appendPage();
        jet::EditableDataPage dp(pages.format(), 1);
        dp.insert(c.row);
        pages.writePage(1, dp.image());
        EXPECT_THROW(FreePageMap::load(pages), jet::Error);
        PageAllocator alloc(pages);
        EXPECT_THROW(alloc.allocate(), jet::Error);
    }
}

// ---- the allocator ----

jet::MemoryPages smallFile(uint32_t count, const std::set<uint32_t>& free) {
    jet::MemoryPages pages(kPageSize);
    for (uint32_t i = 0; i < count; ++i) pages.appendPage();
    pages.writePage(1, pageOne(free, count));
    return pages;
}

TEST(PageAllocator, TakesTheLowestFreePageFirstAndGrowsTheFileOnlyWhenNoneIsLeft) {
    jet::MemoryPages pages = smallFile(10, {7, 4});
    PageBytes old(kPageSize, 0x09);  // what Access leaves in a page it frees
    pages.writePage(4, old);
    PageAllocator alloc(pages);
    EXPECT_EQ(alloc.allocate(), 4u);
    EXPECT_EQ(pages.readPage(4), PageBytes(kPageSize, 0));  // handed out zeroed
    EXPECT_EQ(alloc.allocate(), 7u);
    EXPECT_EQ(alloc.allocate(), 10u);
    EXPECT_EQ(pages.pageCount(), 11u);
    EXPECT_TRUE(FreePageMap::load(pages).pages().empty());
    // Bits past the end stay set, the new page's not.
    std::vector<uint8_t> row = globalRow(pages);
    EXPECT_FALSE(row[5 + 10 / 8] & (1u << (10 % 8)));
    EXPECT_TRUE(row[5 + 11 / 8] & (1u << (11 % 8)));

    alloc.release(7);
    alloc.release(0);  // the header and page 1 are never free
    alloc.release(1);
    alloc.release(50);  // beyond the file
    EXPECT_EQ(FreePageMap::load(pages).pages(), std::set<uint32_t>{7});
}

// A map that lists a page of a live type must not get it overwritten: only
// zeroed pages and pages of no live type are taken.
TEST(PageAllocator, PassesOverListedPagesThatHoldALiveStructure) {
    struct Case {
        uint8_t type;
        bool reused;
    };
    for (Case c : {Case{0x00, true}, Case{0x01, false}, Case{0x02, false}, Case{0x03, false}, Case{0x04, false},
                   Case{0x05, false}, Case{0x08, true}, Case{0x09, true}}) {
        SCOPED_TRACE(int(c.type));
        jet::MemoryPages pages = smallFile(6, {3});
        PageBytes content(kPageSize, 0x5A);
        content[0] = c.type;
        pages.writePage(3, content);
        PageAllocator alloc(pages);
        uint32_t got = alloc.allocate();
        EXPECT_EQ(got, c.reused ? 3u : 6u);
        if (!c.reused) {
            EXPECT_EQ(pages.readPage(3), content);
            EXPECT_EQ(alloc.allocate(), 7u);  // still passed over
        }
    }
}

// Writers of one transaction each have an allocator over the same pages; one
// sees what another took or gave back.
TEST(PageAllocator, TwoAllocatorsOverOnePageSpaceNeverShareAPage) {
    jet::MemoryPages pages = smallFile(8, {5});
    PageAllocator a(pages), b(pages);
    EXPECT_EQ(a.allocate(), 5u);  // a has decoded the map
    EXPECT_EQ(b.allocate(), 8u);
    b.release(6);
    EXPECT_EQ(a.allocate(), 6u);
    EXPECT_EQ(b.allocate(), 9u);
    std::set<uint32_t> none;
    EXPECT_EQ(FreePageMap::load(pages).pages(), none);
}

// ---- on disk, through the public interface ----

jet::TableSpec wideSpec(const std::u16string& name) {
    jet::TableSpec t;
    t.name = name;
    t.columns = {{u"a", ColumnType::Text, 255}, {u"b", ColumnType::Text, 255}, {u"c", ColumnType::Text, 255},
                 {u"notes", ColumnType::Memo}, {u"id", ColumnType::Long, 0, true}};
    t.primaryKey = {u"id"};
    return t;
}

// About 1.5 KB of Cyrillic text per row (two bytes a letter) and a memo of
// two pages on every tenth row.
std::vector<Value> wideRow(int i) {
    std::u16string text(200, u'ж');
    text += std::u16string(u"ряд ") + char16_t(u'0' + i % 10);
    Value notes = i % 10 == 0 ? Value(std::u16string(5000, u'щ')) : Value(jet::Null{});
    return {text, text, text, notes, jet::Null{}};
}

void fill(jet::Database& db, const std::u16string& table, int rows) {
    db.transaction([&] {
        jet::Table t = db.table(table);
        for (int i = 0; i < rows; ++i) t.insert(wideRow(i));
    });
}

size_t rowCount(const jet::Database& db, const std::u16string& table) {
    size_t n = 0;
    for (jet::Cursor c = db.table(table).scan(); c.next();) ++n;
    return n;
}

void expectSound(const jet::Database& db) {
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

jet::Database openWritable(const std::string& path) {
    jet::OpenOptions o;
    o.mode = jet::OpenMode::SharedReadWrite;
    return jet::Database::open(path, o);
}

class FreePagesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("grown.mdb");
        jet::Database db = jet::Database::create(path);
        db.createTable(wideSpec(u"Первая"));
        afterCreate = pageCount(path);
        fill(db, u"Первая", kRows);
        grown = pageCount(path);
    }
    void TearDown() override { jet::fault::disarm(); }

    static constexpr int kRows = 1400;
    TempDir dir;
    std::string path;
    uint32_t afterCreate = 0, grown = 0;
};

TEST_F(FreePagesOnDisk, ADroppedTableGivesBackEveryPageAndTheFileDoesNotGrowWhenItComesBack) {
    ASSERT_GT(grown, 700u) << "the table must reach past the first 512 pages";
    {
        jet::Database db = openWritable(path);
        db.dropTable(u"Первая");
    }
    std::set<uint32_t> free = freePages(path);
    for (uint32_t p = afterCreate; p < grown; ++p) EXPECT_TRUE(free.count(p)) << "page " << p << " is not listed free";
    EXPECT_EQ(pageCount(path), grown);
    {
        jet::Database db = openWritable(path);
        expectSound(db);
        db.createTable(wideSpec(u"Вторая"));
        fill(db, u"Вторая", kRows);
        EXPECT_EQ(rowCount(db, u"Вторая"), size_t(kRows));
        expectSound(db);
    }
    EXPECT_EQ(pageCount(path), grown);
}

TEST_F(FreePagesOnDisk, DeletedRowsMakeRoomForAsManyAgain) {
    const uint32_t bitmaps = bitmapPageCount(path);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        jet::Database db = openWritable(path);
        db.transaction([&] {
            jet::Table t = db.table(u"Первая");
            std::vector<jet::RowId> ids;
            for (jet::Cursor c = t.scan(); c.next();) ids.push_back(c.rowId());
            for (jet::RowId id : ids) t.remove(id);
        });
        EXPECT_EQ(rowCount(db, u"Первая"), 0u);
        fill(db, u"Первая", kRows);
        EXPECT_EQ(rowCount(db, u"Первая"), size_t(kRows));
        expectSound(db);
        // Emptied, the table has room on pages too far apart for an inline
        // map: its map of pages with room takes a bitmap page, and only that.
        EXPECT_LE(bitmapPageCount(path), bitmaps + 1);
        EXPECT_EQ(pageCount(path), grown + (bitmapPageCount(path) - bitmaps));
    }
}

// Inserts into two tables in one transaction keep a writer, and so an
// allocator, per table: both take freed pages, never the same one.
TEST_F(FreePagesOnDisk, TwoTablesFilledInOneTransactionShareTheFreedPages) {
    jet::Database db = openWritable(path);
    db.dropTable(u"Первая");
    db.createTable(wideSpec(u"A"));
    db.createTable(wideSpec(u"B"));
    db.transaction([&] {
        jet::Table a = db.table(u"A"), b = db.table(u"B");
        for (int i = 0; i < 300; ++i) {
            a.insert(wideRow(i));
            b.insert(wideRow(i + 1));
        }
    });
    expectSound(db);
    for (const auto& [name, shift] : {std::pair{u"A", 0}, std::pair{u"B", 1}}) {
        int i = 0;
        for (jet::Cursor c = db.table(name).scan(); c.next(); ++i) {
            std::vector<Value> want = wideRow(i + shift);
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(c.values()[k], want[k]) << jet::toUtf8(name) << " row " << i;
        }
        EXPECT_EQ(i, 300);
    }
    EXPECT_EQ(pageCount(path), grown);
}

// A transaction that took freed pages and was rolled back leaves them free.
TEST_F(FreePagesOnDisk, ARollbackGivesTakenPagesBack) {
    {
        jet::Database db = openWritable(path);
        db.dropTable(u"Первая");
    }
    const std::vector<uint8_t> before = jet::testing::readFile(path);
    const std::set<uint32_t> free = freePages(path);
    {
        jet::Database db = openWritable(path);
        EXPECT_THROW(db.transaction([&] {
            db.createTable(wideSpec(u"Вторая"));
            fill(db, u"Вторая", 200);
            throw jet::Error(jet::ErrorCode::Range, "changed my mind");
        }),
                     jet::Error);
    }
    EXPECT_TRUE(jet::testing::readFile(path) == before);
    EXPECT_EQ(freePages(path), free);
}

// A file with freed pages; a table created and filled over them, with the
// disk failing at each of its writes in turn, or the process dying there.
class FreePagesUnderFaults : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("faults.mdb");
        jet::Database db = jet::Database::create(path);
        db.createTable(wideSpec(u"Old"));
        fill(db, u"Old", 30);
        db.dropTable(u"Old");
        base = jet::testing::readFile(path);
        free = freePages(path);
        ASSERT_GT(free.size(), 10u);
    }
    void TearDown() override { jet::fault::disarm(); }

    void reuse(jet::Database& db) {
        db.transaction([&] {
            db.createTable(wideSpec(u"New"));
            fill(db, u"New", 30);
        });
    }

    // Either nothing happened, or the whole table is there.
    void expectWholeOrAbsent() {
        jet::Database db = jet::Database::open(path);
        expectSound(db);
        bool exists = false;
        for (const jet::CatalogEntry& e : db.catalog()) exists |= e.name == u"New";
        if (exists) {
            EXPECT_EQ(rowCount(db, u"New"), 30u);
            EXPECT_LT(freePages(path).size(), free.size());
        } else {
            EXPECT_EQ(freePages(path), free);
        }
    }

    TempDir dir;
    std::string path;
    std::vector<uint8_t> base;
    std::set<uint32_t> free;
};

TEST_F(FreePagesUnderFaults, AFailingDiskAtAnyWriteLeavesTheFreePagesListed) {
    for (auto action : {jet::fault::Action::FailOnce, jet::fault::Action::FailFromNow}) {
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE("action " + std::to_string(int(action)) + " at disk operation " + std::to_string(n));
            jet::testing::writeFile(path, base);
            bool failed = false;
            uint64_t opsBefore = jet::fault::counts().total();
            {
                jet::Database db = openWritable(path);
                jet::fault::arm({n, action, EIO});
                try {
                    reuse(db);
                } catch (const jet::Error&) {
                    failed = true;
                }
                jet::fault::disarm();
            }
            uint64_t used = jet::fault::counts().total() - opsBefore;
            if (failed) {
                EXPECT_TRUE(jet::testing::readFile(path) == base);
            }
            expectWholeOrAbsent();
            if (!failed && used < n) break;
            ASSERT_LT(n, 2000u);
        }
    }
}

TEST_F(FreePagesUnderFaults, DeathAtAnyWriteLeavesTheFreePagesListedOrTheTableWhole) {
    int deaths = 0;
    for (uint64_t n = 1; n < 2000; ++n) {
        SCOPED_TRACE("killed before disk operation " + std::to_string(n));
        jet::testing::writeFile(path, base);
        std::filesystem::remove(jet::journal::pathFor(path));
        bool killed = txntest::killedInChild([&] {
            jet::Database db = openWritable(path);
            jet::fault::arm({n, jet::fault::Action::Kill});
            reuse(db);
        });
        {
            // Opening for writing rolls a left-over journal back.
            jet::Database db = openWritable(path);
        }
        expectWholeOrAbsent();
        if (!killed) break;
        ++deaths;
    }
    EXPECT_GE(deaths, 3);
}

// Access-made files list pages it freed with their old bytes left in, some of
// a live type. Writing over them takes the safe ones and leaves the rest, and
// every table of the file reads as before.
TEST(FreePagesOfAccessFiles, NewRowsGoToFreedPagesAndLeaveEveryTableAsItWas) {
    for (const char* name : {"jet4/TestData.mdb", "jet4/materials.mdb", "jet4/WK_MDB.mdb"}) {
        SCOPED_TRACE(name);
        std::string source = fixture(name);
        SKIP_WITHOUT(source);
        TempDir dir;
        std::string path = dir.file("copy.mdb");
        ASSERT_TRUE(test_support::copyWritable(source, path));
        auto contents = [&] {
            std::map<std::u16string, std::vector<std::vector<Value>>> out;
            jet::Database db = jet::Database::open(path);
            for (const jet::CatalogEntry& e : db.catalog()) {
                if (e.kind != jet::ObjectKind::Table) continue;
                auto& rows = out[e.name];
                for (jet::Cursor c = db.table(e.name).scan(); c.next();) rows.push_back(c.values());
            }
            return out;
        };
        const auto before = contents();
        jet::MemoryPages old = loadPages(path);
        const std::set<uint32_t> listed = FreePageMap::load(old).pages();
        std::set<uint32_t> safe;
        for (uint32_t p : listed)
            if (PageAllocator::safeToReuse(old.readPage(p))) safe.insert(p);
        ASSERT_FALSE(safe.empty());
        const uint32_t count = pageCount(path);
        {
            jet::Database db = openWritable(path);
            db.createTable(wideSpec(u"Новая"));
            fill(db, u"Новая", 60);
        }
        jet::MemoryPages now = loadPages(path);
        size_t taken = 0;
        for (uint32_t p : listed) {
            if (FreePageMap::load(now).contains(p)) continue;
            EXPECT_TRUE(safe.count(p)) << "page " << p << " held a live type and was taken";
            ++taken;
        }
        for (uint32_t p : listed) {
            if (!safe.count(p)) {
                EXPECT_EQ(now.readPage(p), old.readPage(p)) << "page " << p;
            }
        }
        // The file grows only once every safe free page is taken.
        EXPECT_GT(taken, 0u);
        if (pageCount(path) > count) {
            EXPECT_EQ(taken, safe.size()) << "grew with safe free pages left";
        }
        auto after = contents();
        EXPECT_EQ(after.at(u"Новая").size(), 60u);
        after.erase(u"Новая");
        EXPECT_TRUE(after == before);
        expectSound(jet::Database::open(path));
    }
}

// ---- a map that lies ----

// Every page of the file marked free: the check reports the live ones, and
// writing more rows and a new table overwrites none of them.
TEST(DamagedGlobalMap, LivePagesListedFreeAreReportedAndNotOverwritten) {
    TempDir dir;
    std::string path = dir.file("lying.mdb");
    {
        jet::Database db = jet::Database::create(path);
        db.createTable(wideSpec(u"Keep"));
        fill(db, u"Keep", 100);
    }
    std::map<size_t, std::vector<Value>> rows;
    auto snapshot = [&] {
        std::map<size_t, std::vector<Value>> out;
        jet::Database db = jet::Database::open(path);
        size_t i = 0;
        for (jet::Cursor c = db.table(u"Keep").scan(); c.next();) out[i++] = c.values();
        return out;
    };
    rows = snapshot();
    {
        jet::MemoryPages pages = loadPages(path);
        std::set<uint32_t> all;
        for (uint32_t p = 2; p < pages.pageCount(); ++p) all.insert(p);
        FreePageMap m = FreePageMap::load(pages);
        for (uint32_t p : all) m.add(p);
        m.store(pages);
        jet::testing::writeFile(path, pages.image());
    }
    {
        jet::Database db = jet::Database::open(path);
        bool reported = false;
        for (const jet::Problem& p : db.check())
            reported |= p.damage && p.text.find("marked free") != std::string::npos;
        EXPECT_TRUE(reported);
    }
    {
        jet::Database db = openWritable(path);
        fill(db, u"Keep", 50);
        db.createTable(wideSpec(u"More"));
        fill(db, u"More", 50);
    }
    std::map<size_t, std::vector<Value>> now = snapshot();
    ASSERT_EQ(now.size(), rows.size() + 50);
    for (const auto& [i, values] : rows) EXPECT_EQ(now[i], values) << "row " << i;
    jet::Database db = jet::Database::open(path);
    EXPECT_EQ(rowCount(db, u"More"), 50u);
}

// The pages holding a table's usage maps are in use: the check says so when
// the global map lists one of them free.
TEST(DamagedGlobalMap, TheCheckReportsAUsageMapPageMarkedFree) {
    TempDir dir;
    std::string path = dir.file("maps.mdb");
    uint32_t tdef = 0;
    {
        jet::Database db = jet::Database::create(path);
        db.createTable(wideSpec(u"T"));
        for (const jet::CatalogEntry& e : db.catalog())
            if (e.name == u"T") tdef = e.definitionPage;
    }
    ASSERT_NE(tdef, 0u);
    jet::MemoryPages pages = loadPages(path);
    uint32_t mapPage = jet::readTableDef(pages, tdef).usedPages.page;
    FreePageMap m = FreePageMap::load(pages);
    m.add(mapPage);
    m.store(pages);
    jet::testing::writeFile(path, pages.image());
    jet::Database db = jet::Database::open(path);
    bool reported = false;
    for (const jet::Problem& p : db.check())
        reported |= p.damage && p.text.find("page " + std::to_string(mapPage) + " holds usage maps") != std::string::npos;
    EXPECT_TRUE(reported);
}

}  // namespace
