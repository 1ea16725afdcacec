// mdbtool's exit statuses, as the README lists them for scripts.
#pragma once

#include "jet/error.h"

namespace mdbtool {

enum ExitCode : int {
    exitOk = 0,
    exitFailed = 1,  // the operation failed, or check found damage
    exitUsage = 2,   // a wrong command line
    exitLocked = 3,  // another program holds the file; trying again later may work
    exitNeedsRecovery = 4,  // a change was left half-done; run mdbtool recover FILE
    exitDatabaseFull = 5,   // the change would take the file past 2 GiB; nothing was changed
};

inline int exitCodeFor(const jet::Error& e) {
    switch (e.code()) {
        case jet::ErrorCode::Locked: return exitLocked;
        case jet::ErrorCode::NeedsRecovery: return exitNeedsRecovery;
        case jet::ErrorCode::DatabaseFull: return exitDatabaseFull;
        default: return exitFailed;
    }
}

}  // namespace mdbtool
