/*
 * Supplies the two layouts, each built on first use and then shared by reference until the program
 * ends, so pages may keep a pointer to one. The defaults in Format are the Jet 4 figures, and
 * makeJet3 overrides them; a default changed for Jet 4 therefore reaches Jet 3 too wherever
 * makeJet3 leaves the field alone.
 */
#include "format/format.h"

namespace jet {

namespace {

Format makeJet3() {
    Format f;
    f.version = 3;
    f.pageSize = 2048;
    f.headerMaskLength = 126;
    f.sortOrderOffset = 0x3A;
    f.sortOrderSize = 2;
    f.passwordSize = 20;
    // Zero stands for a field Jet 3 does not have, not for a position to read.
    f.creationDateOffset = 0;

    f.dataRowCountOffset = 8;
    f.dataRowTableOffset = 10;

    f.tdefRowCountOffset = 12;
    f.tdefAutoNumberOffset = 16;
    f.tdefComplexAutoNumberOffset = 0;
    f.tdefTableTypeOffset = 20;
    f.tdefMaxColumnsOffset = 21;
    f.tdefVarColumnsOffset = 23;
    f.tdefColumnCountOffset = 25;
    f.tdefLogicalIndexCountOffset = 27;
    f.tdefRealIndexCountOffset = 31;
    f.tdefUsedPagesOffset = 35;
    f.tdefFreePagesOffset = 39;
    f.tdefRealIndexStart = 43;
    f.realIndexCounterSize = 8;

    f.columnEntrySize = 18;
    f.colNumberOffset = 1;
    f.colVarIndexOffset = 3;
    f.colRowNumberOffset = 5;
    f.colMiscOffset = 9;
    f.colMiscExtOffset = 0;  // none
    f.colFlagsOffset = 13;
    f.colMiscFlagsOffset = 0;  // none
    f.colFixedOffsetOffset = 14;
    f.colLengthOffset = 16;
    f.nameLengthSize = 1;

    // Ten column slots of 3 bytes fill 0..30, two 4-byte page numbers follow at 30 and 34, and the
    // flags byte at 38 ends the entry.
    f.realIndexEntrySize = 39;
    f.realIndexColumnsOffset = 0;
    f.realIndexUsedPagesOffset = 30;
    f.realIndexFirstPageOffset = 34;
    f.realIndexFlagsOffset = 38;
    f.logicalIndexEntrySize = 20;
    f.logicalIndexNumberOffset = 0;
    f.logicalIndexRealOffset = 4;
    f.logicalIndexRelTableTypeOffset = 8;
    f.logicalIndexRelIndexOffset = 9;
    f.logicalIndexRelTablePageOffset = 13;
    f.logicalIndexCascadeUpdatesOffset = 17;
    f.logicalIndexCascadeDeletesOffset = 18;
    f.logicalIndexTypeOffset = 19;

    f.rowColumnCountSize = 1;
    f.rowVarEntrySize = 1;
    f.rowOffsetMask = 0x1FFF;

    f.indexBitmaskOffset = 0x16;
    f.indexFirstEntryOffset = 0xF8;
    return f;
}

}  // namespace

const Format& Format::jet3() {
    static const Format f = makeJet3();
    return f;
}

const Format& Format::jet4() {
    static const Format f;
    return f;
}

}  // namespace jet
