// The page formats on small hand-made pages: each case builds the bytes the
// way Jet lays them out and checks what the decoder makes of them.
#include <gtest/gtest.h>

#include <functional>

#include "fixture_util.h"
#include "format/byte_writer.h"
#include "format/data_page.h"
#include "format/format.h"
#include "format/long_value.h"
#include "format/page_space.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/text.h"
#include "format/usage_map.h"
#include "pager/pager.h"

namespace jet {
namespace {

using B = std::vector<uint8_t>;

// Takes the left side by value and returns it grown, so a chain of + lays out a row field by field
// in the order it is written.
B operator+(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
B u16le(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// Low byte first: 0x00000903 becomes 03 09 00 00.
B u32le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
B text(const std::string& s) { return B(s.begin(), s.end()); }

// A data page holding rows packed from the end, with the given slot flags.
B dataPage(const Format& fmt, const std::vector<B>& rows, const std::vector<uint16_t>& flags = {},
           uint32_t tdef = 7) {
    B p(fmt.pageSize, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    putU32(&p[fmt.dataTdefOffset], tdef);
    putU16(&p[fmt.dataRowCountOffset], uint16_t(rows.size()));
    // Rows are laid from the page's end downwards while the slot table grows upwards: rows of 20,
    // 10 and 4 bytes on a 4096-byte page start at 4076, 4066 and 4062. The rows and their slots
    // must fit the page together; nothing here checks it.
    uint32_t end = fmt.pageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
        uint32_t start = end - uint32_t(rows[i].size());
        std::copy(rows[i].begin(), rows[i].end(), p.begin() + start);
        // A row without an entry in flags gets none. The flags share the slot's 16 bits with the
        // start offset, which stays below 0x4000 on these pages, so the OR leaves both readable.
        uint16_t f = i < flags.size() ? flags[i] : 0;
        putU16(&p[fmt.dataRowTableOffset + 2 * i], uint16_t(start | f));
        end = start;
    }
    return p;
}

// Pages written to a temporary file and opened through a real Pager.
struct PagedFile {
    testing::TempDir dir;
    // Held by reference: the Format passed in must outlive this struct.
    const Format& fmt;
    // The index is the page number, because the pages are written to the file end to end. Each
    // must keep its full page size, or every later page would shift. Pages a test does not fill
    // stay all zero.
    std::vector<B> pages;
    explicit PagedFile(const Format& f, size_t count = 4) : fmt(f), pages(count, B(f.pageSize, 0)) {}
    // Writes the pages as they stand at the call, so fill them first: a later change to the vector
    // does not reach the file.
    Pager pager() {
        B all;
        for (const B& p : pages) all = all + p;
        testing::writeFile(dir.file("pages.mdb"), all);
        return Pager(File::openReadOnly(dir.file("pages.mdb")), fmt.pageSize);
    }
};

TEST(Rc4, MatchesThePublishedTestVector) {
    B key = text("Key");
    B data = text("Plaintext");
    // Works in place: the plain bytes in data are replaced by the coded ones, as many as before.
    rc4Apply(key, data);
    EXPECT_EQ(data, (B{0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));
}

TEST(Rc4, PageCodingUndoesItselfAndLeavesPageZeroAlone) {
    B page(4096);
    // The bytes wrap at 256, and as 7 is odd, each run of 256 holds every byte value once.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7);
    B coded = page;
    Pager::codePage(0xA7B773E0, 5, coded);
    EXPECT_NE(coded, page);
    B other = page;
    Pager::codePage(0xA7B773E0, 6, other);
    EXPECT_NE(coded, other) << "the key depends on the page number";
    // RC4 only XORs a key stream over the data, so coding a second time with the same key and page
    // number gives the plain page back.
    Pager::codePage(0xA7B773E0, 5, coded);
    EXPECT_EQ(coded, page);
    B zero = page;
    Pager::codePage(0xA7B773E0, 0, zero);
    EXPECT_EQ(zero, page);
}

TEST(DataPage, SlotsCarryDeletedAndLookupFlagsAndBounds) {
    const Format& fmt = Format::jet4();
    // The second row is marked deleted (0x8000) and the third is a lookup (0x4000), whose four
    // bytes point to the row's real place. In 0x00000903 the low byte is the row, 3, and the rest
    // is the page, 9.
    B page = dataPage(fmt, {B(20, 0xAA), B(10, 0xBB), u32le(0x00000903)}, {0, 0x8000, 0x4000});
    DataPage dp(page, fmt, 3);
    ASSERT_EQ(dp.rowCount(), 3);
    EXPECT_EQ(dp.tdefPage(), 7u);
    RowSlot a = dp.row(0), b = dp.row(1), c = dp.row(2);
    EXPECT_EQ(a.start, 4076u);
    EXPECT_EQ(a.end, 4096u);
    EXPECT_FALSE(a.deleted);
    EXPECT_TRUE(b.deleted);
    EXPECT_EQ(b.end, 4076u) << "a row ends where the previous slot's row starts";
    EXPECT_TRUE(c.lookup);
    RowPointer target = dp.lookupTarget(c);
    EXPECT_EQ(target.page, 9u);
    EXPECT_EQ(target.row, 3);
    // Three rows have the slots 0 to 2, so slot 3 must be refused and not read from whatever
    // follows the table.
    EXPECT_THROW(dp.row(3), Error);
}

TEST(DataPage, DamagedRowTablesAreCorrupt) {
    const Format& fmt = Format::jet4();
    struct Case {
        const char* what;
        std::function<void(B&)> damage;
    };
    // The page before damage has rows starting at 4076 and 4056. A second start of 4090 lies past
    // its end, which is the first row's start of 4076; a count of 3000 would need 6000 bytes of
    // slots on a page of 4096.
    const Case cases[] = {
        {"row starts inside the offset table", [&](B& p) { putU16(&p[fmt.dataRowTableOffset], 4); }},
        {"row ends before it starts", [&](B& p) { putU16(&p[fmt.dataRowTableOffset + 2], 4090); }},
        {"row count larger than the page", [&](B& p) { putU16(&p[fmt.dataRowCountOffset], 3000); }},
        {"not a data page", [&](B& p) { p[0] = 0x02; }},
    };
    for (const Case& c : cases) {
        B page = dataPage(fmt, {B(20, 1), B(20, 2)});
        c.damage(page);
        // Both building the DataPage and walking its slots are inside the check, so the damage may
        // be noticed at either step.
        EXPECT_THROW(
            {
                DataPage dp(page, fmt, 1);
                for (uint16_t i = 0; i < dp.rowCount(); ++i) dp.row(i);
            },
            Error)
            << c.what;
    }
}

TEST(Text, Jet4CompressionAndPlainUcs2) {
    struct Case {
        B bytes;
        std::u16string want;
    };
    // After the mark FF FE, text starts with one byte per character, and each zero byte switches
    // to two-byte characters or back. In the third case 'a' is read, 00 switches, 1F 04 gives
    // U+041F, 00 switches back and 'b' follows. A half character at the end is dropped, and
    // without the mark the bytes are plain UCS-2.
    const Case cases[] = {
        {{'A', 0, 'b', 0}, u"Ab"},                                          // plain UCS-2
        {{0xFF, 0xFE, 'a', 'b', 'c'}, u"abc"},                              // one byte per character
        {{0xFF, 0xFE, 'a', 0x00, 0x1F, 0x04, 0x00, 'b'}, u"a\u041Fb"},      // toggled out and back
        {{0xFF, 0xFE, 0x00, 0x1F, 0x04, 0x20, 0x04}, u"\u041F\u0420"},      // ends in two-byte mode
        {{0xFF, 0xFE}, u""},
        {{0xFF, 0xFE, 0x00, 0x1F}, u""},                                    // a dangling half character
        {{}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeJet4Text(c.bytes), c.want);
}

// The same argument is a byte offset within the fixed part for a fixed column, and a position
// among the variable columns for any other; only the matching field is set.
ColumnDef column(ColumnType type, uint16_t number, bool fixed, uint16_t offsetOrIndex, uint16_t size = 0) {
    ColumnDef c;
    c.type = type;
    c.number = number;
    c.flags = fixed ? kColumnFixed : 0;
    c.length = size;
    if (fixed)
        c.fixedOffset = offsetOrIndex;
    else
        c.varIndex = offsetOrIndex;
    return c;
}

TEST(Row, Jet4RowWithDeletedAndAddedColumns) {
    const Format& fmt = Format::jet4();
    TableDef def;
    def.firstPage = 7;
    // Column 1 was deleted; column 5 was added after the row was written.
    def.columns = {column(ColumnType::Long, 0, true, 0), column(ColumnType::Text, 2, false, 0, 100),
                   column(ColumnType::Boolean, 3, true, 0), column(ColumnType::Memo, 4, false, 1),
                   column(ColumnType::Long, 5, true, 4)};
    def.varColumnCount = 2;
    // A memo held in the row itself: the length 5 with the top bit set for inline, eight bytes
    // unused here, then five bytes of compressed text, two of them the mark. That makes 17 bytes.
    B memo = u32le(5 | 0x80000000u) + B(8, 0) + B{0xFF, 0xFE, 'x', 'y', 'z'};
    // The text takes bytes 6 to 9 and the memo 10 to 26, so the data ends at 27. The null mask is
    // indexed by column number, not by place in def.columns: bit 1 belongs to the deleted column.
    // The row counts five columns, so number 5 has no bit and reads as NULL.
    B row = u16le(5) + u32le(7)                     // column count, fixed part
            + B{0xFF, 0xFE, 'h', 'i'} + memo         // variable values from offset 6
            + u16le(uint16_t(6 + 4 + memo.size()))  // end of data
            + u16le(10) + u16le(6)                   // offsets, last column first
            + u16le(2)                               // variable column count
            + B{0b00011101};                         // columns 0, 2, 3, 4 not null
    PagedFile f(fmt);
    Pager pager = f.pager();
    Charset cs;
    std::vector<Value> out;
    decodeRow({pager, fmt, cs}, def, row, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], Value(int32_t(7)));
    EXPECT_EQ(out[1], Value(std::u16string(u"hi")));
    EXPECT_EQ(out[2], Value(true));
    EXPECT_EQ(out[3], Value(std::u16string(u"xyz")));
    EXPECT_TRUE(isNull(out[4])) << "a column added later is NULL in older rows";

    B nulls = row;
    // A Boolean has no bytes of its own; its bit in the mask is its value. Clearing the bit
    // therefore gives false, where the text and the memo become NULL.
    nulls.back() = 0b00000001;  // text, boolean and memo null
    decodeRow({pager, fmt, cs}, def, nulls, out);
    EXPECT_TRUE(isNull(out[1]));
    EXPECT_EQ(out[2], Value(false));
    EXPECT_TRUE(isNull(out[3]));

    B bad = row;
    // The row is 36 bytes and ends with the mask (1), the variable count (2) and then the first
    // column's offset (2), so that offset sits five bytes from the end. 200 lies far past the
    // data's end at 27.
    putU16(&bad[bad.size() - 5], 200);  // first offset beyond the data
    EXPECT_THROW(decodeRow({pager, fmt, cs}, def, bad, out), Error);
}

TEST(Row, Jet3JumpTableForRowsPast256Bytes) {
    const Format& fmt = Format::jet3();
    TableDef def;
    def.columns = {column(ColumnType::Text, 0, false, 0, 255), column(ColumnType::Text, 1, false, 1, 255)};
    def.varColumnCount = 2;
    // Offsets 1, 201 and the end 401: the end needs one jump of 256 (column 2 is the first past it).
    B row = B{2} + B(200, 'a') + B(200, 'b') + B{145, 201, 1} + B{2} + B{2} + B{0b11};
    // Checks the hand-made layout: 1 for the column count, 400 of text, 3 offsets, 1 jump, 1
    // variable count and 1 mask. An offset is one byte here, so the end 401 is stored as 145 (401
    // - 256).
    ASSERT_EQ(row.size(), 407u);
    PagedFile f(fmt);
    Pager pager = f.pager();
    Charset cs;
    std::vector<Value> out;
    decodeRow({pager, fmt, cs}, def, row, out);
    EXPECT_EQ(out[0], Value(std::u16string(200, u'a')));
    EXPECT_EQ(out[1], Value(std::u16string(200, u'b')));
}

constexpr uint32_t kLval = 0x4C41564C;  // the word "LVAL" that marks long-value pages

TEST(LongValue, InlineSinglePageAndChains) {
    const Format& fmt = Format::jet4();
    PagedFile f(fmt, 4);
    f.pages[3] = dataPage(fmt, {text("table row")});  // a data page of table 7
    // A row in a chain starts with a pointer to the next row, and zero ends the chain; a value in
    // a single row has no such pointer. Row 0 leads to page 2 for "world", 6 + 5 = 11 bytes in
    // all, while row 1 is just "single".
    f.pages[1] = dataPage(fmt, {u32le(RowPointer{2, 0}.raw()) + text("hello "), text("single")}, {}, kLval);
    f.pages[2] = dataPage(fmt, {u32le(0) + text("world")}, {}, kLval);
    Pager pager = f.pager();
    // Builds the 12-byte field: the length with the kind in its top byte, the row pointer and four
    // zero bytes. Kind 0x80 keeps the value after the field, 0x40 points to a single row and 0x00
    // to a chain.
    auto field = [](uint32_t length, uint8_t kind, RowPointer p) {
        return u32le(length | uint32_t(kind) << 24) + u32le(p.raw()) + u32le(0);
    };
    EXPECT_EQ(readLongValue(pager, fmt, field(3, 0x80, {}) + text("abc")), text("abc"));
    EXPECT_EQ(readLongValue(pager, fmt, field(6, 0x40, {1, 1})), text("single"));
    EXPECT_EQ(readLongValue(pager, fmt, field(11, 0x00, {1, 0})), text("hello world"));
    EXPECT_TRUE(readLongValue(pager, fmt, field(0, 0x00, {})).empty());

    struct Bad {
        const char* what;
        B field;
    };
    // Each field is wrong in one way against the pages above, where the chain holds 11 bytes, the
    // single row 6 and the file 4 pages. Page 3 has a sound row, but its owner is table 7 and not
    // the long-value mark.
    const Bad bad[] = {
        {"inline value longer than the field", field(30, 0x80, {}) + text("abc")},
        {"chain longer than its length", field(6, 0x00, {1, 0})},
        {"chain ends before its length", field(20, 0x00, {1, 0})},
        {"single row shorter than its length", field(9, 0x40, {1, 1})},
        {"points past the end of the file", field(6, 0x40, {90, 0})},
        {"length larger than the file", field(0x3FFFFFFF, 0x00, {1, 0})},
        {"field shorter than 12 bytes", B{1, 0, 0, 0x80}},
        {"points into a table's rows, not at a long-value page", field(6, 0x40, {3, 0})},
    };
    for (const Bad& b : bad) EXPECT_THROW(readLongValue(pager, fmt, b.field), Error) << b.what;
}

TEST(LongValue, ALoopingChainIsCorrupt) {
    const Format& fmt = Format::jet4();
    PagedFile f(fmt, 3);
    f.pages[1] = dataPage(fmt, {u32le(RowPointer{2, 0}.raw()) + text("ab")}, {}, kLval);
    f.pages[2] = dataPage(fmt, {u32le(RowPointer{1, 0}.raw()) + text("cd")}, {}, kLval);
    Pager pager = f.pager();
    // The two rows point at each other and give four bytes a round. The length of 1000 is small
    // enough for the file yet needs 250 rounds, so the loop has to be noticed long before the
    // length is reached.
    B field = u32le(1000) + u32le(RowPointer{1, 0}.raw()) + u32le(0);
    try {
        readLongValue(pager, fmt, field);
        FAIL() << "a looping chain was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Corrupt);
        // Other damage to a long value is an error too, so the message is checked to show that the
        // loop itself was found.
        EXPECT_NE(std::string(e.what()).find("loops"), std::string::npos) << e.what();
    }
}

TEST(UsageMap, InlineAndReferenceMaps) {
    const Format& fmt = Format::jet4();
    PagedFile f(fmt, 12);
    // The bits start at byte 4, lowest bit first: bit 1 of the first byte is page 1, and bit 3 of
    // the second is page 8 + 3 = 11.
    f.pages[5][0] = 0x05;  // a bitmap page: pages 1 and 11
    f.pages[5][4] = 0b00000010;
    f.pages[5][5] = 0b00001000;
    Pager pager = f.pager();
    // Inline: start page 8, bits 0, 2 and 7 (page 15 is past the end of the file).
    UsageMap inl = UsageMap::parse(pager, fmt, B{0x00} + u32le(8) + B{0b10000101});
    EXPECT_EQ(inl.pages(), (std::vector<uint32_t>{8, 10}));
    EXPECT_TRUE(inl.contains(10));
    EXPECT_FALSE(inl.contains(9));
    // A reference map lists bitmap pages after its type byte. Page 5 is the first, so its bits
    // count from page 0, and the zero slot after it is unused.
    UsageMap ref = UsageMap::parse(pager, fmt, B{0x01} + u32le(5) + u32le(0));
    EXPECT_EQ(ref.pages(), (std::vector<uint32_t>{1, 11}));
    EXPECT_THROW(UsageMap::parse(pager, fmt, B{0x01} + u32le(4)), Error) << "points to a page that is no map";
    EXPECT_THROW(UsageMap::parse(pager, fmt, B{0x02} + u32le(4)), Error) << "unknown map type";
    EXPECT_THROW(UsageMap::parse(pager, fmt, B{0x00, 1}), Error) << "too short for its start page";
}

// Some files fill the unused slots of a reference map with garbage that has
// the high bit set: the reader and the writer both pass such a slot over,
// and a map stored again keeps it as the file had it.
TEST(UsageMap, AGarbageSlotIsUnusedToTheReaderAndTheWriterAndStoredAsItWas) {
    const Format& fmt = Format::jet4();
    // Slot 0 names bitmap page 3, slot 1 is the garbage and slot 2 is empty.
    const B row = B{0x01} + u32le(3) + u32le(0xFFFFFFF0u) + u32le(0);
    B bitmap(fmt.pageSize, 0);
    bitmap[0] = 0x05;
    bitmap[1] = 0x01;
    bitmap[4] = 0b00010000;  // page 4
    PagedFile f(fmt, 6);
    f.pages[3] = bitmap;
    Pager pager = f.pager();
    EXPECT_EQ(UsageMap::parse(pager, fmt, row).pages(), std::vector<uint32_t>{4});

    // The same row again through the editable path, which can store: the map row goes on page 2
    // and its bitmap on page 3 of six pages held in memory.
    MemoryPages pages;
    for (int i = 0; i < 6; ++i) pages.appendPage();
    pages.writePage(3, bitmap);
    EditableDataPage maps(fmt, 2);
    maps.insert(row);
    pages.writePage(2, maps.image());
    UsageMap m = UsageMap::load(pages, RowPointer{2, 0});
    EXPECT_EQ(m.pages(), std::vector<uint32_t>{4});
    EXPECT_EQ(m.bitmapPages(), std::vector<uint32_t>{3});
    // Page 5 falls in the bitmap that slot 0 already names, so only that bitmap changes and the
    // map row must come back byte for byte, garbage included.
    m.add(5);
    m.store(pages, [&] { return pages.appendPage(); });
    EXPECT_EQ(EditableDataPage::parse(pages.readPage(2), fmt, 2).slot(0).bytes, row);
    EXPECT_EQ(UsageMap::load(pages, RowPointer{2, 0}).pages(), (std::vector<uint32_t>{4, 5}));
}

// A small Jet 4 definition: a Counter and a text column, a primary key on
// the counter and a memo with its usage maps.
TableDef smallDefinition() {
    TableDef t;
    auto column = [](const char16_t* name, ColumnType type, uint16_t number, uint8_t flags, uint16_t length) {
        ColumnDef c;
        c.name = name;
        c.type = type;
        // One number serves as column number, row number and entry index, as in a table that has
        // never lost a column.
        c.number = c.rowNumber = number;
        c.entryIndex = number;
        c.flags = flags;
        c.length = length;
        c.misc = kGeneralSortOrder;
        return c;
    };
    t.columns = {column(u"id", ColumnType::Long, 0, kColumnFixed | kColumnUpdatable | kColumnAutoLong, 4),
                 column(u"Name", ColumnType::Text, 1, kColumnUpdatable, 100),
                 column(u"Notes", ColumnType::Memo, 2, kColumnUpdatable, 0)};
    // Notes is the second variable-length column after Name; id is fixed and takes no place among
    // them.
    t.columns[2].varIndex = 1;
    t.maxColumns = 3;
    t.varColumnCount = 2;
    // The usage maps are rows 0 to 4 of page 9, each pointer different, so a decoder that swapped
    // two of them would show. Encoding and decoding need only the pointers, not the page.
    t.usedPages = {9, 0};
    t.freePages = {9, 1};
    RealIndexDef ri;
    ri.columns = {{0, true}};
    ri.rootPage = 10;
    ri.usedPages = {9, 2};
    ri.flags = kIndexAlways | kIndexUnique | kIndexRequired;
    t.realIndexes = {ri};
    LogicalIndexDef li;
    li.name = u"PrimaryKey";
    li.type = kIndexPrimaryKey;
    t.logicalIndexes = {li};
    t.columnUsage = {{2, {9, 3}, {9, 4}}};
    return t;
}

TEST(TableDef, NewDefinitionsDecodeAsTheyWereMadeAndEncodeAgainToTheSameBytes) {
    const Format& fmt = Format::jet4();
    const Charset charset;
    const B bytes = encodeTableDef(smallDefinition(), fmt);
    const TableDef back = decodeTableDef(bytes, fmt, charset);
    ASSERT_EQ(back.columns.size(), 3u);
    EXPECT_EQ(back.columns[1].name, u"Name");
    EXPECT_TRUE(back.columns[0].autoLong());
    EXPECT_EQ(back.columns[2].varIndex, 1u);
    EXPECT_EQ(back.varColumnCount, 2u);
    EXPECT_EQ(back.freePages.raw(), (RowPointer{9, 1}.raw()));
    ASSERT_EQ(back.realIndexes.size(), 1u);
    EXPECT_EQ(back.realIndexes[0].rootPage, 10u);
    EXPECT_TRUE(back.realIndexes[0].unique());
    EXPECT_TRUE(back.logicalIndexes.at(0).primaryKey());
    ASSERT_EQ(back.columnUsage.size(), 1u);
    EXPECT_EQ(back.columnUsage[0].freePages.raw(), (RowPointer{9, 4}.raw()));
    // Equal bytes alone could hide a field that both directions lose, so the decoded values are
    // checked above as well.
    EXPECT_EQ(encodeTableDef(back, fmt), bytes);
    EXPECT_THROW(encodeTableDef(back, Format::jet3()), Error) << "Jet 3 definitions are never written";
}

// Each case damages one field of the small definition, glued as a page
// would be (zeros after the end).
TEST(TableDef, DamagedDefinitionsAreCorrupt) {
    const Format& fmt = Format::jet4();
    const Charset charset;
    const B good = encodeTableDef(smallDefinition(), fmt) + B(200, 0);
    // The offsets follow the order of the parts: one index counter, three column entries, the
    // names, the real index, the logical index with its name, the usage entries. A name is a
    // two-byte length and two bytes per character: 4, 8 and 10 bytes for the columns, 20 for
    // PrimaryKey.
    const size_t columns = fmt.tdefRealIndexStart + fmt.realIndexCounterSize;
    const size_t names = columns + 3 * fmt.columnEntrySize;
    const size_t realIndex = names + (2 + 4) + (2 + 8) + (2 + 10);
    const size_t logicalIndex = realIndex + fmt.realIndexEntrySize;
    const size_t usage = logicalIndex + fmt.logicalIndexEntrySize + 2 + 20;
    struct Case {
        const char* what;
        std::function<void(B&)> damage;
    };
    // The values are picked to break one rule each: a four-byte Long at 4094 would end past a
    // 4096-byte page, 0xFFFE is even so that only the overrun is wrong, and the columns are
    // numbered 0 to 2, so 7 is missing.
    const Case cases[] = {
        {"no columns", [&](B& d) { putU16(&d[fmt.tdefColumnCountOffset], 0); }},
        {"more real than logical indexes", [&](B& d) { putU32(&d[fmt.tdefRealIndexCountOffset], 2); }},
        {"two columns with one number",
         [&](B& d) { putU16(&d[columns + fmt.columnEntrySize + fmt.colNumberOffset], 0); }},
        {"a fixed column outside any row", [&](B& d) { putU16(&d[columns + fmt.colFixedOffsetOffset], 4094); }},
        {"a name with an odd number of bytes", [&](B& d) { putU16(&d[names], 3); }},
        {"a name running past the end", [&](B& d) { putU16(&d[names], 0xFFFE); }},
        {"an index on a missing column", [&](B& d) { putU16(&d[realIndex + fmt.realIndexColumnsOffset], 7); }},
        {"a logical index of a missing real index",
         [&](B& d) { putU32(&d[logicalIndex + fmt.logicalIndexRealOffset], 1); }},
        {"long-value maps without their end", [&](B& d) { putU16(&d[usage + Format::columnUsageEntrySize], 0); }},
    };
    // The undamaged bytes must decode, trailing zeros included, or the errors below would prove
    // nothing about the damage.
    EXPECT_NO_THROW(decodeTableDef(good, fmt, charset));
    // The offsets above point where they mean to.
    ASSERT_EQ(good[columns + fmt.colTypeOffset], uint8_t(ColumnType::Long));
    // 4 is the byte length of "id", the first name; further down, 2 is the memo's column number
    // and 0xFFFF the mark that ends the usage entries.
    ASSERT_EQ(loadU16(good, names), 4u);
    ASSERT_EQ(loadU32(good, realIndex + fmt.realIndexStampOffset), 0x0783u);
    ASSERT_EQ(loadU16(good, usage), 2u);
    ASSERT_EQ(loadU16(good, usage + Format::columnUsageEntrySize), 0xFFFFu);
    for (const Case& c : cases) {
        B d = good;
        c.damage(d);
        EXPECT_THROW(decodeTableDef(d, fmt, charset), Error) << c.what;
    }
}

}  // namespace
}  // namespace jet
