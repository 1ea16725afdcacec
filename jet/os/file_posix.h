// The engine's only contact with the operating system: one open file,
// positioned reads and writes, sync, and byte-range locks. A port to another
// system replaces file_posix.cpp and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace jet {

enum class LockKind { Shared, Exclusive };

class File {
public:
    static File openReadOnly(const std::string& path);
    static File openReadWrite(const std::string& path);
    // Fails with ErrorCode::Exists when the path exists already.
    static File createExclusive(const std::string& path);
    // A new, empty file with a fresh name in the folder of path (created
    // exclusively, with the permissions of any new file), for an image that
    // becomes path only once it is complete. The file holds a lock while it
    // is open, which tells a cleanup that its creator is alive.
    static File createTemporaryBeside(const std::string& path);
    // Removes what a create that died left beside path: the temporary files
    // of path whose creator no longer holds its lock on them. Best effort: a
    // folder that cannot be read or written keeps them.
    static void removeAbandonedTemporariesBeside(const std::string& path);
    // Gives the file at from the name to, refusing (ErrorCode::Exists) when to
    // exists; from is gone afterwards.
    static void moveIntoPlace(const std::string& from, const std::string& to);

    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    const std::string& path() const { return path_; }
    bool writable() const { return writable_; }
    uint64_t size() const;

    // Reads exactly out.size() bytes; a file that ends early is Corrupt.
    void readAt(uint64_t offset, std::span<uint8_t> out) const;
    // Reads what is there, up to out.size(); returns the count (0 at the end).
    size_t readSomeAt(uint64_t offset, std::span<uint8_t> out) const;
    void writeAt(uint64_t offset, std::span<const uint8_t> data);
    void sync();  // data reaches the disk (fdatasync)
    void truncate(uint64_t size);

    // Byte-range locks belong to this open file description (OFD locks where the
    // system has them), so two Database objects in one process exclude each other too.
    bool tryLock(uint64_t start, uint64_t length, LockKind kind);
    // Waits up to timeout; false when the lock was not granted in time.
    bool lock(uint64_t start, uint64_t length, LockKind kind, std::chrono::milliseconds timeout);
    void unlock(uint64_t start, uint64_t length);
    // True when another open file description holds a lock on the range that
    // conflicts with kind (works on a read-only file too).
    bool lockedElsewhere(uint64_t start, uint64_t length, LockKind kind) const;

    // What changes whenever anyone writes the file: its identity, size and
    // modification time. Equal stamps are our hint that a cache is still good.
    struct Stamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;

    // Opens path read-write, creating it when missing; created tells which.
    static File openOrCreate(const std::string& path, bool& created);
    // Gives this file the permission bits of other (a side file of a shared
    // database must be writable by whoever may write the database).
    void takePermissionsOf(const File& other);
    static bool exists(const std::string& path);
    static void remove(const std::string& path);  // a missing file is no error
    // Makes a new or removed name in path's folder durable.
    static void syncFolderOf(const std::string& path);

private:
    File(int fd, std::string path, bool writable);
    void close() noexcept;
    int fd_ = -1;
    std::string path_;
    bool writable_ = false;
};

}  // namespace jet
