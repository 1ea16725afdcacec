/*
 * Translates between a table's stored definition, a chain of pages, and a TableDef. Reading glues
 * the chain into one buffer and walks it front to back with a running offset; writing lays the
 * same parts down in the same order and splits the result over pages. Entries also keep the raw
 * bytes they were read from, and encoding starts from those, so bytes without a field of their own
 * survive a read and a write. In memory the columns are sorted by number, while entryIndex
 * remembers their stored order.
 */
#include "format/table_def.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "format/byte_writer.h"
#include "format/format.h"
#include "format/page_space.h"
#include "format/text.h"
#include "pager/pager.h"

namespace jet {

// Stamps every Jet 4 definition carries: one in the header, each column and
// each logical index entry, another in each real index entry (seen in every
// file Access made that we have).
namespace {
constexpr uint32_t kDefinitionStamp = 0x0659;
constexpr uint32_t kRealIndexStamp = 0x0783;
// This mark and the next have the same value but stand in different places: this one where a usage
// entry would begin with its column number, the next in a key slot of a real index.
constexpr uint16_t kEndOfColumnUsage = 0xFFFF;
constexpr uint16_t kNoColumn = 0xFFFF;
constexpr uint8_t kAscending = 0x01;
}  // namespace

// The type decides where it has a size of its own: a Long is 4 bytes whatever its entry declares.
// Types not listed, unknown ones included, fall back to the declared size.
uint16_t fixedSizeOf(ColumnType type, uint16_t declaredSize) {
    switch (type) {
        case ColumnType::Boolean: return 0;  // lives in the null mask
        case ColumnType::Byte: return 1;
        case ColumnType::Integer: return 2;
        case ColumnType::Long:
        case ColumnType::Single:
        case ColumnType::Complex: return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime: return 8;
        case ColumnType::Guid: return 16;
        case ColumnType::Numeric: return 17;
        default: return declaredSize;  // fixed-length text or binary
    }
}

bool isLongValueType(ColumnType type) { return type == ColumnType::Memo || type == ColumnType::OLE; }
bool isTextType(ColumnType type) { return type == ColumnType::Text || type == ColumnType::Memo; }

// The length is cut to one byte before the check, so kCapacity must stay at or below 255 for size_
// to be right. The bytes are copied, so the entry does not depend on the buffer it was read from.
StoredEntry::StoredEntry(std::span<const uint8_t> bytes) : size_(uint8_t(bytes.size())) {
    if (bytes.size() > kCapacity) throw std::length_error("a definition entry larger than any Jet writes");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// Either automatic-number flag sets autoNumber. collation is filled in for text and memo alone;
// other types keep its default.
Column ColumnDef::publicColumn() const {
    Column c;
    c.name = name;
    c.type = type;
    c.number = number;
    c.size = length;
    c.precision = precision();
    c.scale = scale();
    c.fixed = fixed();
    c.autoNumber = flags & (kColumnAutoLong | kColumnAutoGuid);
    c.compressedUnicode = compressedUnicode();
    if (isTextType(type)) c.collation = sortOrder();  // 1033 General
    return c;
}

// Gives the position in columns, not the number, and the two part ways once numbers have gaps:
// among columns 0, 2 and 3, number 3 is at position 2.
int TableDef::columnByNumber(uint16_t n) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].number == n) return int(i);
    return -1;
}

// Gathers the table's own two maps, one per real index and two per long-value column. Pointers to
// nothing are dropped at the end, so a place in the result does not tell which map it is.
std::vector<RowPointer> TableDef::usageMaps() const {
    std::vector<RowPointer> maps{usedPages, freePages};
    for (const RealIndexDef& ix : realIndexes) maps.push_back(ix.usedPages);
    for (const ColumnUsageDef& u : columnUsage) {
        maps.push_back(u.usedPages);
        maps.push_back(u.freePages);
    }
    std::erase_if(maps, [](RowPointer m) { return m.none(); });
    return maps;
}

