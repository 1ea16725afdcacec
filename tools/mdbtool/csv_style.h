// How export writes CSV: separators, quoting, escapes and the text of a null.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mdbtool {

enum class Quoting { Needed, Always, Never };

struct CsvStyle {
    std::string delimiter = ",";
    std::string rowDelimiter = "\n";
    std::string quote = "\"";
    Quoting quoting = Quoting::Needed;
    bool backslashEscape = false;  // a quote inside a field as \" (and \ as \\) instead of ""
    std::string null;              // written for a null, never quoted
};

// Quotes fields in place, once their text is in the output.
class CsvFields {
public:
    explicit CsvFields(CsvStyle style);
    const CsvStyle& style() const { return style_; }

    // Whether a field made only of digits, signs, points, colons, spaces,
    // braces, hex letters and the words of the numbers that are none can
    // never need quotes: then the numbers may skip finish().
    bool plainNeverQuoted() const { return plainNeverQuoted_; }

    // False when a text, written as it is, surely needs no quotes: a quick
    // look at the UTF-16 before it is written, for the common style.
    bool mayNeedQuotes(const std::u16string& text) const {
        if (!quickText_ || text.empty() || text.front() == u'\uFEFF') return true;
        for (char16_t ch : text)
            if (ch < 128 && firstByte_[ch]) return true;
        return false;
    }

    // The field that starts at out[start] ends the output: quotes it when the
    // style says so. A text equal to the null's text is quoted so that it
    // does not read back as null, and one that starts with a byte order mark
    // so that, first in the file, import does not take the mark for the file's.
    void finish(std::string& out, size_t start);

private:
    bool needsQuotes(std::string_view field) const;

    CsvStyle style_;
    std::vector<std::string> specials_;  // what a field must not hold unquoted
    std::array<bool, 256> firstByte_{};  // the first bytes of specials_
    bool plainNeverQuoted_ = false;
    bool quickText_ = false;  // quotes when needed, null as nothing, only ASCII specials
    std::string scratch_;  // reused: quoting is rare
};

}  // namespace mdbtool
