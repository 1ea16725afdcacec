/*
 * Converts a Jet 4 table definition between TableLayout and its byte form, and moves those bytes
 * to and from a chain of linked pages. serializeTableLayout and parseTableLayout walk the same
 * sections in the same order, so a change to a field's size or place must be made in both, and in
 * definitionCountOffsets if it moves the counters. writeDefinitionChain serializes first and then
 * cuts the bytes into pages; readDefinitionChain joins them again into what parseTableLayout
 * expects. Nothing is kept between calls, and damaged input ends in a Corrupt error.
 */
#include "jet/table_layout.h"

#include <algorithm>

#include "jet/byte_writer.h"

namespace jet {
namespace {

// Constants every Jet 4 definition carries (seen in files Jet itself made).
constexpr uint32_t kTableMagic = 0x0659;
constexpr uint32_t kIndexMagic = 0x0783;
// Bytes written before the first real index counter block; the row count lies at 16 and the next
// autonumber at 20.
constexpr size_t kHeaderSize = 63;
// One column record without its name: 1 + 4 + 2 + 2 + 2 + 4 + 1 + 1 + 4 + 2 + 2 bytes.
constexpr size_t kColumnSize = 25;
constexpr size_t kRealIndexSize = 52;
constexpr size_t kLogicalIndexSize = 28;
constexpr size_t kMaxIndexColumns = 10;

[[noreturn]] void corrupt(const char* what) {
    throw Error(ErrorCode::Corrupt, std::string("table definition damaged: ") + what);
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    void need(size_t n) const {
        // Compares by subtraction, after making sure n is not larger than the buffer, so neither
        // side can wrap around for a huge n or position.
        if (n > b_.size() || pos_ > b_.size() - n) corrupt("it ends early");
    }
    uint8_t u8() { need(1); return b_[pos_++]; }
    uint16_t u16() { need(2); uint16_t v = loadU16(b_, pos_); pos_ += 2; return v; }
    uint32_t u32() { need(4); uint32_t v = loadU32(b_, pos_); pos_ += 4; return v; }
    void skip(size_t n) { need(n); pos_ += n; }
    std::u16string name() {
        uint16_t len = u16();
        if (len % 2) corrupt("odd name length");
        need(len);
        std::u16string s;
        for (size_t i = 0; i < len; i += 2) s.push_back(char16_t(loadU16(b_, pos_ + i)));
        pos_ += len;
        return s;
    }
    size_t pos() const { return pos_; }
    // Takes any position unchecked; the next read's need() catches one past the end.
    void seek(size_t p) { pos_ = p; }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

void putName(ByteWriter& w, const std::u16string& name) {
    // The prefix counts bytes, not characters: a two-letter name is stored as 4 followed by four
    // bytes.
    w.u16(uint16_t(name.size() * 2));
    w.utf16(name);
}

}  // namespace

// A linear search that does not rely on the columns being sorted. The pointer goes stale when the
// columns vector changes.
const ColumnLayout* TableLayout::columnByNumber(uint16_t number) const {
    for (const ColumnLayout& c : columns)
        if (c.number == number) return &c;
    return nullptr;
}

size_t TableLayout::variableColumnCount() const {
    return size_t(std::count_if(columns.begin(), columns.end(), [](const ColumnLayout& c) { return !c.fixed(); }));
}

DefinitionCounts definitionCountOffsets(const TableLayout& t) {
    // As serializeTableLayout lays them out: the counts in the fixed header,
    // then 12 bytes per real index whose second word is its row count.
    DefinitionCounts c;
    c.rowCount = 16;
    c.nextAutoNumber = 20;
    c.realIndexRowCount = kHeaderSize + 4;
    c.realIndexStride = 12;
    // With two real indexes the row counts lie at 67 and 79, and the end is 63 + 24 = 87, after
    // the last block's third word.
    c.end = kHeaderSize + 12 * t.realIndexes.size();
    return c;
}

std::vector<uint8_t> serializeTableLayout(const TableLayout& t) {
    if (t.realIndexes.size() > 255 || t.logicalIndexes.size() > 255 || t.columns.size() > 255)
        throw Error(ErrorCode::Range, "too many columns or indexes for one table");
    ByteWriter w;
    w.u8(0x02);
    w.u8(0x01);
    w.u16(0);  // free space, set per page when written
    w.u32(0);  // next definition page
    w.u32(0);  // total length, patched below
    w.u32(kTableMagic);
    w.u32(t.rowCount);
    w.u32(t.nextAutoNumber);
    w.u8(1);  // autonumbering enabled
    w.zeros(3);
    w.u32(t.complexAutoNumber);
    w.zeros(8);
    w.u8(t.tableType);
    w.u16(t.maxColumns);
    // Counted from the column flags, so it cannot drift from the records written below.
    w.u16(uint16_t(t.variableColumnCount()));
    w.u16(uint16_t(t.columns.size()));
    w.u32(uint32_t(t.logicalIndexes.size()));
    w.u32(uint32_t(t.realIndexes.size()));
    w.u32(t.usedPagesMap);
    w.u32(t.freePagesMap);
    for (const RealIndexLayout& r : t.realIndexes) {
        w.u32(0);
        w.u32(r.rowCount);
        w.u32(0);
    }
    // Names follow only after all the records and are matched by order alone, so both loops must
    // run over the columns in the same order.
    for (const ColumnLayout& c : t.columns) {
        w.u8(uint8_t(c.type));
        w.u32(kTableMagic);
        w.u16(c.number);
        w.u16(c.varIndex);
        w.u16(c.number);
        // Both branches must fill exactly four bytes, or the flags, offset and length behind them
        // would shift.
        if (c.type == ColumnType::Numeric) {
            w.u8(c.precision);
            w.u8(c.scale);
            w.u16(0);
        } else {
            w.u16(c.sortOrder);
            w.u8(0);
            w.u8(c.sortVersion);
        }
        w.u8(c.flags);
        w.u8(c.compressedUnicode ? 0x01 : 0x00);
        w.u32(0);
        w.u16(c.fixedOffset);
        w.u16(c.length);
    }
    for (const ColumnLayout& c : t.columns) putName(w, c.name);
    for (const RealIndexLayout& r : t.realIndexes) {
        // Throwing halfway through is harmless to the file, as only the local buffer has been
        // filled so far.
        if (r.columns.empty() || r.columns.size() > kMaxIndexColumns)
            throw Error(ErrorCode::Range, "an index needs 1 to 10 columns");
        w.u32(kIndexMagic);
        // The record has ten three-byte slots whatever the index uses: two columns are followed by
        // eight fillers, whose 0xFFFF tells the parser to drop them.
        for (size_t i = 0; i < kMaxIndexColumns; ++i) {
            if (i < r.columns.size()) {
                w.u16(r.columns[i].columnNumber);
                w.u8(r.columns[i].ascending ? 0x01 : 0x00);
            } else {
                w.u16(0xFFFF);
                w.u8(0);
            }
        }
        w.u32(r.usageMap);
        w.u32(r.rootPage);
        w.u32(0);
        w.u8(r.flags);
        w.zeros(5);
    }
    for (const LogicalIndexLayout& l : t.logicalIndexes) {
        w.u32(kTableMagic);
        w.u32(l.number);
        w.u32(l.realIndex);
        w.u8(l.relatedTableType);
        // The default -1 is stored as 0xFFFFFFFF, and the parser casts it back.
        w.u32(uint32_t(l.relatedIndex));
        w.u32(l.relatedTablePage);
        w.u8(l.cascadeUpdates);
        w.u8(l.cascadeDeletes);
        w.u8(l.kind);
        w.zeros(4);
    }
    for (const LogicalIndexLayout& l : t.logicalIndexes) putName(w, l.name);
    for (const LongValueMaps& m : t.longValueMaps) {
        w.u16(m.columnNumber);
        w.u32(m.usedMap);
        w.u32(m.freeMap);
    }
    w.u16(0xFFFF);
    // Has to follow the last write, because the length covers everything including the end mark.
    storeU32(w.bytes(), 8, uint32_t(w.size()));
    return std::move(w.bytes());
}

TableLayout parseTableLayout(std::span<const uint8_t> d) {
    Reader r(d);
    // Also covers the direct look at d[0], which does not go through the reader's checks.
    r.need(kHeaderSize);
    if (d[0] != 0x02) corrupt("not a definition page");
    TableLayout t;
    // Passes over the page header, total length and magic. The stored length is not used; bytes
    // after the end mark, such as the zero fill of the last page, are ignored.
    r.seek(16);
    t.rowCount = r.u32();
    t.nextAutoNumber = r.u32();
    r.skip(4);
    t.complexAutoNumber = r.u32();
    r.skip(8);
    t.tableType = r.u8();
    t.maxColumns = r.u16();
    r.u16();  // variable columns: recomputed from the flags
    uint16_t columnCount = r.u16();
    uint32_t logicalCount = r.u32();
    uint32_t realCount = r.u32();
    // Checked before the resize below, so a damaged count cannot ask for a huge allocation.
    if (logicalCount > 1000 || realCount > 1000) corrupt("index count");
    t.usedPagesMap = r.u32();
    t.freePagesMap = r.u32();
    t.realIndexes.resize(realCount);
    for (RealIndexLayout& ri : t.realIndexes) {
        r.skip(4);
        ri.rowCount = r.u32();
        r.skip(4);
    }
    // Checks all the records at once before memory is set aside: 100 columns need 2500 bytes.
    r.need(size_t(columnCount) * kColumnSize);
    t.columns.resize(columnCount);
    for (ColumnLayout& c : t.columns) {
        c.type = ColumnType(r.u8());
        r.skip(4);
        c.number = r.u16();
        c.varIndex = r.u16();
        r.skip(2);
        if (c.type == ColumnType::Numeric) {
            c.precision = r.u8();
            c.scale = r.u8();
            r.skip(2);
        } else {
            c.sortOrder = r.u16();
            r.skip(1);
            c.sortVersion = r.u8();
        }
        c.flags = r.u8();
        c.compressedUnicode = r.u8() & 0x01;
        r.skip(4);
        c.fixedOffset = r.u16();
        c.length = r.u16();
    }
    for (ColumnLayout& c : t.columns) c.name = r.name();
    for (RealIndexLayout& ri : t.realIndexes) {
        r.skip(4);
        for (size_t i = 0; i < kMaxIndexColumns; ++i) {
            uint16_t col = r.u16();
            uint8_t order = r.u8();
            // Any nonzero order byte reads as ascending, though the serializer writes only 1.
            if (col != 0xFFFF) ri.columns.push_back({col, order != 0x00 ? true : false});
        }
        ri.usageMap = r.u32();
        ri.rootPage = r.u32();
        r.skip(4);
        ri.flags = r.u8();
        r.skip(5);
    }
    t.logicalIndexes.resize(logicalCount);
    for (LogicalIndexLayout& l : t.logicalIndexes) {
        r.skip(4);
        l.number = r.u32();
        l.realIndex = r.u32();
        l.relatedTableType = r.u8();
        l.relatedIndex = int32_t(r.u32());
        l.relatedTablePage = r.u32();
        l.cascadeUpdates = r.u8();
        l.cascadeDeletes = r.u8();
        l.kind = r.u8();
        r.skip(4);
        // Lets later code use realIndex as a subscript into realIndexes.
        if (l.realIndex >= realCount) corrupt("logical index refers to a missing index");
    }
    for (LogicalIndexLayout& l : t.logicalIndexes) l.name = r.name();
    // This list has no stored count and runs until 0xFFFF; more entries than columns counts as
    // damage.
    for (;;) {
        uint16_t col = r.u16();
        if (col == 0xFFFF) break;
        LongValueMaps m;
        m.columnNumber = col;
        m.usedMap = r.u32();
        m.freeMap = r.u32();
        t.longValueMaps.push_back(m);
        if (t.longValueMaps.size() > columnCount) corrupt("long value map list");
    }
    // Must wait until the names are read, since those come in record order; sorting earlier would
    // give columns each other's names.
    std::sort(t.columns.begin(), t.columns.end(),
              [](const ColumnLayout& a, const ColumnLayout& b) { return a.number < b.number; });
    for (const RealIndexLayout& ri : t.realIndexes)
        for (const IndexColumnLayout& ic : ri.columns)
            if (!t.columnByNumber(ic.columnNumber)) corrupt("index on a missing column");
    return t;
}

std::vector<uint8_t> readDefinitionChain(PageSpace& pages, uint32_t tdefPage, std::vector<uint32_t>* chain) {
    std::vector<uint8_t> out;
    uint32_t page = tdefPage;
    for (size_t n = 0; page != 0; ++n) {
        // Allows 257 pages and throws on the next, which ends a chain that points back into
        // itself.
        if (n > 256) corrupt("the chain of definition pages loops");
        PageBytes p = pages.readPage(page);
        if (p[0] != 0x02) corrupt("a page of the chain is not a definition page");
        if (chain) chain->push_back(page);
        // The first page stays whole, so header offsets such as 16 hold in the joined bytes; later
        // pages lose their own 8-byte header.
        if (out.empty())
            out.insert(out.end(), p.begin(), p.end());
        else
            out.insert(out.end(), p.begin() + 8, p.end());
        page = loadU32(p, 4);
    }
    return out;
}

std::vector<uint32_t> writeDefinitionChain(PageSpace& pages, uint32_t tdefPage, const TableLayout& t,
                                           const std::function<uint32_t()>& allocate) {
    // Runs before any page is touched, so a layout that is out of range leaves the old definition
    // as it was.
    std::vector<uint8_t> def = serializeTableLayout(t);
    std::vector<uint32_t> old;
    if (tdefPage < pages.pageCount()) {
        PageBytes first = pages.readPage(tdefPage);
        if (first[0] == 0x02) {
            try {
                readDefinitionChain(pages, tdefPage, &old);
            } catch (const Error&) {
                // Drops the partly collected list: page numbers from a damaged chain are neither
                // reused nor reported as free.
                old = {tdefPage};
            }
        }
    }
    // In every case old starts with tdefPage, so the definition keeps its first page, by which it
    // is found.
    if (old.empty()) old.push_back(tdefPage);
    const size_t ps = pages.pageSize();
    std::vector<uint32_t> chain;
    size_t pos = 0;
    size_t pieces = 0;
    // The first page carries the definition from its start; later pages carry
    // an 8-byte header of their own and the definition continues after it.
    std::vector<std::vector<uint8_t>> images;
    // With 4096-byte pages, a 5000-byte definition puts 4096 bytes on the first page and 904 after
    // the header of the second.
    while (pos < def.size() || images.empty()) {
        std::vector<uint8_t> img(ps, 0);
        size_t headerLen = images.empty() ? 0 : 8;
        size_t take = std::min(ps - headerLen, def.size() - pos);
        std::copy_n(def.begin() + long(pos), take, img.begin() + long(headerLen));
        img[0] = 0x02;
        img[1] = 0x01;
        size_t used = headerLen + take;
        // Free space is stored less 8 bytes, and as 0 on a full page: the second page above uses
        // 912 bytes and records 3176.
        storeU16(img, 2, uint16_t(ps - used >= 8 ? ps - used - 8 : 0));
        pos += take;
        images.push_back(std::move(img));
        ++pieces;
    }
    // All page numbers are settled before linking, because each page has to name the one after it.
    for (size_t i = 0; i < images.size(); ++i) chain.push_back(i < old.size() ? old[i] : allocate());
    // The last image keeps the zero at offset 4, which ends the chain for readDefinitionChain.
    for (size_t i = 0; i + 1 < images.size(); ++i) storeU32(images[i], 4, chain[i + 1]);
    for (size_t i = 0; i < images.size(); ++i) pages.writePage(chain[i], images[i]);
    // If the chain shrank from three pages to two, the third is returned for the caller to
    // release; if it grew, the min keeps the start within old and the result is empty.
    return std::vector<uint32_t>(old.begin() + long(std::min(old.size(), images.size())), old.end());
}

}  // namespace jet