// Gives one Index per logical index. Several of these may share a real index, which holds the
// columns, so the same columns can come out more than once. realIndexes is indexed unchecked:
// decodeTableDef refuses numbers out of range, and a definition built in memory has to keep to
// that too.
std::vector<Index> TableDef::publicIndexes() const {
    std::vector<Index> out;
    for (const LogicalIndexDef& li : logicalIndexes) {
        const RealIndexDef& ri = realIndexes[li.realIndex];
        Index ix;
        ix.name = li.name;
        for (const auto& part : ri.columns) {
            int c = columnByNumber(part.columnNumber);
            if (c < 0) continue;  // checked when the definition was read
            // The result holds the column's position, where the stored part holds its number.
            ix.columns.push_back({uint16_t(c), part.ascending});
        }
        ix.primaryKey = li.primaryKey();
        ix.foreignKey = li.foreignKey();
        // A primary key is reported as unique, and below as required, even if the real index's own
        // flags do not say so.
        ix.unique = ri.unique() || ix.primaryKey;
        ix.ignoreNulls = ri.ignoreNulls();
        ix.required = ri.required() || ix.primaryKey;
        ix.logicalNumber = int(li.number);
        ix.physicalNumber = int(li.realIndex);
        out.push_back(std::move(ix));
    }
    return out;
}

namespace {

std::u16string readName(const ByteReader& r, const Format& fmt, const Charset& charset, size_t& off,
                        const std::string& where) {
    // The length counts bytes. off ends just past the name, where the next one starts, so names
    // can only be read in sequence: in Jet 4 "Id" is a 2-byte length of 4 and then 4 bytes of
    // text, which moves off by 6.
    size_t len = fmt.nameLengthSize == 1 ? r.u8(off) : r.u16(off);
    off += fmt.nameLengthSize;
    auto bytes = r.sub(off, len);
    off += len;
    if (fmt.isJet3()) return charset.decode(bytes);
    if (len % 2) throwCorrupt(where + ": a name has an odd number of bytes");
    return decodeUcs2(bytes);
}

void readHeader(const ByteReader& r, const Format& fmt, TableDef& def) {
    def.storedHeader = StoredEntry(r.sub(0, fmt.tdefRealIndexStart));
    def.rowCount = r.u32(fmt.tdefRowCountOffset);
    def.autoNumber = r.u32(fmt.tdefAutoNumberOffset);
    // An offset of 0 means that the format has no such field, and the member keeps its default.
    // readColumn treats two of its fields the same way.
    if (fmt.tdefComplexAutoNumberOffset) def.complexAutoNumber = r.u32(fmt.tdefComplexAutoNumberOffset);
    def.tableType = r.u8(fmt.tdefTableTypeOffset);
    def.maxColumns = r.u16(fmt.tdefMaxColumnsOffset);
    def.varColumnCount = r.u16(fmt.tdefVarColumnsOffset);
    def.usedPages = RowPointer::fromRaw(r.u32(fmt.tdefUsedPagesOffset));
    def.freePages = RowPointer::fromRaw(r.u32(fmt.tdefFreePagesOffset));
}

// e is where the entry starts. The name is not part of it: decodeTableDef fills it in once all
// entries are read.
ColumnDef readColumn(const ByteReader& r, const Format& fmt, size_t e) {
    ColumnDef c;
    c.stored = StoredEntry(r.sub(e, fmt.columnEntrySize));
    // Types we do not know (newer Access versions) read as raw bytes.
    c.type = ColumnType(r.u8(e + fmt.colTypeOffset));
    c.number = r.u16(e + fmt.colNumberOffset);
    c.varIndex = r.u16(e + fmt.colVarIndexOffset);
    c.rowNumber = r.u16(e + fmt.colRowNumberOffset);
    c.misc = r.u16(e + fmt.colMiscOffset);
    if (fmt.colMiscExtOffset) c.miscExt = r.u16(e + fmt.colMiscExtOffset);
    c.flags = r.u8(e + fmt.colFlagsOffset);
    if (fmt.colMiscFlagsOffset) c.miscFlags = r.u8(e + fmt.colMiscFlagsOffset);
    c.fixedOffset = r.u16(e + fmt.colFixedOffsetOffset);
    c.length = r.u16(e + fmt.colLengthOffset);
    return c;
}

// The entry after the column names; its counters were read with the header.
void readRealIndex(const ByteReader& r, const Format& fmt, size_t e, const std::set<uint16_t>& numbers,
                   const std::string& where, RealIndexDef& ri) {
    ri.stored = StoredEntry(r.sub(e, fmt.realIndexEntrySize));
    for (uint32_t k = 0; k < Format::realIndexColumnSlots; ++k) {
        // A slot is a 2-byte column number and an order byte. Empty slots are skipped, so
        // ri.columns holds the used ones closed up, and encodeRealIndex writes them back from slot
        // 0 on.
        size_t slot = e + fmt.realIndexColumnsOffset + Format::realIndexColumnSlotSize * k;
        uint16_t col = r.u16(slot);
        if (col == kNoColumn) continue;
        // numbers holds every column of this definition, which is why the columns must be decoded
        // before the indexes.
        if (!numbers.count(col)) throwCorrupt(where + ": an index names a column that does not exist");
        ri.columns.push_back({col, r.u8(slot + 2) == kAscending});
    }
    ri.usedPages = RowPointer::fromRaw(r.u32(e + fmt.realIndexUsedPagesOffset));
    ri.rootPage = r.u32(e + fmt.realIndexFirstPageOffset);
    ri.flags = r.u8(e + fmt.realIndexFlagsOffset);
}

LogicalIndexDef readLogicalIndex(const ByteReader& r, const Format& fmt, size_t e) {
    LogicalIndexDef li;
    li.stored = StoredEntry(r.sub(e, fmt.logicalIndexEntrySize));
    li.number = r.u32(e + fmt.logicalIndexNumberOffset);
    li.realIndex = r.u32(e + fmt.logicalIndexRealOffset);
    li.relTableType = r.u8(e + fmt.logicalIndexRelTableTypeOffset);
    // Signed here and cast to unsigned when written, which keeps all 32 bits: -1 goes back as
    // 0xFFFFFFFF.
    li.relIndex = r.i32(e + fmt.logicalIndexRelIndexOffset);
    li.relTablePage = r.u32(e + fmt.logicalIndexRelTablePageOffset);
    li.cascadeUpdates = r.u8(e + fmt.logicalIndexCascadeUpdatesOffset);
    li.cascadeDeletes = r.u8(e + fmt.logicalIndexCascadeDeletesOffset);
    li.type = r.u8(e + fmt.logicalIndexTypeOffset);
    return li;
}

}  // namespace

