// Where things are in a Jet 3 or Jet 4 file. Code reads fmt.someOffset
// instead of bare numbers, so one routine serves both versions.
// The figures come from the published accounts of the format (mdbtools'
// HACKING notes, cross-checked with the files in our fixtures).
#pragma once

#include <cstdint>

namespace jet {

enum class PageType : uint8_t {
    Header = 0x00,
    Data = 0x01,
    TableDef = 0x02,
    IndexNode = 0x03,
    IndexLeaf = 0x04,
    UsageMap = 0x05,
};

struct Format {
    int version = 4;  // 3 or 4
    uint32_t pageSize = 4096;

    // Header page (page 0); the masked region starts at headerMaskStart.
    uint32_t headerMaskStart = 0x18;
    uint32_t headerMaskLength = 128;
    uint32_t versionOffset = 0x14;
    uint32_t sortOrderOffset = 0x6E;   // 2 bytes in Jet 3 (0x3A), 4 in Jet 4
    uint32_t sortOrderSize = 4;
    uint32_t codePageOffset = 0x3C;
    uint32_t databaseKeyOffset = 0x3E;
    uint32_t passwordOffset = 0x42;
    uint32_t passwordSize = 40;        // bytes: 20 characters of code page (Jet 3), 20 UCS-2 (Jet 4)
    uint32_t creationDateOffset = 0x72;  // Jet 4 only: masks the password

    // Data pages (also long-value pages).
    uint32_t dataFreeSpaceOffset = 2;
    uint32_t dataTdefOffset = 4;
    uint32_t dataRowCountOffset = 12;  // Jet 3: 8
    uint32_t dataRowTableOffset = 14;  // Jet 3: 10 (first row-offset entry)

    // Table definition, offsets into the definition (first page included).
    // "Jet 4 only": where a new definition gets the stamps Jet writes (a Jet 3
    // definition is never written).
    uint32_t tdefFreeSpaceOffset = 2;     // Jet 4, on each page of the chain
    uint32_t tdefNextPageOffset = 4;
    uint32_t tdefLengthOffset = 8;
    uint32_t tdefContinuationHeader = 8;  // bytes skipped at the start of each further page
    uint32_t tdefStampOffset = 12;        // Jet 4 only
    uint32_t tdefRowCountOffset = 16;
    uint32_t tdefAutoNumberOffset = 20;
    uint32_t tdefAutoNumberFlagOffset = 24;  // Jet 4 only
    uint32_t tdefComplexAutoNumberOffset = 28;  // Jet 4 only
    uint32_t tdefTableTypeOffset = 40;
    uint32_t tdefMaxColumnsOffset = 41;
    uint32_t tdefVarColumnsOffset = 43;
    uint32_t tdefColumnCountOffset = 45;
    uint32_t tdefLogicalIndexCountOffset = 47;
    uint32_t tdefRealIndexCountOffset = 51;
    uint32_t tdefUsedPagesOffset = 55;
    uint32_t tdefFreePagesOffset = 59;
    uint32_t tdefRealIndexStart = 63;  // first of the per-real-index counters
    uint32_t realIndexCounterSize = 12;
    uint32_t realIndexRowCountOffset = 4;  // in the counters

    // One column entry in the definition.
    uint32_t columnEntrySize = 25;
    uint32_t colTypeOffset = 0;
    uint32_t colStampOffset = 1;      // Jet 4 only
    uint32_t colNumberOffset = 5;
    uint32_t colVarIndexOffset = 7;
    uint32_t colRowNumberOffset = 9;
    uint32_t colMiscOffset = 11;      // precision/scale or text sort order
    uint32_t colMiscExtOffset = 13;   // Jet 4: sort order version
    uint32_t colFlagsOffset = 15;
    uint32_t colMiscFlagsOffset = 16; // Jet 4: compressed unicode bit
    uint32_t colFixedOffsetOffset = 21;
    uint32_t colLengthOffset = 23;
    uint32_t nameLengthSize = 2;      // Jet 3: 1 byte, names in the code page

    // Real index entry (after the column names) and logical index entry.
    uint32_t realIndexEntrySize = 52;
    uint32_t realIndexStampOffset = 0;     // Jet 4 only
    uint32_t realIndexColumnsOffset = 4;   // realIndexColumnSlots x (column number 2, order 1)
    uint32_t realIndexUsedPagesOffset = 34;
    uint32_t realIndexFirstPageOffset = 38;
    uint32_t realIndexFlagsOffset = 46;    // after 4 unknown bytes past the first page
    uint32_t logicalIndexEntrySize = 28;
    uint32_t logicalIndexStampOffset = 0;  // Jet 4 only
    uint32_t logicalIndexNumberOffset = 4;
    uint32_t logicalIndexRealOffset = 8;
    uint32_t logicalIndexRelTableTypeOffset = 12;
    uint32_t logicalIndexRelIndexOffset = 13;
    uint32_t logicalIndexRelTablePageOffset = 17;
    uint32_t logicalIndexCascadeUpdatesOffset = 21;
    uint32_t logicalIndexCascadeDeletesOffset = 22;
    uint32_t logicalIndexTypeOffset = 23;
    static constexpr uint32_t realIndexColumnSlots = 10;
    static constexpr uint32_t realIndexColumnSlotSize = 3;
    // After the index names: (column number 2, used pages 4, free pages 4)
    // per long-value column, ended by column number 0xFFFF.
    static constexpr uint32_t columnUsageEntrySize = 10;

    // Rows.
    uint32_t rowColumnCountSize = 2;  // Jet 3: 1
    uint32_t rowVarEntrySize = 2;     // Jet 3: 1 (plus the jump table)
    uint16_t rowOffsetMask = 0x1FFF;  // low bits of a row-offset entry
    uint16_t rowDeletedFlag = 0x8000;
    uint16_t rowLookupFlag = 0x4000;

    // Long values: the 12-byte field in the row.
    static constexpr uint32_t longValueFieldSize = 12;

    // Usage maps.
    uint32_t usageMapPageBitmapOffset = 4;  // bitmap start in a type 0x05 page

    // Index pages (H2 refines what it needs).
    uint32_t indexBitmaskOffset = 0x1B;     // Jet 3: 0x16
    uint32_t indexFirstEntryOffset = 0x1E0; // Jet 3: 0xF8

    bool isJet3() const { return version == 3; }
    uint32_t maxTextBytes() const { return 255 * (version == 3 ? 1 : 2); }

    static const Format& jet3();
    static const Format& jet4();
    static const Format& forVersion(int version) { return version == 3 ? jet3() : jet4(); }
};

}  // namespace jet
