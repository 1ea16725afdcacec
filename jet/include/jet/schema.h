// The shape of a database as the engine shows it: a table's columns and
// indexes, the objects of its catalog, and the layouts of new tables and
// stored queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/value.h"

namespace jet {

struct Column {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t number = 0;      // column id in the definition (stable across deletes)
    uint16_t size = 0;        // bytes in the row (Text: 2 per character in Jet 4)
    uint8_t precision = 0;    // Numeric
    uint8_t scale = 0;        // Numeric
    bool fixed = false;       // stored in the fixed part of the row
    bool nullable = true;
    bool autoNumber = false;  // Counter (Long) or autonumber GUID
    bool compressedUnicode = false;  // Text/Memo stored with Jet 4 compression
    uint16_t collation = 0;   // sort order of text keys (Jet 4)
    bool operator==(const Column&) const = default;
};

struct IndexColumn {
    uint16_t column = 0;  // index into Table::columns()
    bool ascending = true;
    bool operator==(const IndexColumn&) const = default;
};

struct Index {
    std::u16string name;
    std::vector<IndexColumn> columns;
    bool primaryKey = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreignKey = false;
    int logicalNumber = 0;
    int physicalNumber = 0;  // the real index it shares pages with
    bool operator==(const Index&) const = default;
};

enum class ObjectKind { Table, SystemTable, LinkedTable, Query, Other };

struct CatalogEntry {
    std::u16string name;
    ObjectKind kind = ObjectKind::Other;
    int32_t id = 0;              // MSysObjects.Id
    uint32_t flags = 0;          // MSysObjects.Flags
    bool system = false;         // flagged as one of Jet's or Access's own objects (of any kind)
    uint32_t definitionPage = 0; // tables: page of the table definition
    // Tables: the columns that must have a value (their Required property);
    // unset when the table's properties are damaged (the table reads, but
    // takes no writes: its rules are unknown).
    std::optional<std::vector<std::u16string>> requiredColumns = std::vector<std::u16string>{};
    std::u16string linkedDatabase;  // linked tables
    std::u16string foreignName;     // linked tables
    int queryType = -1;             // queries: 0 select, 1 make-table, 2 append, 3 update, 4 delete,
                                    // 5 crosstab, 6 data definition, 7 pass-through, 8 union; -1 unknown
    bool queryHasParameters = false;
    std::optional<std::u16string> sql;  // queries we can express as SQL
};

// A relationship between two tables as MSysRelationships keeps it: the
// referencing table's columns, in order, name the rows of the referenced
// table with the same values in its columns. When it enforces integrity,
// Jet also keeps a foreign-key index on each side.
struct Relationship {
    std::u16string name;
    std::u16string table;  // the referencing side (its foreign key)
    std::vector<std::u16string> columns;
    std::u16string referencedTable;  // the referenced side (usually its primary key)
    std::vector<std::u16string> referencedColumns;
    uint32_t flags = 0;     // as stored (grbit)
    bool enforced = true;   // inserts, updates and deletes keep every key matched
    bool cascadeUpdates = false;  // a changed referenced key changes the referencing keys
    bool cascadeDeletes = false;  // a deleted referenced row deletes the referencing rows
    bool cascadeToNull = false;   // a deleted referenced row sets the referencing keys to null
    bool oneToOne = false;
    std::u16string index;            // the foreign-key index on table; empty: none
    std::u16string referencedIndex;  // its counterpart on referencedTable; empty: none
    bool operator==(const Relationship&) const = default;
};

// Column layout for a new table.
struct ColumnSpec {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t length = 0;  // Text: characters (1..255); others: ignored
    bool autoNumber = false;  // Long: a Counter; GUID: a replication ID made on insert
    bool nullable = true;
    uint8_t precision = 18, scale = 0;
    // The row part that keeps it; unset: where Access puts the type (text,
    // binary, memo and OLE variable, the rest fixed). Text and binary may be
    // fixed (padded to their length); every type but Yes/No, memo and OLE
    // may be variable.
    std::optional<bool> fixed;
};
// A foreign key of a new table: a relationship that enforces integrity, from
// its columns to a unique index (usually the primary key) of a table that
// exists already.
struct ForeignKeySpec {
    std::u16string name;  // empty: the referenced table's name, then the new table's (as Access names it)
    std::vector<std::u16string> columns;
    std::u16string referencedTable;
    std::vector<std::u16string> referencedColumns;  // empty: the referenced table's primary key
    bool cascadeUpdates = false, cascadeDeletes = false;
};
struct TableSpec {
    std::u16string name;
    std::vector<ColumnSpec> columns;
    std::vector<std::u16string> primaryKey;  // column names
    std::vector<ForeignKeySpec> foreignKeys;
};

// A stored select query in the parts Access keeps of it in MSysQueries: one
// row per table, output column, condition and sort key. The engine parses no
// SQL; whoever reads the statement fills these in, each part as written.
struct ViewSpec {
    bool star = false, distinct = false;                              // SELECT *, SELECT DISTINCT
    std::vector<std::pair<std::u16string, std::u16string>> columns;  // expression, alias (empty: none)
    std::vector<std::pair<std::u16string, std::u16string>> tables;   // name, alias
    std::u16string where;                                            // empty: none
    std::vector<std::pair<std::u16string, bool>> orderBy;            // expression, descending
};

}  // namespace jet
