/*
 * Turns Jet values into cells for another SQL database, and brings values from both sides to one
 * text form so that they can be compared. toSql makes the cell to bind; the two comparable
 * overloads take a Jet value and a cell read back, and equal values should give equal text. Both
 * rest on the same helpers for floats, decimals and dates, so a change to the spelling of a type
 * on one side must be made on the other. A null is an empty optional throughout, distinct from
 * empty text, and shown makes either fit for a message.
 */
#include "sql_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "value_parse.h"
#include "value_text.h"

namespace mdbtool {

namespace {

using T = jet::ColumnType;

// The type matters: the float nearest 0.1 gives "0.1", but the same number widened to double gives
// "0.10000000149011612". NaN and the infinities are spelled as PostgreSQL spells them.
template <class F>
std::string shortest(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Without braces and in lower case, the form in which PostgreSQL gives a uuid back; comparable
// brings a cell's text to the same form.
std::string guidText(const jet::Guid& g) {
    std::string braced;
    appendValue(braced, g);  // {XXXXXXXX-...}
    std::string out;
    for (char ch : braced) {
        if (ch == '{' || ch == '}') continue;
        out.push_back(ch >= 'A' && ch <= 'F' ? char(ch - 'A' + 'a') : ch);
    }
    return out;
}

std::string text(const jet::Value& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

// Changes ASCII letters only, so the locale has no effect and UTF-8 bytes pass through untouched.
std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// PostgreSQL's bytea text: \x and two hex digits a byte.
std::string fromHex(const std::string& s) {
    // Text not wholly in this form comes back unchanged: \x4142 gives AB, while \x4 has an odd
    // length and stays as it is.
    if (s.size() < 2 || s[0] != '\\' || s[1] != 'x' || s.size() % 2) return s;
    std::string out;
    for (size_t i = 2; i < s.size(); i += 2) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return s;
        out.push_back(char(hi << 4 | lo));
    }
    return out;
}

double parseDouble(const std::string& s) {
    const std::string l = lower(s);
    if (l == "nan") return NAN;
    if (l == "infinity" || l == "inf") return INFINITY;
    if (l == "-infinity" || l == "-inf") return -INFINITY;
    return std::strtod(s.c_str(), nullptr);
}

}  // namespace

// Gives one spelling for each decimal value, working on digits alone so that no precision is lost:
// "-007.50" becomes "-7.5" and "1.5e3" becomes "1500". Text that is not a number gives an empty
// string.
std::string normalDecimal(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::string digits;
    long exponent = 0;  // value = digits * 10^exponent
    bool any = false, point = false;
    for (; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
            // "12.34" is held as digits 1234 with exponent -2.
            if (point) --exponent;
            any = true;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return {};
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        char* end = nullptr;
        const long e = std::strtol(s.c_str() + i + 1, &end, 10);
        // An e without digits is refused, and so is an exponent past 100000 either way, which
        // bounds the zeros written out below.
        if (end == s.c_str() + i + 1 || e > 100000 || e < -100000) return {};
        exponent += e;
        i = size_t(end - s.c_str());
    }
    if (i != s.size()) return {};
    // Trailing zeros of the fraction, then leading zeros.
    while (exponent < 0 && !digits.empty() && digits.back() == '0') {
        // "1.500" goes from 1500 with exponent -3 to 15 with -1. The loop stops at exponent 0, so
        // the zeros of "100" stay.
        digits.pop_back();
        ++exponent;
    }
    const size_t first = digits.find_first_not_of('0');
    // The sign is dropped here, so "-0.00" and "0" compare equal.
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    if (exponent > 0) digits.append(size_t(exponent), '0'), exponent = 0;
    std::string out = negative ? "-" : "";
    const size_t fraction = size_t(-exponent);
    // All digits lie behind the point: 5 with exponent -3 gets two zeros put before it and gives
    // "0.005".
    if (fraction >= digits.size()) {
        out += "0.";
        out.append(fraction - digits.size(), '0');
        out += digits;
    } else {
        // 1234 with exponent -2 splits into "12" and "34"; with exponent 0 there is no point at
        // all.
        out += digits.substr(0, digits.size() - fraction);
        if (fraction) {
            out.push_back('.');
            out.append(digits, digits.size() - fraction, fraction);
        }
    }
    return out;
}

// The tests go by the type the value holds, not by a column. Booleans go to PostgreSQL as the
// words true and false, and elsewhere as the integers 1 and 0.
SqlCell toSql(const jet::Value& v, Dialect d) {
    const bool pg = d == Dialect::PostgreSQL;
    auto integer = [](int64_t i) { return SqlCell{SqlCell::Integer, i, 0, {}}; };
    auto textCell = [](std::string s) { return SqlCell{SqlCell::Text, 0, 0, std::move(s)}; };
    if (jet::isNull(v)) return {};
    if (auto b = std::get_if<bool>(&v)) return pg ? textCell(*b ? "true" : "false") : integer(*b);
    if (auto x = std::get_if<uint8_t>(&v)) return integer(*x);
    if (auto x = std::get_if<int16_t>(&v)) return integer(*x);
    if (auto x = std::get_if<int32_t>(&v)) return integer(*x);
    // Carries the number and its text together. The text is made from the float before widening,
    // so 0.1 stays "0.1".
    if (auto x = std::get_if<float>(&v)) return {SqlCell::Real, 0, double(*x), shortest(*x)};
    if (auto x = std::get_if<double>(&v)) return {SqlCell::Real, 0, *x, shortest(*x)};
    if (auto x = std::get_if<std::u16string>(&v)) return textCell(jet::toUtf8(*x));
    if (auto x = std::get_if<jet::Bytes>(&v)) return {SqlCell::Blob, 0, 0, std::string(x->begin(), x->end())};
    if (auto x = std::get_if<jet::Guid>(&v)) return textCell(guidText(*x));
    if (auto x = std::get_if<jet::DateTime>(&v)) return textCell(text(*x));
    // Sent as text because a double could not hold every digit.
    return textCell(text(v));  // currency, decimal
}

std::optional<std::string> comparable(const jet::Value& v) {
    if (jet::isNull(v)) return std::nullopt;
    if (auto x = std::get_if<float>(&v)) return shortest(*x);
    if (auto x = std::get_if<double>(&v)) return shortest(*x);
    if (auto x = std::get_if<std::u16string>(&v)) return jet::toUtf8(*x);
    if (auto x = std::get_if<jet::Bytes>(&v)) return std::string(x->begin(), x->end());
    if (auto x = std::get_if<jet::Guid>(&v)) return guidText(*x);
    // Trailing zeros may differ between the two databases, so "1.5000" and "1.5" must both end as
    // "1.5".
    if (std::holds_alternative<jet::Currency>(v) || std::holds_alternative<jet::Decimal>(v))
        return normalDecimal(text(v));
    return text(v);  // booleans 1/0, integers, dates
}

// The Jet column's type picks the reading, since the cell's kind alone cannot tell, say, a boolean
// from a number or a date from plain text.
std::optional<std::string> comparable(const SqlCell& v, const jet::Column& c) {
    if (v.kind == SqlCell::Null) return std::nullopt;
    const std::string& s = v.bytes;
    switch (c.type) {
        case T::Boolean:
            if (v.kind == SqlCell::Integer) return v.integer ? "1" : "0";
            if (s == "t" || s == "true") return "1";
            if (s == "f" || s == "false") return "0";
            return s;
        case T::Single:
            if (v.kind == SqlCell::Real || v.kind == SqlCell::Integer) {
                const double d = v.kind == SqlCell::Real ? v.real : double(v.integer);
                // A real that a float holds exactly is spelled as a float, to match the Jet side.
                // Any other keeps its digits as a double, so that extra precision shows as a
                // difference. NaN is tested apart because it never equals itself.
                return double(float(d)) == d || std::isnan(d) ? shortest(float(d)) : shortest(d);
            }
            return shortest(float(parseDouble(s)));
        case T::Double:
            if (v.kind == SqlCell::Real) return shortest(v.real);
            if (v.kind == SqlCell::Integer) return shortest(double(v.integer));
            return shortest(parseDouble(s));
        case T::Currency:
        case T::Numeric:
            if (v.kind == SqlCell::Integer) return std::to_string(v.integer);
            if (v.kind == SqlCell::Real) {
                // SQLite keeps a decimal as a real only when 15 digits give it back.
                char buf[64];
                // 0.1 prints as "0.1", where 17 digits would give 0.10000000000000001. Large
                // values may come out as "1e+15", which normalDecimal writes in full.
                std::snprintf(buf, sizeof buf, "%.15g", v.real);
                return normalDecimal(buf);
            }
            return normalDecimal(s);
        case T::DateTime: {
            double days = 0;
            // Parsed and written again by the code that spells Jet dates, so the same moment in
            // another spelling still matches. Text that does not parse is compared as it stands.
            if (v.kind == SqlCell::Text && parseDate(s, days)) return text(jet::DateTime{days});
            return s;
        }
        case T::Binary:
        // A blob cell already holds the raw bytes; only text can be in the hex form.
        case T::OLE: return v.kind == SqlCell::Text ? fromHex(s) : s;
        case T::Guid: {
            std::string g = lower(s);
            // 38 characters are the 36 of the GUID and its two braces.
            if (g.size() == 38 && g.front() == '{' && g.back() == '}') g = g.substr(1, 36);
            return g;
        }
        default: break;
    }
    if (v.kind == SqlCell::Integer) return std::to_string(v.integer);
    if (v.kind == SqlCell::Real) return shortest(v.real);
    return s;
}

// Expects the result of comparable, with t the column's type, which decides between hex and quoted
// text.
std::string shown(const std::optional<std::string>& v, jet::ColumnType t) {
    if (!v) return "NULL";
    std::string out;
    if (t == T::Binary || t == T::OLE) {
        static const char digits[] = "0123456789ABCDEF";
        out = "0x";
        // Only the first 16 bytes are shown: a value of 20 bytes gives 32 digits and then "... (20
        // bytes)".
        for (size_t i = 0; i < v->size() && i < 16; ++i) {
            const auto b = static_cast<unsigned char>((*v)[i]);
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        if (v->size() > 16) out += "... (" + std::to_string(v->size()) + " bytes)";
        return out;
    }
    for (char ch : *v) {
        // Cuts only before a byte that starts a UTF-8 character, so a character is never split and
        // the text may run slightly past 60 bytes. Text that ends at 60 is not cut.
        if (out.size() >= 60 && (static_cast<unsigned char>(ch) & 0xC0) != 0x80) return "\"" + out + "...\"";
        if (ch == '\0')
            out += "\\0";
        else
            out.push_back(static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch);  // one line
    }
    return "\"" + out + "\"";
}

}  // namespace mdbtool
