// One column's value, both ways: the fixed-size types as a row stores them
// (integers, reals, currency, dates, GUIDs, decimals), and the checks a value
// must pass before a column of its type takes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "format/table_def.h"
#include "jet/error.h"
#include "jet/value.h"

namespace jet {

// A fixed-size value from its bytes; a type we do not know gives its raw bytes.
Value decodeFixedValue(const ColumnDef& col, std::span<const uint8_t> bytes);

// Range, naming the column, for a value it cannot take: of the wrong kind,
// out of its range, or longer than it.
void checkValue(const ColumnDef& column, const Value& value);
// The bytes of a fixed-size value written to the start of out.
void encodeFixedValue(std::span<uint8_t> out, const ColumnDef& column, const Value& value);
// A boolean's value (null is false): a row keeps it in the null mask.
bool booleanOf(const ColumnDef& column, const Value& value);
const std::u16string& textOf(const ColumnDef& column, const Value& value);
const Bytes& bytesOf(const ColumnDef& column, const Value& value);

}  // namespace jet
