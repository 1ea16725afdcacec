// Outside programs for the tests: a command's output, and mdbtools and
// mdb-reader as independent readers of the files the engine writes.
#pragma once

#include <string>
#include <vector>

#include "csv.h"

namespace test_support {

struct CommandResult {
    int status = -1;  // the exit status; -1 when it could not run or was killed
    std::string out;  // standard output (standard error is dropped)
};

// Runs argv[0] with the arguments argv[1...], found on PATH.
CommandResult run(const std::vector<std::string>& argv);

// mdbtools' readers are installed (scripts/setup installs them).
bool haveMdbtools();

// A table as mdb-export reads it, header first, dates as "YYYY-MM-DD hh:mm:ss"
// and binary data in hex. Throws std::runtime_error when mdb-export fails.
std::vector<CsvRecord> mdbExport(const std::string& file, const std::string& table);

// node and the mdb-reader package (tests/readers, installed by scripts/setup).
bool haveMdbReader();

// A table as mdb-reader reads it (tests/readers/dump.mjs): the same
// conventions as mdbtool export. Throws std::runtime_error when it fails.
std::vector<CsvRecord> mdbReaderExport(const std::string& file, const std::string& table);

// The user tables mdb-tables lists (system: the system tables as well);
// throws std::runtime_error when it fails.
std::vector<std::string> mdbTables(const std::string& file, bool system = false);

}  // namespace test_support
