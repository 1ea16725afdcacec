/*
 * Implements File on POSIX descriptors; a File owns its descriptor and closes it when destroyed.
 * Writes, syncs and truncates ask fault::beforeDiskOp before the system call, while name changes
 * are reported to fault after they have succeeded. Failed calls mostly end in throwIo, which turns
 * errno into an Error. A new image starts in createTemporaryBeside, gets its name from
 * moveIntoPlace, and that name becomes durable through syncFolderOf. The lock taken on the
 * temporary file is what removeAbandonedTemporariesBeside tests before it deletes anything.
 */
#include "os/file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "jet/error.h"
#include "os/fault.h"

namespace jet {

namespace {

// Takes errno by value, so building the message cannot change it. An errno not listed here, such
// as EIO, stays ErrorCode::Io.
[[noreturn]] void throwIo(const std::string& path, const char* what, int err) {
    ErrorCode code = ErrorCode::Io;
    if (err == ENOENT) code = ErrorCode::NotFound;
    if (err == EEXIST) code = ErrorCode::Exists;
    if (err == ENOSPC || err == EFBIG) code = ErrorCode::Full;
    if (err == EROFS) code = ErrorCode::ReadOnly;
    throw Error(code, path + ": " + what + ": " + std::strerror(err));
}

#ifdef F_OFD_SETLK
constexpr int setLock = F_OFD_SETLK;
#else
// These locks belong to the process: two Files on one path do not exclude each other within it,
// and closing either drops the process's locks on that file.
constexpr int setLock = F_SETLK;
#endif

// False means a conflict, or an unlock that failed. To fcntl a length of 0 means everything from
// start on, however far the file grows.
bool applyLock(int fd, short type, uint64_t start, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    fl.l_pid = 0;  // required for OFD locks
    int rc;
    while ((rc = ::fcntl(fd, setLock, &fl)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return true;
    // POSIX lets a conflict be reported as either EAGAIN or EACCES.
    if (errno == EAGAIN || errno == EACCES || type == F_UNLCK) return false;
    // Not a conflict: the file system cannot lock at all (ENOLCK, EINVAL). Say
    // so now rather than after a wait that could never succeed.
    throw Error(ErrorCode::Io, std::string("byte-range locks are not available here: ") + std::strerror(errno));
}

// A lock that the file system cannot give counts as not granted.
bool applyLockQuietly(int fd, uint64_t byte) {
    try {
        return applyLock(fd, F_WRLCK, byte, 1);
    } catch (const Error&) {
        return false;
    }
}

// "a.db" gives ".", "/a.db" gives "/", and "/x/a.db" gives "/x".
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A create holds this byte of its temporary file for as long as it writes
// it, so that a cleanup beside it tells a live create from an abandoned one:
// the lock dies with the process. Past the protocol bytes of os/lock.h.
constexpr uint64_t creatingLockByte = 0x100000000ull + 8;

// Tells whether path still names the open file, by device and inode. A name that is gone gives
// false, and lstat keeps a symbolic link from passing for its target.
bool sameFile(int fd, const std::string& path) {
    struct stat mine {}, named {};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// ".NAME.<16 hex digits>.tmp", as createTemporaryBeside names them.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string head = "." + name + ".", tail = ".tmp";
    // The exact length keeps head and tail from overlapping and the digit loop in bounds. For
    // "a.db" that is 6 + 16 + 4 = 26 characters.
    if (entry.size() != head.size() + 16 + tail.size()) return false;
    if (entry.compare(0, head.size(), head) != 0 || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < head.size() + 16; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

int openChecked(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throwIo(path, "cannot open", errno);
    struct stat st {};
    // open() also succeeds on a directory opened for reading, so the type is checked here. No File
    // owns fd yet, hence the explicit close before the throw.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(ErrorCode::NotDatabase, path + ": not a regular file");
    }
    return fd;
}

}  // namespace

File::File(int fd, std::string path, bool writable) : fd_(fd), path_(std::move(path)), writable_(writable) {}

File File::openReadOnly(const std::string& path) { return File(openChecked(path, O_RDONLY), path, false); }
File File::openReadWrite(const std::string& path) { return File(openChecked(path, O_RDWR), path, true); }
File File::createExclusive(const std::string& path) {
    // O_EXCL makes an existing path fail with EEXIST, which throwIo reports as Exists.
    File file(openChecked(path, O_RDWR | O_CREAT | O_EXCL, 0644), path, true);
    fault::nameMade(path);
    return file;
}

File File::createTemporaryBeside(const std::string& path) {
    // "dir/a.db" splits into "dir/" and "a.db", giving candidates like
    // "dir/.a.db.0123456789abcdef.tmp". Staying in the same folder lets moveIntoPlace rename
    // without crossing file systems.
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device seed;
    std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        // Zero padding keeps the number at 16 digits, the length isTemporaryOf insists on.
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        std::string candidate = folder + "." + name + suffix + ".tmp";
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            File file(fd, candidate, true);
            fault::nameMade(candidate);
            // A cleanup that found the file before it was locked has it locked
            // or removed now: then it is not ours, and another name is tried.
            bool locked;
            try {
                locked = applyLock(fd, F_WRLCK, creatingLockByte, 1);
            } catch (const Error&) {
                // Without a lock a cleanup could not tell this file from an abandoned one, so the
                // name is removed before the error goes on. Unwinding closes the descriptor
                // through file.
                if (::unlink(candidate.c_str()) == 0) fault::nameRemoved(candidate);
                throw;
            }
            if (locked && sameFile(fd, candidate)) return file;
            continue;
        }
        // Only a name clash is worth another random number; other errors end the search at once.
        if (errno != EEXIST || attempt == 100) throwIo(candidate, "cannot create", errno);
    }
}

void File::removeAbandonedTemporariesBeside(const std::string& path) {
    auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;  // nothing we could tidy
    // Names are gathered first and the folder closed, so no entry is removed while readdir is
    // still walking it.
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir))
        if (isTemporaryOf(e->d_name, name)) found.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    for (const std::string& candidate : found) {
        // O_RDWR because an exclusive lock needs a descriptor open for writing. O_NOFOLLOW refuses
        // symbolic links, and O_NONBLOCK keeps special files from stalling the open.
        int fd = ::open(candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Its creator holds the lock while it lives; a granted lock means it died.
        bool abandoned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && applyLockQuietly(fd, creatingLockByte) &&
                         sameFile(fd, candidate);
        // The name goes while the lock is still held. A creator caught between its open and its
        // lock is then either refused the lock or finds through sameFile that its name is gone,
        // and picks another.
        if (abandoned && ::unlink(candidate.c_str()) == 0) fault::nameRemoved(candidate);
        ::close(fd);
    }
}

// Both ways refuse an existing to; a plain rename would silently replace it.
void File::moveIntoPlace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        fault::nameMoved(from, to);
        return;
    }
    // Older kernels and some file systems know no such flag; link(2) refuses
    // an existing name just the same.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throwIo(to, "cannot create", errno);
