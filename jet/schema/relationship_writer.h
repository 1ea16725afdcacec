// Relationships as the write side makes them with a new table, as Access
// writes them: a foreign-key index on each side (the new table's own, named
// after the relationship; the referenced table's, ".r" and a letter, sharing
// its unique index), a row of MSysRelationships per column pair, and the
// relationship's row in MSysObjects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/page_space.h"
#include "format/table_def.h"
#include "jet/schema.h"

namespace jet {

// One foreign key of a new table, checked against the table it refers to
// before the new table is written.
struct PlannedForeignKey {
    ForeignKeySpec key;                    // with its name and referenced columns filled in
    std::vector<uint16_t> columns;         // the new table's column numbers, in order
    uint32_t referencedPage = 0;           // the referenced table's definition
    uint32_t referencedRealIndex = 0;      // its unique index on the referenced columns
    uint32_t referencedLogicalNumber = 0;  // of the foreign-key index it gains
};

// NotFound for a table or column that does not exist, Constraint for a
// referenced side without a unique index on those columns, columns of
// different types, or a relationship name in use.
std::vector<PlannedForeignKey> planForeignKeys(PageSpace& pages, const TableSpec& layout, const TableDef& table);

// After the new table is written at tablePage with the foreign-key index of
// planned[i] as its logical index logicalNumbers[i].
void writeRelationships(PageSpace& pages, const std::u16string& table, uint32_t tablePage,
                        const std::vector<PlannedForeignKey>& planned, const std::vector<uint32_t>& logicalNumbers,
                        double now);

}  // namespace jet
