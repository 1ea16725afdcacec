// The forms of names and values in the SQL of other databases: what export
// --insert writes, and what any command writing SQL for them shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "jet/database.h"

namespace mdbtool {

enum class Dialect { Sqlite, Postgresql, Mysql };

// "sqlite", "postgresql" (or "postgres"), "mysql"; nullopt for any other name.
std::optional<Dialect> dialectNamed(std::string_view name);

// Appends a name (UTF-8) quoted as the dialect quotes identifiers, whatever it holds.
void appendIdentifier(std::string& out, Dialect d, std::string_view name);

// Appends v as a literal the dialect reads back as the same value: currency
// (to four places) and decimals exactly, as text for SQLite, which has no exact
// numbers; dates as each reads them; binary as its blob literal. A value the
// dialect cannot hold (NaN in MySQL or SQLite, a NUL character in PostgreSQL text, a date
// outside its calendar) is written as NULL and the call returns false.
bool appendLiteral(std::string& out, Dialect d, const jet::Value& v);

}  // namespace mdbtool
