#include "os/lock.h"

#include <atomic>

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
}  // namespace

std::chrono::milliseconds lockTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }
void setLockTimeout(std::chrono::milliseconds t) { timeoutMs.store(t.count()); }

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
    if (!file_->lock(lockbyte::pending, 2, LockKind::Shared, left(d))) busy(*file_, "a write is under way");
    file_->unlock(lockbyte::pending, 1);
    shared_ = true;
}

void FileLocks::takeReserved(Deadline d) {
    if (reserved_) return;
    if (!file_->lock(lockbyte::reserved, 1, LockKind::Exclusive, left(d)))
        busy(*file_, "another program is writing");
    reserved_ = true;
}

void FileLocks::takeExclusive(Deadline d) {
    if (exclusive_) return;
    if (!file_->lock(lockbyte::pending, 1, LockKind::Exclusive, left(d))) busy(*file_, "readers do not let go");
    if (!file_->lock(lockbyte::shared, 1, LockKind::Exclusive, left(d))) {
        file_->unlock(lockbyte::pending, 1);
        busy(*file_, "readers do not let go");
    }
    exclusive_ = true;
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
