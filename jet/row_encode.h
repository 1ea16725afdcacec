// A row in the Jet 4 layout: column count, fixed part, variable part, the
// variable offset table read from the end (EOD first), and the null mask.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "jet/database.h"
#include "jet/table_def.h"

namespace jet {

// Long values (memo, OLE) too big to stay in the row are stored elsewhere by
// this callback, which returns the 12-byte field that points to them.
using LongValueStore =
    std::function<std::array<uint8_t, 12>(const ColumnDef& column, const std::vector<uint8_t>& data)>;

// Bytes of a long value kept inside the row (with its 12-byte field).
inline constexpr size_t kInlineLongValueMax = 64;

// Checks every value against its column (type, range, length): ErrorCode::Range
// names the column. values follow table.columns order.
void validateRow(const TableDef& table, const std::vector<Value>& values);

// Encodes a validated row. Long values above kInlineLongValueMax go to store.
// kept[i], when given and set, is the stored field of long-value column i
// taken over unchanged (an update that leaves the value alone).
std::vector<uint8_t> encodeRow(const TableDef& table, const std::vector<Value>& values, const LongValueStore& store,
                               const std::vector<std::optional<std::vector<uint8_t>>>* kept = nullptr);

// The bytes a value of a memo column holds (text encoded as in a row).
std::vector<uint8_t> longValueBytes(const ColumnDef& column, const Value& value);

}  // namespace jet

namespace jet {

// The writer's own look at a stored row: the bytes of one variable column
// (nullopt when null or absent) and of the fixed part. Bounds are checked.
std::optional<std::span<const uint8_t>> storedVariableField(std::span<const uint8_t> row, uint16_t varIndex,
                                                           uint16_t columnNumber);
std::optional<std::span<const uint8_t>> storedFixedField(std::span<const uint8_t> row, const ColumnDef& column);

}  // namespace jet
