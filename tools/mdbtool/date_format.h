// Dates written by a strftime-like pattern, for export --date-format.
#pragma once

#include <string>
#include <vector>

#include "value_text.h"

namespace mdbtool {

class DateFormat {
public:
    // Throws UsageError for a pattern with an unknown or unfinished "%".
    explicit DateFormat(const std::string& pattern);

    // Appends p by the pattern (the C locale's names).
    void append(std::string& out, const DateParts& p) const;

private:
    struct Piece {
        char field = 0;    // the letter after '%', or 0 for literal text
        std::string text;  // the literal text
    };
    std::vector<Piece> pieces_;
};

}  // namespace mdbtool
