// A table's definition as stored in its TDEF page chain: columns with their
// row layout, real (physical) and logical indexes, usage maps and counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/bytes.h"
#include "jet/database.h"

namespace jet {

class Pager;
struct Format;
class Charset;

struct ColumnDef {
    Column column;            // the public part; column.number is the stored column id
    uint16_t varIndex = 0;    // position in the row's variable-offset table (variable columns)
    uint16_t fixedOffset = 0; // offset of the value in the fixed part of the row (fixed columns)
    uint16_t rowNumber = 0;   // the second column number of the entry (kept for writers)
    uint8_t flags = 0;        // raw column flags
    uint8_t miscFlags = 0;    // raw Jet 4 extra flags
    uint16_t misc = 0;        // raw precision/scale or sort order word
    uint16_t miscExt = 0;     // raw Jet 4 word after it (sort order version)
    size_t entryIndex = 0;    // order of the entry in the definition
};

struct RealIndexDef {
    struct Part {
        uint16_t columnNumber = 0;  // stored column id
        bool ascending = true;
    };
    std::vector<Part> columns;       // in key order (unused slots dropped)
    RowPointer usedPages;            // usage map of the index pages
    uint32_t firstPage = 0;          // root page of the index tree
    uint8_t flags = 0;               // 0x01 unique, 0x02 ignore nulls, 0x08 required
    uint32_t uniqueCount = 0;        // the per-index counter before the columns
    bool unique() const { return flags & 0x01; }
    bool ignoreNulls() const { return flags & 0x02; }
    bool required() const { return flags & 0x08; }
};

struct LogicalIndexDef {
    std::u16string name;
    uint32_t number = 0;        // index number (not always in order)
    uint32_t realIndex = 0;     // which real index holds its entries
    uint8_t relTableType = 0;   // foreign keys
    int32_t relIndex = -1;
    uint32_t relTablePage = 0;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    uint8_t type = 0;           // 1 primary key, 2 foreign key
    bool primaryKey() const { return type == 1; }
    bool foreignKey() const { return type == 2; }
};

// Usage maps of long-value columns, listed after the index names.
struct ColumnUsageDef {
    uint16_t columnNumber = 0;
    RowPointer usedPages;
    RowPointer freePages;
};

struct TableDef {
    uint32_t firstPage = 0;
    std::vector<uint32_t> pages;        // the TDEF chain, first page first
    uint32_t rowCount = 0;              // stored count; may be stale
    uint32_t autoNumber = 0;            // next Counter value
    uint32_t complexAutoNumber = 0;     // Jet 4
    uint8_t tableType = 0x4E;           // 0x4E user, 0x53 system
    uint16_t maxColumns = 0;            // columns ever made (deleted included): the next column number
    uint16_t varColumnCount = 0;
    uint16_t fixedDataSize = 0;         // bytes of the fixed part (largest fixedOffset + size)
    std::vector<ColumnDef> columns;     // sorted by stored column number
    std::vector<RealIndexDef> realIndexes;
    std::vector<LogicalIndexDef> logicalIndexes;
    std::vector<ColumnUsageDef> columnUsage;
    RowPointer usedPages;               // usage map of the table's data pages
    RowPointer freePages;               // usage map of data pages with room

    // Index of the column with stored number n in columns, or -1.
    int columnByNumber(uint16_t n) const;
    // The public form of the indexes (one per logical index).
    std::vector<Index> publicIndexes() const;
};

// Fixed size in the row of a fixed column type (0 for variable types).
uint16_t fixedSizeOf(ColumnType type, uint16_t declaredSize);
bool isLongValueType(ColumnType type);
bool isTextType(ColumnType type);

// Reads the definition starting at page; follows the chain, refuses loops.
TableDef readTableDef(const Pager& pager, const Format& fmt, const Charset& charset, uint32_t page);

}  // namespace jet