#endif
    if (::link(from.c_str(), to.c_str()) != 0) throwIo(to, "cannot create", errno);
    // Between link and unlink the file has both names, and it keeps both if this unlink fails.
    if (::unlink(from.c_str()) != 0) throwIo(from, "cannot remove", errno);
    fault::nameMoved(from, to);
}

// The source gets -1 so that its destructor does not close the descriptor that now belongs here.
File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), writable_(o.writable_) { o.fd_ = -1; }
File& File::operator=(File&& o) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        writable_ = o.writable_;
        o.fd_ = -1;
    }
    return *this;
}
File::~File() { close(); }

void File::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throwIo(path_, "cannot stat", errno);
    return uint64_t(st.st_size);
}

// pread may return less than asked, so it loops until out is full or the file ends. With 4096
// bytes wanted and 1000 left, one call returns 1000, the next 0, and the result is 1000.
size_t File::readSomeAt(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwIo(path_, "read failed", errno);
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

void File::readAt(uint64_t offset, std::span<uint8_t> out) const {
    if (readSomeAt(offset, out) != out.size())
        throw Error(ErrorCode::Corrupt, path_ + ": file ends inside a page (truncated?)");
}

void File::writeAt(uint64_t offset, std::span<const uint8_t> data) {
    if (!writable_) throw Error(ErrorCode::ReadOnly, path_ + ": opened read-only");
    // The hook is asked once for the whole write, before any byte goes out, however many pwrite
    // calls follow.
    if (int err = fault::beforeDiskOp(fault::Op::Write, path_, offset, data)) throwIo(path_, "write failed", err);
    size_t done = 0;
    while (done < data.size()) {
        // A short write continues after the bytes already taken; an error midway leaves those in
        // the file.
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwIo(path_, "write failed", errno);
        }
        done += size_t(n);
    }
}

