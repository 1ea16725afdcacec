// A new table's definition: its columns laid out in a row, and the
// definition written with its usage maps and empty index roots. Used by
// CREATE TABLE and by the system tables of a new database.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/page_space.h"
#include "format/table_def.h"
#include "jet/error.h"
#include "jet/value.h"
#include "table/page_allocator.h"

namespace jet {

struct ColumnDesc {
    const char16_t* name;
    ColumnType type;
    uint16_t length;  // bytes
};

ColumnDef makeColumn(const std::u16string& name, ColumnType type, uint16_t length, uint16_t number, bool system);
// Column numbers in order; fixed offsets and variable slots follow them.
void assignRowPlaces(TableDef& t);
TableDef systemTable(std::initializer_list<ColumnDesc> columns);

struct IndexDesc {
    std::u16string name;
    std::vector<uint16_t> columns;
    uint8_t flags;
    uint8_t type;  // kIndexPrimaryKey, kIndexForeignKey or 0
    // Foreign keys: the other side of the relationship (see LogicalIndexDef).
    uint8_t relTableType = 0;
    int32_t relIndex = -1;
    uint32_t relTablePage = 0;
    uint8_t cascadeUpdates = 0, cascadeDeletes = 0;
};

// Access keeps a definition's logical indexes in the order of their names
// (their numbers say which is which).
void sortLogicalIndexes(TableDef& t);

// Writes a new table's definition, usage maps and empty index roots; returns
// the definition page. Nothing is put into the catalog here.
uint32_t writeNewTable(PageSpace& pages, PageAllocator& alloc, TableDef t, const std::vector<IndexDesc>& indexes);

}  // namespace jet
