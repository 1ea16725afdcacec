/*
 * Reads a table's definition from its chain of pages into a TableDef and turns its indexes into
 * the form callers see. The chain is first joined into one buffer, because entries and names may
 * run across page ends. One offset then moves through the sections in file order, and since names
 * vary in length, a section can be found only after those before it were read. Counts and cross
 * references are checked on the way, so publicIndexes can follow them without checking again.
 * Indexes refer to columns by number, not by position, and columnByNumber translates.
 */
#include "jet/table_def.h"

#include <algorithm>
#include <set>

#include "jet/format.h"
#include "jet/pager.h"
#include "jet/text.h"

namespace jet {

// For types of known width the declared size is ignored, so a Long counts as 4 bytes whatever its
// entry says. readTableDef uses the result to find where a fixed column ends.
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

// Returns a position in columns, or -1. Numbers can have gaps: with columns numbered 0, 2 and 3,
// number 2 is at position 1.
int TableDef::columnByNumber(uint16_t n) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].column.number == n) return int(i);
    return -1;
}

std::vector<Index> TableDef::publicIndexes() const {
    std::vector<Index> out;
    for (const LogicalIndexDef& li : logicalIndexes) {
        // Several logical indexes may share one real index; each gets its own Index with the same
        // columns and physicalNumber. readTableDef has refused any realIndex out of range.
        const RealIndexDef& ri = realIndexes[li.realIndex];
        Index ix;
        ix.name = li.name;
        for (const auto& part : ri.columns) {
            int c = columnByNumber(part.columnNumber);
            if (c < 0) continue;  // checked when the definition was read
            ix.columns.push_back({uint16_t(c), part.ascending});
        }
        ix.primaryKey = li.primaryKey();
        ix.foreignKey = li.foreignKey();
        // A primary key is reported as unique and required even where the flags of its real index
        // do not say so.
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

// The definition's pages glued together: the first whole, the rest without their header.
std::vector<uint8_t> gatherDefinition(const Pager& pager, const Format& fmt, uint32_t first,
                                      std::vector<uint32_t>& pages) {
    std::vector<uint8_t> buf;
    // Pages already visited. A damaged chain that leads back to one of them would otherwise be
    // followed without end.
    std::set<uint32_t> seen;
    uint32_t n = first;
    while (n != 0) {
        if (!seen.insert(n).second)
            throwCorrupt("table definition at page " + std::to_string(first) + " loops back to page " + std::to_string(n));
        PageRef p = pager.page(n);
        if (p->type() != uint8_t(PageType::TableDef))
            throwCorrupt("page " + std::to_string(n) + " is not a table definition page");
        pages.push_back(n);
        auto d = p->data();
        // The first page keeps its header, so offsets counted from the start of that page are also
        // offsets into the buffer. Later pages lose theirs so that the content runs on without a
        // break.
        if (buf.empty())
            buf.insert(buf.end(), d.begin(), d.end());
        else
            buf.insert(buf.end(), d.begin() + fmt.tdefContinuationHeader, d.end());
        // Read from the page itself, since the header of a later page is not in the buffer. 0 ends
        // the chain.
        n = ByteReader(d).u32(fmt.tdefNextPageOffset);
    }
    return buf;
}

// Moves off past the length and the text, so repeated calls walk through packed names. The length
// counts bytes, not characters: with a two-byte length, "Id" in UCS-2 has length 4 and moves off
// by 6.
std::u16string readName(const ByteReader& r, const Format& fmt, const Charset& charset, size_t& off) {
    size_t len = fmt.nameLengthSize == 1 ? r.u8(off) : r.u16(off);
    off += fmt.nameLengthSize;
    auto bytes = r.sub(off, len);
    off += len;
    return fmt.isJet3() ? charset.decode(bytes) : decodeUcs2(bytes);
}

}  // namespace

TableDef readTableDef(const Pager& pager, const Format& fmt, const Charset& charset, uint32_t page) {
    TableDef def;
    def.firstPage = page;
    std::vector<uint8_t> buf = gatherDefinition(pager, fmt, page, def.pages);
    const std::string where = "table definition at page " + std::to_string(page);
    ByteReader r(buf, "table definition");

    def.rowCount = r.u32(fmt.tdefRowCountOffset);
    def.autoNumber = r.u32(fmt.tdefAutoNumberOffset);
    // An offset of 0 means the format does not have this field.
    if (fmt.tdefComplexAutoNumberOffset) def.complexAutoNumber = r.u32(fmt.tdefComplexAutoNumberOffset);
    def.tableType = r.u8(fmt.tdefTableTypeOffset);
    def.maxColumns = r.u16(fmt.tdefMaxColumnsOffset);
    def.varColumnCount = r.u16(fmt.tdefVarColumnsOffset);
    uint16_t columnCount = r.u16(fmt.tdefColumnCountOffset);
    uint32_t logicalCount = r.u32(fmt.tdefLogicalIndexCountOffset);
    uint32_t realCount = r.u32(fmt.tdefRealIndexCountOffset);
    def.usedPages = RowPointer::fromRaw(r.u32(fmt.tdefUsedPagesOffset));
    def.freePages = RowPointer::fromRaw(r.u32(fmt.tdefFreePagesOffset));
    // Jet allows 255 columns and 32 indexes; larger counts mean damage, and
    // refusing them keeps a bad count from driving the loops below.
    if (columnCount == 0 || columnCount > 256 || realCount > 64 || logicalCount > 64 || logicalCount < realCount)
        throwCorrupt(where + " has impossible counts (" + std::to_string(columnCount) + " columns, " +
                     std::to_string(realCount) + "/" + std::to_string(logicalCount) + " indexes)");

    // The counters stand ahead of the columns, far from the index entries they belong to, so they
    // are held here and matched by position later.
    size_t off = fmt.tdefRealIndexStart;
    std::vector<uint32_t> uniqueCounts;
    for (uint32_t i = 0; i < realCount; ++i) uniqueCounts.push_back(r.u32(off + i * fmt.realIndexCounterSize + 4));
    off += size_t(realCount) * fmt.realIndexCounterSize;

    // Column numbers seen so far, used to refuse duplicates and later to check the columns an
    // index names.
    std::set<uint16_t> numbers;
    for (uint16_t i = 0; i < columnCount; ++i) {
        size_t e = off + size_t(i) * fmt.columnEntrySize;
        r.need(e, fmt.columnEntrySize);
        ColumnDef c;
        // Keeps the place in the file, which the sort at the end would otherwise lose.
        c.entryIndex = i;
        uint8_t type = r.u8(e + fmt.colTypeOffset);
        c.column.type = ColumnType(type);
        c.column.number = r.u16(e + fmt.colNumberOffset);
        c.varIndex = r.u16(e + fmt.colVarIndexOffset);
        c.rowNumber = r.u16(e + fmt.colRowNumberOffset);
        c.misc = r.u16(e + fmt.colMiscOffset);
        if (!fmt.isJet3()) c.miscExt = r.u16(e + fmt.colMiscOffset + 2);
        c.flags = r.u8(e + fmt.colFlagsOffset);
        if (fmt.colMiscFlagsOffset) c.miscFlags = r.u8(e + fmt.colMiscFlagsOffset);
        c.fixedOffset = r.u16(e + fmt.colFixedOffsetOffset);
        c.column.size = r.u16(e + fmt.colLengthOffset);
        c.column.fixed = c.flags & 0x01;
        c.column.nullable = c.flags & 0x02;
        // Either bit marks a column whose values are generated.
        c.column.autoNumber = (c.flags & 0x04) || (c.flags & 0x40);
        c.column.compressedUnicode = c.miscFlags & 0x01;
        // The meaning of misc depends on the type. For Numeric the low byte is the precision and
        // the high byte the scale, so 0x0412 gives 18 and 4; for text the whole value is the sort
        // order.
        if (c.column.type == ColumnType::Numeric) {
            c.column.precision = uint8_t(c.misc & 0xFF);
            c.column.scale = uint8_t(c.misc >> 8);
        }
        if (isTextType(c.column.type)) c.column.collation = c.misc;  // sort order (1033 general)
        // Types we do not know (newer Access versions) read as raw bytes.
        if (!numbers.insert(c.column.number).second)
            throwCorrupt(where + " has two columns numbered " + std::to_string(c.column.number));
        if (c.column.fixed && c.column.type != ColumnType::Boolean) {
            // Added in 32 bits so that a damaged offset near 65535 cannot wrap round and pass the
            // test. A Long at 0 and a Double at 4 end at 4 and 12, which makes fixedDataSize 12.
            // Booleans are left out because they take no bytes here.
            uint32_t end = uint32_t(c.fixedOffset) + fixedSizeOf(c.column.type, c.column.size);
            if (end > fmt.pageSize) throwCorrupt(where + ": a fixed column lies outside any row");
            def.fixedDataSize = uint16_t(std::max<uint32_t>(def.fixedDataSize, end));
        }
        def.columns.push_back(std::move(c));
    }
    off += size_t(columnCount) * fmt.columnEntrySize;
    // Names come after the last column entry and in entry order, so they must be handed out before
    // the columns are sorted.
    for (ColumnDef& c : def.columns) c.column.name = readName(r, fmt, charset, off);

    for (uint32_t i = 0; i < realCount; ++i) {
        size_t e = off + size_t(i) * fmt.realIndexEntrySize;
        r.need(e, fmt.realIndexEntrySize);
        RealIndexDef ri;
        // Ten slots of 3 bytes: a column number and an order byte, where 1 is ascending and
        // anything else descending. An empty slot holds 0xFFFF and is skipped without ending the
        // search.
        for (int k = 0; k < 10; ++k) {
            uint16_t col = r.u16(e + fmt.realIndexColumnsOffset + 3 * k);
            uint8_t order = r.u8(e + fmt.realIndexColumnsOffset + 3 * k + 2);
            if (col == 0xFFFF) continue;
            if (!numbers.count(col)) throwCorrupt(where + ": an index names a column that does not exist");
            ri.columns.push_back({col, order == 0x01});
        }
        ri.usedPages = RowPointer::fromRaw(r.u32(e + fmt.realIndexUsedPagesOffset));
        ri.firstPage = r.u32(e + fmt.realIndexFirstPageOffset);
        ri.flags = r.u8(e + fmt.realIndexFlagsOffset);
        ri.uniqueCount = uniqueCounts[i];
        def.realIndexes.push_back(std::move(ri));
    }
    off += size_t(realCount) * fmt.realIndexEntrySize;

    for (uint32_t i = 0; i < logicalCount; ++i) {
        size_t e = off + size_t(i) * fmt.logicalIndexEntrySize;
        r.need(e, fmt.logicalIndexEntrySize);
        LogicalIndexDef li;
        li.number = r.u32(e + fmt.logicalIndexNumberOffset);
        li.realIndex = r.u32(e + fmt.logicalIndexRealOffset);
        li.relTableType = r.u8(e + fmt.logicalIndexRelTableTypeOffset);
        li.relIndex = r.i32(e + fmt.logicalIndexRelIndexOffset);
        li.relTablePage = r.u32(e + fmt.logicalIndexRelTablePageOffset);
        li.cascadeUpdates = r.u8(e + fmt.logicalIndexCascadeUpdatesOffset);
        li.cascadeDeletes = r.u8(e + fmt.logicalIndexCascadeDeletesOffset);
        li.type = r.u8(e + fmt.logicalIndexTypeOffset);
        // publicIndexes uses this number as a subscript without a test of its own, so a bad one
        // must stop here.
        if (li.realIndex >= realCount) throwCorrupt(where + ": a logical index refers to a missing real index");
        def.logicalIndexes.push_back(std::move(li));
    }
    off += size_t(logicalCount) * fmt.logicalIndexEntrySize;
    for (LogicalIndexDef& li : def.logicalIndexes) li.name = readName(r, fmt, charset, off);

    // Usage maps of long-value columns: optional, ended by 0xFFFF.
    while (r.has(off, 10)) {
        // An entry is 10 bytes: the column number and two row pointers of 4 bytes. The loop also
        // ends when fewer than 10 bytes are left, so a list without an end mark is accepted.
        uint16_t col = r.u16(off);
        if (col == 0xFFFF) break;
        def.columnUsage.push_back({col, RowPointer::fromRaw(r.u32(off + 2)), RowPointer::fromRaw(r.u32(off + 6))});
        off += 10;
    }

    // Must come after the names are read. Indexes and usage entries hold column numbers, not
    // positions, so the new order does not disturb them.
    std::sort(def.columns.begin(), def.columns.end(),
              [](const ColumnDef& a, const ColumnDef& b) { return a.column.number < b.column.number; });
    return def;
}

}  // namespace jet
