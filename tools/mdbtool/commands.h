// mdbtool's commands. Each lives in its own file; main.cpp lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"

namespace mdbtool {

using Args = std::vector<std::string>;

// Thrown for a wrong command line; main points at the command's usage.
struct UsageError {
    std::string message;
};

// Thrown for a failure that is neither the engine's nor the command line's
// (an unreadable password file); main prints the message as it is.
struct Failure {
    std::string message;
};

// Options every command that opens a file understands: the password
// (MDBTOOL_PASSWORD, --password-file F, --password alone to be asked, or the
// deprecated --password P) and --charset NAME (the code page of Jet 3 text
// when the header's is wrong).
struct Common {
    std::optional<std::string> password;
    std::string charset;
    std::string file;
    Args rest;  // what follows the file
    jet::OpenOptions openOptions() const;
    jet::OpenOptions writeOptions() const;  // openOptions for a command that changes the file
};
// Parses "[password options] [--charset NAME] [flags...] FILE rest..."; flags
// listed in knownFlags are collected into flags, and those of valueFlags
// (which take a value: "-x V", "--name V" or "--name=V") as "NAME=V". Asks for
// the password on the terminal when the command line says so.
Common parseCommon(const Args& args, const std::vector<std::string>& knownFlags, std::vector<std::string>& flags,
                   const std::vector<std::string>& valueFlags = {});

// The FILE of a command line as parseCommon reads it (empty when there is
// none), for error messages; never asks for anything.
std::string fileOf(const Args& args, const std::vector<std::string>& valueFlags = {});

int runTables(const Args&);
int runSchema(const Args&);
int runExport(const Args&);
int runCreate(const Args&);
int runCheck(const Args&);
int runImport(const Args&);
int runRecover(const Args&);
int runCopy(const Args&);
#ifdef MDBTOOL_WITH_SQL
int runSql(const Args&);
#endif

}  // namespace mdbtool
