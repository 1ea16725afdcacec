// Rows, decoded and encoded. A row is laid out as
//   column count   the columns this row stores (fmt.rowColumnCountSize bytes)
//   fixed part     the fixed-size columns, each at its offset
//   variable part  the variable-size columns, one after the other
//   offset table   read backwards from the null mask: the number of variable
//                  columns, then the offset of each and the offset just past
//                  the last (the end of data). Jet 4 gives each 2 bytes. Jet 3
//                  gives each one byte, and between the number and the
//                  offsets keeps a jump table: entry j names the first column
//                  whose offset lies past (j + 1) * 256
//   null mask      one bit per stored column, set when it has a value (a
//                  boolean keeps its value there)
// Columns added after a row was written are not in it and read as null. The
// write side lays rows out in the Jet 4 form only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "format/table_def.h"
#include "jet/error.h"
#include "jet/value.h"

namespace jet {

class Pager;
struct Format;
class Charset;

// Where the parts of one stored row are; computed once per row.
struct RowLayout {
    uint16_t columnCount = 0;   // columns stored in this row (null mask width)
    std::span<const uint8_t> row;
    std::span<const uint8_t> nullMask;
    std::span<const uint8_t> fixedData;      // after the column count
    std::vector<uint32_t> varOffsets;        // varCount + 1 entries (last: end of data)
    bool columnPresent(uint16_t number) const;  // bit set in the null mask
};

// Corrupt when the parts do not fit the row. variableColumns: the table has
// some, so the row has an offset table.
RowLayout parseRowLayout(std::span<const uint8_t> row, const Format& fmt, bool variableColumns);
// The same into an existing layout, reusing its storage.
void parseRowLayout(std::span<const uint8_t> row, const Format& fmt, bool variableColumns, RowLayout& out);

// A row laid out from its parts: the fixed part, then the variable fields in
// order of their index, then the offset table and the null mask. Jet 4 only.
class RowBuilder {
public:
    // offsetTable: the table definition counts variable columns, so readers
    // look for the table even in a row that has no variable field.
    RowBuilder(const Format& fmt, uint16_t columnCount, size_t fixedSize, size_t varCount, bool offsetTable);
    std::span<uint8_t> fixedPart();  // zero-filled
    void markPresent(uint16_t columnNumber);
    // The next variable field; a null one takes no bytes.
    void addVariable(std::span<const uint8_t> bytes);
    // The next variable field, appended by the caller to the bytes returned.
    std::vector<uint8_t>& beginVariable();
    size_t size() const { return row_.size(); }
    std::vector<uint8_t> finish();

private:
    std::vector<uint8_t> row_;
    std::vector<uint8_t> nullMask_;
    std::vector<uint16_t> offsets_;
    size_t fixedAt_;
    size_t fixedSize_;
    size_t varCount_;
    bool offsetTable_;
};

// The write side's look at one field of a stored row, the rest unread: the
// bytes of a variable column or of a fixed one, nullopt when it is null or
// not stored. Jet 4 rows; a field out of its row is Corrupt.
std::optional<std::span<const uint8_t>> storedVariableField(std::span<const uint8_t> row, const Format& fmt,
                                                           uint16_t varIndex, uint16_t columnNumber);
std::optional<std::span<const uint8_t>> storedFixedField(std::span<const uint8_t> row, const Format& fmt,
                                                        const ColumnDef& column);

struct RowContext {
    const Pager& pager;
    const Format& fmt;
    const Charset& charset;
};

// A text or memo cell left as the file stores it, for a reader that turns it
// into UTF-8 itself (appendTextUtf8) instead of into a Value.
struct StoredText {
    bool present = false;
    std::span<const uint8_t> bytes;  // into the row, or into longValue
    Bytes longValue;                 // a memo's bytes, read from its pages
};

// One value per column of def.columns (same order). With wanted (one flag
// per column), the columns not wanted are Null and their bytes go unread.
// With texts, text and memo cells are Null in out and go to (*texts)[i],
// one per column, instead.
void decodeRow(const RowContext& ctx, const TableDef& def, std::span<const uint8_t> row,
               std::vector<Value>& out, const std::vector<bool>* wanted = nullptr,
               std::vector<StoredText>* texts = nullptr);

// Long values (memo, OLE) too big to stay in the row are stored elsewhere by
// this callback, which returns the 12-byte field that points to them.
using LongValueStore =
    std::function<std::array<uint8_t, 12>(const ColumnDef& column, const std::vector<uint8_t>& data)>;

// Checks every value against its column (type, range, length): ErrorCode::Range
// names the column. values follow table.columns order.
void validateRow(const TableDef& table, const std::vector<Value>& values);
// The same, then each value as the row will give it back (padToFieldLength):
// what a writer keys its indexes on.
void prepareRow(const TableDef& table, std::vector<Value>& values);

// Encodes a validated row. Long values longer than kInlineLongValueMax go to
// store.
// kept[i], when given and set, is the stored field of long-value column i
// taken over unchanged (an update that leaves the value alone).
std::vector<uint8_t> encodeRow(const Format& fmt, const TableDef& table, const std::vector<Value>& values,
                               const LongValueStore& store,
                               const std::vector<std::optional<std::vector<uint8_t>>>* kept = nullptr);

// The bytes a value of a memo column holds (text encoded as in a row).
std::vector<uint8_t> longValueBytes(const ColumnDef& column, const Value& value);

}  // namespace jet
