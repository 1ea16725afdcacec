/*
 * Checks index pages on two levels: single pages are encoded, decoded and damaged as plain bytes,
 * and whole trees are walked and searched through a callback that hands out a page by its number.
 * Trees are built as structs, encoded with the Jet 4 layout and kept in memory, so a wrong link or
 * byte can be planted exactly; one test writes a Jet 3 page by hand and another reads a real
 * database file. Damage has to surface as an Error with code Corrupt, whether it shows in decoding
 * or during a walk.
 */
#include "format/index_key.h"
#include "format/index_page.h"
#include "table/index_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/fixtures.h"
#include "support/skips.h"

namespace jet {
namespace {

const IndexPageLayout kJet4 = IndexPageLayout::forVersion(4);

// The key of a Long is five bytes: a flag byte, then the value big-endian with its sign bit
// flipped. 1000 gives 7F 80 00 03 E8, so comparing bytes orders keys as numbers.
Bytes longKey(int32_t v) {
    KeyColumn c;
    Bytes out;
    appendKey(out, c, v);
    return out;
}

IndexEntry leafEntry(int32_t v, uint32_t page, uint8_t row) { return {longKey(v), page, row, 0}; }

// Pages in memory, as the reader asks for them.
struct MemoryPages {
    std::map<uint32_t, Bytes> pages;
    uint32_t count = 16;
    // The callback keeps a pointer to this object and returns views into the map's own storage, so
    // the object must outlive the IndexReader and stay where it is.
    IndexPageReader reader() {
        return [this](uint32_t n) -> std::span<const uint8_t> {
            auto it = pages.find(n);
            if (it == pages.end()) throw Error(ErrorCode::Corrupt, "no page");
            return it->second;
        };
    }
};

TEST(IndexPage, PrefixCompressionAndBitmapRoundTrip) {
    IndexPage p;
    p.type = kIndexLeafPage;
    p.owner = 15;
    p.next = 9;
    for (int i = 0; i < 5; ++i) p.entries.push_back(leafEntry(1000 + i, 0x010203, uint8_t(i)));
    Bytes bytes = encodeIndexPage(p, kJet4);

    // Keys 7F 80 00 03 E8..EC share four bytes; every entry after the first
    // stores one key byte and its row pointer.
    EXPECT_EQ(bytes[kJet4.prefixOffset], 4);
    const size_t firstSize = 5 + 4, restSize = 1 + 4;
    for (size_t bit = 0; bit < kJet4.bitmapSize() * 8; ++bit) {
        bool set = bytes[kJet4.bitmapOffset + bit / 8] & (1 << (bit % 8));
        // A bit marks the offset where an entry ends. The first entry takes 9 bytes and each later
        // one 5, so bits 9, 14, 19, 24 and 29 are set. The loop covers the whole bitmap, so a
        // stray bit after the last entry fails too.
        bool want = bit >= firstSize && (bit - firstSize) % restSize == 0 && bit <= firstSize + 4 * restSize;
        ASSERT_EQ(set, want) << "bit " << bit;
    }
    // Row pointer big-endian: page 01 02 03, row.
    EXPECT_EQ(Bytes(bytes.begin() + kJet4.firstEntryOffset + 5, bytes.begin() + kJet4.firstEntryOffset + 9),
              (Bytes{0x01, 0x02, 0x03, 0x00}));

    IndexPage back = decodeIndexPage(bytes, kJet4);
    EXPECT_EQ(back.entries, p.entries);
    EXPECT_EQ(back.prefixLength, 4);
    EXPECT_EQ(back.owner, 15u);
    EXPECT_EQ(back.next, 9u);
    EXPECT_EQ(back.freeSpace, kJet4.pageSize - back.dataEnd);
}

// Jet 3 pages keep the prefix length in one byte, and the prefix is cut
// from the whole first entry: when neighbouring rows share a data page it
// reaches into the row pointer (as in the Northwind sample's Access 97 indexes).
TEST(IndexPage, Jet3PrefixReachesIntoTheRowPointer) {
    const IndexPageLayout jet3 = IndexPageLayout::forVersion(3);
    Bytes page(jet3.pageSize, 0);
    page[0] = kIndexLeafPage;
    page[jet3.prefixOffset] = 6;
    page[jet3.prefixOffset + 1] = 0x00;  // the flag byte; must not widen the length
    const Bytes first = {0x7F, 0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x8F, 0x00};
    const Bytes second = {0x01, 0x8F, 0x01};  // + prefix 7F 80 00 00 01 00
    std::copy(first.begin(), first.end(), page.begin() + jet3.firstEntryOffset);
    std::copy(second.begin(), second.end(), page.begin() + jet3.firstEntryOffset + long(first.size()));
    auto mark = [&](size_t at) { page[jet3.bitmapOffset + at / 8] |= uint8_t(1 << (at % 8)); };
    // Ends are counted from the start of the first entry: 9 for the whole entry, then 9 + 3 = 12
    // for the shortened one.
    mark(first.size());
    mark(first.size() + second.size());

    IndexPage p = decodeIndexPage(page, jet3);
    ASSERT_EQ(p.entries.size(), 2u);
    // Prefix and stored bytes join to 7F 80 00 00 01 00 01 8F 01. The last four are the row
    // pointer, page 0x018F and row 1, and the key is what stands before them. The three stored
    // bytes alone would be too few for a row pointer.
    EXPECT_EQ(p.entries[1].key, (Bytes{0x7F, 0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(p.entries[0].rowId(), (RowId{0x018F, 0}));
    EXPECT_EQ(p.entries[1].rowId(), (RowId{0x018F, 1}));
}

TEST(IndexPage, DamagedPagesAreCorrupt) {
    IndexPage p;
    for (int i = 0; i < 3; ++i) p.entries.push_back(leafEntry(i, 5, uint8_t(i)));
    const Bytes good = encodeIndexPage(p, kJet4);
    // The undamaged page has to decode, or the cases below could fail for a reason other than the
    // damage they plant.
    ASSERT_NO_THROW(decodeIndexPage(good, kJet4));

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"not an index page", [](Bytes& b) { b[0] = 0x01; }},
        {"prefix longer than the first entry", [](Bytes& b) { b[kJet4.prefixOffset] = 40; }},
        {"bitmap marks bytes past the page", [](Bytes& b) { b[kJet4.firstEntryOffset - 1] = 0x80; }},
        {"entry shorter than its row pointer",
         [](Bytes& b) {
             // With no prefix, the one-byte first entry is the only thing wrong. A prefix of 4
             // would already be longer than that entry, which is another case.
             b[kJet4.prefixOffset] = 0;
             b[kJet4.bitmapOffset] |= 0x02;  // the first entry ends after one byte
         }},
        {"page of the wrong size", [](Bytes& b) { b.resize(100); }},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        try {
            decodeIndexPage(b, kJet4);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Corrupt) << c.what;
        }
    }
}

// A two-level index: root 4 over leaves 5 and 6, and tail page 7 that only
// the leaf chain reaches (Jet appends there before it updates the tree).
MemoryPages twoLevelIndex() {
    MemoryPages m;
    IndexPage l5, l6, l7, root;
    // Even keys only, so an odd key is a miss inside the range: leaf 5 holds 0 to 18, leaf 6 holds
    // 20 to 38 and page 7 holds 40 and 42.
    for (int i = 0; i < 10; ++i) l5.entries.push_back(leafEntry(i * 2, 100, uint8_t(i)));
    for (int i = 10; i < 20; ++i) l6.entries.push_back(leafEntry(i * 2, 101, uint8_t(i)));
    for (int i = 20; i < 22; ++i) l7.entries.push_back(leafEntry(i * 2, 102, uint8_t(i)));
    l5.next = 6;
    l6.prev = 5;
    l6.next = 7;
    l7.prev = 6;
    root.type = kIndexNodePage;
    // A node entry repeats the last entry of its child, so its key is the highest one below it: 18
    // for leaf 5, 38 for leaf 6. A search for 42 passes both and has to go on to the tail.
    root.entries = {l5.entries.back(), l6.entries.back()};
    root.entries[0].child = 5;
    root.entries[1].child = 6;
    root.tail = 7;
    m.pages[4] = encodeIndexPage(root, kJet4);
    m.pages[5] = encodeIndexPage(l5, kJet4);
    m.pages[6] = encodeIndexPage(l6, kJet4);
    m.pages[7] = encodeIndexPage(l7, kJet4);
    return m;
}

TEST(IndexReader, WalksInKeyOrderIncludingTheTail) {
    MemoryPages m = twoLevelIndex();
    // The first 4 is the format version, the second the root page.
    IndexReader r(m.reader(), 4, 4, m.count);
    auto it = r.begin();
    int n = 0;
    while (it.next()) {
        EXPECT_EQ(it.entry().key, longKey(n * 2));
        ++n;
    }
    EXPECT_EQ(n, 22);
}

TEST(IndexReader, FindsHitsAndMisses) {
    MemoryPages m = twoLevelIndex();
    IndexReader r(m.reader(), 4, 4, m.count);
    struct Case {
        int32_t key;
        std::optional<RowId> row;
    };
    const Case cases[] = {
        {0, RowId{100, 0}}, {18, RowId{100, 9}},   // first and last of the first leaf
        {20, RowId{101, 10}}, {38, RowId{101, 19}},
        {42, RowId{102, 21}},                      // only in the tail page
        {-5, std::nullopt}, {7, std::nullopt}, {19, std::nullopt}, {100, std::nullopt},
    };
    for (const auto& c : cases) {
        auto hit = r.find(longKey(c.key));
        EXPECT_EQ(hit.has_value(), c.row.has_value()) << c.key;
        if (hit && c.row) {
            EXPECT_EQ(hit->rowId(), *c.row) << c.key;
        }
    }
}

TEST(IndexReader, DamagedTreesAreCorrupt) {
    struct Case {
        const char* what;
        std::function<void(MemoryPages&)> damage;
    };
    // Decodes, changes and encodes a page again, so that it stays well formed and only the link
    // under test is wrong.
    auto relink = [](MemoryPages& m, uint32_t page, auto change) {
        IndexPage p = decodeIndexPage(m.pages[page], kJet4);
        change(p);
        m.pages[page] = encodeIndexPage(p, kJet4);
    };
    const Case cases[] = {
        {"loop in the leaf chain", [&](MemoryPages& m) { relink(m, 7, [](IndexPage& p) { p.next = 5; }); }},
        {"child pointer out of range",
         [&](MemoryPages& m) { relink(m, 4, [](IndexPage& p) { p.entries[0].child = 4000; }); }},
        {"intermediate page is its own child",
         [&](MemoryPages& m) { relink(m, 4, [](IndexPage& p) { p.entries[0].child = 4; }); }},
        {"leaf chain into an intermediate page",
         [&](MemoryPages& m) { relink(m, 5, [](IndexPage& p) { p.next = 4; }); }},
        {"next page not linking back", [&](MemoryPages& m) { relink(m, 6, [](IndexPage& p) { p.prev = 9; }); }},
        {"child is a data page", [&](MemoryPages& m) { m.pages[5][0] = 0x01; }},
    };
    for (const auto& c : cases) {
        MemoryPages m = twoLevelIndex();
        c.damage(m);
        IndexReader r(m.reader(), 4, 4, m.count);
        try {
            // begin() stands inside the try with the walk, as damage may show at the first page or
            // only later. With page 7 linked back to 5, a reader that did not notice would never
            // stop.
            auto it = r.begin();
            while (it.next()) {
            }
            ADD_FAILURE() << c.what << ": walked without complaint";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Corrupt) << c.what;
        }
    }
}

// Raw pages of an unencoded fixture, read by offset.
struct FilePages {
    Bytes file;
    IndexPageReader reader() {
        return [this](uint32_t n) -> std::span<const uint8_t> {
            if (size_t(n + 1) * 4096 > file.size()) throw Error(ErrorCode::Corrupt, "beyond file");
            return std::span<const uint8_t>(file).subspan(size_t(n) * 4096, 4096);
        };
    }
    uint32_t count() const { return uint32_t(file.size() / 4096); }
};

TEST(IndexReader, RealDescendingIndexWithTailPage) {
    const std::string path = test_support::fixture("jet4/compIndexTestV2000.mdb");
    SKIP_WITHOUT(path);
    FilePages f;
    std::ifstream in(path, std::ios::binary);
    f.file.assign(std::istreambuf_iterator<char>(in), {});
    // The index on CD_AGENTE (descending) has its root at page 29 over leaf
    // 32; its two null entries sit in tail page 33, outside the tree.
    IndexReader r(f.reader(), 4, 29, f.count());
    KeyColumn desc;
    desc.ascending = false;
    auto it = r.begin();
    int n = 0, nulls = 0;
    Bytes prev;
    while (it.next()) {
        if (n > 0) {
            // Stored keys rise even in a descending index, because the direction is worked into
            // the key bytes. Equal neighbours are allowed, as several rows may share a value.
            EXPECT_LE(prev, it.entry().key);
        }
        prev = it.entry().key;
        if (it.entry().key == Bytes{kKeyNullDescending}) ++nulls;
        ++n;
    }
    EXPECT_EQ(n, 512);
    EXPECT_EQ(nulls, 2);
    Bytes k;
    // The searched key must be built with the index's own direction; an ascending key for 19 would
    // have other bytes.
    appendKey(k, desc, int32_t(19));
    auto hit = r.find(k);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rowId(), (RowId{17, 0}));
    Bytes none;
    appendKey(none, desc, int32_t(-12345));
    EXPECT_FALSE(r.find(none));
}

}  // namespace
}  // namespace jet
