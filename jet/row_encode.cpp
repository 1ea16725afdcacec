/*
 * Builds the stored bytes of a row from one value per column, and finds single raw fields in a row
 * already stored. encodeRow first validates the values, then writes the 16-bit column count and
 * the fixed part, appends the variable fields in varIndex order, and closes with the offset table
 * and the null mask. The same conversion helpers serve the check and the write, so both apply the
 * same limits. Long values too big to stay in the row go out through the store callback, which
 * leaves a 12-byte field behind.
 */
#include "jet/row_encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "jet/byte_writer.h"
#include "jet/table_def.h"
#include "jet/text_encode.h"

namespace jet {
namespace {

std::string columnName(const ColumnDef& c) { return toUtf8(c.name); }

// Being noreturn, it lets the helpers below use a pointer or result right after a failed test has
// called it.
[[noreturn]] void range(const ColumnDef& c, const std::string& why) {
    throw Error(ErrorCode::Range, "value of column " + columnName(c) + " " + why);
}

// Integer alternatives of Value, for columns of any integer width.
bool asInteger(const Value& v, int64_t& out) {
    // True counts as -1, so it fits the signed integer columns but falls outside the 0 to 255 of a
    // Byte column.
    if (auto p = std::get_if<bool>(&v)) { out = *p ? -1 : 0; return true; }
    if (auto p = std::get_if<uint8_t>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<int16_t>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<int32_t>(&v)) { out = *p; return true; }
    return false;
}

bool asDouble(const Value& v, double& out) {
    int64_t i;
    if (asInteger(v, i)) { out = double(i); return true; }
    if (auto p = std::get_if<float>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<double>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<DateTime>(&v)) { out = p->days; return true; }
    // Currency counts ten-thousandths: 15000 units are 1.5.
    if (auto p = std::get_if<Currency>(&v)) { out = double(p->units) / 10000.0; return true; }
    return false;
}

// Accepts whole numbers of other numeric types too: 3.0 passes as 3, while 3.5 is refused rather
// than rounded.
int64_t integerIn(const ColumnDef& c, const Value& v, int64_t lo, int64_t hi) {
    int64_t i;
    if (!asInteger(v, i)) {
        double d;
        if (!asDouble(v, d) || !std::isfinite(d) || d != std::floor(d)) range(c, "is not a whole number");
        // The bounds are tested as doubles before the cast, because converting a double outside
        // int64_t's range is undefined.
        if (d < double(lo) || d > double(hi)) range(c, "is out of range");
        i = int64_t(d);
    }
    if (i < lo || i > hi) range(c, "is out of range");
    return i;
}

double realOf(const ColumnDef& c, const Value& v) {
    double d;
    if (!asDouble(v, d)) range(c, "is not a number");
    if (!std::isfinite(d)) range(c, "is not a finite number");
    return d;
}

// A Currency passes through untouched. Other numbers are scaled and rounded to four decimals, so
// 1.23456 becomes 12346 units; unlike decimalOf, this does not refuse extra digits.
int64_t currencyOf(const ColumnDef& c, const Value& v) {
    if (auto p = std::get_if<Currency>(&v)) return p->units;
    double d = realOf(c, v) * 10000.0;
    // The bound lies a little below 2^63, about 9.223e18, so the rounded result fits in int64_t.
    if (std::fabs(d) >= 9.2e18) range(c, "is out of range");
    return int64_t(std::llround(d));
}

// The value as a decimal at the column's scale, within its precision. A value
// of another scale is rescaled only when no digit is lost.
Decimal decimalOf(const ColumnDef& c, const Value& v) {
    using U128 = unsigned __int128;
    Decimal d;
    int64_t i;
    if (auto p = std::get_if<Decimal>(&v)) {
        d = *p;
    } else if (auto p = std::get_if<Currency>(&v)) {
        d.negative = p->units < 0;
        // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
        // counterpart has no signed form.
        uint64_t m = d.negative ? 0 - uint64_t(p->units) : uint64_t(p->units);
        d.magnitude = {uint32_t(m), uint32_t(m >> 32), 0, 0};
        d.scale = 4;
    } else if (asInteger(v, i)) {
        d.negative = i < 0;
        uint64_t m = d.negative ? 0 - uint64_t(i) : uint64_t(i);
        d.magnitude = {uint32_t(m), uint32_t(m >> 32), 0, 0};
        d.scale = 0;
    } else {
        // Float and double values end up here as well: a decimal column takes Decimal, Currency
        // and the integer alternatives.
        range(c, "is not a decimal number");
    }
    // Joins the four words into one number, starting from magnitude[3], the most significant.
    U128 m = 0;
    for (int k = 3; k >= 0; --k) m = m << 32 | d.magnitude[size_t(k)];
    const U128 maxBeforeTimesTen = ~U128(0) / 10;
    // Raising the scale appends zeros: 12.5, held as 125 at scale 1, becomes 12500 at scale 3. The
    // test before each multiplication stops the 128-bit number from wrapping.
    for (; d.scale < c.scale(); ++d.scale) {
        if (m > maxBeforeTimesTen) range(c, "has more digits than the column holds");
        m *= 10;
    }
    // Lowering the scale strips zeros only: 12500 at scale 3 becomes 125 at scale 1, but 1234 at
    // scale 2 is refused at scale 1 because of the 4.
    for (; d.scale > c.scale(); --d.scale) {
        if (m % 10 != 0) range(c, "has more decimal places than the column's " + std::to_string(c.scale()));
        m /= 10;
    }
    // Precision counts digits on both sides of the point, so the test runs after rescaling: 12500
    // fits precision 5, whose limit is 100000, but not precision 4.
    U128 limit = 1;
    for (int k = 0; k < c.precision(); ++k) limit *= 10;
    if (m >= limit) range(c, "has more digits than the column's precision " + std::to_string(c.precision()));
    for (size_t k = 0; k < 4; ++k) d.magnitude[k] = uint32_t(m >> (32 * k));
    d.precision = c.precision();
    return d;
}

// The result refers into v, without a copy, and is valid as long as v is.
const std::u16string& textOf(const ColumnDef& c, const Value& v) {
    auto p = std::get_if<std::u16string>(&v);
    if (!p) range(c, "is not text");
    return *p;
}

const Bytes& bytesOf(const ColumnDef& c, const Value& v) {
    auto p = std::get_if<Bytes>(&v);
    if (!p) range(c, "is not binary data");
    return *p;
}

// Runs the conversions for the errors they throw and drops their results. Null passes for every
// column type.
void checkValue(const ColumnDef& c, const Value& v) {
    if (isNull(v)) return;
    switch (c.type) {
    case ColumnType::Boolean:
        if (!std::holds_alternative<bool>(v)) integerIn(c, v, -1, 1);
        break;
    case ColumnType::Byte: integerIn(c, v, 0, 255); break;
    case ColumnType::Integer: integerIn(c, v, INT16_MIN, INT16_MAX); break;
    case ColumnType::Long:
    case ColumnType::Complex: integerIn(c, v, INT32_MIN, INT32_MAX); break;
    case ColumnType::Currency: currencyOf(c, v); break;
    case ColumnType::Single: {
        double d = realOf(c, v);
        // Tested before putFixed narrows to float, since a larger finite double has no finite
        // float to become.
        if (std::fabs(d) > double(std::numeric_limits<float>::max())) range(c, "is out of range");
        break;
    }
    case ColumnType::Double: realOf(c, v); break;
    case ColumnType::DateTime: {
        double d = realOf(c, v);
        // Jet's dates run from year 100 to year 9999.
        if (d < -657434.0 || d >= 2958466.0) range(c, "is not a date Jet can store");
        break;
    }
    case ColumnType::Text: {
        const std::u16string& s = textOf(c, v);
        // The column length is in bytes and a UTF-16 unit takes two: length 100 allows 50 units.
        // The limit applies to the uncompressed size even if the text is later compressed.
        if (s.size() * 2 > c.length)
            range(c, "is longer than " + std::to_string(c.length / 2) + " characters");
        break;
    }
    case ColumnType::Memo:
        // The bound is halved because the size here counts two-byte units, while the OLE case
        // below counts bytes.
        if (textOf(c, v).size() > 0x3FFFFFFF / 2) range(c, "is too long");
        break;
    case ColumnType::Binary:
        if (bytesOf(c, v).size() > c.length) range(c, "is longer than " + std::to_string(c.length) + " bytes");
        break;
    case ColumnType::OLE:
        if (bytesOf(c, v).size() > 0x3FFFFFFF) range(c, "is too long");
        break;
    case ColumnType::Guid:
        if (!std::holds_alternative<Guid>(v)) range(c, "is not a GUID");
        break;
    case ColumnType::Numeric: decimalOf(c, v); break;
    }
}

// Writes one non-null value at byte position at, which already includes the two bytes of the
// column count. The value must have passed checkValue. The byte forms are those decodeFixedValue
// reads back.
void putFixed(std::vector<uint8_t>& row, size_t at, const ColumnDef& c, const Value& v) {
    // The row was sized from the stored lengths; a damaged one must not let
    // the value (as long as its type) land past the row's end.
    if (at + fixedSizeOf(c.type, c.length) > row.size())
        throw Error(ErrorCode::Corrupt, "column \"" + toUtf8(c.name) + "\" is longer than its stored length");
    std::span<uint8_t> b(row);
    switch (c.type) {
    case ColumnType::Byte: b[at] = uint8_t(integerIn(c, v, 0, 255)); break;
    // The casts keep the two's complement bits: -2 is stored as 0xFFFE.
    case ColumnType::Integer: storeU16(b, at, uint16_t(int16_t(integerIn(c, v, INT16_MIN, INT16_MAX)))); break;
    case ColumnType::Long:
    case ColumnType::Complex: storeU32(b, at, uint32_t(int32_t(integerIn(c, v, INT32_MIN, INT32_MAX)))); break;
    case ColumnType::Currency: {
        uint64_t u = uint64_t(currencyOf(c, v));
        // The low half goes first, which makes the eight bytes one little-endian number.
        storeU32(b, at, uint32_t(u));
        storeU32(b, at + 4, uint32_t(u >> 32));
        break;
    }
    case ColumnType::Single: {
        float f = float(realOf(c, v));
        storeU32(b, at, std::bit_cast<uint32_t>(f));
        break;
    }
    case ColumnType::Double:
    case ColumnType::DateTime: {
        uint64_t u = std::bit_cast<uint64_t>(realOf(c, v));
        storeU32(b, at, uint32_t(u));
        storeU32(b, at + 4, uint32_t(u >> 32));
        break;
    }
    case ColumnType::Guid: {
        // std::get relies on checkValue having refused any other alternative for a Guid column.
        const Guid& g = std::get<Guid>(v);
        std::copy(g.bytes.begin(), g.bytes.end(), row.begin() + long(at));
        break;
    }
    case ColumnType::Numeric: {
        // A sign byte, then the 128-bit magnitude as four 32-bit
        // little-endian words, the most significant first.
        Decimal d = decimalOf(c, v);
        b[at] = d.negative ? 0x80 : 0x00;
        for (size_t k = 0; k < 4; ++k) storeU32(b, at + 1 + 4 * k, d.magnitude[3 - k]);
        break;
    }
    default:
        throw Error(ErrorCode::Unsupported, "column type cannot be stored in the fixed part");
    }
}

}  // namespace

// Values and columns are paired by position, not by column number. The first value that does not
// fit throws.
void validateRow(const TableDef& table, const std::vector<Value>& values) {
    if (values.size() != table.columns.size())
        throw Error(ErrorCode::Range, "a row needs one value per column (" + std::to_string(table.columns.size()) +
                                          "), got " + std::to_string(values.size()));
    for (size_t i = 0; i < values.size(); ++i) checkValue(table.columns[i], values[i]);
}

// Gives the content of a long value before it is placed: encoded text for a memo, the bytes as
// they are otherwise.
std::vector<uint8_t> longValueBytes(const ColumnDef& c, const Value& v) {
    if (c.type == ColumnType::Memo) {
        const std::u16string& s = textOf(c, v);
        // Jet compresses memo text only up to 1024 characters.
        return encodeJet4Text(s, c.compressedUnicode() && s.size() <= 1024);
    }
    return bytesOf(c, v);
}

std::vector<uint8_t> encodeRow(const TableDef& table, const std::vector<Value>& values, const LongValueStore& store,
                               const std::vector<std::optional<std::vector<uint8_t>>>* kept) {
    // Runs before anything is built, so a value that fails its column's check throws before store
    // has been called.
    validateRow(table, values);
    // Starting from maxColumns keeps the mask at least that wide even if the remaining columns
    // have lower numbers. A column number of 9 needs a count of at least 10, and so a two-byte
    // mask.
    size_t columnCount = table.maxColumns;
    size_t fixedSize = 0;
    size_t varCount = 0;
    for (const ColumnDef& c : table.columns) {
        columnCount = std::max<size_t>(columnCount, size_t(c.number) + 1);
        // Booleans are left out since their value takes no bytes in the fixed part.
        if (c.fixed() && c.type != ColumnType::Boolean)
            fixedSize = std::max<size_t>(fixedSize, size_t(c.fixedOffset) + c.length);
        if (!c.fixed()) varCount = std::max<size_t>(varCount, size_t(c.varIndex) + 1);
    }
    // The row stores its column count in 16 bits: a damaged column number
    // past that has no bit in the null mask.
    if (columnCount > 0xFFFF) throw Error(ErrorCode::Corrupt, "a column number is out of range for a row");
    std::vector<uint8_t> nullMask((columnCount + 7) / 8, 0);
    auto setBit = [&](uint16_t n) { nullMask[n / 8] |= uint8_t(1u << (n % 8)); };

    // The fixed part starts as zeros, so a null fixed column keeps its space as zero bytes with
    // its mask bit clear.
    std::vector<uint8_t> row(2 + fixedSize, 0);
    storeU16(row, 0, uint16_t(columnCount));
    // Indexed by varIndex because the fields must be laid out in that order, which need not be the
    // order of table.columns. An index without a column keeps its null pointers.
    std::vector<const Value*> byVarIndex(varCount, nullptr);
    std::vector<const ColumnDef*> varColumn(varCount, nullptr);
    std::vector<const std::vector<uint8_t>*> keptField(varCount, nullptr);
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns[i];
        const Value& v = values[i];
        if (c.type == ColumnType::Boolean) {
            // A boolean lives in the null mask: set means true.
            int64_t b = 0;
            if (!isNull(v)) b = std::holds_alternative<bool>(v) ? std::get<bool>(v) : integerIn(c, v, -1, 1);
            if (b) setBit(c.number);
            continue;
        }
        if (c.fixed()) {
            if (isNull(v)) continue;
            putFixed(row, 2 + c.fixedOffset, c, v);
            setBit(c.number);
        } else {
            byVarIndex[c.varIndex] = &v;
            varColumn[c.varIndex] = &c;
            // A kept field is already in stored form and replaces the encoding of a long value. It
            // is used only when the value itself is not null.
            if (kept && i < kept->size() && (*kept)[i] && c.isLongValue()) keptField[c.varIndex] = &*(*kept)[i];
        }
    }
    std::vector<uint16_t> offsets(varCount, 0);
    for (size_t vi = 0; vi < varCount; ++vi) {
        // The offset is recorded before the null test, so a null or unused index gets an empty
        // field: its offset equals the next one.
        offsets[vi] = uint16_t(row.size());
        const Value* v = byVarIndex[vi];
        const ColumnDef* c = varColumn[vi];
        if (!v || isNull(*v)) continue;
        setBit(c->number);
        std::vector<uint8_t> data;
        if (c->type == ColumnType::Text) {
            data = encodeJet4Text(std::get<std::u16string>(*v), c->compressedUnicode());
        } else if (c->type == ColumnType::Binary) {
            data = std::get<Bytes>(*v);
        } else if (c->isLongValue() && keptField[vi]) {
            data = *keptField[vi];
        } else if (c->isLongValue()) {
            std::vector<uint8_t> lv = longValueBytes(*c, *v);
            std::array<uint8_t, 12> field{};
            if (lv.size() <= kInlineLongValueMax) {
                // An inline value sets the top bit of its length, leaves the other eight header
                // bytes zero and follows directly: 20 bytes give 0x80000014 and a 32-byte field.
                storeU32(field, 0, uint32_t(lv.size()) | 0x80000000u);
                data.assign(field.begin(), field.end());
                data.insert(data.end(), lv.begin(), lv.end());
            } else {
                field = store(*c, lv);
                data.assign(field.begin(), field.end());
            }
        } else {
            throw Error(ErrorCode::Unsupported, "column type cannot be stored in the variable part");
        }
        row.insert(row.end(), data.begin(), data.end());
        // Checked after each append, so the next offset and the end of data still fit in 16 bits.
        if (row.size() > 0xFFFF) range(*c, "makes the row too long");
    }
    // The table is written backwards, as parseRowLayout reads it from the end. Fields starting at
    // 10 and 15 with data ending at 22 give the words 22, 15, 10 and then the count 2.
    if (varCount > 0) {
        ByteWriter tail;
        tail.u16(uint16_t(row.size()));  // EOD
        for (size_t vi = varCount; vi-- > 0;) tail.u16(offsets[vi]);
        tail.u16(uint16_t(varCount));
        row.insert(row.end(), tail.bytes().begin(), tail.bytes().end());
    }
    // The mask comes last, and readers find it from the row's end by the column count.
    row.insert(row.end(), nullMask.begin(), nullMask.end());
    return row;
}

}  // namespace jet

