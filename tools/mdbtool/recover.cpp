// mdbtool recover FILE: rolls back a change that a program left half-done
// when it stopped. Every open does this by itself when it may write the file;
// this is the command for the case where a reader may not, run by someone
// who may.
#include <iostream>

#include "commands.h"

namespace mdbtool {

int runRecover(const Args& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') throw UsageError{"recover needs exactly one FILE"};
    if (jet::Database::recover(args[0]))
        std::cout << args[0] << ": rolled back a change that was left half-done\n";
    else
        std::cout << args[0] << ": no change was left half-done\n";
    return 0;
}

}  // namespace mdbtool
