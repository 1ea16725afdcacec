/*
 * Prints Jet values as text that the import parser reads back, and adds CSV quoting, other byte
 * encodings and column type names. appendValue picks the form by the type the value holds; it and
 * the other append functions add to the end of the caller's string and leave what is there. A date
 * goes through dateParts, which splits a day number into calendar and clock fields. Numbers are
 * written with to_chars, so the locale has no effect on them.
 */
#include "value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mdbtool {

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day comes last: January and February belong
    // to the year before. m and d must be valid, as nothing is checked here.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: -1 falls
    // in era -1 as year 399, and yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March is month 0 and February 11. (153 * month + 2) / 5 gives the days before a month: 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. 1970-01-01 comes to era 4 and doe 135080, which makes 719468, so
    // the subtraction sets that day to 0.
    return era * 146097 + int64_t(doe) - 719468;
}

namespace {

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. For the last day of an era, 146096 - 100 + 4
    // - 1 = 145999 gives year 399; without the correction it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they were taken from.
    y += m <= 2;
}

template <class T>
void appendNumber(std::string& out, T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Prints the fewest digits that read back as the same F, so the type matters: the float 0.1 gives
// "0.1", but widened to double it would show its rounding error. NaN and the infinities use the
// words parseFloat looks for.
template <class F>
void appendFloat(std::string& out, F v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buf[400];
    // Fixed form avoids exponents. The largest double has 309 digits, which the buffer holds.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void hex(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
}

// Writes the last two digits of v and drops higher ones, which appendYear and the currency code
// allow for.
void two(std::string& out, unsigned v) {
    out.push_back(char('0' + v / 10 % 10));
    out.push_back(char('0' + v % 10));
}

}  // namespace

bool dateParts(double days, DateParts& p) {
    // The test for finite comes first because a comparison with NaN is false and would let it
    // through. p is left as it was on failure.
    if (!std::isfinite(days) || std::fabs(days) > 2958466.0) return false;  // beyond year 9999
    // The whole part counts days from 1899-12-30; the fraction is the time of
    // day even for dates before that (-1.25 is 1899-12-29 06:00). Rounding to
    // the second carries into the date.
    double whole = std::trunc(days);
    // 1.999999 rounds to 86400 seconds and becomes 00:00:00 on day 2. The day also goes up for
    // negative dates, as the clock runs forward there too: -1.999999 becomes midnight on day 0.
    int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
    int64_t day = int64_t(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    p.epochDay = daysFromCivil(1899, 12, 30) + day;
    civilFromDays(p.epochDay, p.year, p.month, p.day);
    p.hour = unsigned(seconds / 3600);
    p.minute = unsigned(seconds / 60 % 60);
    p.second = unsigned(seconds % 60);
    return true;
}

void appendYear(std::string& out, int64_t y) {
    if (y < 0) {  // before year 1: not a date Access makes, shown all the same
        out.push_back('-');
        y = -y;
    }
    // Digits above the fourth go in front: 12345 is "1", "23", "45". Smaller years are padded, 7
    // to "0007".
    if (y >= 10000) appendNumber(out, y / 10000);
    two(out, unsigned(y / 100 % 100));
    two(out, unsigned(y % 100));
}

void appendTwoDigits(std::string& out, unsigned v) { two(out, v); }

// The year is an argument of its own and p.year is not read, so a caller can show another year
// with the same month and day.
void appendIsoDate(std::string& out, int64_t year, const DateParts& p) {
    appendYear(out, year);
    out.push_back('-');
    two(out, p.month);
    out.push_back('-');
    two(out, p.day);
}

void appendIsoTime(std::string& out, const DateParts& p) {
    two(out, p.hour);
    out.push_back(':');
    two(out, p.minute);
    out.push_back(':');
    two(out, p.second);
}

void appendDate(std::string& out, double days) {
    DateParts p;
    if (!dateParts(days, p)) {  // shown as the number, which import reads back
        appendFloat(out, days);
        return;
    }
    appendIsoDate(out, p.year, p);
    out.push_back(' ');
    appendIsoTime(out, p);
}

void appendHex(std::string& out, const jet::Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    size_t at = out.size();
    out.resize(at + 2 * b.size());
    // Taken after the resize, which may move the buffer.
    char* p = out.data() + at;
    for (uint8_t x : b) {
        *p++ = digits[x >> 4];
        *p++ = digits[x & 15];
    }
}

void appendBase64(std::string& out, const jet::Bytes& b) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        const uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(digits[v >> shift & 63]);
    }
    // One byte left gives two digits and "==", two give three and "=": "M" is "TQ==", "Ma" is
    // "TWE=".
    if (const size_t left = b.size() - i) {
        const uint32_t v = uint32_t(b[i]) << 16 | (left == 2 ? uint32_t(b[i + 1]) << 8 : 0);
        out.push_back(digits[v >> 18 & 63]);
        out.push_back(digits[v >> 12 & 63]);
        out.push_back(left == 2 ? digits[v >> 6 & 63] : '=');
        out.push_back('=');
    }
}

