/*
 * Splits a date pattern once into literal and field pieces, then writes each date by walking those
 * pieces in order. The constructor turns away every letter that append has no case for, so append
 * does no checking of its own. The weekday and the day of the year are worked out from epochDay
 * for each date.
 */
#include "date_format.h"

#include <string_view>

#include "commands.h"

namespace mdbtool {

namespace {

const char* const monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const dayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A letter added here needs a case in append, whose switch has no default and would write nothing
// for it. The % is listed for %%, which becomes literal text.
constexpr std::string_view fields = "YymdeHIMSpjbBaAFTs%";

// C++ gives a % b the sign of a, so days before 1970 need the second step: floorMod(-1, 7) is (-1
// + 7) % 7 = 6.
int64_t floorMod(int64_t a, int64_t b) { return (a % b + b) % b; }

}  // namespace

DateFormat::DateFormat(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            // Neighbouring literal characters share one piece: "%Y-%m" becomes three pieces, Y,
            // "-" and m.
            if (pieces_.empty() || pieces_.back().field) pieces_.push_back({});
            pieces_.back().text.push_back(pattern[i]);
            continue;
        }
        if (++i == pattern.size()) throw UsageError{"date format ends with a lone %"};
        if (fields.find(pattern[i]) == std::string_view::npos)
            throw UsageError{std::string("date format has an unknown field %") + pattern[i]};
        if (pattern[i] == '%') {
            if (pieces_.empty() || pieces_.back().field) pieces_.push_back({});
            pieces_.back().text.push_back('%');
        } else {
            pieces_.push_back({pattern[i], {}});
        }
    }
}

void DateFormat::append(std::string& out, const DateParts& p) const {
    const int64_t dayOfYear = p.epochDay - daysFromCivil(p.year, 1, 1) + 1;
    const unsigned weekday = unsigned(floorMod(p.epochDay + 4, 7));  // 1970-01-01 was a Thursday
    for (const Piece& piece : pieces_) {
        switch (piece.field) {
            case 0: out += piece.text; break;
            case 'Y': appendYear(out, p.year); break;
            case 'y': appendTwoDigits(out, unsigned(floorMod(p.year, 100))); break;
            case 'm': appendTwoDigits(out, p.month); break;
            case 'd': appendTwoDigits(out, p.day); break;
            case 'e':
                if (p.day < 10) out.push_back(' ');
                out += std::to_string(p.day);
                break;
            case 'H': appendTwoDigits(out, p.hour); break;
            // Hour 0 gives 11 % 12 + 1 = 12, and hour 13 gives 24 % 12 + 1 = 1.
            case 'I': appendTwoDigits(out, (p.hour + 11) % 12 + 1); break;
            case 'M': appendTwoDigits(out, p.minute); break;
            case 'S': appendTwoDigits(out, p.second); break;
            case 'p': out += p.hour < 12 ? "AM" : "PM"; break;
            case 'j':
                // Three digits with leading zeros: 1 February is day 32, written as 0 and then 32.
                out.push_back(char('0' + dayOfYear / 100));
                appendTwoDigits(out, unsigned(dayOfYear % 100));
                break;
            case 'b': out.append(monthNames[p.month - 1], 3); break;
            case 'B': out += monthNames[p.month - 1]; break;
            case 'a': out.append(dayNames[weekday], 3); break;
            case 'A': out += dayNames[weekday]; break;
            case 'F': appendIsoDate(out, p.year, p); break;
            case 'T': appendIsoTime(out, p); break;
            case 's':
                out += std::to_string(p.epochDay * 86400 + p.hour * 3600 + p.minute * 60 + p.second);
                break;
        }
    }
}

}  // namespace mdbtool
