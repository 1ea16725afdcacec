// A test hook for the disk. File asks it before every operation that changes
// the disk (a write, a sync, a truncate), so a test can make the Nth such
// operation fail with the error it chooses, or stop the process right there
// as a crash would. Unarmed it only counts, which the benchmarks read. It can
// also keep a log of those operations, with the bytes of every write, and of
// every name made, moved or removed, so that a test can tell whether each one
// was followed by the sync that makes it survive a power cut, and can replay
// the disk as a power cut might have left it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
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

enum class NameChange : uint8_t { Made, Moved, Removed };

struct Event {
    Op op;
    std::string path;      // the file, or the folder for Name and a folder's Sync
    uint64_t offset = 0;   // Write: where it starts; Truncate: the new size
    std::vector<uint8_t> bytes;  // Write: what was written
    NameChange change = NameChange::Made;  // Name: what happened to which names
    std::string from, to;  // Name: Made gives to, Removed takes from, Moved both
};
void startLog();                // forgets what was logged and logs from now on
std::vector<Event> takeLog();   // what was logged, and stops logging

// File's side of the hook: 0 to go ahead, otherwise the errno to report.
// offset and bytes as Event has them; only an operation that goes ahead is logged.
int beforeDiskOp(Op op, const std::string& path, uint64_t offset = 0, std::span<const uint8_t> bytes = {});
// After a name was made, moved (within one folder) or removed.
void nameMade(const std::string& path);
void nameMoved(const std::string& from, const std::string& to);
void nameRemoved(const std::string& path);

}  // namespace jet::fault
