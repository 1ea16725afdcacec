// A test hook for the disk. File asks it before every operation that changes
// the disk (a write, a sync, a truncate), so a test can make the Nth such
// operation fail with the error it chooses, or stop the process right there
// as a crash would. Unarmed it only counts, which the benchmarks read. It can
// also keep a log of those operations and of every name made or removed, so
// that a test can tell whether each one was followed by the sync that makes
// it survive a power cut.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace jet::fault {

// Name: a file's name was made, moved or removed in a folder (logged only,
// never counted or failed). A sync of a folder is logged as Sync of it.
enum class Op : uint8_t { Write, Sync, Truncate, Name };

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

struct Event {
    Op op;
    std::string path;  // the file, or the folder for Name and a folder's Sync
};
void startLog();                // forgets what was logged and logs from now on
std::vector<Event> takeLog();   // what was logged, and stops logging

// File's side of the hook: 0 to go ahead, otherwise the errno to report.
int beforeDiskOp(Op op, const std::string& path);
void nameChanged(const std::string& folder);

}  // namespace jet::fault
