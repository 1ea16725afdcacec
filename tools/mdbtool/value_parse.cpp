/*
 * Turns one text field into the value a column stores, or throws BadValue with the reason.
 * parseValue settles NULL, text columns and empty fields first, then picks a parser by column
 * type. The parsers must use up the whole field, so a stray space or unit after a number is an
 * error, and ranges are checked before a value is narrowed. Dates are counted with daysFromCivil,
 * which the printing side uses too, so both directions agree on the calendar. No state is kept
 * between calls.
 */
#include "value_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "value_text.h"

namespace mdbtool {

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads exactly n digits at text[pos].
bool digits(std::string_view text, size_t& pos, size_t n, unsigned& out) {
    // pos moves on success alone; after a failure out may hold the digits read so far.
    if (pos + n > text.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        const char ch = text[pos + i];
        if (!isDigit(ch)) return false;
        out = out * 10 + unsigned(ch - '0');
    }
    pos += n;
    return true;
}

// from_chars stops at the first character it can't use, so "12a" gives 12 without an error;
// comparing the end pointer is what rejects it. A leading space or plus sign fails as well.
template <class T>
bool parseWhole(std::string_view text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Reads 64 bits whatever the column's width, so 300 for a Byte is reported as out of range and not
// wrapped to 44. A number beyond 64 bits is reported as "not a whole number".
int64_t parseInteger(std::string_view text, int64_t lo, int64_t hi) {
    int64_t v = 0;
    if (!parseWhole(text, v)) throw BadValue{"not a whole number"};
    if (v < lo || v > hi) throw BadValue{"out of range " + std::to_string(lo) + ".." + std::to_string(hi)};
    return v;
}

template <class F>
F parseFloat(std::string_view text) {
    // What export prints for the values that are no numbers.
    if (text == "NaN") return std::numeric_limits<F>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<F>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<F>::infinity();
    // Read straight into F, so that a float is rounded once and not a second time by way of
    // double.
    F v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // For a number that is too large, such as "1e999", from_chars still moves past all of it, so
    // the text passes this test and gets the range message below.
    if (r.ptr != text.data() + text.size() || text.empty()) throw BadValue{"not a number"};
    if (r.ec == std::errc::result_out_of_range) throw BadValue{"out of range"};
    if (r.ec != std::errc()) throw BadValue{"not a number"};
    return v;
}

// A plain decimal number as magnitude * 10^-scale, rounded half away from zero
// to the given scale. Throws when it is not one or its digits exceed maxDigits.
unsigned __int128 parseScaled(std::string_view text, unsigned scale, bool& negative, unsigned maxDigits) {
    // With scale 4, "12.34567" collects 123456, sees 7 as the first dropped digit and returns
    // 123457; "12.5" collects 125 and is filled up to 125000. The sign goes out through negative,
    // also for a result of zero.
    size_t pos = 0;
    negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    unsigned __int128 v = 0;
    unsigned significant = 0, fraction = 0, seen = 0;
    bool point = false, roundUp = false;
    for (; pos < text.size(); ++pos) {
        const char ch = text[pos];
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (!isDigit(ch)) throw BadValue{"not a number"};
        ++seen;
        if (point && fraction >= scale) {
            // Past the scale: only the first dropped digit matters for rounding.
            if (fraction++ == scale) roundUp = ch >= '5';
            continue;
        }
        if (point) ++fraction;
        // Leading zeros are not counted. Checking the count before v grows keeps v below
        // 10^maxDigits; the callers pass at most 28, which fits 128 bits.
        if (v != 0 || ch != '0') ++significant;
        if (significant > maxDigits) throw BadValue{"too many digits"};
        v = v * 10 + unsigned(ch - '0');
    }
    // Refuses "", "-" and "."; "5." and ".5" have a digit and pass.
    if (seen == 0) throw BadValue{"not a number"};
    for (; fraction < scale; ++fraction) {
        // The zeros added for the scale count as digits too: "12" with scale 4 needs six, too many
        // for a precision of 5. Zero itself stays zero and never fails here.
        if (v != 0 && ++significant > maxDigits) throw BadValue{"too many digits"};
        v *= 10;
    }
    if (roundUp) ++v;
    // Rounding can add a digit after the count was checked: "99.995" with scale 2 and maxDigits 4
    // becomes 10000 and is refused here.
    unsigned __int128 limit = 1;
    for (unsigned i = 0; i < maxDigits; ++i) limit *= 10;
    if (v >= limit) throw BadValue{"too many digits"};
    return v;
}

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Takes digits of either case, with no prefix or spaces; empty text gives no bytes.
jet::Bytes parseHex(std::string_view text) {
    if (text.size() % 2) throw BadValue{"odd number of hex digits"};
    jet::Bytes out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw BadValue{"not hex digits"};
        out[i] = uint8_t(hi << 4 | lo);
    }
    return out;
}

jet::Guid parseGuid(std::string_view text) {
    // Braces are dropped as a pair; one alone leaves a wrong length and fails below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) throw BadValue{"not a GUID"};
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') throw BadValue{"not a GUID"};
        } else {
            hex.push_back(text[i]);
        }
    }
    const jet::Bytes b = parseHex(hex);
    // The text shows the first three groups as little-endian numbers.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    jet::Guid g;
    // "01020304-..." is stored as 04 03 02 01. appendValue indexes the bytes through the same
    // table, so a change to one must be made in both.
    for (int i = 0; i < 16; ++i) g.bytes[size_t(order[i])] = b[size_t(i)];
    return g;
}

