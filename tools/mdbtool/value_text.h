// Values as text for the command-line output.
#pragma once

#include <string>

#include "jet/database.h"

namespace mdbtool {

// Appends v: plain decimal numbers, exact currency and decimals, dates as
// YYYY-MM-DD HH:MM:SS, booleans 1/0, binary as upper-case hex, GUIDs in braces.
// Null appends nothing.
void appendValue(std::string& out, const jet::Value& v);

void appendDate(std::string& out, double days);

// A date value broken down as appendDate shows it: rounded to the second, the
// rounding carried into the date. False when it lies beyond year 9999 either
// way (or is no number): appendDate then shows the day number.
struct DateParts {
    int64_t year = 0;  // proleptic Gregorian; 0 and below are before year 1
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t epochDay = 0;  // days from 1970-01-01
};
bool dateParts(double days, DateParts& p);
// A year as appendDate shows it: at least four digits, '-' before year 1.
void appendYear(std::string& out, int64_t year);
void appendTwoDigits(std::string& out, unsigned v);
// "YYYY-MM-DD" of year (which a caller may count otherwise than p does) and
// p's month and day; "HH:MM:SS" of p.
void appendIsoDate(std::string& out, int64_t year, const DateParts& p);
void appendIsoTime(std::string& out, const DateParts& p);

// Binary as upper-case hex (as appendValue), RFC 4648 base64 (padded), or a
// backslash and three octal digits a byte.
void appendHex(std::string& out, const jet::Bytes& b);
void appendBase64(std::string& out, const jet::Bytes& b);
void appendOctal(std::string& out, const jet::Bytes& b);
void appendDecimal(std::string& out, const jet::Decimal& d);
std::string typeName(const jet::Column& c);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);

// Appends s as one CSV field, quoted only when it must be: separators,
// quotes, line breaks, or an empty text (which must not read back as NULL).
void appendCsvField(std::string& out, const std::string& s, bool isText);

}  // namespace mdbtool
