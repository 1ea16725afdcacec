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

}  // namespace mdbtool
