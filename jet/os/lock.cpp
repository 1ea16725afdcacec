#include "os/lock.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "jet/error.h"

namespace jet {

namespace {
std::atomic<int64_t> timeoutMs{3000};

[[noreturn]] void busy(const File& f, const char* what) {
    throw Error(ErrorCode::Locked, f.path() + ": the file is in use by another program (" + what + ")");
}

std::chrono::milliseconds left(FileLocks::Deadline d) {
    auto now = std::chrono::steady_clock::now();
    if (d <= now) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(d - now) + std::chrono::milliseconds(1);
}

// Tries again every millisecond until the deadline: every waiter polls as
// often as the others, so none loses a race by sleeping longer.
std::atomic<uint64_t> waitCount{0}, longestWaitUs{0};

template <class Try>
bool pollUntil(FileLocks::Deadline d, Try attempt) {
    if (attempt()) return true;
    auto start = std::chrono::steady_clock::now();
    bool got = false;
    for (;;) {
        if (std::chrono::steady_clock::now() >= d) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if ((got = attempt())) break;
    }
    uint64_t us = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ++waitCount;
    for (uint64_t seen = longestWaitUs.load(); us > seen && !longestWaitUs.compare_exchange_weak(seen, us);) {
    }
    return got;
}

}  // namespace

std::chrono::milliseconds lockTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }
void setLockTimeout(std::chrono::milliseconds t) { timeoutMs.store(t.count()); }

LockWaits lockWaits() { return {waitCount.load(), std::chrono::microseconds(longestWaitUs.load())}; }

FileLocks::Deadline FileLocks::deadlineFromNow() { return std::chrono::steady_clock::now() + lockTimeout(); }

void FileLocks::takeOpen(Deadline d) {
    if (open_) return;
    if (!file_->lock(lockbyte::open, 1, LockKind::Shared, left(d))) busy(*file_, "opening");
    open_ = true;
}

void FileLocks::takeShared(Deadline d) {
    if (shared_) return;
    // pending and shared are neighbours: one call takes both, a second lets
    // go of pending.
    static_assert(lockbyte::shared == lockbyte::pending + 1);
    if (!file_->tryLock(lockbyte::pending, 2, LockKind::Shared)) {
        // A write is under way. Saying that we wait keeps the next writer
        // from taking pending before we are in (takeExclusive).
        bool said = false;
        bool in = pollUntil(d, [&] {
            // A writer looking at the gate holds it for an instant: say it again.
            said = said || file_->tryLock(lockbyte::readerWaits, 1, LockKind::Shared);
            return file_->tryLock(lockbyte::pending, 2, LockKind::Shared);
        });
        if (said) file_->unlock(lockbyte::readerWaits, 1);
        if (!in) busy(*file_, "a write is under way");
    }
    file_->unlock(lockbyte::pending, 1);
    shared_ = true;
}

void FileLocks::takeReserved(Deadline d) {
    if (reserved_) return;
    // Our place in the line: no one holds a queue byte exclusive, so this is
    // granted at once (two waiters of one microsecond share it and race).
    uint64_t since = std::max<uint64_t>(1, uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count()));
    uint64_t place = lockbyte::queue + since;
    bool queued = file_->tryLock(place, 1, LockKind::Shared);
    // A place older than twice the wait has been given up by now, or its
    // holder is stopped (^Z): the line goes on without it.
    uint64_t window = uint64_t(2 * std::chrono::duration_cast<std::chrono::microseconds>(lockTimeout()).count());
    uint64_t from = since > window ? since - window : 0;
    bool got = pollUntil(d, [&] {
        bool earlier = queued && since > from &&
                       file_->lockedElsewhere(lockbyte::queue + from, since - from, LockKind::Exclusive);
        return !earlier && file_->tryLock(lockbyte::reserved, 1, LockKind::Exclusive);
    });
    if (queued) file_->unlock(place, 1);
    if (!got) busy(*file_, "another program is writing");
    reserved_ = true;
}

void FileLocks::takeExclusive(Deadline d) {
    if (exclusive_) return;
    // Readers that wait already go first; they need only the shared lock we
    // hold too, so they are in within a poll or two.
    if (!pollUntil(d, [&] { return waitingReadersAreIn(); })) busy(*file_, "readers do not get in");
    if (!pollUntil(d, [&] { return file_->tryLock(lockbyte::pending, 1, LockKind::Exclusive); }))
        busy(*file_, "readers do not let go");
    if (!pollUntil(d, [&] { return file_->tryLock(lockbyte::shared, 1, LockKind::Exclusive); })) {
        file_->unlock(lockbyte::pending, 1);
        busy(*file_, "readers do not let go");
    }
    exclusive_ = true;
}

bool FileLocks::waitingReadersAreIn() {
    // Someone else on the way to exclusive (a rollback) keeps them out as
    // well, and waits for our shared lock: then we do not wait for them.
    if (file_->lockedElsewhere(lockbyte::pending, 1, LockKind::Exclusive)) return true;
    if (!file_->tryLock(lockbyte::readerWaits, 1, LockKind::Exclusive)) return false;
    file_->unlock(lockbyte::readerWaits, 1);
    return true;
}

bool FileLocks::tryExclusive(Deadline d) {
    if (exclusive_) return true;
    if (!file_->tryLock(lockbyte::pending, 1, LockKind::Exclusive)) return false;
    if (!file_->lock(lockbyte::shared, 1, LockKind::Exclusive, left(d))) {
        file_->unlock(lockbyte::pending, 1);
        return false;
    }
    exclusive_ = true;
    return true;
}

void FileLocks::dropExclusive() {
    if (!exclusive_) return;
    // Converting back to a read lock never waits: we are its only holder.
    file_->tryLock(lockbyte::shared, 1, LockKind::Shared);
    file_->unlock(lockbyte::pending, 1);
    exclusive_ = false;
}

void FileLocks::dropReserved() {
    if (!reserved_) return;
    file_->unlock(lockbyte::reserved, 1);
    reserved_ = false;
}

void FileLocks::dropShared() {
    dropExclusive();
    if (!shared_) return;
    file_->unlock(lockbyte::shared, 1);
    shared_ = false;
}

bool FileLocks::lastUser() {
    if (!file_->writable()) return false;  // an exclusive lock needs write access
    return file_->tryLock(lockbyte::open, 1, LockKind::Exclusive);
}

void FileLocks::dropOpen() {
    file_->unlock(lockbyte::open, 1);
    open_ = false;
}

bool FileLocks::reservedElsewhere() const {
    if (reserved_) return false;
    return file_->lockedElsewhere(lockbyte::reserved, 1, LockKind::Exclusive);
}

}  // namespace jet
