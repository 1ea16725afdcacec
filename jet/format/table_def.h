// A table's definition as its TDEF page chain stores it: the counters, the
// columns with their place in a row, the real (physical) and logical
// indexes, and the usage maps of the table, its indexes and its long-value
// columns. One account for both directions: decoding reads Jet 3 and Jet 4,
// encoding writes Jet 4, every offset from Format. An entry keeps the bytes
// it was read from, so whatever the model does not name is written back as
// it was: an unchanged definition encodes to the bytes Access wrote.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "jet/error.h"
#include "jet/schema.h"

namespace jet {

class Pager;
class PageSpace;
struct Format;
class Charset;

// Column flag bits.
inline constexpr uint8_t kColumnFixed = 0x01;
// Set on every column Jet makes, required ones too: whether a column may be
// null is its Required property (format/property_blob.h), not a bit here.
inline constexpr uint8_t kColumnUpdatable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;  // a Counter
inline constexpr uint8_t kColumnSystem = 0x10;
inline constexpr uint8_t kColumnAutoGuid = 0x40;
// Column misc flag bits (Jet 4).
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;

// Real index flag bits.
inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;
inline constexpr uint8_t kIndexAlways = 0x80;  // set on every index Jet writes

// Logical index types.
inline constexpr uint8_t kIndexPrimaryKey = 1;
inline constexpr uint8_t kIndexForeignKey = 2;

inline constexpr uint8_t kTableUser = 0x4E;
inline constexpr uint8_t kTableSystem = 0x53;

inline constexpr uint16_t kGeneralSortOrder = 0x0409;

// Fixed size in the row of a fixed column type (0 for variable types).
uint16_t fixedSizeOf(ColumnType type, uint16_t declaredSize);
bool isLongValueType(ColumnType type);
bool isTextType(ColumnType type);

// The bytes of an entry as read. Encoding starts from them, so what the
// model does not name goes back as it was; a new entry has none. Kept inline:
// definitions are copied on every insert of a bulk load.
class StoredEntry {
public:
    static constexpr size_t kCapacity = 64;  // more than any entry of either version
    StoredEntry() = default;
    explicit StoredEntry(std::span<const uint8_t> bytes);
    std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
    bool empty() const { return size_ == 0; }

private:
    std::array<uint8_t, kCapacity> bytes_{};
    uint8_t size_ = 0;
};

struct ColumnDef {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t number = 0;       // stored column id: its bit in a row's null mask, stable across deletes
    uint16_t rowNumber = 0;    // the entry's second column number (Jet repeats the id)
    uint16_t varIndex = 0;     // variable columns: slot in the row's offset table
    uint16_t fixedOffset = 0;  // fixed columns: offset in the fixed part of the row
    uint16_t length = 0;       // bytes in the row (Text: 2 per character in Jet 4)
    uint8_t flags = kColumnUpdatable;
    uint8_t miscFlags = 0;     // Jet 4
    uint16_t misc = 0;         // Numeric: precision, then scale; text: its sort order
    uint16_t miscExt = 0;      // Jet 4: the sort order's version in the high byte
    size_t entryIndex = 0;     // place of the entry in the definition
    StoredEntry stored;

