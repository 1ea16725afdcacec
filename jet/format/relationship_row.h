// Rows of MSysRelationships: one row per column pair of a relationship
// between two tables, found by the columns' names (files differ in their
// order). A relationship of n columns has n rows, all with its name, its
// flags and n as ccolumn, each with the pair's place in icolumn.
//
// The flag bits (grbit), as Jet stores them (the accounts in mdbtools'
// HACKING.md and jackcess's relationship code agree):
//   0x00000001  one-to-one
//   0x00000002  integrity is not enforced
//   0x00000004  inherited: both tables are linked from another database
//   0x00000100  key changes cascade to the referencing rows
//   0x00001000  deletes cascade to the referencing rows
//   0x00002000  deletes set the referencing keys to null
//   0x01000000  left outer join in the query designer
//   0x02000000  right outer join in the query designer
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/value.h"

namespace jet {

struct TableDef;

inline constexpr uint32_t kRelationOneToOne = 0x00000001;
inline constexpr uint32_t kRelationNotEnforced = 0x00000002;
inline constexpr uint32_t kRelationInherited = 0x00000004;
inline constexpr uint32_t kRelationCascadeUpdates = 0x00000100;
inline constexpr uint32_t kRelationCascadeDeletes = 0x00001000;
inline constexpr uint32_t kRelationCascadeToNull = 0x00002000;
inline constexpr uint32_t kRelationLeftJoin = 0x01000000;
inline constexpr uint32_t kRelationRightJoin = 0x02000000;

struct RelationshipRow {
    std::u16string name;              // szRelationship
    uint32_t flags = 0;               // grbit
    int32_t columnCount = 0;          // ccolumn
    int32_t columnIndex = 0;          // icolumn: 0 .. ccolumn-1
    std::u16string table;             // szObject: the referencing table
    std::u16string column;            // szColumn
    std::u16string referencedTable;   // szReferencedObject
    std::u16string referencedColumn;  // szReferencedColumn
};

// The columns of MSysRelationships. Corrupt to decode or encode a row of a
// table that lacks one of them (not a layout we know).
class RelationshipColumns {
public:
    explicit RelationshipColumns(const TableDef& relationships);
    RelationshipRow decode(const std::vector<Value>& row) const;
    std::vector<Value> encode(const RelationshipRow& row) const;

private:
    void checkComplete() const;
    size_t width_;
    int name_, flags_, count_, index_, table_, column_, referencedTable_, referencedColumn_;
};

}  // namespace jet
