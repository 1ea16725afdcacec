// The tables of an SQLite file as a new Jet file.
#pragma once

#include <string>

namespace mdbtool {

// Makes jetPath (which must not exist) with every table of the SQLite file
// at sqlitePath, then reads every row back and compares it. A column type
// that Jet has no form for, a value that its column cannot hold exactly or a
// name Jet refuses stops it with the reason, and no file is left behind.
int copyFromSqlite(const std::string& sqlitePath, const std::string& jetPath);

}  // namespace mdbtool
