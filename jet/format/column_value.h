// One column's value as a row keeps it, both ways, in the fixed part or in
// the variable part alike, and the checks a value must pass before a column
// of its type takes it. A field holds
//   Byte 1, Integer 2, Long and Single 4, Currency, Double and Date/Time 8
//     bytes, little-endian; GUID 16 bytes as stored; Decimal 17 bytes: a sign
//     byte, then the 128-bit magnitude as four 32-bit little-endian words,
//     the most significant first, at the column's scale
//   Text   Jet 4: UCS-2, or compressed where the column allows (text.h);
//          Jet 3: the file's code page. In the fixed part always the column's
//          full length: UCS-2, padded with spaces
//   Binary the bytes; in the fixed part padded with zeros to the length
// A variable-part field of a fixed-size type holds the same bytes as a fixed
// one. Yes/No lives in the null mask, memo and OLE in long values: neither is
// a field of this kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/table_def.h"
#include "jet/error.h"
#include "jet/value.h"

namespace jet {

class Charset;

// A field's value into out (whose text storage is reused). Corrupt when the
// field is shorter than its type; a type we do not know gives its raw bytes.
// version and charset say how text is kept.
void decodeFieldValue(const ColumnDef& column, std::span<const uint8_t> field, int version, const Charset& charset,
                      Value& out);
Value decodeFieldValue(const ColumnDef& column, std::span<const uint8_t> field, int version, const Charset& charset);

// Range, naming the column, for a value it cannot take: of the wrong kind,
// out of its range, or longer than it.
void checkValue(const ColumnDef& column, const Value& value);
// The Jet 4 field of a checked, non-null value, appended to out: in the
// fixed part when the column is fixed. Unsupported for memo, OLE and Yes/No.
void encodeFieldValue(const ColumnDef& column, const Value& value, std::vector<uint8_t>& out);
// The value as its field gives it back: fixed-length text padded with
// spaces, fixed-length binary with zeros (indexes key what readers see).
void padToFieldLength(const ColumnDef& column, Value& value);
// A boolean's value (null is false): a row keeps it in the null mask.
bool booleanOf(const ColumnDef& column, const Value& value);
const std::u16string& textOf(const ColumnDef& column, const Value& value);
const Bytes& bytesOf(const ColumnDef& column, const Value& value);

}  // namespace jet