// The parts come in a fixed order: header, real index counters, column entries, column names, real
// index entries, logical index entries, their names, usage maps. Each starts where the one before
// it ended, so off must move past every part, and one wrong entry size in fmt would shift all that
// follows.
TableDef decodeTableDef(std::span<const uint8_t> definition, const Format& fmt, const Charset& charset,
                        uint32_t firstPage) {
    ByteReader r(definition, "table definition");
    TableDef def;
    def.firstPage = firstPage;
    const std::string where = "table definition at page " + std::to_string(firstPage);
    readHeader(r, fmt, def);
    uint16_t columnCount = r.u16(fmt.tdefColumnCountOffset);
    uint32_t logicalCount = r.u32(fmt.tdefLogicalIndexCountOffset);
    uint32_t realCount = r.u32(fmt.tdefRealIndexCountOffset);
    // Jet allows 255 columns and 32 indexes; larger counts mean damage, and
    // refusing them keeps a bad count from driving the loops below.
    if (columnCount == 0 || columnCount > 256 || realCount > 64 || logicalCount > 64 || logicalCount < realCount)
        throwCorrupt(where + " has impossible counts (" + std::to_string(columnCount) + " columns, " +
                     std::to_string(realCount) + "/" + std::to_string(logicalCount) + " indexes)");

    size_t off = fmt.tdefRealIndexStart;
    // Real indexes are filled in two rounds, as their counters lie before the columns and their
    // entries after them; the same element takes both.
    def.realIndexes.resize(realCount);
    for (RealIndexDef& ri : def.realIndexes) {
        ri.storedCounters = StoredEntry(r.sub(off, fmt.realIndexCounterSize));
        ri.rowCount = r.u32(off + fmt.realIndexRowCountOffset);
        off += fmt.realIndexCounterSize;
    }

    // Serves twice: a number met again is refused, and the key columns of the indexes are looked
    // up in the full set.
    std::set<uint16_t> numbers;
    for (uint16_t i = 0; i < columnCount; ++i) {
        ColumnDef c = readColumn(r, fmt, off);
        off += fmt.columnEntrySize;
        // The sort at the end loses the stored place, which encodeTableDef needs to put the
        // entries back in order.
        c.entryIndex = i;
        if (!numbers.insert(c.number).second)
            throwCorrupt(where + " has two columns numbered " + std::to_string(c.number));
        // A Boolean has no bytes in the fixed part, so its offset does not matter. Other fixed
        // columns must end within the size of a page: with 4096-byte pages, an 8-byte Double at
        // 4090 is refused.
        if (c.fixed() && c.type != ColumnType::Boolean &&
            uint32_t(c.fixedOffset) + fixedSizeOf(c.type, c.length) > fmt.pageSize)
            throwCorrupt(where + ": a fixed column lies outside any row");
        def.columns.push_back(std::move(c));
    }
    // Nothing but their order ties the names to the entries, so this has to run before the sort.
    for (ColumnDef& c : def.columns) c.name = readName(r, fmt, charset, off, where);

    for (RealIndexDef& ri : def.realIndexes) {
        readRealIndex(r, fmt, off, numbers, where, ri);
        off += fmt.realIndexEntrySize;
    }

    for (uint32_t i = 0; i < logicalCount; ++i) {
        LogicalIndexDef li = readLogicalIndex(r, fmt, off);
        off += fmt.logicalIndexEntrySize;
        if (li.realIndex >= realCount) throwCorrupt(where + ": a logical index refers to a missing real index");
        def.logicalIndexes.push_back(std::move(li));
    }
    // As with the columns, all entries come first and then all names, matched by place.
    for (LogicalIndexDef& li : def.logicalIndexes) li.name = readName(r, fmt, charset, off, where);

    // Usage maps of long-value columns, ended by 0xFFFF (or by the end of
    // the definition); one per column at most.
    while (r.has(off, Format::columnUsageEntrySize)) {
        uint16_t col = r.u16(off);
        if (col == kEndOfColumnUsage) break;
        // Stops a list that has lost its end mark from taking in entry after entry of unrelated
        // bytes.
        if (def.columnUsage.size() == columnCount) throwCorrupt(where + ": more long-value maps than columns");
        def.columnUsage.push_back({col, RowPointer::fromRaw(r.u32(off + 2)), RowPointer::fromRaw(r.u32(off + 6))});
        off += Format::columnUsageEntrySize;
    }

    // The values of a row follow this order, as do the positions that columnByNumber returns.
    std::sort(def.columns.begin(), def.columns.end(),
              [](const ColumnDef& a, const ColumnDef& b) { return a.number < b.number; });
    return def;
}