void File::sync() {
    if (int err = fault::beforeDiskOp(fault::Op::Sync, path_)) throwIo(path_, "sync failed", err);
    // fdatasync also flushes the metadata needed to read the data back, such as a new size, but
    // may leave out timestamps.
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) throwIo(path_, "sync failed", errno);
    }
}

// A size beyond the current end grows the file with zero bytes.
void File::truncate(uint64_t size) {
    if (!writable_) throw Error(ErrorCode::ReadOnly, path_ + ": opened read-only");
    if (int err = fault::beforeDiskOp(fault::Op::Truncate, path_, size)) throwIo(path_, "truncate failed", err);
    if (::ftruncate(fd_, off_t(size)) != 0) throwIo(path_, "truncate failed", errno);
}

// Asking for Exclusive on a File opened read-only throws rather than returning false: fcntl
// answers EBADF, which applyLock does not count as a conflict.
bool File::tryLock(uint64_t start, uint64_t length, LockKind kind) {
    return applyLock(fd_, kind == LockKind::Shared ? F_RDLCK : F_WRLCK, start, length);
}

bool File::lock(uint64_t start, uint64_t length, LockKind kind, std::chrono::milliseconds timeout) {
    // Polling keeps the wait bounded; a blocking F_OFD_SETLKW could hang forever.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Pauses run 1, 2, 4, 8, 16, 32 ms and then stay at 32. The lock is tried before the clock is
    // read, so a timeout of 0 still gets one attempt, and a final sleep can overrun the deadline
    // slightly.
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (tryLock(start, length, kind)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

void File::unlock(uint64_t start, uint64_t length) { applyLock(fd_, F_UNLCK, start, length); }

// Only asks and takes no lock. Locks held through this same descriptor do not count as conflicts.
bool File::lockedElsewhere(uint64_t start, uint64_t length, LockKind kind) const {
#ifdef F_OFD_GETLK
    constexpr int getLock = F_OFD_GETLK;
#else
    constexpr int getLock = F_GETLK;
#endif
    struct flock fl {};
    fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    fl.l_pid = 0;
    if (::fcntl(fd_, getLock, &fl) != 0) return true;  // cannot tell: assume the worst
    // fcntl overwrites fl with a lock that stands in the way, or sets just l_type to F_UNLCK when
    // there is none.
    return fl.l_type != F_UNLCK;
}

File::Stamp File::stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throwIo(path_, "cannot stat", errno);
    // The time is folded into nanoseconds: 2 s and 5 ns become 2000000005.
    return Stamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                 int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

File File::openOrCreate(const std::string& path, bool& created) {
    // Creating exclusively first is what makes created reliable, since O_CREAT alone does not say
    // whether the file was there. If the file vanishes before the second open, that open throws
    // NotFound.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        created = true;
        fault::nameMade(path);
        return File(fd, path, true);
    }
    if (errno != EEXIST) throwIo(path, "cannot create", errno);
    created = false;
    return openReadWrite(path);
}

// The mask 0666 passes on read and write bits only, never execute or set-user-ID.
void File::takePermissionsOf(const File& other) {
    struct stat st {};
    if (::fstat(other.fd_, &st) != 0) throwIo(other.path_, "cannot stat", errno);
    ::fchmod(fd_, st.st_mode & 0666);  // best effort: a file we do not own keeps its bits
}

// stat follows symbolic links, so a dangling link counts as missing, as does a path that cannot be
// examined.
bool File::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void File::remove(const std::string& path) {
    if (::unlink(path.c_str()) == 0) {
        // Reported only when a name really went away; a missing file leaves no event.
        fault::nameRemoved(path);
        return;
    }
    if (errno != ENOENT) throwIo(path, "cannot remove", errno);
}

void File::syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    // Goes through the same hook as File::sync, so it counts as a sync and can be made to fail.
    if (int err = fault::beforeDiskOp(fault::Op::Sync, folder)) throwIo(path, "sync of the folder failed", err);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwIo(folder, "cannot open folder", errno);
    int rc;
    while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that is no failure of ours.
    if (rc != 0 && err != EINVAL && err != EROFS) throwIo(folder, "sync of the folder failed", err);
}

}  // namespace jet
