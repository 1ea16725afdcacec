// Jet values to and from another SQL database's values, and the one form in
// which both are compared after a copy.
#pragma once

#include <optional>
#include <string>

#include "jet/database.h"
#include "sql_link.h"

namespace mdbtool {

// v as a parameter: integers and floating point as such (PostgreSQL gets
// their shortest exact text), currency and decimals as exact text, dates as
// "YYYY-MM-DD HH:MM:SS", GUIDs as lower-case hex groups, bytes as a blob.
SqlCell toSql(const jet::Value& v, Dialect d);

// The form in which a Jet value and a value read back are compared: exact
// decimal text without needless zeros for numbers, the shortest text that
// reads back as the same float or double, dates to the second, text as
// UTF-8, bytes as they are. Nothing for NULL.
std::optional<std::string> comparable(const jet::Value& v);
// A value read back from a column that was c (a PostgreSQL value in its text
// form, an SQLite value in the class it keeps).
std::optional<std::string> comparable(const SqlCell& v, const jet::Column& c);

// A compared form as a message shows it: NULL, short, bytes in hex.
std::string shown(const std::optional<std::string>& v, jet::ColumnType t);

// Decimal text ("-12.50", "1e+15") without sign of zero, leading or trailing
// zeros: "-12.5", "1000000000000000"; empty when it is no number.
std::string normalDecimal(const std::string& text);

}  // namespace mdbtool