    bool fixed() const { return flags & kColumnFixed; }
    bool autoLong() const { return flags & kColumnAutoLong; }
    bool autoGuid() const { return flags & kColumnAutoGuid; }  // a replication ID made on insert
    bool compressedUnicode() const { return miscFlags & kColumnCompressedUnicode; }
    uint8_t precision() const { return type == ColumnType::Numeric ? uint8_t(misc & 0xFF) : 0; }
    uint8_t scale() const { return type == ColumnType::Numeric ? uint8_t(misc >> 8) : 0; }
    uint16_t sortOrder() const { return misc; }
    uint8_t sortVersion() const { return uint8_t(miscExt >> 8); }
    bool isLongValue() const { return isLongValueType(type); }
    Column publicColumn() const;
};

struct RealIndexDef {
    struct Part {
        uint16_t columnNumber = 0;  // stored column id
        bool ascending = true;
    };
    std::vector<Part> columns;  // in key order, at most 10 (unused slots dropped)
    RowPointer usedPages;       // usage map of the index pages
    uint32_t rootPage = 0;      // root page of the index tree
    uint8_t flags = kIndexAlways;
    uint32_t rowCount = 0;      // the index's counter in the header (Jet keeps the table's row count)
    StoredEntry storedCounters;
    StoredEntry stored;
    bool unique() const { return flags & kIndexUnique; }
    bool ignoreNulls() const { return flags & kIndexIgnoreNulls; }
    bool required() const { return flags & kIndexRequired; }
};

struct LogicalIndexDef {
    std::u16string name;
    uint32_t number = 0;        // index number (not always in order)
    uint32_t realIndex = 0;     // which real index holds its entries
    uint8_t relTableType = 0;   // foreign keys
    int32_t relIndex = -1;
    uint32_t relTablePage = 0;
    uint8_t cascadeUpdates = 0;
    uint8_t cascadeDeletes = 0;
    uint8_t type = 0;           // kIndexPrimaryKey, kIndexForeignKey or 0
    StoredEntry stored;
    bool primaryKey() const { return type == kIndexPrimaryKey; }
    bool foreignKey() const { return type == kIndexForeignKey; }
};

// Usage maps of a long-value column, listed after the index names.
struct ColumnUsageDef {
    uint16_t columnNumber = 0;
    RowPointer usedPages;
    RowPointer freePages;
};

struct TableDef {
    uint32_t firstPage = 0;
    std::vector<uint32_t> pages;        // the chain as read or last written, first page first
    uint32_t rowCount = 0;              // stored count; may be stale
    uint32_t autoNumber = 0;            // the Counter's last number handed out
    uint32_t complexAutoNumber = 0;     // Jet 4
    uint8_t tableType = kTableUser;
    uint16_t maxColumns = 0;            // columns ever made (deleted included): the next column number
    uint16_t varColumnCount = 0;
    std::vector<ColumnDef> columns;     // sorted by stored column number
    std::vector<RealIndexDef> realIndexes;
    std::vector<LogicalIndexDef> logicalIndexes;
    std::vector<ColumnUsageDef> columnUsage;
    RowPointer usedPages;               // usage map of the table's data pages
    RowPointer freePages;               // usage map of data pages with room
    StoredEntry storedHeader;           // up to the index counters

    // Index of the column with stored number n in columns, or -1.
    int columnByNumber(uint16_t n) const;
    // The rows of every usage map the definition names: the table's two,
    // each real index's, each long-value column's two (none left out).
    std::vector<RowPointer> usageMaps() const;
    // The public form of the indexes (one per logical index).
    std::vector<Index> publicIndexes() const;
};

// The definition from its bytes: the chain's pages glued, the first whole and
// the rest without their header. Corrupt for counts, lengths or references
// that do not fit. firstPage (where the chain starts) names it in errors;
// pages is left to the caller.
TableDef decodeTableDef(std::span<const uint8_t> definition, const Format& fmt, const Charset& charset,
                        uint32_t firstPage = 0);
// The bytes of a Jet 4 definition, first page header included (its free
// space and next page are set per page when the chain is written).
std::vector<uint8_t> encodeTableDef(const TableDef& def, const Format& fmt);

// Reads the definition starting at page; follows the chain, refuses loops.
TableDef readTableDef(const Pager& pager, const Format& fmt, const Charset& charset, uint32_t page);
TableDef readTableDef(PageSpace& pages, uint32_t page);  // a Jet 4 file being written
// Writes def to def.firstPage and its chain, reusing the pages of def.pages
// and taking more from allocate when it grew; def.pages becomes the new
// chain. Returns the pages no longer used.
std::vector<uint32_t> writeTableDef(PageSpace& pages, TableDef& def, const std::function<uint32_t()>& allocate);

// Where the counts an insert changes lie in an encoded Jet 4 definition.
struct DefinitionCounts {
    size_t rowCount = 0, autoNumber = 0;
    size_t realIndexRowCount = 0, realIndexStride = 0;  // of real index 0, and the step to the next
    size_t end = 0;                                     // just past the last of them
};
DefinitionCounts definitionCountOffsets(const TableDef& def, const Format& fmt);

}  // namespace jet
