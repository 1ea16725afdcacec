// Pages of the file through a small cache. Encoded files (a non-zero database
// key in the header) are decoded here, so every layer above sees plain pages.
// The write path (beginWrite/writePage/commit/rollback) is where transactions,
// the journal and the locks plug in.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "os/file_posix.h"

namespace jet {

struct Journal;

struct Page {
    uint32_t number = 0;
    std::vector<uint8_t> bytes;  // exactly pageSize bytes, decoded
    std::span<const uint8_t> data() const { return bytes; }
    uint8_t type() const { return bytes.empty() ? 0xFF : bytes[0]; }
};

// Stays valid after the cache drops the page, so a cursor may hold its current page.
using PageRef = std::shared_ptr<const Page>;

class Pager {
public:
    static constexpr size_t defaultCachePages = 64;

    Pager(File file, uint32_t pageSize, size_t cachePages = defaultCachePages);
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    uint32_t pageSize() const { return pageSize_; }
    uint32_t pageCount() const;  // whole pages in the file, with those a transaction appended
    File& file() { return file_; }
    const File& file() const { return file_; }

    // Page n >= 1 is RC4-coded with (key XOR n) when the key is non-zero.
    void setDatabaseKey(uint32_t key);
    uint32_t databaseKey() const { return key_; }

    // Throws Corrupt for a page beyond the end of the file.
    PageRef page(uint32_t n) const;
    // Raw bytes of page 0, undecoded: the header has its own mask.
    std::vector<uint8_t> rawPage(uint32_t n) const;
    // Brings pages first .. first + count - 1 into the cache with one read of
    // the file, for a walk over consecutive pages; it stops at a page cached
    // already or past the end. Nothing inside a write (its pages are its own).
    void readAhead(uint32_t first, uint32_t count) const;

    // ---- Transactions --------------------------------------------------
    // Every change is one transaction. beginWrite() takes the writer lock
    // (ErrorCode::Locked after a bounded wait, ReadOnly on a read-only file);
    // writePage() keeps the new page in memory, where page() sees it at once,
    // and remembers the original; commit() journals the originals, syncs,
    // writes the pages into the file, syncs, clears the journal and syncs it
    // (three syncs in all; see pager_txn.cpp); rollback() forgets the changes and the file never
    // saw them.
    // Calls nest: an inner commit only closes its level, an inner rollback
    // undoes the changes since its own beginWrite(); the outermost commit
    // writes everything. A failed commit has rolled back already, or, when
    // the disk refused that too, every later call puts the file back first
    // and fails until it could.
    // Read the pages a change is worked out from AFTER beginWrite(): only then
    // can no other process commit in between, and only then are they the
    // pages the change replaces (read before, they may be another process's
    // past, and its commit would be overwritten).
    void beginWrite();
    // n <= pageCount(); n == pageCount() appends a page. bytes: plain, pageSize long.
    void writePage(uint32_t n, std::span<const uint8_t> bytes);
    uint32_t appendPage(std::span<const uint8_t> bytes);  // returns its number
    // The same as writing page n with bytes put at offset, the rest as it is:
    // on a page the transaction changed already, only those bytes are copied
    // (and, inside an inner level, only they are kept to undo it).
    void patchPage(uint32_t n, size_t offset, std::span<const uint8_t> bytes);
    void commit();
    void rollback();
    bool inWrite() const { return inWrite_; }

    // How many bytes of changed pages (with their originals) a transaction
    // keeps in memory. Past it, between changes (never inside an inner level
    // begun after the transaction changed something: that one undoes from
    // memory), the changed pages go into the file early: their originals are journaled
    // and synced first, and from then on until the commit no other process
    // reads the file. Rollback and recovery put the originals back.
    static constexpr size_t defaultSpillBytes = size_t(4) << 20;
    // JET_TRANSACTION_MEMORY (bytes) if set, else defaultSpillBytes.
    static size_t spillBytesFromEnvironment();
    void setSpillBytes(size_t bytes) { spillBytes_ = bytes; }
    size_t spillBytes() const { return spillBytes_; }

    // ---- Sharing the file with other processes -------------------------
    // A consistent view across several reads: no other process commits while
    // a scope is open. page() outside any scope opens one for itself, which is
    // enough for a single page. Opening a scope is where a journal left by a
    // process that stopped is rolled back, and where a change by another
    // process is noticed (the cache is dropped and generation() moves on).
    class ReadScope {
    public:
        explicit ReadScope(const Pager& pager);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        const Pager& pager_;
    };
    // Moves on whenever pages may differ from what a caller decoded earlier:
    // another process committed, or a transaction was rolled back.
    uint64_t generation() const { return generation_; }
    // Moves on with the generation and also with every page this process
    // writes: whatever was read at one version is the same state of the file
    // for as long as the version stays. Table handles and cursors keep the
    // version they read at.
    uint64_t version() const { return version_; }

    // Rolls back a journal left by a writer that stopped, before anything
    // reads the file (the header included). A file opened read-only is
    // rolled back through a second handle opened for writing; when the file
    // or its journal cannot be written, it is refused with NeedsRecovery and
    // left as it is: it cannot be shown consistently. Reading scopes later
    // on do the same.
    static void recoverBeforeOpen(File& file);
    // The same for the file at path, from a handle of its own that may write;
    // true when a change was rolled back.
    static bool recover(const std::string& path);

    void dropCache();

    // The page codec: applies (and, being RC4, removes) the page mask in place.
    static void codePage(uint32_t key, uint32_t n, std::span<uint8_t> bytes);

private:
    PageRef load(uint32_t n) const;
    struct Shared;  // locks, side file and the open transaction (pager_txn.cpp)
    Shared& shared() const;
    PageRef pendingPage(uint32_t n) const;  // a page the open transaction changed
    uint32_t writtenPageCount() const;
    void enterRead() const;
    void leaveRead() const;
    void writeOut();
    void spillIfFull();
    void spill();
    std::vector<std::vector<uint8_t>> codeDirtyPages(Journal& j) const;
    void writeDirtyPages(const std::vector<std::vector<uint8_t>>& coded);  // coded: as codeDirtyPages made them
    void undoSpill();  // puts the file back after a rollback of a transaction that spilled
    void backToStart();  // undoes every change, and the transaction goes on
    // After a commit failed: puts the file back, or leaves that for later;
    // true when the change stands after all (see pager_txn.cpp).
    bool failedCommit(Journal& j, bool clearing);
    void endWrite(bool committed);
    void moveOn() const;  // pages may differ: drop the cache, move generation and version
    uint32_t readablePageCount() const;  // pageCount(), read from the file once a version
    void keep(PageRef p) const;  // into the cache, the oldest pages out

    File file_;
    uint32_t pageSize_;
    uint32_t key_ = 0;
    size_t cachePages_;
    size_t spillBytes_;
    bool inWrite_ = false;
    mutable uint64_t generation_ = 0;
    mutable uint64_t version_ = 0;
    // The page count of the file at version countVersion_: its length stands
    // while the version does, as the cached pages do (one fstat a version,
    // not one a page read).
    mutable uint64_t countVersion_ = UINT64_MAX;
    mutable uint32_t countAtVersion_ = 0;
    struct SharedDeleter {
        void operator()(Shared*) const;
    };
    mutable std::unique_ptr<Shared, SharedDeleter> shared_;

    // LRU: most recent at the front.
    mutable std::list<PageRef> lru_;
    mutable std::unordered_map<uint32_t, std::list<PageRef>::iterator> index_;
};

// RC4 keystream applied to data in place (the file's only cipher).
void rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace jet
