// The SQL databases mdbtool writes for, and how each spells a name.
#pragma once

#include <optional>
#include <string>

namespace mdbtool {

enum class Dialect { SQLite, PostgreSQL, MySQL };

// "sqlite", "postgresql" (or "postgres"), "mysql"; nothing for another word.
std::optional<Dialect> parseDialect(const std::string& word);

// name (UTF-8) as a quoted identifier: "..." with " doubled, or `...` with `
// doubled for MySQL. Any character is safe inside; a NUL is not a character
// a Jet name can hold.
std::string quoteName(Dialect, const std::string& name);

}  // namespace mdbtool
