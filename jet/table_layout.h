// The table definition as the write side keeps it: everything a Jet 4 TDEF
// holds, in a form that can be changed and written back. Page numbers of
// usage maps are row pointers (page << 8 | row).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/page_space.h"

namespace jet {

// Column flag bits of the definition.
inline constexpr uint8_t kColumnFixed = 0x01;
inline constexpr uint8_t kColumnUpdatable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnSystem = 0x10;
inline constexpr uint8_t kColumnAutoGuid = 0x40;

// Index flag bits.
inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;
inline constexpr uint8_t kIndexAlways = 0x80;  // set on every index Jet writes

inline constexpr uint8_t kTableUser = 0x4E;
inline constexpr uint8_t kTableSystem = 0x53;

struct ColumnLayout {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t number = 0;
    uint16_t varIndex = 0;
    uint16_t fixedOffset = 0;
    uint16_t length = 0;  // bytes
    uint8_t flags = kColumnUpdatable;
    bool compressedUnicode = false;
    uint16_t sortOrder = 0;  // text and memo columns: 0x0409 General
    uint8_t sortVersion = 0;
    uint8_t precision = 0, scale = 0;

    bool fixed() const { return flags & kColumnFixed; }
    bool autoLong() const { return flags & kColumnAutoLong; }
    bool isLongValue() const { return type == ColumnType::Memo || type == ColumnType::OLE; }
};

struct IndexColumnLayout {
    uint16_t columnNumber = 0;
    bool ascending = true;
};

struct RealIndexLayout {
    std::vector<IndexColumnLayout> columns;  // at most 10
    uint32_t usageMap = 0;                   // row pointer
    uint32_t rootPage = 0;
    uint8_t flags = kIndexAlways;
    uint32_t rowCount = 0;
    bool unique() const { return flags & kIndexUnique; }
    bool ignoreNulls() const { return flags & kIndexIgnoreNulls; }
};

struct LogicalIndexLayout {
    std::u16string name;
    uint32_t number = 0;
    uint32_t realIndex = 0;
    uint8_t relatedTableType = 0;
    int32_t relatedIndex = -1;
    uint32_t relatedTablePage = 0;
    uint8_t cascadeUpdates = 0, cascadeDeletes = 0;
    uint8_t kind = 0;  // 1 primary key, 2 foreign key
};

struct LongValueMaps {
    uint16_t columnNumber = 0;
    uint32_t usedMap = 0, freeMap = 0;  // row pointers
};

struct TableLayout {
    uint32_t rowCount = 0;
    uint32_t nextAutoNumber = 0;  // the last number handed out
    uint32_t complexAutoNumber = 0;
    uint8_t tableType = kTableUser;
    uint16_t maxColumns = 0;
    std::vector<ColumnLayout> columns;  // in column-number order
    std::vector<RealIndexLayout> realIndexes;
    std::vector<LogicalIndexLayout> logicalIndexes;
    std::vector<LongValueMaps> longValueMaps;
    uint32_t usedPagesMap = 0, freePagesMap = 0;  // row pointers

    const ColumnLayout* columnByNumber(uint16_t number) const;
    size_t variableColumnCount() const;
};

// The whole definition as one byte string, first page header included.
std::vector<uint8_t> serializeTableLayout(const TableLayout&);
// The definition read back from its bytes (the concatenation of its pages
// without the continuation pages' headers).
TableLayout parseTableLayout(std::span<const uint8_t> definition);

// Where the counts an insert changes lie in the serialized definition.
struct DefinitionCounts {
    size_t rowCount = 0, nextAutoNumber = 0;
    size_t realIndexRowCount = 0, realIndexStride = 0;  // of real index 0, and the step to the next
    size_t end = 0;                                     // just past the last of them
};
DefinitionCounts definitionCountOffsets(const TableLayout&);

// Reads the chain of definition pages starting at tdefPage; returns the
// definition bytes and the page numbers of the chain.
std::vector<uint8_t> readDefinitionChain(PageSpace&, uint32_t tdefPage, std::vector<uint32_t>* pages = nullptr);
// Writes a definition to tdefPage and its chain, reusing the old chain's
// pages and appending pages when it grew; returns pages no longer used.
std::vector<uint32_t> writeDefinitionChain(PageSpace&, uint32_t tdefPage, const TableLayout&,
                                           const std::function<uint32_t()>& allocate);

}  // namespace jet
