// Text back into values: the inverse of value_text.h, for import.
#pragma once

#include <string_view>

#include "jet/database.h"

namespace mdbtool {

// Thrown with a short English reason when a text is no value of the column.
struct BadValue {
    std::string reason;
};

// One CSV field as a value of column c. An unquoted empty field is NULL; a
// quoted one is the empty text (and no value of any other type). Accepts what
// export prints: plain decimal numbers, dates as YYYY-MM-DD[ HH:MM:SS],
// booleans 1/0 (true/false and -1 too), binary as hex, GUIDs with or without
// braces. Currency rounds to 4 places, decimals to the column's scale.
// bytesPerCharacter: 2 in Jet 4 files, 1 in Jet 3 (Text sizes are in bytes).
jet::Value parseValue(std::string_view text, bool quoted, const jet::Column& c, unsigned bytesPerCharacter = 2);

// Days since 1899-12-30 for "YYYY-MM-DD[ HH:MM:SS]"; false if it is not one.
bool parseDate(std::string_view text, double& days);

}  // namespace mdbtool
