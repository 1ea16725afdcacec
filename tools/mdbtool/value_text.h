// Values as text for the command-line output.
#pragma once

#include <string>

#include "jet/database.h"

namespace mdbtool {

// Appends v: plain decimal numbers, exact currency and decimals, dates as
// YYYY-MM-DD HH:MM:SS, booleans 1/0, binary as upper-case hex, GUIDs in braces.
// Null appends nothing.
void appendValue(std::string& out, const jet::Value& v);

void appendDate(std::string& out, double days);
void appendDecimal(std::string& out, const jet::Decimal& d);
std::string typeName(const jet::Column& c);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);

// Appends s as one CSV field, quoted only when it must be: separators,
// quotes, line breaks, or an empty text (which must not read back as NULL).
void appendCsvField(std::string& out, const std::string& s, bool isText);

}  // namespace mdbtool
