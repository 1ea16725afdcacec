// A test hook for the disk. File asks it before every operation that changes
// the disk (a write, a sync, a truncate), so a test can make the Nth such
// operation fail with the error it chooses, or stop the process right there
// as a crash would. Unarmed it only counts, which the benchmarks read.
#pragma once

#include <cerrno>
#include <cstdint>

namespace jet::fault {

enum class Op : uint8_t { Write, Sync, Truncate };

enum class Action : uint8_t {
    FailOnce,     // the chosen operation fails, later ones succeed
    FailFromNow,  // the chosen operation and every later one fail (a dead disk)
    Kill,         // the process dies with SIGKILL before the operation
};

struct Plan {
    uint64_t at = 0;  // 1 = the next disk operation after arm(); 0 disarms
    Action action = Action::FailOnce;
    int error = EIO;  // errno the failing operations report (EIO, ENOSPC, ...)
};

void arm(const Plan& plan);
void disarm();

struct Counts {
    uint64_t writes = 0, syncs = 0, truncates = 0;
    uint64_t total() const { return writes + syncs + truncates; }
};
Counts counts();  // since the start of the process

// File's side of the hook: 0 to go ahead, otherwise the errno to report.
int beforeDiskOp(Op op);

}  // namespace jet::fault
