// The one reader of the CSV that mdb-export and mdbtool export write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A field is nullopt when it is empty and unquoted (NULL) and "" when it is
// a quoted "" (empty text). mdb-export writes empty text as it writes NULL;
// mdbtool export quotes it.
using CsvField = std::optional<std::string>;
using CsvRecord = std::vector<CsvField>;

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<CsvRecord> parseCsv(std::string_view text);

}  // namespace test_support
