#include "format/column_value.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "format/byte_writer.h"
#include "format/long_value.h"

namespace jet {
namespace {

std::string columnName(const ColumnDef& c) { return toUtf8(c.name); }

[[noreturn]] void range(const ColumnDef& c, const std::string& why) {
    throw Error(ErrorCode::Range, "value of column " + columnName(c) + " " + why);
}

// Integer alternatives of Value, for columns of any integer width.
bool asInteger(const Value& v, int64_t& out) {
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
    if (auto p = std::get_if<Currency>(&v)) { out = double(p->units) / 10000.0; return true; }
    return false;
}

int64_t integerIn(const ColumnDef& c, const Value& v, int64_t lo, int64_t hi) {
    int64_t i;
    if (!asInteger(v, i)) {
        double d;
        if (!asDouble(v, d) || !std::isfinite(d) || d != std::floor(d)) range(c, "is not a whole number");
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

int64_t currencyOf(const ColumnDef& c, const Value& v) {
    if (auto p = std::get_if<Currency>(&v)) return p->units;
    double d = realOf(c, v) * 10000.0;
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
    } else if (auto money = std::get_if<Currency>(&v)) {
        d.negative = money->units < 0;
        uint64_t m = d.negative ? 0 - uint64_t(money->units) : uint64_t(money->units);
        d.magnitude = {uint32_t(m), uint32_t(m >> 32), 0, 0};
        d.scale = 4;
    } else if (asInteger(v, i)) {
        d.negative = i < 0;
        uint64_t m = d.negative ? 0 - uint64_t(i) : uint64_t(i);
        d.magnitude = {uint32_t(m), uint32_t(m >> 32), 0, 0};
        d.scale = 0;
    } else {
        range(c, "is not a decimal number");
    }
    U128 m = 0;
    for (int k = 3; k >= 0; --k) m = m << 32 | d.magnitude[size_t(k)];
    const U128 maxBeforeTimesTen = ~U128(0) / 10;
    for (; d.scale < c.scale(); ++d.scale) {
        if (m > maxBeforeTimesTen) range(c, "has more digits than the column holds");
        m *= 10;
    }
    for (; d.scale > c.scale(); --d.scale) {
        if (m % 10 != 0) range(c, "has more decimal places than the column's " + std::to_string(c.scale()));
        m /= 10;
    }
    U128 limit = 1;
    for (int k = 0; k < c.precision(); ++k) limit *= 10;
    if (m >= limit) range(c, "has more digits than the column's precision " + std::to_string(c.precision()));
    for (size_t k = 0; k < 4; ++k) d.magnitude[k] = uint32_t(m >> (32 * k));
    d.precision = c.precision();
    return d;
}

}  // namespace

Value decodeFixedValue(const ColumnDef& col, std::span<const uint8_t> bytes) {
    ByteReader r(bytes, "column value");
    switch (col.type) {
        case ColumnType::Byte: return r.u8(0);
        case ColumnType::Integer: return r.i16(0);
        case ColumnType::Long:
        case ColumnType::Complex: return r.i32(0);
        case ColumnType::Currency: return Currency{r.i64(0)};
        case ColumnType::Single: return r.f32(0);
        case ColumnType::Double: return r.f64(0);
        case ColumnType::DateTime: return DateTime{r.f64(0)};
        case ColumnType::Guid: {
            Guid g;
            auto b = r.sub(0, 16);
            std::copy(b.begin(), b.end(), g.bytes.begin());
            return g;
        }
        case ColumnType::Numeric: {
            // Sign byte, then four 32-bit little-endian words, most significant first.
            Decimal d;
            d.negative = r.u8(0) & 0x80;
            d.precision = col.precision();
            d.scale = col.scale();
            for (int k = 0; k < 4; ++k) d.magnitude[3 - k] = r.u32(1 + 4 * k);
            return d;
        }
        default: return Bytes(bytes.begin(), bytes.end());  // a type we do not know: its raw bytes
    }
}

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
        if (s.size() * 2 > c.length)
            range(c, "is longer than " + std::to_string(c.length / 2) + " characters");
        break;
    }
    case ColumnType::Memo:
        if (textOf(c, v).size() > LongValueField::kMaxLength / 2) range(c, "is too long");
        break;
    case ColumnType::Binary:
        if (bytesOf(c, v).size() > c.length) range(c, "is longer than " + std::to_string(c.length) + " bytes");
        break;
    case ColumnType::OLE:
        if (bytesOf(c, v).size() > LongValueField::kMaxLength) range(c, "is too long");
        break;
    case ColumnType::Guid:
        if (!std::holds_alternative<Guid>(v)) range(c, "is not a GUID");
        break;
    case ColumnType::Numeric: decimalOf(c, v); break;
    }
}

bool booleanOf(const ColumnDef& c, const Value& v) {
    if (isNull(v)) return false;
    if (auto b = std::get_if<bool>(&v)) return *b;
    return integerIn(c, v, -1, 1) != 0;
}

void encodeFixedValue(std::span<uint8_t> b, const ColumnDef& c, const Value& v) {
    // The row was sized from the stored lengths; a damaged one must not let
    // the value (as long as its type) land past the row's end.
    if (fixedSizeOf(c.type, c.length) > b.size())
        throw Error(ErrorCode::Corrupt, "column \"" + toUtf8(c.name) + "\" is longer than its stored length");
    switch (c.type) {
    case ColumnType::Byte: b[0] = uint8_t(integerIn(c, v, 0, 255)); break;
    case ColumnType::Integer: storeU16(b, 0, uint16_t(int16_t(integerIn(c, v, INT16_MIN, INT16_MAX)))); break;
    case ColumnType::Long:
    case ColumnType::Complex: storeU32(b, 0, uint32_t(int32_t(integerIn(c, v, INT32_MIN, INT32_MAX)))); break;
    case ColumnType::Currency: storeU64(b, 0, uint64_t(currencyOf(c, v))); break;
    case ColumnType::Single: storeU32(b, 0, std::bit_cast<uint32_t>(float(realOf(c, v)))); break;
    case ColumnType::Double:
    case ColumnType::DateTime: storeU64(b, 0, std::bit_cast<uint64_t>(realOf(c, v))); break;
    case ColumnType::Guid: {
        const Guid& g = std::get<Guid>(v);
        std::copy(g.bytes.begin(), g.bytes.end(), b.begin());
        break;
    }
    case ColumnType::Numeric: {
        // A sign byte, then the 128-bit magnitude as four 32-bit
        // little-endian words, the most significant first.
        Decimal d = decimalOf(c, v);
        b[0] = d.negative ? 0x80 : 0x00;
        for (size_t k = 0; k < 4; ++k) storeU32(b, 1 + 4 * k, d.magnitude[3 - k]);
        break;
    }
    default:
        throw Error(ErrorCode::Unsupported, "column type cannot be stored in the fixed part");
    }
}

}  // namespace jet