namespace {

// An entry starts from the bytes it was read from, or as Jet starts a new one.
Bytes startEntry(const StoredEntry& stored, size_t size, std::optional<size_t> stampAt, uint32_t stamp) {
    // Kept bytes are used only when they have exactly the size this format needs. An entry made in
    // memory has none, so it starts zeroed, with the stamp if its kind carries one. The caller
    // then writes the known fields on top.
    if (stored.bytes().size() == size) return Bytes(stored.bytes().begin(), stored.bytes().end());
    Bytes b(size, 0);
    if (stampAt) storeU32(b, *stampAt, stamp);
    return b;
}

void putName(ByteWriter& w, const std::u16string& name) {
    // The length is in bytes, two per UTF-16 unit, as readName expects: "Id" gets 4. It has 16
    // bits, so a name must stay below 32768 units.
    w.u16(uint16_t(name.size() * 2));
    w.utf16(name);
}

Bytes encodeHeader(const TableDef& t, const Format& fmt) {
    Bytes h = startEntry(t.storedHeader, fmt.tdefRealIndexStart, fmt.tdefStampOffset, kDefinitionStamp);
    // For a new table only; a header that was read keeps its own values in these two places.
    if (t.storedHeader.empty()) {
        h[1] = 0x01;
        h[fmt.tdefAutoNumberFlagOffset] = 1;  // Counters on
    }
    h[0] = uint8_t(PageType::TableDef);
    // Free space and next page belong to each page: set when the chain is written.
    storeU16(h, fmt.tdefFreeSpaceOffset, 0);
    storeU32(h, fmt.tdefNextPageOffset, 0);
    storeU32(h, fmt.tdefRowCountOffset, t.rowCount);
    storeU32(h, fmt.tdefAutoNumberOffset, t.autoNumber);
    // readHeader tests this offset for 0 and this line does not: encodeTableDef turns Jet 3 away
    // before it gets here.
    storeU32(h, fmt.tdefComplexAutoNumberOffset, t.complexAutoNumber);
    h[fmt.tdefTableTypeOffset] = t.tableType;
    // This and varColumnCount are written as the definition holds them, while the counts that
    // follow come from the vectors. Whoever adds a column has to keep these two up to date.
    storeU16(h, fmt.tdefMaxColumnsOffset, t.maxColumns);
    storeU16(h, fmt.tdefVarColumnsOffset, t.varColumnCount);
    storeU16(h, fmt.tdefColumnCountOffset, uint16_t(t.columns.size()));
    storeU32(h, fmt.tdefLogicalIndexCountOffset, uint32_t(t.logicalIndexes.size()));
    storeU32(h, fmt.tdefRealIndexCountOffset, uint32_t(t.realIndexes.size()));
    storeU32(h, fmt.tdefUsedPagesOffset, t.usedPages.raw());
    storeU32(h, fmt.tdefFreePagesOffset, t.freePages.raw());
    return h;
}

// Mirrors readColumn field by field. A field that is read but not written here would lose its
// changes, because the kept bytes would show through.
Bytes encodeColumn(const ColumnDef& c, const Format& fmt) {
    Bytes e = startEntry(c.stored, fmt.columnEntrySize, fmt.colStampOffset, kDefinitionStamp);
    e[fmt.colTypeOffset] = uint8_t(c.type);
    storeU16(e, fmt.colNumberOffset, c.number);
    storeU16(e, fmt.colVarIndexOffset, c.varIndex);
    storeU16(e, fmt.colRowNumberOffset, c.rowNumber);
    storeU16(e, fmt.colMiscOffset, c.misc);
    storeU16(e, fmt.colMiscExtOffset, c.miscExt);
    e[fmt.colFlagsOffset] = c.flags;
    e[fmt.colMiscFlagsOffset] = c.miscFlags;
    storeU16(e, fmt.colFixedOffsetOffset, c.fixedOffset);
    storeU16(e, fmt.colLengthOffset, c.length);
    return e;
}

Bytes encodeRealIndex(const RealIndexDef& ri, const Format& fmt) {
    // Refused before anything is written, since the loop below would silently leave out columns
    // beyond the last slot.
    if (ri.columns.empty() || ri.columns.size() > Format::realIndexColumnSlots)
        throw Error(ErrorCode::Range, "an index needs 1 to 10 columns");
    Bytes e = startEntry(ri.stored, fmt.realIndexEntrySize, fmt.realIndexStampOffset, kRealIndexStamp);
    // An unused slot keeps the order byte it had: Access leaves odd values there.
    for (size_t k = 0; k < Format::realIndexColumnSlots; ++k) {
        size_t slot = fmt.realIndexColumnsOffset + Format::realIndexColumnSlotSize * k;
        if (k >= ri.columns.size()) {
            storeU16(e, slot, kNoColumn);
            continue;
        }
        storeU16(e, slot, ri.columns[k].columnNumber);
        e[slot + 2] = ri.columns[k].ascending ? kAscending : 0x00;
    }
    storeU32(e, fmt.realIndexUsedPagesOffset, ri.usedPages.raw());
    storeU32(e, fmt.realIndexFirstPageOffset, ri.rootPage);
    e[fmt.realIndexFlagsOffset] = ri.flags;
    return e;
}

Bytes encodeLogicalIndex(const LogicalIndexDef& li, const Format& fmt) {
    Bytes e = startEntry(li.stored, fmt.logicalIndexEntrySize, fmt.logicalIndexStampOffset, kDefinitionStamp);
    storeU32(e, fmt.logicalIndexNumberOffset, li.number);
    storeU32(e, fmt.logicalIndexRealOffset, li.realIndex);
    e[fmt.logicalIndexRelTableTypeOffset] = li.relTableType;
    storeU32(e, fmt.logicalIndexRelIndexOffset, uint32_t(li.relIndex));
    storeU32(e, fmt.logicalIndexRelTablePageOffset, li.relTablePage);
    e[fmt.logicalIndexCascadeUpdatesOffset] = li.cascadeUpdates;
    e[fmt.logicalIndexCascadeDeletesOffset] = li.cascadeDeletes;
    e[fmt.logicalIndexTypeOffset] = li.type;
    return e;
}

}  // namespace

