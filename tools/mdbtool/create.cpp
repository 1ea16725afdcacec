// mdbtool create FILE: a new, empty Jet 4 database. An existing file is
// never overwritten.
#include <iostream>

#include "commands.h"

namespace mdbtool {

int runCreate(const Args& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') throw UsageError{"create needs exactly one FILE"};
    jet::Database::create(args[0]);
    std::cout << "created " << args[0] << "\n";
    return 0;
}

}  // namespace mdbtool
