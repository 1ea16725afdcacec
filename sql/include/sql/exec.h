// Running a statement without rows (CREATE/DROP TABLE, CREATE VIEW, INSERT,
// UPDATE, DELETE) against a database. The dataset and the command-line tool
// both go through here, so a statement means the same thing in each.
#pragma once

#include <QString>
#include <vector>

#include "jet/database.h"
#include "sql/ast.h"

namespace sql {

// Returns the number of rows changed (0 for the schema statements; for a
// SELECT the number of rows it finds). UPDATE and DELETE find and change
// their rows in one transaction. Errors are sql::Error, engine errors included.
// Throws for an EXPLAIN statement, which explainStatement answers instead.
int execute(const Statement& statement, jet::Database& database, const std::vector<jet::Value>& parameters);

// How a SELECT, UPDATE or DELETE would find its rows, in one line (see
// access_path.h): "SCAN t" or "SEARCH t USING INDEX i (c = ?)".
QString explainStatement(const Statement& statement, const jet::Database& database);

}  // namespace sql
