// Where mdbtool gets a database password from without it showing in the
// process list: a file only its owner can read, or the terminal.
#pragma once

#include <string>

namespace mdbtool {

// The first line of the file. Throws Failure when the file cannot be read or
// when its group or others may read it.
std::string readPasswordFile(const std::string& path);

// Asks on /dev/tty with echo off. Throws Failure when there is no terminal.
std::string askPassword(const std::string& prompt);

}  // namespace mdbtool
