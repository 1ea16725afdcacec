// The commands mdbtool knows, with the usage and help each prints.
#pragma once

#include <cstdio>
#include <string>

#include "commands.h"

namespace mdbtool {

struct Command {
    const char* name;
    const char* usage;  // after "mdbtool "
    const char* about;  // a few lines for "mdbtool help NAME"
    int (*run)(const Args&);
    const std::vector<std::string>* valueFlags = nullptr;  // its options that take a value
};

const Command* findCommand(const std::string& name);
void printUsage(std::FILE* to);
void printHelp(const Command& c, std::FILE* to);

}  // namespace mdbtool