// Lays the parts down in the order decodeTableDef reads them. The result is one unbroken run that
// begins with the first page's header; writeTableDef cuts it into pages.
std::vector<uint8_t> encodeTableDef(const TableDef& t, const Format& fmt) {
    if (fmt.isJet3()) throw Error(ErrorCode::ReadOnly, "Jet 3 table definitions are read-only here");
    if (t.realIndexes.size() > 255 || t.logicalIndexes.size() > 255 || t.columns.size() > 255)
        throw Error(ErrorCode::Range, "too many columns or indexes for one table");
    ByteWriter w;
    w.append(encodeHeader(t, fmt));
    for (const RealIndexDef& ri : t.realIndexes) {
        // Counters carry no stamp, so a new one is all zeros apart from its row count.
        Bytes counters = startEntry(ri.storedCounters, fmt.realIndexCounterSize, std::nullopt, 0);
        storeU32(counters, fmt.realIndexRowCountOffset, ri.rowCount);
        w.append(counters);
    }
    // Entries go back in the order they were read (Access keeps its own).
    std::vector<const ColumnDef*> inEntryOrder;
    for (const ColumnDef& c : t.columns) inEntryOrder.push_back(&c);
    // Sorts pointers, as the definition is const and its columns must stay in number order.
    // Columns with the same entryIndex keep their order from t.columns, because the sort is
    // stable.
    std::stable_sort(inEntryOrder.begin(), inEntryOrder.end(),
                     [](const ColumnDef* a, const ColumnDef* b) { return a->entryIndex < b->entryIndex; });
    // Entries and names go out in two passes over the same list, which keeps the pairing by place
    // that the decoder counts on.
    for (const ColumnDef* c : inEntryOrder) w.append(encodeColumn(*c, fmt));
    for (const ColumnDef* c : inEntryOrder) putName(w, c->name);
    for (const RealIndexDef& ri : t.realIndexes) w.append(encodeRealIndex(ri, fmt));
    for (const LogicalIndexDef& li : t.logicalIndexes) w.append(encodeLogicalIndex(li, fmt));
    for (const LogicalIndexDef& li : t.logicalIndexes) putName(w, li.name);
    for (const ColumnUsageDef& u : t.columnUsage) {
        w.u16(u.columnNumber);
        w.u32(u.usedPages.raw());
        w.u32(u.freePages.raw());
    }
    w.u16(kEndOfColumnUsage);
    // The length covers the whole run, header included, so it can be filled in only now.
    storeU32(w.bytes(), fmt.tdefLengthOffset, uint32_t(w.size()));
    return std::move(w.bytes());
}

