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

    // False when a text field, its UTF-8 written, surely needs no quotes: a
    // quick look for the common style before finish() looks closely.
    bool mayNeedQuotes(std::string_view text) const {
        if (!quickText_ || text.empty() || text.starts_with("\xEF\xBB\xBF")) return true;
        // Only ASCII bytes are marked. Eight at a time, one branch for them.
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8)
            if (firstByte_[p[i]] | firstByte_[p[i + 1]] | firstByte_[p[i + 2]] | firstByte_[p[i + 3]] |
                firstByte_[p[i + 4]] | firstByte_[p[i + 5]] | firstByte_[p[i + 6]] | firstByte_[p[i + 7]])
                return true;
        for (; i < text.size(); ++i)
            if (firstByte_[p[i]]) return true;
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
