// The lock protocol between processes that share one database file.
//
// Locks are byte-range locks on the database file itself, on bytes from 4 GiB
// up. A Jet file cannot grow past 2 GiB, so these bytes are never data, and a
// 32-bit lock offset cannot reach them. Four bytes are used:
//
//   pending  = base + 0   a writer about to write the file holds it exclusive,
//                         so no new reader slips in; a reader holds it shared
//                         only while it takes `shared` (both in one call)
//   shared   = base + 1   readers hold it shared for a consistent read; a writer
//                         holds it exclusive while it changes file pages
//   reserved = base + 2   exclusive for the whole of a write transaction: one
//                         writer at a time
//   open     = base + 3   shared for as long as the file is open; whoever gets
//                         it exclusive at close is the last user
//   readerWaits = base + 4  shared by a reader while it waits at the pending
//                         gate; a writer lets such readers in before it takes
//                         pending, so a reader waits for one write at most
//   queue    = base + 2^32 + t, a byte per waiting writer, t the microsecond
//                         its wait began (the system's monotonic clock): held
//                         shared while it waits for reserved, which it only
//                         tries while no earlier byte is held. Writers take
//                         reserved in the order they came, and one that gives
//                         up or dies leaves the line at once; one older than
//                         twice the lock timeout is passed over (its holder
//                         is stopped).
//
// A new database's temporary file, before it takes its name, has base + 8
// held exclusive by its creator (file_posix.cpp), so that an abandoned one
// can be told from one still being written.
//
// A writer takes reserved, then shared, builds its pages in memory, journals
// the originals, then takes pending and shared exclusive to write the file.
// The locks belong to the open file description, so two Database objects of
// one process exclude each other like two processes, and a process that dies
// loses all of them at once.
#pragma once

#include <chrono>
#include <cstdint>

#include "os/file_posix.h"

namespace jet {

namespace lockbyte {
constexpr uint64_t base = 0x100000000ull;
constexpr uint64_t pending = base + 0;
constexpr uint64_t shared = base + 1;
constexpr uint64_t reserved = base + 2;
constexpr uint64_t open = base + 3;
constexpr uint64_t readerWaits = base + 4;
constexpr uint64_t queue = base + 0x100000000ull;
}  // namespace lockbyte

// How long a lock waits before the operation fails with ErrorCode::Locked.
std::chrono::milliseconds lockTimeout();
void setLockTimeout(std::chrono::milliseconds);

// The lock waits of this process so far (a lock not granted at the first
// try), and the longest of them: what a soak run reports.
struct LockWaits {
    uint64_t count = 0;
    std::chrono::microseconds longest{0};
};
LockWaits lockWaits();

// The locks one Pager holds on its file, with the waits bounded.
class FileLocks {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    static Deadline deadlineFromNow();

    explicit FileLocks(File& file) : file_(&file) {}

    // Each of these throws ErrorCode::Locked when the deadline passes.
    void takeOpen(Deadline);
    void takeShared(Deadline);     // through the pending gate
    void takeReserved(Deadline);   // in turn behind the writers that came first
    void takeExclusive(Deadline);  // needs shared; waiting readers first, then pending, then shared exclusive
    // Exclusive without queueing on pending: false when someone else is on the
    // way to exclusive (then the caller should let go of shared and retry).
    bool tryExclusive(Deadline);

    void dropExclusive();  // back to shared
    void dropReserved();
    void dropShared();     // also drops exclusive; reserved stays until dropReserved
    // At close: true when no one else has the file open (we then hold open
    // exclusive until dropOpen).
    bool lastUser();
    void dropOpen();

    bool holdsShared() const { return shared_; }
    bool holdsReserved() const { return reserved_; }
    bool holdsExclusive() const { return exclusive_; }
    bool reservedElsewhere() const;

private:
    bool waitingReadersAreIn();  // no reader waits at the pending gate
    File* file_;
    bool open_ = false, shared_ = false, reserved_ = false, exclusive_ = false;
};

}  // namespace jet
