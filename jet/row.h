// Decoding one stored row into values, per the table definition.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/database.h"
#include "jet/table_def.h"

namespace jet {

class Pager;
struct Format;
class Charset;

// Where each column's bytes are in one row; computed once per row.
struct RowLayout {
    uint16_t columnCount = 0;   // columns stored in this row (null mask width)
    std::span<const uint8_t> row;
    std::span<const uint8_t> nullMask;
    std::span<const uint8_t> fixedData;      // after the column count
    std::vector<uint32_t> varOffsets;        // varCount + 1 entries (last: end of data)
    bool columnPresent(uint16_t number) const;  // bit set in the null mask
};

RowLayout parseRowLayout(std::span<const uint8_t> row, const Format& fmt, const TableDef& def);
// The same into an existing layout, reusing its storage.
void parseRowLayout(std::span<const uint8_t> row, const Format& fmt, const TableDef& def, RowLayout& out);

struct RowContext {
    const Pager& pager;
    const Format& fmt;
    const Charset& charset;
};

// One value per column of def.columns (same order).
void decodeRow(const RowContext& ctx, const TableDef& def, std::span<const uint8_t> row,
               std::vector<Value>& out);

// A fixed-size value from its bytes (also used by index code for keys).
Value decodeFixedValue(const ColumnDef& col, std::span<const uint8_t> bytes);

}  // namespace jet
