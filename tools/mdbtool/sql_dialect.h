// The SQL databases mdbtool writes for: how each spells a name and a value.
#pragma once

#include <optional>
#include <string>

#include "jet/database.h"

namespace mdbtool {

enum class Dialect { SQLite, PostgreSQL, MySQL };

// "sqlite", "postgresql" (or "postgres"), "mysql"; nothing for another word.
std::optional<Dialect> parseDialect(const std::string& word);

// name (UTF-8) as a quoted identifier: "..." with " doubled, or `...` with `
// doubled for MySQL. Any character is safe inside; a NUL is not a character
// a Jet name can hold.
std::string quoteName(Dialect, const std::string& name);

// Appends v as a literal the dialect reads back as the same value: currency
// (to four places) and decimals exactly, as text for SQLite, which has no exact
// numbers; dates as each reads them; binary as its blob literal. A value the
// dialect cannot hold (NaN in MySQL or SQLite, a NUL character in PostgreSQL text, a date
// outside its calendar) is written as NULL and the call returns false.
bool appendLiteral(std::string& out, Dialect d, const jet::Value& v);

}  // namespace mdbtool