// These spellings and no others: "yes" or "tRUE" is an error.
bool parseBoolean(std::string_view text) {
    if (text == "1" || text == "-1" || text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "0" || text == "false" || text == "False" || text == "FALSE") return false;
    throw BadValue{"not a boolean (1 or 0)"};
}

}  // namespace

// Writes days on success alone, so a caller may try another reading after false.
bool parseDate(std::string_view text, double& days) {
    size_t pos = 0;
    const bool bc = !text.empty() && text[0] == '-';
    if (bc) ++pos;
    const size_t yearStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    // appendYear pads to four digits, so a shorter year is not one of ours; the upper bound keeps
    // the arithmetic small.
    if (pos - yearStart < 4 || pos - yearStart > 6) return false;
    int64_t year = 0;
    for (size_t i = yearStart; i < pos; ++i) year = year * 10 + (text[i] - '0');
    if (bc) year = -year;
    unsigned month, day, hour = 0, minute = 0, second = 0;
    // Each test checks the bound before it reads, and steps over the separator as it compares it.
    if (pos >= text.size() || text[pos++] != '-' || !digits(text, pos, 2, month)) return false;
    if (pos >= text.size() || text[pos++] != '-' || !digits(text, pos, 2, day)) return false;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return false;
        ++pos;
        if (!digits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' || !digits(text, pos, 2, minute))
            return false;
        // Seconds may be left out: "12:30" is 12:30:00.
        if (pos < text.size() && (text[pos++] != ':' || !digits(text, pos, 2, second))) return false;
        if (pos != text.size()) return false;
    }
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    static const unsigned monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table gives February 29 days, so that the leap year is tested apart. A negative year
    // works too, as the test looks only for a remainder of zero.
    if (day > monthDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
    const double whole = double(daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30));
    // 1899-12-28 18:00 is whole -2 and fraction 0.75, stored as -2.75; adding would give -1.25, a
    // different day.
    const double fraction = double(hour * 3600 + minute * 60 + second) / 86400.0;
    // Before 1899-12-30 the time of day still counts away from zero.
    days = whole < 0 ? whole - fraction : whole + fraction;
    return true;
}

