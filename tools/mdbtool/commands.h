// mdbtool's commands. Each lives in its own file; main.cpp lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"

namespace mdbtool {

using Args = std::vector<std::string>;

// Thrown for a wrong command line; main prints the usage.
struct UsageError {
    std::string message;
};

// Options every command that opens a file understands: --password P and
// --charset NAME (the code page of Jet 3 text when the header's is wrong).
struct Common {
    std::optional<std::string> password;
    std::string charset;
    std::string file;
    Args rest;  // what follows the file
    jet::OpenOptions openOptions() const;
    jet::OpenOptions writeOptions() const;  // openOptions for a command that changes the file
};
// Parses "[--password P] [flags...] FILE rest..."; flags listed in known are collected into flags.
Common parseCommon(const Args& args, const std::vector<std::string>& knownFlags, std::vector<std::string>& flags);

int runTables(const Args&);
int runSchema(const Args&);
int runExport(const Args&);
int runCreate(const Args&);
int runCheck(const Args&);
int runImport(const Args&);
int runRecover(const Args&);
#ifdef MDBTOOL_WITH_SQL
int runSql(const Args&);
#endif

}  // namespace mdbtool
