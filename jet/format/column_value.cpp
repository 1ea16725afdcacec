/*
 * Converts one column's value between its bytes in a row and a Value, steered by the column's
 * type. Decoding checks the length first and then reads through ByteReader. On the way in,
 * checkValue tests a value against its column without writing, and encodeFieldValue appends the
 * bytes; both use the same conversion helpers, which report a misfit as a Range error naming the
 * column. checkValue accepts null but encodeFieldValue has no form for it, so nulls must be dealt
 * with before encoding.
 */
#include "format/column_value.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "format/byte_writer.h"
#include "format/long_value.h"
#include "format/text.h"

namespace jet {
namespace {

std::string columnName(const ColumnDef& c) { return toUtf8(c.name); }

// Never returns, so the helpers below can use their converted number right after the test that
// calls this.
[[noreturn]] void range(const ColumnDef& c, const std::string& why) {
    throw Error(ErrorCode::Range, "value of column " + columnName(c) + " " + why);
}

// Integer alternatives of Value, for columns of any integer width.
bool asInteger(const Value& v, int64_t& out) {
    // True counts as -1, the number Jet uses for it, so a true is refused by a Byte column, whose
    // range starts at 0.
    if (auto p = std::get_if<bool>(&v)) { out = *p ? -1 : 0; return true; }
    if (auto p = std::get_if<uint8_t>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<int16_t>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<int32_t>(&v)) { out = *p; return true; }
    return false;
}

// Decimal has no branch here, so a Decimal value is refused by the integer, real and Currency
// columns that convert through this function.
bool asDouble(const Value& v, double& out) {
    int64_t i;
    if (asInteger(v, i)) { out = double(i); return true; }
    if (auto p = std::get_if<float>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<double>(&v)) { out = *p; return true; }
    if (auto p = std::get_if<DateTime>(&v)) { out = p->days; return true; }
    // Units are ten-thousandths: 12345 units become 1.2345.
    if (auto p = std::get_if<Currency>(&v)) { out = double(p->units) / 10000.0; return true; }
    return false;
}

// Why a text that starts with U+FEFF cannot be kept (see keepableAsJet4Text).
std::string markFirstRefusal(bool fixed) {
    return fixed ? "starts with U+FEFF, which a fixed-length text cannot keep"
                 : "starts with U+FEFF and holds a character whose low byte is zero: the file cannot keep both";
}

// Accepts a real number only when it is whole: 3.0 passes as 3, while 3.5 is refused. A Currency
// of 20000 units passes as 2.
int64_t integerIn(const ColumnDef& c, const Value& v, int64_t lo, int64_t hi) {
    int64_t i;
    if (!asInteger(v, i)) {
        double d;
        // Infinity equals its own floor, so the whole-number test alone would let it through.
        if (!asDouble(v, d) || !std::isfinite(d) || d != std::floor(d)) range(c, "is not a whole number");
        // The range is tested before the cast because converting a double that int64_t cannot hold
        // is undefined.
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

// A Currency passes through exactly. Other numbers are scaled by 10000 and rounded to the nearest
// unit, halves away from zero: 1.23456 becomes 12346 units.
int64_t currencyOf(const ColumnDef& c, const Value& v) {
    if (auto p = std::get_if<Currency>(&v)) return p->units;
    double d = realOf(c, v) * 10000.0;
    // The limit lies just under the largest int64_t, about 9.22e18, so llround cannot overflow.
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
        // Negating as unsigned also works for the smallest int64_t, whose magnitude of 2^63 has no
        // positive int64_t.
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
    // Joins the four words into one number, starting with magnitude[3], the most significant.
    for (int k = 3; k >= 0; --k) m = m << 32 | d.magnitude[size_t(k)];
    const U128 maxBeforeTimesTen = ~U128(0) / 10;
    // Adds trailing zeros: 1.5, held as 15 at scale 1, becomes 15000 for a column of scale 4. The
    // test before each step keeps the product from wrapping past 128 bits.
    for (; d.scale < c.scale(); ++d.scale) {
        if (m > maxBeforeTimesTen) range(c, "has more digits than the column holds");
        m *= 10;
    }
    // Takes away trailing zeros only: for a column of scale 2, 15000 at scale 4 becomes 150, but
    // 12345 is refused at its last digit, 5.
    for (; d.scale > c.scale(); --d.scale) {
        if (m % 10 != 0) range(c, "has more decimal places than the column's " + std::to_string(c.scale()));
        m /= 10;
    }
    // Ten to the power of the precision is the first magnitude that does not fit: precision 5
    // allows up to 99999. The test follows the rescaling because added zeros count as digits too.
    U128 limit = 1;
    for (int k = 0; k < c.precision(); ++k) limit *= 10;
    if (m >= limit) range(c, "has more digits than the column's precision " + std::to_string(c.precision()));
    for (size_t k = 0; k < 4; ++k) d.magnitude[k] = uint32_t(m >> (32 * k));
    d.precision = c.precision();
    return d;
}

}  // namespace

void decodeFieldValue(const ColumnDef& col, std::span<const uint8_t> bytes, int version, const Charset& charset,
                      Value& out) {
    // Only a minimum: for the fixed-size types below, bytes beyond the size read are ignored.
    if (bytes.size() < fixedSizeOf(col.type, 0))
        throwCorrupt("column \"" + toUtf8(col.name) + "\" value is too short");
    ByteReader r(bytes, "column value");
    switch (col.type) {
        case ColumnType::Text:
            // Reuse works only when out already holds a string, so a caller that decodes many rows
            // gains by passing the same Value again.
            if (auto s = std::get_if<std::u16string>(&out); s && version == 4)
                decodeJet4TextInto(bytes, *s);  // keeps the string's storage
            else
                out = decodeText(bytes, version, charset);
            return;
        case ColumnType::Binary: out = Bytes(bytes.begin(), bytes.end()); return;
        case ColumnType::Byte: out = r.u8(0); return;
        case ColumnType::Integer: out = r.i16(0); return;
        case ColumnType::Long:
        case ColumnType::Complex: out = r.i32(0); return;
        case ColumnType::Currency: out = Currency{r.i64(0)}; return;
        case ColumnType::Single: out = r.f32(0); return;
        case ColumnType::Double: out = r.f64(0); return;
        case ColumnType::DateTime: out = DateTime{r.f64(0)}; return;
        case ColumnType::Guid: {
            Guid g;
            auto b = r.sub(0, 16);
            std::copy(b.begin(), b.end(), g.bytes.begin());
            out = g;
            return;
        }
        case ColumnType::Numeric: {
            Decimal d;
            // The sign is the high bit of the first byte. Four little-endian words follow, most
            // significant first, so magnitude[3] is read at offset 1 and magnitude[0] at offset
            // 13. Precision and scale are not in the field but come from the column.
            d.negative = r.u8(0) & 0x80;
            d.precision = col.precision();
            d.scale = col.scale();
            for (int k = 0; k < 4; ++k) d.magnitude[3 - k] = r.u32(1 + 4 * k);
            out = d;
            return;
        }
        default: out = Bytes(bytes.begin(), bytes.end());  // a type we do not know: its raw bytes
    }
}

Value decodeFieldValue(const ColumnDef& col, std::span<const uint8_t> bytes, int version, const Charset& charset) {
    Value v;
    decodeFieldValue(col, bytes, version, charset, v);
    return v;
}

// The reference points into v, so v must outlive it. A null is refused like other values that are
// not text.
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

// Runs the converters for their errors and drops the results. The length limits of variable
// fields, the date limits and the float limit are tested here and not again in encodeFieldValue,
// so a value must pass here first. Types without a case are accepted as they are.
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
        // The upper limit is exclusive, so that times on the last day still pass: 2958465.75 is
        // 18:00 on 9999-12-31.
        double d = realOf(c, v);
        // Jet's dates run from year 100 to year 9999.
        if (d < -657434.0 || d >= 2958466.0) range(c, "is not a date Jet can store");
        break;
    }
    case ColumnType::Text: {
        const std::u16string& s = textOf(c, v);
        // The column's length is in bytes and each UTF-16 unit takes two, so a length of 20 allows
        // 10 units; a surrogate pair uses up two of them.
        if (s.size() * 2 > c.length)
            range(c, "is longer than " + std::to_string(c.length / 2) + " characters");
        if (!keepableAsJet4Text(s, c.fixed())) range(c, markFirstRefusal(c.fixed()));
        break;
    }
    case ColumnType::Memo:
        if (textOf(c, v).size() > LongValueField::kMaxLength / 2) range(c, "is too long");
        if (!keepableAsJet4Text(textOf(c, v), false)) range(c, markFirstRefusal(false));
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

// Null reads as false; a number must be -1, 0 or 1.
bool booleanOf(const ColumnDef& c, const Value& v) {
    if (isNull(v)) return false;
    if (auto b = std::get_if<bool>(&v)) return *b;
    return integerIn(c, v, -1, 1) != 0;
}

// Gives a short value the same padding that encodeFieldValue stores, so it equals what a later
// read returns: "abc" in a fixed text of length 10 gains two spaces. Longer values are left alone.
void padToFieldLength(const ColumnDef& c, Value& v) {
    if (!c.fixed()) return;
    if (auto s = std::get_if<std::u16string>(&v); s && c.type == ColumnType::Text && s->size() < c.length / 2u)
        s->resize(c.length / 2u, u' ');
    if (auto b = std::get_if<Bytes>(&v); b && c.type == ColumnType::Binary && b->size() < c.length)
        b->resize(c.length, 0);
}

void encodeFieldValue(const ColumnDef& c, const Value& v, std::vector<uint8_t>& out) {
    // Earlier fields may already be in out, so padding and offsets are counted from here.
    const size_t at = out.size();
    if (c.type == ColumnType::Text && c.fixed()) {
        // Uncompressed, so that every value has the same length.
        const std::u16string& s = textOf(c, v);
        for (size_t k = 0; k < c.length / 2u; ++k) {
            char16_t ch = k < s.size() ? s[k] : u' ';
            out.push_back(uint8_t(ch));
            out.push_back(uint8_t(ch >> 8));
        }
        out.resize(at + c.length, 0);  // an odd length's last byte
        return;
    }
    if (c.type == ColumnType::Text) {
        appendJet4Text(textOf(c, v), c.compressedUnicode(), out);
        return;
    }
    if (c.type == ColumnType::Binary) {
        const Bytes& b = bytesOf(c, v);
        out.insert(out.end(), b.begin(), b.end());
        // The maximum keeps resize from cutting a longer value; it can only add zeros.
        if (c.fixed()) out.resize(std::max<size_t>(out.size(), at + c.length), 0);
        return;
    }
    const size_t size = fixedSizeOf(c.type, 0);
    if (size == 0)
        throw Error(ErrorCode::Unsupported, "column " + toUtf8(c.name) + ": its type is not kept in a row field");
    out.resize(at + size, 0);
    // Taken after the resize, which may move the buffer and would leave an earlier span dangling.
    std::span<uint8_t> b = std::span<uint8_t>(out).subspan(at);
    switch (c.type) {
    case ColumnType::Byte: b[0] = uint8_t(integerIn(c, v, 0, 255)); break;
    // Goes through the signed type to keep two's complement: -2 becomes 0xFFFE, stored as FE FF.
    case ColumnType::Integer: storeU16(b, 0, uint16_t(int16_t(integerIn(c, v, INT16_MIN, INT16_MAX)))); break;
    case ColumnType::Long:
    case ColumnType::Complex: storeU32(b, 0, uint32_t(int32_t(integerIn(c, v, INT32_MIN, INT32_MAX)))); break;
    case ColumnType::Currency: storeU64(b, 0, uint64_t(currencyOf(c, v))); break;
    case ColumnType::Single: storeU32(b, 0, std::bit_cast<uint32_t>(float(realOf(c, v)))); break;
    case ColumnType::Double:
    case ColumnType::DateTime: storeU64(b, 0, std::bit_cast<uint64_t>(realOf(c, v))); break;
    case ColumnType::Guid: {
        auto g = std::get_if<Guid>(&v);
        if (!g) range(c, "is not a GUID");
        std::copy(g->bytes.begin(), g->bytes.end(), b.begin());
        break;
    }
    case ColumnType::Numeric: {
        Decimal d = decimalOf(c, v);
        b[0] = d.negative ? 0x80 : 0x00;
        // Mirrors the decoder's word order: the most significant word goes first, right after the
        // sign byte.
        for (size_t k = 0; k < 4; ++k) storeU32(b, 1 + 4 * k, d.magnitude[3 - k]);
        break;
    }
    default: throw Error(ErrorCode::Unsupported, "column " + toUtf8(c.name) + ": its type is not kept in a row field");
    }
}

}  // namespace jet