jet::Value parseValue(std::string_view text, bool quoted, const jet::Column& c, unsigned bytesPerCharacter) {
    using T = jet::ColumnType;
    // Must come before the type is looked at: an unquoted empty field is NULL in text columns too.
    if (text.empty() && !quoted) return jet::Null{};
    if (c.type == T::Text || c.type == T::Memo) {
        std::u16string value;
        if (!jet::fromStrictUtf8(text, value)) throw BadValue{"not UTF-8 text"};
        // A size of 100 bytes at 2 per character allows 50. The count is in UTF-16 units, so a
        // character outside the basic plane takes two. A limit of 0 turns the check off, and Memo
        // has none.
        const unsigned limit = c.size / std::max(1u, bytesPerCharacter);
        if (c.type == T::Text && limit > 0 && value.size() > limit)
            throw BadValue{"longer than " + std::to_string(limit) + " characters"};
        return value;
    }
    if (text.empty()) {
        if (c.type == T::Binary || c.type == T::OLE) return jet::Bytes{};  // "" as export writes no bytes
        throw BadValue{"an empty text is no value of this column"};
    }
    // The ranges passed here make the narrowing casts exact, and the casts choose which
    // alternative of jet::Value is returned.
    switch (c.type) {
        case T::Boolean: return parseBoolean(text);
        case T::Byte: return uint8_t(parseInteger(text, 0, 255));
        case T::Integer: return int16_t(parseInteger(text, INT16_MIN, INT16_MAX));
        case T::Long:
        case T::Complex: return int32_t(parseInteger(text, INT32_MIN, INT32_MAX));
        case T::Single: return parseFloat<float>(text);
        case T::Double: return parseFloat<double>(text);
        case T::Currency: {
            bool negative = false;
            // Units are ten-thousandths: "12.5" is 125000. The largest 64-bit value has 19 digits,
            // but not every 19-digit number fits, hence the second check.
            const unsigned __int128 units = parseScaled(text, 4, negative, 19);
            // The negative side holds one unit more: -922337203685477.5808.
            if (units > static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0))
                throw BadValue{"out of range for currency"};
            // Negated as unsigned, since the lowest value has no positive counterpart in int64_t.
            return jet::Currency{negative ? int64_t(0 - uint64_t(units)) : int64_t(units)};
        }
        case T::DateTime: {
            double days = 0;
            if (parseDate(text, days)) return jet::DateTime{days};
            try {
                // "2024-13-01" fails here as well, because the number ends at the first hyphen,
                // and gets the date message.
                return jet::DateTime{parseFloat<double>(text)};  // export prints far dates as the day number
            } catch (const BadValue&) {
                throw BadValue{"not a date (YYYY-MM-DD HH:MM:SS)"};
            }
        }
        case T::Binary: {
            jet::Bytes b = parseHex(text);
            if (c.size > 0 && b.size() > c.size) throw BadValue{"longer than " + std::to_string(c.size) + " bytes"};
            return b;
        }
        case T::OLE: return parseHex(text);
        case T::Guid: return parseGuid(text);
        case T::Numeric: {
            jet::Decimal d;
            d.precision = c.precision ? c.precision : 18;
            d.scale = c.scale;
            // Checked before parsing, as parseScaled relies on 10^precision fitting 128 bits.
            if (d.scale > 28 || d.precision > 28) throw BadValue{"decimal column beyond 28 digits"};
            const unsigned __int128 m = parseScaled(text, d.scale, d.negative, d.precision);
            // Lowest 32 bits first: 2^32 + 5 is stored as 5, 1, 0, 0.
            for (int k = 0; k < 4; ++k) d.magnitude[size_t(k)] = uint32_t(m >> (32 * k));
            // "-0.001" with scale 2 rounds to zero, which carries no sign.
            if (m == 0) d.negative = false;
            return d;
        }
        // Both returned above; they are named here to keep the switch complete, and a type outside
        // the list reaches the same throw.
        case T::Text:
        case T::Memo: break;
    }
    throw BadValue{"a column of a type import does not handle"};
}

}  // namespace mdbtool
