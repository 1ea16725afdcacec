/*
 * Decides which CSV fields need quotes and writes them. The constructor derives from the style a
 * table of first bytes and some shortcuts that let a caller skip finish(); finish() examines the
 * field at the end of the output and rewrites it there.
 */
#include "csv_style.h"

#include <cstring>

namespace mdbtool {

CsvFields::CsvFields(CsvStyle style) : style_(std::move(style)) {
    specials_ = {style_.delimiter, style_.rowDelimiter, style_.quote, "\n", "\r"};
    if (style_.backslashEscape) specials_.push_back("\\");
    for (const std::string& s : specials_)
        if (!s.empty()) firstByte_[static_cast<unsigned char>(s[0])] = true;
    plainNeverQuoted_ = style_.quoting != Quoting::Always && style_.null.empty();
    quickText_ = style_.quoting == Quoting::Needed && style_.null.empty();
    for (const std::string& s : specials_)
        if (!s.empty() && static_cast<unsigned char>(s[0]) >= 128) quickText_ = false;
    unsigned largest = 0;
    for (unsigned b = 0; b < 128; ++b)
        if (firstByte_[b]) largest = b;
    // With commas, double quotes and line ends as the specials, the largest marked byte is the
    // comma, 0x2C, so each byte of below_ becomes 0x2D.
    if (largest < 0x7F) below_ = 0x0101010101010101ull * (largest + 1);
    for (char ch : std::string_view("0123456789+-.:{} ABCDEFNaInfinity"))
        if (firstByte_[static_cast<unsigned char>(ch)]) plainNeverQuoted_ = false;
}

bool CsvFields::needsQuotes(std::string_view field) const {
    // When a null is written as nothing, an empty field matches here, so an empty text comes out
    // as a pair of quotes.
    if (field == style_.null || field.starts_with("\xEF\xBB\xBF")) return true;
    for (size_t i = 0; i < field.size(); ++i) {
        if (!firstByte_[static_cast<unsigned char>(field[i])]) continue;
        for (const std::string& s : specials_)
            if (!s.empty() && field.substr(i, s.size()) == s) return true;
    }
    return false;
}

void CsvFields::finish(std::string& out, size_t start) {
    if (style_.quoting == Quoting::Never) return;
    const std::string_view field(out.data() + start, out.size() - start);
    if (style_.quoting == Quoting::Needed && !needsQuotes(field)) return;
    // Copied first, because the appends below overwrite the field's bytes in out. With double
    // quotes, a"b becomes "a""b", or "a\"b" with backslash escapes.
    std::string& text = scratch_;
    text.assign(field);
    out.resize(start);
    out += style_.quote;
    const std::string& q = style_.quote;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, q.size(), q) == 0) {
            out += style_.backslashEscape ? "\\" : q;
            out += q;
            i += q.size();
        } else if (style_.backslashEscape && text[i] == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.push_back(text[i++]);
        }
    }
    out += q;
}

}  // namespace mdbtool