// Three digits for each byte, printable or not: 0x41 becomes \101.
void appendOctal(std::string& out, const jet::Bytes& b) {
    for (uint8_t x : b) {
        out.push_back('\\');
        out.push_back(char('0' + (x >> 6)));
        out.push_back(char('0' + (x >> 3 & 7)));
        out.push_back(char('0' + (x & 7)));
    }
}

void appendDecimal(std::string& out, const jet::Decimal& dec) {
    unsigned __int128 v = 0;
    // The highest word is magnitude[3], the order in which parseValue fills it.
    for (int k = 3; k >= 0; --k) v = v << 32 | dec.magnitude[k];
    std::string digits;
    while (v) {
        digits.push_back(char('0' + unsigned(v % 10)));
        v /= 10;
    }
    // digits runs from the lowest up. It is padded until one digit stands before the point: 5 with
    // scale 2 becomes "500" and prints as "0.05". Zero has no digits at first and gets its "0"
    // here.
    size_t scale = dec.scale;
    while (digits.size() <= scale) digits.push_back('0');
    if (dec.negative && digits.find_first_not_of('0') != std::string::npos) out.push_back('-');
    for (size_t i = digits.size(); i-- > 0;) {
        out.push_back(digits[i]);
        if (i == scale && scale > 0) out.push_back('.');
    }
}

// NULL adds nothing, just like an empty text; appendCsvField tells the two apart by quoting.
void appendValue(std::string& out, const jet::Value& v) {
    struct Visitor {
        std::string& out;
        void operator()(const jet::Null&) {}
        void operator()(bool b) { out.push_back(b ? '1' : '0'); }
        void operator()(uint8_t x) { appendNumber(out, unsigned(x)); }
        void operator()(int16_t x) { appendNumber(out, int(x)); }
        void operator()(int32_t x) { appendNumber(out, x); }
        void operator()(float x) { appendFloat(out, x); }
        void operator()(double x) { appendFloat(out, x); }
        void operator()(const jet::Currency& c) {
            // The magnitude is unsigned so that the lowest int64_t can be negated. The sign is
            // written apart because the whole part may be 0: -5 units print as "-0.0005".
            uint64_t mag = c.units < 0 ? uint64_t(0) - uint64_t(c.units) : uint64_t(c.units);
            if (c.units < 0) out.push_back('-');
            appendNumber(out, mag / 10000);
            out.push_back('.');
            unsigned frac = unsigned(mag % 10000);
            two(out, frac / 100);
            two(out, frac % 100);
        }
        void operator()(const jet::DateTime& d) { appendDate(out, d.days); }
        void operator()(const std::u16string& s) { jet::appendUtf8(out, s); }
        void operator()(const jet::Bytes& b) { appendHex(out, b); }
        void operator()(const jet::Guid& g) {
            // Windows GUID text: the first three groups are little-endian numbers.
            static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
            out.push_back('{');
            for (int i = 0; i < 16; ++i) {
                if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
                hex(out, g.bytes[order[i]]);
            }
            out.push_back('}');
        }
        void operator()(const jet::Decimal& d) { appendDecimal(out, d); }
    };
    std::visit(Visitor{out}, v);
}

// isText must be false for NULL: an empty text is written as "" and NULL as nothing, which
// parseValue relies on.
void appendCsvField(std::string& out, const std::string& s, bool isText) {
    // A field that starts with a byte order mark is quoted: first in a file,
    // import would take the mark for the file's own and drop it.
    bool quote = (isText && s.empty()) || s.starts_with("\xEF\xBB\xBF");
    for (char ch : s)
        if (ch == ',' || ch == '"' || ch == '\n' || ch == '\r') quote = true;
    if (!quote) {
        out += s;
        return;
    }
    out.push_back('"');
    for (char ch : s) {
        // A quote inside the field is doubled, which marks it as data and not the end.
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

// Text sizes are printed in bytes, as the column keeps them: 50 characters of two bytes each show
// as 100.
std::string typeName(const jet::Column& c) {
    using T = jet::ColumnType;
    switch (c.type) {
        case T::Boolean: return "Boolean";
        case T::Byte: return "Byte";
        case T::Integer: return "Integer";
        case T::Long: return c.autoNumber ? "Long Integer (AutoNumber)" : "Long Integer";
        case T::Currency: return "Currency";
        case T::Single: return "Single";
        case T::Double: return "Double";
        case T::DateTime: return "DateTime";
        case T::Binary: return "Binary (" + std::to_string(c.size) + ")";
        case T::Text: return "Text (" + std::to_string(c.size) + " bytes)";
        case T::OLE: return "OLE";
        case T::Memo: return "Memo";
        case T::Guid: return c.autoNumber ? "Replication ID (AutoNumber)" : "Replication ID";
        case T::Numeric:
            return "Numeric (" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
        case T::Complex: return "Complex";
    }
    // Reached for a type number outside the enum, which a column may still carry.
    char buf[32];
    std::snprintf(buf, sizeof buf, "Unknown (0x%02X)", unsigned(c.type));
    return buf;
}

}  // namespace mdbtool