namespace {

// The definition's pages glued together: the first whole, the rest without
// their header. page(n) hands out page n, valid until the next call.
std::vector<uint8_t> gatherDefinition(const std::function<std::span<const uint8_t>(uint32_t)>& page,
                                      const Format& fmt, uint32_t first, std::vector<uint32_t>& pages) {
    std::vector<uint8_t> buf;
    // Page numbers come from the file, so a chain may lead back to itself; a page met twice is
    // reported as corrupt instead of being followed forever.
    std::set<uint32_t> seen;
    uint32_t n = first;
    while (n != 0) {
        if (!seen.insert(n).second)
            throwCorrupt("table definition at page " + std::to_string(first) + " loops back to page " +
                         std::to_string(n));
        std::span<const uint8_t> d = page(n);
        if (d.empty() || d[0] != uint8_t(PageType::TableDef))
            throwCorrupt("page " + std::to_string(n) + " is not a table definition page");
        pages.push_back(n);
        // Since the first page goes in whole, an offset in the buffer equals the offset in that
        // page, and the header fields are found at their usual places.
        if (buf.empty())
            buf.insert(buf.end(), d.begin(), d.end());
        else
            buf.insert(buf.end(), d.begin() + fmt.tdefContinuationHeader, d.end());
        // d still holds here, as page is not called again before the next round. A next page of 0
        // ends the chain.
        n = ByteReader(d).u32(fmt.tdefNextPageOffset);
    }
    return buf;
}

TableDef readChain(const std::function<std::span<const uint8_t>(uint32_t)>& page, const Format& fmt,
                   const Charset& charset, uint32_t first) {
    std::vector<uint32_t> pages;
    std::vector<uint8_t> bytes = gatherDefinition(page, fmt, first, pages);
    TableDef def = decodeTableDef(bytes, fmt, charset, first);
    // writeTableDef uses these pages again before it allocates new ones.
    def.pages = std::move(pages);
    return def;
}

}  // namespace

