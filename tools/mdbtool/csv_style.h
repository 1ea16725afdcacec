// How export writes CSV: separators, quoting, escapes and the text of a null.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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
        // Only ASCII bytes are marked. Eight at a time: a word with no byte
        // below below_ holds none of them, else its bytes are looked up.
        const char* p = text.data();
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (((w - below_) & ~w & 0x8080808080808080ull) == 0) continue;
            for (size_t k = i; k < i + 8; ++k)
                if (firstByte_[static_cast<unsigned char>(p[k])]) return true;
        }
        for (; i < text.size(); ++i)
            if (firstByte_[static_cast<unsigned char>(p[i])]) return true;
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
    // Each byte of it one past the largest marked byte (at most 0x7F: a byte
    // 0x80 or more has its own top bit, which the test needs clear).
    uint64_t below_ = 0x7F7F7F7F7F7F7F7Full;
    std::string scratch_;  // reused: quoting is rare
};

}  // namespace mdbtool
