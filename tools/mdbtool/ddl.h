// CREATE statements for Jet tables in another database's SQL: column types,
// NOT NULL, primary keys, indexes and the enforced relationships.
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"
#include "sql_dialect.h"

namespace mdbtool {

// The statements in the order they may run: every table, then the indexes,
// then the foreign keys (SQLite keeps those in its CREATE TABLE, which may
// name a table made later; the others add them once every table is there).
struct Ddl {
    std::vector<std::string> tables;
    std::vector<std::string> indexes;
    std::vector<std::string> foreignKeys;
};

// The DDL of the named tables of db. Of the relationships, only those that
// Jet enforces between two of these tables become foreign keys (one that
// Jet does not enforce may hold rows that a foreign key would refuse).
Ddl makeDdl(Dialect, const jet::Database& db, const std::vector<std::u16string>& tables);

// The type a column gets (without NOT NULL), as in makeDdl. A counter that is
// the whole primary key is SQLite's INTEGER PRIMARY KEY AUTOINCREMENT.
std::string columnType(Dialect, const jet::Column&, int jetVersion, bool wholePrimaryKey);

// The user tables of db in catalog order.
std::vector<std::u16string> userTables(const jet::Database& db);

}  // namespace mdbtool