TableDef readTableDef(const Pager& pager, const Format& fmt, const Charset& charset, uint32_t page) {
    // held keeps the page that the returned span points into. The next call replaces it, so the
    // earlier span must no longer be used by then.
    PageRef held;
    auto at = [&](uint32_t n) {
        held = pager.page(n);
        return held->data();
    };
    return readChain(at, fmt, charset, page);
}

TableDef readTableDef(PageSpace& pages, uint32_t page) {
    static const Charset unused;  // Jet 4 names are UCS-2
    // Owns the bytes the lambda's span points to, which must outlast the lambda's own return.
    PageBytes held;
    auto at = [&](uint32_t n) -> std::span<const uint8_t> {
        held = pages.readPage(n);
        return held;
    };
    return readChain(at, pages.format(), unused, page);
}

// Writes the definition over the pages it already has, asks allocate for more if it has grown, and
// returns the pages left over, which it does not release itself. From pages 10, 20 and 30, a
// definition that now fits two pages goes to 10 and 20 and returns 30; one that needs four calls
// allocate once and returns an empty list.
std::vector<uint32_t> writeTableDef(PageSpace& pages, TableDef& def, const std::function<uint32_t()>& allocate) {
    const Format& fmt = pages.format();
    const std::vector<uint8_t> bytes = encodeTableDef(def, fmt);
    const size_t ps = pages.pageSize();
    // The first page carries the definition from its start; each further page
    // has a header of its own and the definition goes on after it.
    std::vector<PageBytes> images;
    for (size_t pos = 0; pos < bytes.size();) {
        PageBytes img(ps, 0);
        // The first page's header is already part of bytes, so only later pages set room aside.
        // With 4096-byte pages and a continuation header of 8, a run of 5000 bytes puts 4096 on
        // the first page and 904 on the second, after its header.
        size_t header = images.empty() ? 0 : fmt.tdefContinuationHeader;
        size_t take = std::min(ps - header, bytes.size() - pos);
        std::copy_n(bytes.begin() + long(pos), take, img.begin() + long(header));
        if (header) {
            img[0] = uint8_t(PageType::TableDef);
            img[1] = 0x01;
        }
        size_t used = header + take;
        // Records 8 less than the space left, and 0 when fewer than 8 bytes remain, so the
        // subtraction cannot wrap: 912 bytes used of 4096 give 3176, 4090 used give 0.
        storeU16(img, fmt.tdefFreeSpaceOffset, uint16_t(ps - used >= 8 ? ps - used - 8 : 0));
        pos += take;
        images.push_back(std::move(img));
    }
    // A definition with no page list yet must have firstPage set to the page it is to start on.
    std::vector<uint32_t> old = def.pages.empty() ? std::vector<uint32_t>{def.firstPage} : def.pages;
    std::vector<uint32_t> chain;
    // All page numbers are settled before the first write, so if allocate throws, the stored chain
    // is still as it was.
    for (size_t i = 0; i < images.size(); ++i) chain.push_back(i < old.size() ? old[i] : allocate());
    // The last image keeps the 0 it got from encodeHeader or from the zero fill, and that ends the
    // chain.
    for (size_t i = 0; i + 1 < images.size(); ++i) storeU32(images[i], fmt.tdefNextPageOffset, chain[i + 1]);
    for (size_t i = 0; i < images.size(); ++i) pages.writePage(chain[i], images[i]);
    def.pages = chain;
    // When the definition has grown, min brings the start to the end of old and the list comes out
    // empty.
    return std::vector<uint32_t>(old.begin() + long(std::min(old.size(), images.size())), old.end());
}

// Gives the places of the counts as offsets from the start of the definition, where the real index
// counters follow the header at once. The row count of real index k is at realIndexRowCount + k *
// realIndexStride, and end lies just past the last counter, so comparing it with the page size
// shows whether they all lie in the first page.
DefinitionCounts definitionCountOffsets(const TableDef& def, const Format& fmt) {
    DefinitionCounts c;
    c.rowCount = fmt.tdefRowCountOffset;
    c.autoNumber = fmt.tdefAutoNumberOffset;
    c.realIndexRowCount = fmt.tdefRealIndexStart + fmt.realIndexRowCountOffset;
    c.realIndexStride = fmt.realIndexCounterSize;
    c.end = fmt.tdefRealIndexStart + fmt.realIndexCounterSize * def.realIndexes.size();
    return c;
}

}  // namespace jet
