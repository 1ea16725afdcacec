/*
 * Splits CSV text into records in one pass, a character at a time. The quote state decides whether
 * commas and line breaks end something or are data, and endField turns the gathered text into a
 * field.
 */
#include "csv.h"

namespace test_support {

std::vector<CsvRecord> parseCsv(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    bool inQuotes = false, wasQuoted = false, pending = false;
    auto endField = [&] {
        // For `,"",x` this gives nullopt, "" and "x": only the quotes tell the second field from
        // the first.
        if (wasQuoted || !field.empty())
            record.emplace_back(std::move(field));
        else
            record.emplace_back(std::nullopt);
        field.clear();
        wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            inQuotes = wasQuoted = pending = true;
        } else if (c == ',') {
            endField();
            pending = true;
        } else if (c == '\n') {
            endField();
            records.push_back(std::move(record));
            record.clear();
            pending = false;
        } else if (c != '\r') {
            // A carriage return outside quotes never gets here, so CRLF ends a record as LF does.
            field += c;
            pending = true;
        }
    }
    // "a,b" without a final line break still yields its record; "a,b\n" gains no second one.
    if (pending) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace test_support
