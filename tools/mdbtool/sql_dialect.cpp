#include "sql_dialect.h"

#include <charconv>
#include <cmath>

#include "value_text.h"

namespace mdbtool {

namespace {

// A text literal that nothing in the value can end early. PostgreSQL takes
// the E'' form when the value holds a backslash, so that the setting of
// standard_conforming_strings cannot change its meaning; MySQL reads
// backslash escapes (its default mode), and a doubled quote ends nothing in
// either mode. SQLite's literals have no escapes: a CR or NUL joins on.
bool appendText(std::string& out, Dialect d, const std::u16string& s) {
    for (char16_t ch : s)
        if (ch == 0 && d == Dialect::PostgreSQL) {
            out += "NULL";
            return false;
        }
    std::string text;
    jet::appendUtf8(text, s);
    if (d == Dialect::PostgreSQL && text.find('\\') != std::string::npos) out.push_back('E');
    out.push_back('\'');
    for (char ch : text) {
        if (ch == '\'') {
            out += "''";
        } else if (ch == '\\' && d != Dialect::SQLite) {
            out += "\\\\";
        } else if (d == Dialect::SQLite && (ch == '\r' || ch == '\0')) {
            // The sqlite3 shell drops a CR before a line end; SQLite has no escapes.
            out += ch == '\r' ? "' || char(13) || '" : "' || char(0) || '";
        } else if (ch == '\0') {
            out += "\\0";
        } else if (ch == '\x1A' && d == Dialect::MySQL) {
            out += "\\Z";  // the mysql client on Windows would take it as the end of its input
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('\'');
    return true;
}

template <class F>
bool appendFloat(std::string& out, Dialect d, F v) {
    if (std::isnan(v) || std::isinf(v)) {
        if (d == Dialect::PostgreSQL) {
            out += std::isnan(v) ? "'NaN'" : v < 0 ? "'-Infinity'" : "'Infinity'";
            return true;
        }
        if (d == Dialect::SQLite && std::isinf(v)) {
            out += v < 0 ? "-9e999" : "9e999";  // beyond a double: SQLite reads it as infinity
            return true;
        }
        out += "NULL";
        return false;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);  // the shortest text that reads back exactly
    out.append(buf, r.ptr);
    return true;
}

bool appendDateLiteral(std::string& out, Dialect d, double days) {
    DateParts p;
    const bool isDate = dateParts(days, p);
    if (d == Dialect::SQLite) {
        // SQLite keeps dates as text; a day number beyond year 9999 stays the number export shows.
        if (isDate) out.push_back('\'');
        appendDate(out, days);
        if (isDate) out.push_back('\'');
        return true;
    }
    // PostgreSQL counts back to 4713 BC, MySQL from year 1 (officially 1000).
    const bool held = isDate && (d == Dialect::PostgreSQL ? p.year > -4712 : p.year >= 1 && p.year <= 9999);
    if (!held) {
        out += "NULL";
        return false;
    }
    out.push_back('\'');
    appendIsoDate(out, p.year >= 1 ? p.year : 1 - p.year, p);  // year 0 is 1 BC
    out.push_back(' ');
    appendIsoTime(out, p);
    if (p.year < 1) out += " BC";
    out.push_back('\'');
    return true;
}

struct LiteralVisitor {
    std::string& out;
    Dialect d;
    bool operator()(const jet::Null&) {
        out += "NULL";
        return true;
    }
    bool operator()(bool b) {
        out += d == Dialect::SQLite ? (b ? "1" : "0") : (b ? "TRUE" : "FALSE");
        return true;
    }
    bool operator()(float x) { return appendFloat(out, d, x); }
    bool operator()(double x) { return appendFloat(out, d, x); }
    bool operator()(const jet::DateTime& t) { return appendDateLiteral(out, d, t.days); }
    bool operator()(const std::u16string& s) { return appendText(out, d, s); }
    bool operator()(const jet::Bytes& b) {
        out += d == Dialect::PostgreSQL ? "decode('" : "X'";
        appendHex(out, b);
        out += d == Dialect::PostgreSQL ? "', 'hex')" : "'";
        return true;
    }
    bool operator()(const jet::Guid& g) {
        // PostgreSQL's uuid in its own form; elsewhere the text export shows.
        std::string text;
        appendValue(text, jet::Value(g));
        out.push_back('\'');
        if (d == Dialect::PostgreSQL)
            for (char ch : std::string_view(text).substr(1, text.size() - 2))
                out.push_back(ch >= 'A' && ch <= 'F' ? char(ch - 'A' + 'a') : ch);
        else
            out += text;
        out.push_back('\'');
        return true;
    }
    // SQLite has no exact decimal type: as text the digits stay, in a column
    // that keeps text, and a NUMERIC column makes a number of them.
    bool operator()(const jet::Currency& c) { return exactNumber(jet::Value(c)); }
    bool operator()(const jet::Decimal& x) { return exactNumber(jet::Value(x)); }
    bool exactNumber(const jet::Value& v) {
        if (d == Dialect::SQLite) out.push_back('\'');
        appendValue(out, v);
        if (d == Dialect::SQLite) out.push_back('\'');
        return true;
    }
    // Whole numbers as export writes them.
    bool operator()(const auto& x) {
        appendValue(out, jet::Value(x));
        return true;
    }
};

}  // namespace

std::optional<Dialect> parseDialect(const std::string& word) {
    if (word == "sqlite") return Dialect::SQLite;
    if (word == "postgresql" || word == "postgres") return Dialect::PostgreSQL;
    if (word == "mysql") return Dialect::MySQL;
    return std::nullopt;
}

std::string quoteName(Dialect d, const std::string& name) {
    const char q = d == Dialect::MySQL ? '`' : '"';
    std::string out(1, q);
    for (char ch : name) {
        if (ch == q) out.push_back(q);
        out.push_back(ch);
    }
    out.push_back(q);
    return out;
}

bool appendLiteral(std::string& out, Dialect d, const jet::Value& v) {
    return std::visit(LiteralVisitor{out, d}, v);
}

}  // namespace mdbtool
