// The command line of mdbtool export, beyond the file and the table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "csv_style.h"
#include "sql_dialect.h"

namespace mdbtool {

enum class BinaryForm { Hex, Base64, Octal, Raw };

struct ExportOptions {
    CsvStyle csv;
    bool header = true;
    std::optional<std::string> dateFormat;      // every date; none: as appendDate writes them
    std::optional<std::string> dateOnlyFormat;  // a date at midnight; none: as the others
    BinaryForm binary = BinaryForm::Hex;
    std::optional<Dialect> insert;  // INSERT statements instead of CSV
    std::string tableName;          // the table the statements fill; empty: the one exported
    size_t threads = 0;             // CSV rows made on that many threads; 0: as the table's size suggests
};

// The options of export that take a value, for parseCommon.
extern const std::vector<std::string> exportValueFlags;
extern const std::vector<std::string> exportFlags;

// Reads the flags parseCommon collected; throws UsageError for a bad value or
// options that do not go together.
ExportOptions parseExportOptions(const std::vector<std::string>& flags);

}  // namespace mdbtool