namespace jet {
namespace {

// The caller must have checked that the row holds the two count bytes. A column at or past the
// stored count reads as absent.
bool present(std::span<const uint8_t> row, uint16_t columnNumber) {
    uint16_t count = loadU16(row, 0);
    size_t maskSize = (size_t(count) + 7) / 8;
    if (columnNumber >= count || maskSize + 2 > row.size()) return false;
    size_t maskAt = row.size() - maskSize;
    return row[maskAt + columnNumber / 8] & (1u << (columnNumber % 8));
}

}  // namespace

// Returns the field as stored, undecoded, as a view into row. No value means the column is null or
// the row has no such variable index; an empty span is a field that is present with no bytes.
std::optional<std::span<const uint8_t>> storedVariableField(std::span<const uint8_t> row, uint16_t varIndex,
                                                           uint16_t columnNumber) {
    if (row.size() < 2) throw Error(ErrorCode::Corrupt, "row too short");
    if (!present(row, columnNumber)) return std::nullopt;
    uint16_t count = loadU16(row, 0);
    size_t maskSize = (size_t(count) + 7) / 8;
    // The four bytes besides the mask are the column count and the variable count.
    if (row.size() < maskSize + 4) throw Error(ErrorCode::Corrupt, "row too short");
    size_t varCountAt = row.size() - maskSize - 2;
    uint16_t varCount = loadU16(row, varCountAt);
    if (varIndex >= varCount) return std::nullopt;
    // The table has one entry more than there are fields, for the end of data: two fields need six
    // bytes below the count.
    if (varCountAt < 2 * (size_t(varCount) + 1)) throw Error(ErrorCode::Corrupt, "row offset table");
    auto offsetOf = [&](size_t i) { return loadU16(row, varCountAt - 2 * (i + 1)); };  // i == varCount: EOD
    // With the words 22, 15, 10, 2 at the end, index 1 runs from 15 to 22.
    size_t start = offsetOf(varIndex);
    size_t end = offsetOf(varIndex + 1u);
    if (varIndex + 1u == varCount) end = offsetOf(varCount);
    if (start > end || end > varCountAt) throw Error(ErrorCode::Corrupt, "row variable field out of place");
    return row.subspan(start, end - start);
}

// The fixed-part counterpart: c.length raw bytes, counted from just after the column count, or no
// value when the mask bit is clear.
std::optional<std::span<const uint8_t>> storedFixedField(std::span<const uint8_t> row, const ColumnDef& c) {
    if (row.size() < 2) throw Error(ErrorCode::Corrupt, "row too short");
    if (!present(row, c.number)) return std::nullopt;
    if (size_t(c.fixedOffset) + c.length + 2 > row.size()) throw Error(ErrorCode::Corrupt, "row fixed field out of place");
    return row.subspan(2 + c.fixedOffset, c.length);
}

}  // namespace jet
