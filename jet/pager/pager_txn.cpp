// The pager's write and sharing side: transactions over the rollback journal
// (journal.h) and the lock protocol (os/lock.h).
//
// A commit, in order:
//   1. the original of every changed page goes into the journal, with a hash
//      of its new content; the journal is synced             (sync 1)
//   2. waiting readers in first, then pending, then shared exclusive: readers
//      have let go
//   3. the change counter in the side file moves on, the pages go into the
//      database file, the database file is synced           (sync 2)
//   4. the journal header is zeroed and the journal synced: this is the
//      moment the change becomes the file's                (sync 3)
//      Without that sync a power cut could bring the journal back after the
//      commit had returned, and the next open would undo a finished change.
//      Zeroing in place beats removing the journal and syncing the folder:
//      the side file keeps the change counter, and removing it would cost a
//      folder sync for its creation as well (four syncs, not three).
// Until 4 has returned, a journal on disk wins: whoever finds a valid journal
// and a file that is not as the journal's originals say rolls the file back,
// under the exclusive lock, before anything reads it. So a crash anywhere
// leaves the old file or the new one, and a commit reported as failed is never
// taken for a finished one, even when all its pages reached the disk (a sync
// that fails may still have written them). Only a process that rolled a
// journal back, or the writer that finished it, clears it.
//
// A transaction that outgrows its memory (Pager::spillBytes) writes its
// changed pages into the file early, between changes: pending and shared
// exclusive first (no reader sees them), then their originals go into the
// journal, which is synced, and only then are the pages written and dropped
// from memory. The journal is open from the first spill on (journal.h): each
// spill adds its records, the commit the last ones, and the commit's steps
// are the same, with the exclusive lock held since the first spill. A
// rollback reads the originals back from the journal; a crash leaves a valid
// journal over a touched file, which wins as any other.
//
// When a commit fails and putting the file back fails too, the journal stays
// and wins for everyone: the next reader in any process rolls the file back,
// and this pager refuses every call until it has done so itself. A failure in
// step 4 (the clearing may have landed) writes the journal again first; only
// if that is refused too and the journal reads as cleared does the change
// stand, and the commit reports success: every reader sees it so, and a
// failure report would be the one false statement.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>

#include "jet/error.h"
#include "os/lock.h"
#include "pager/journal.h"
#include "pager/pager.h"

namespace jet {

namespace {
// A Jet file may not pass 2 GiB (Jet 3 files, with their 2048-byte pages,
// stop at 1 GiB; we never grow them): 524288 pages of 4096 bytes.
constexpr uint64_t maxFileBytes = 0x80000000ull;
}  // namespace

struct Pager::Shared {
    explicit Shared(File& db) : db(db), locks(db) {
        std::random_device rd;
        nonce = (uint64_t(rd()) << 32) ^ rd();
    }

    File& db;
    FileLocks locks;
    std::optional<File> side;  // "<file>-journal", once it exists
    bool attached = false;
    int readDepth = 0;

    // What the cache was filled under: the change counter of the side file and
    // the stamp of the database file (the latter also catches writers that do
    // not follow our protocol, as far as size and time tell).
    bool known = false;
    uint64_t counter = 0;
    std::optional<uint64_t> glanced;  // the counter as settleJournal last read it, if nothing changed since
    File::Stamp stamp;

    // The open transaction.
    uint64_t originalSize = 0;
    uint32_t pageCount = 0;
    uint32_t startPageCount = 0;
    std::unordered_map<uint32_t, PageRef> dirty;  // looked up at every page read and write
    // The changed pages in page order, as they go into the journal and the file.
    std::vector<uint32_t> dirtyInOrder() const {
        std::vector<uint32_t> order;
        order.reserve(dirty.size());
        for (const auto& entry : dirty) order.push_back(entry.first);
        std::sort(order.begin(), order.end());
        return order;
    }
    std::map<uint32_t, std::vector<uint8_t>> originals;  // as the file held them
    uint64_t txnNonce = 0;  // the open transaction's journal
    // Pages went into the file before the commit: the journal on disk holds
    // the originals of the pages marked in journaled, and ends at journalEnd.
    bool spilled = false;
    uint64_t journalEnd = 0;
    std::vector<bool> journaled;
    bool isJournaled(uint32_t n) const { return n < journaled.size() && journaled[n]; }
    // Inner levels: where each began, and what every page write inside them
    // replaced, so that a level can be undone without copying the page set.
    // A level begun before the transaction changed anything (as a statement
    // inside a transaction of its own) is undone by going back to the start:
    // it records no undo and may spill, so it keeps to the memory bound too.
    struct Savepoint {
        size_t undoFrom;
        size_t undoBytesFrom;
        uint32_t pageCount;
        bool atStart;
    };
    std::vector<Savepoint> savepoints;
    // What one write inside an inner level replaced: the page's entry (null:
    // it had none), or, for a patch, the bytes it overwrote, kept in undoBytes.
    struct Undo {
        uint32_t page;
        PageRef before;
        bool patch = false;
        uint32_t offset = 0;
        uint32_t length = 0;
        size_t bytesAt = 0;
    };
    std::vector<Undo> undo;
    std::vector<uint8_t> undoBytes;
    // Page copies the transaction let go of and no one else holds: a bulk
    // insert writes a few pages a row, each a new copy, and reusing them
    // spares an allocation of a page and its freeing per write.
    std::vector<std::shared_ptr<Page>> spare;
    static constexpr size_t maxSpare = 64;
    void release(PageRef& p) {
        if (p && p.use_count() == 1 && spare.size() < maxSpare)
            spare.push_back(std::const_pointer_cast<Page>(std::move(p)));  // made mutable by newPage
        p.reset();
    }
    void releaseUndo() {
        for (Undo& u : undo) release(u.before);
        undo.clear();
        undoBytes.clear();
    }
    // The entry of a changed page as this transaction alone holds it: the
    // same page when no one else does, else a copy put in its place.
    Page& own(PageRef& entry) {
        if (entry.use_count() != 1) {
            std::shared_ptr<Page> copy = newPage();
            copy->number = entry->number;
            copy->bytes = entry->bytes;
            entry = std::move(copy);
        }
        return *std::const_pointer_cast<Page>(entry);  // every entry is made mutable by newPage
    }
    std::shared_ptr<Page> newPage() {
        if (spare.empty()) return std::make_shared<Page>();
        std::shared_ptr<Page> p = std::move(spare.back());
        spare.pop_back();
        return p;
    }
    bool mayChangeFile() const { return savepoints.empty() || savepoints.back().atStart; }
    uint64_t nonce;
    // A failed commit whose file this process could not put back at once: it
    // is put back before this pager reads or writes anything else, and every
    // call fails until it is. Other processes roll it back from the journal
    // just as well: it is valid, and a valid journal wins.
    std::optional<Journal> unfinished;
    // What this handle, which may not write the file, needs a handle that
    // may to do: roll a journal back, or tidy what a writer that stopped left
    // (a journal that undoes nothing, a side file that no one uses). The
    // tidying is asked for once at most and may fail without harm.
    enum class Ask { Nothing, RollBack, Tidy };
    Ask ask = Ask::Nothing;
    bool askedToTidy = false;
    // This handle rolled a leftover journal back.
    bool rolledBack = false;

    std::string sidePath() const { return journal::pathFor(db.path()); }

    // Readers only open the side file when it is there; the first writer
    // creates it, so a file that is only read never gets one.
    void openSide(bool create) {
        if (side) return;
        if (!File::exists(sidePath())) {
            if (!create) return;
            bool created = false;
            side = File::openOrCreate(sidePath(), created);
            if (created) {
                side->takePermissionsOf(db);
                journal::initialize(*side);
                // The journal's name must survive a crash before any commit relies on it.
                File::syncFolderOf(sidePath());
            }
            return;
        }
        if (db.writable()) {
            try {
                side = File::openReadWrite(sidePath());
                return;
            } catch (const Error& e) {
                if (e.code() == ErrorCode::NotFound) return;
                // Not ours to write: still read it, so that a pending journal is seen.
            }
        }
        try {
            side = File::openReadOnly(sidePath());
        } catch (const Error&) {
            // Removed by its last user just now: then there is nothing in it.
        }
    }

    void attach(FileLocks::Deadline d) {
        if (attached) return;
        locks.takeOpen(d);
        attached = true;
    }

    // Under shared: makes the file safe to read. False when another process is
    // rolling back a journal right now (let go of shared and try again).
    bool settleJournal(FileLocks::Deadline d) {
        glanced.reset();
        openSide(false);
        std::optional<Journal> onDisk;
        if (unfinished) {
            // Only while our journal is still the one on disk: once another
            // process has rolled it back, the file may hold newer commits.
            onDisk = side ? journal::read(*side) : std::nullopt;
            if (!onDisk || onDisk->nonce != unfinished->nonce) unfinished.reset();
        }
        if (unfinished) {
            if (!locks.tryExclusive(d)) return false;
            try {
                putBack(*onDisk);  // the whole journal, also what a spill wrote
            } catch (const Error& e) {
                locks.dropExclusive();
                throw Error(e.code(), db.path() +
                                          ": the last change failed and could not be undone on disk yet; nothing "
                                          "more is read or written here until it is (" +
                                          e.what() + ")");
            } catch (...) {
                locks.dropExclusive();
                throw;
            }
            unfinished.reset();
            locks.dropExclusive();
        }
        if (!side) return true;
        journal::Glance g = journal::glance(*side);
        if (!g.pending) {
            // No one else has the file open: its last user could not take
            // the side file away (it only read, or it stopped).
            if (!db.writable() && !askedToTidy && !db.lockedElsewhere(lockbyte::open, 1, LockKind::Exclusive)) {
                ask = Ask::Tidy;
                return false;
            }
            glanced = g.counter;  // nothing below changes it
            return true;
        }
        auto j = journal::read(*side);
        // Torn: its sync never finished, so the file was never touched.
        journal::FileState state = j ? journal::compare(db, *j) : journal::FileState::Untouched;
        if (state == journal::FileState::Untouched) {
            if (!db.writable() && !askedToTidy && !locks.reservedElsewhere()) {
                ask = Ask::Tidy;
                return false;
            }
            tidy();
            return true;
        }
        // While we hold shared a live writer's journal always matches the
        // file as it is; this one does not. Its writer stopped, or its commit
        // failed, and its locks are gone. If another holds reserved even so,
        // that writer settles the file before it writes anything (beginWrite):
        // we wait for it rather than call the change half-done.
        if (locks.reservedElsewhere()) return false;
        // Some or all of a change whose writer never cleared its journal: a
        // writer that stopped, or one whose commit failed. Either way it was
        // never reported as done, and the journal wins.
        if (!db.writable()) {
            // Another handle, opened for writing, rolls it back (startShared).
            ask = Ask::RollBack;
            return false;
        }
        if (!side->writable()) throw unrecoverable(db.path(), side->path() + " cannot be written");
        if (!locks.tryExclusive(d)) return false;
        try {
            // Definitive now: no one else reads or writes the file.
            if (auto again = journal::read(*side); again && journal::compare(db, *again) != journal::FileState::Untouched) {
                journal::setChangeCounter(*side, journal::changeCounter(*side) + 1);
                journal::restore(db, *again);
                rolledBack = true;
            }
            journal::clear(*side);
        } catch (...) {
            locks.dropExclusive();
            throw;
        }
        locks.dropExclusive();
        return true;
    }

    // Puts the file back as a failed commit found it (under exclusive). Once
    // the originals are on disk, a journal left over them undoes nothing, so
    // what follows the restore may fail without harm.
    void putBack(const Journal& j) {
        journal::restore(db, j);
        try {
            journal::setChangeCounter(*side, journal::changeCounter(*side) + 1);
            journal::clear(*side);
        } catch (...) {
        }
    }

    // A journal over a file it would not change is cleared by whoever may
    // write it: the holder of reserved (a live writer's journal is never
    // touched; it is always of this kind while others can read).
    void tidy() {
        if (!db.writable() || !side) return;
        bool took = false;
        if (!locks.holdsReserved()) {
            if (!db.tryLock(lockbyte::reserved, 1, LockKind::Exclusive)) return;
            took = true;
        }
        try {
            auto j = journal::read(*side);
            if (!j || journal::compare(db, *j) == journal::FileState::Untouched) journal::clear(*side);
        } catch (...) {
        }
        if (took) db.unlock(lockbyte::reserved, 1);
    }

    // Shared is held and nothing is left to put back.
    bool settled() const { return locks.holdsShared() && !unfinished; }

    // Takes shared and settles the journal; true when the cache must go.
    bool startShared() {
        auto deadline = FileLocks::deadlineFromNow();
        attach(deadline);
        for (;;) {
            locks.takeShared(deadline);
            bool ready;
            try {
                ready = settleJournal(deadline);
            } catch (...) {
                locks.dropShared();
                throw;
            }
            if (ready) break;
            locks.dropShared();
            if (ask != Ask::Nothing) {
                Ask asked = std::exchange(ask, Ask::Nothing);
                askedToTidy = true;
                try {
                    rollBackThroughWriter(deadline);
                } catch (const Error&) {
                    if (asked == Ask::RollBack) throw;
                }
                continue;  // the same file (recoverFile checks), settled now
            }
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error(ErrorCode::Locked, db.path() + ": another program is rolling back a change");
            // It needs shared exclusive, and we have let go of ours.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        try {
            return noteChanges();
        } catch (...) {
            locks.dropShared();
            throw;
        }
    }

    // This handle may not write the file, so one that may rolls the journal
    // back, under the same locks as any writer. This one lets go of everything
    // first: of shared, so that the other can take it exclusive, and of open
    // and the side file, so that the other, as the last user, may remove it.
    void rollBackThroughWriter(FileLocks::Deadline d) {
        side.reset();
        glanced.reset();
        locks.dropOpen();
        attached = false;
        known = false;  // the file changes under the cache
        try {
            recoverFile(db.path(), d, db.stamp());
        } catch (...) {
            attach(d);
            throw;
        }
        attach(d);
    }

    // Rolls back a journal left over at path through a handle of its own
    // that may write; true when there was one to roll back. Refuses (and
    // writes nothing) when the file or its journal cannot be written.
    // sameAs: the file a reader has open, which path must still name.
    static bool recoverFile(const std::string& path, FileLocks::Deadline d,
                            std::optional<File::Stamp> sameAs = std::nullopt) {
        std::optional<File> file;
        try {
            file = File::openReadWrite(path);
        } catch (const Error& e) {
            if (e.code() == ErrorCode::NotFound) throw;
            throw unrecoverable(path, e.what());
        }
        if (sameAs) {
            File::Stamp now = file->stamp();
            if (now.device != sameAs->device || now.inode != sameAs->inode)
                throw Error(ErrorCode::Io, path + ": another file has taken its name while it was open");
        }
        Shared s(*file);
        s.attach(d);
        s.startShared();
        s.locks.dropShared();
        if (s.side && s.locks.lastUser() && !journal::pending(*s.side)) {
            s.side.reset();
            try {
                File::remove(s.sidePath());
            } catch (const Error&) {
                // A folder we may not write: a cleared side file does no harm.
            }
        }
        s.locks.dropOpen();
        return s.rolledBack;
    }

    static Error unrecoverable(const std::string& path, const std::string& why) {
        return Error(ErrorCode::NeedsRecovery,
                     path + ": a change was left half-done (its program stopped or its disk failed) and cannot be "
                            "rolled back here (" +
                         why + "); the file is unchanged. Run \"mdbtool recover " + path +
                         "\" as a user who may write the file and its journal " + journal::pathFor(path));
    }

    bool noteChanges() {
        uint64_t c = side ? (glanced ? *glanced : journal::changeCounter(*side)) : 0;
        glanced.reset();
        File::Stamp st = db.stamp();
        bool changed = !known || c != counter || !(st == stamp);
        known = true;
        counter = c;
        stamp = st;
        return changed;
    }
};

Pager::~Pager() {
    if (!shared_) return;
    Shared& s = *shared_;
    try {
        if (inWrite_) endWrite(false);
        if (s.unfinished && s.readDepth == 0) {
            s.startShared();  // puts the file back
        }
        s.locks.dropShared();
        // The last user takes the side file away, unless a journal in it still
        // waits to be rolled back.
        if (s.attached && s.side && s.locks.lastUser() && !journal::pending(*s.side)) {
            s.side.reset();
            File::remove(s.sidePath());
        }
        if (s.attached) s.locks.dropOpen();
    } catch (...) {
    }
}

void Pager::SharedDeleter::operator()(Shared* s) const { delete s; }

Pager::Shared& Pager::shared() const {
    if (!shared_) shared_.reset(new Shared(const_cast<File&>(file_)));
    return *shared_;
}

Pager::ReadScope::ReadScope(const Pager& pager) : pager_(pager) { pager_.enterRead(); }
Pager::ReadScope::~ReadScope() { pager_.leaveRead(); }

void Pager::moveOn() const {
    lru_.clear();
    index_.clear();
    ++generation_;
    ++version_;
}

void Pager::enterRead() const {
    Shared& s = shared();
    if (s.readDepth++ > 0 || s.settled()) return;
    try {
        if (s.startShared()) moveOn();
    } catch (...) {
        --s.readDepth;
        throw;
    }
}

void Pager::leaveRead() const {
    Shared& s = shared();
    if (--s.readDepth > 0) return;
    if (!inWrite_) s.locks.dropShared();
}

bool Pager::recover(const std::string& path) { return Shared::recoverFile(path, FileLocks::deadlineFromNow()); }

void Pager::recoverBeforeOpen(File& file) {
    Shared s(file);
    s.startShared();
    s.locks.dropShared();
    // The open lock stays with the file; the pager that takes the file over
    // holds it from then on.
}

PageRef Pager::pendingPage(uint32_t n) const {
    if (!inWrite_) return nullptr;
    auto it = shared_->dirty.find(n);
    return it == shared_->dirty.end() ? nullptr : it->second;
}

uint32_t Pager::writtenPageCount() const { return shared_->pageCount; }

void Pager::beginWrite() {
    if (!file_.writable()) throw Error(ErrorCode::ReadOnly, file_.path() + ": opened read-only");
    Shared& s = shared();
    if (inWrite_) {
        // Between changes of a level that undoes from the file, the one moment a spill may happen.
        if (s.mayChangeFile()) spillIfFull();
        s.savepoints.push_back({s.undo.size(), s.undoBytes.size(), s.pageCount, s.dirty.empty() && !s.spilled});
        return;
    }
    // The writer lock first, and only then shared: a writer waiting for
    // reserved holds nothing a committing writer waits for.
    bool ownShared = !s.locks.holdsShared();
    auto deadline = FileLocks::deadlineFromNow();
    try {
        s.attach(deadline);
        s.locks.takeReserved(deadline);
        if (!s.settled() && s.startShared()) moveOn();
        try {
            s.openSide(true);
        } catch (const Error& e) {
            throw Error(e.code(), file_.path() + ": cannot create its journal (is the folder writable?): " + e.what());
        }
        if (!s.side || !s.side->writable())
            throw Error(ErrorCode::Io, file_.path() + ": cannot open its journal " + s.sidePath() + " for writing");
        s.originalSize = file_.size();
        uint64_t pages = s.originalSize / pageSize_;
        s.pageCount = uint32_t(std::min<uint64_t>(pages, maxFileBytes / pageSize_));
        s.startPageCount = s.pageCount;
    } catch (...) {
        s.locks.dropReserved();
        if (ownShared && s.readDepth == 0) s.locks.dropShared();
        throw;
    }
    s.dirty.clear();
    s.originals.clear();
    s.savepoints.clear();
    s.undo.clear();
    s.undoBytes.clear();
    s.txnNonce = ++s.nonce;
    s.spilled = false;
    s.journalEnd = 0;
    s.journaled.clear();
    inWrite_ = true;
}

void Pager::writePage(uint32_t n, std::span<const uint8_t> bytes) {
    if (!inWrite_) throw Error(ErrorCode::Unsupported, file_.path() + ": a page write outside a transaction");
    Shared& s = *shared_;
    if (bytes.size() != pageSize_)
        throw Error(ErrorCode::Corrupt, file_.path() + ": a page of " + std::to_string(bytes.size()) + " bytes");
    if (n > s.pageCount)
        throw Error(ErrorCode::Corrupt, file_.path() + ": page " + std::to_string(n) + " would leave a gap");
    if (uint64_t(n + 1) * pageSize_ > maxFileBytes)
        throw Error(ErrorCode::DatabaseFull, file_.path() + ": database full: a Jet file holds at most " +
                                                 std::to_string(maxFileBytes / pageSize_) + " pages of " +
                                                 std::to_string(pageSize_) + " bytes (2 GiB); nothing was changed");
    auto it = s.dirty.find(n);
    const bool changedBefore = it != s.dirty.end();
    // A page changed before has its original kept already (or journaled).
    if (!changedBefore && uint64_t(n) * pageSize_ < s.originalSize && !s.isJournaled(n) && !s.originals.count(n)) {
        std::vector<uint8_t> raw(pageSize_, 0);
        file_.readSomeAt(uint64_t(n) * pageSize_, raw);  // the last page may be short
        s.originals.emplace(n, std::move(raw));
    }
    std::shared_ptr<Page> p = s.newPage();
    p->number = n;
    p->bytes.assign(bytes.begin(), bytes.end());
    if (!s.mayChangeFile()) s.undo.push_back({n, changedBefore ? it->second : nullptr});
    if (!changedBefore) {
        s.dirty.emplace(n, std::move(p));
    } else {
        s.release(it->second);  // still held by the undo record, if one was made
        it->second = std::move(p);
    }
    if (n == s.pageCount) ++s.pageCount;
    ++version_;
    // Levels that undo from pages in memory never spill.
    if (s.mayChangeFile()) spillIfFull();
}

void Pager::patchPage(uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
    if (!inWrite_) throw Error(ErrorCode::Unsupported, file_.path() + ": a page write outside a transaction");
    Shared& s = *shared_;
    if (offset > pageSize_ || bytes.size() > pageSize_ - offset)
        throw Error(ErrorCode::Corrupt, file_.path() + ": a change of bytes past the end of page " + std::to_string(n));
    auto it = s.dirty.find(n);
    if (it == s.dirty.end()) {
        // Its first change in this transaction: the whole page, with its original kept.
        std::vector<uint8_t> whole = page(n)->bytes;
        std::copy(bytes.begin(), bytes.end(), whole.begin() + long(offset));
        writePage(n, whole);
        return;
    }
    Page& p = s.own(it->second);
    if (!s.mayChangeFile()) {
        const size_t at = s.undoBytes.size();
        s.undoBytes.insert(s.undoBytes.end(), p.bytes.begin() + long(offset),
                           p.bytes.begin() + long(offset + bytes.size()));
        s.undo.push_back({n, nullptr, true, uint32_t(offset), uint32_t(bytes.size()), at});
    }
    std::copy(bytes.begin(), bytes.end(), p.bytes.begin() + long(offset));
    ++version_;
}

uint32_t Pager::appendPage(std::span<const uint8_t> bytes) {
    uint32_t n = pageCount();
    writePage(n, bytes);
    return n;
}

void Pager::commit() {
    if (!inWrite_) throw Error(ErrorCode::Unsupported, file_.path() + ": commit without a transaction");
    Shared& s = *shared_;
    if (!s.savepoints.empty()) {
        s.savepoints.pop_back();
        if (s.mayChangeFile()) s.releaseUndo();  // the level around keeps the changes
        return;
    }
    try {
        writeOut();
    } catch (...) {
        endWrite(false);
        throw;
    }
    endWrite(true);
}

void Pager::rollback() {
    if (!inWrite_) return;
    Shared& s = *shared_;
    ++generation_;
    ++version_;
    if (!s.savepoints.empty()) {
        const Shared::Savepoint sp = s.savepoints.back();
        if (sp.atStart) {
            backToStart();
            if (inWrite_) s.savepoints.pop_back();
            return;
        }
        for (size_t i = s.undo.size(); i-- > sp.undoFrom;) {
            Shared::Undo& u = s.undo[i];
            if (u.patch) {
                // The page it patched is the entry now: what came after is undone already.
                auto it = s.dirty.find(u.page);
                if (it == s.dirty.end()) continue;
                Page& p = s.own(it->second);
                std::copy_n(s.undoBytes.begin() + long(u.bytesAt), u.length, p.bytes.begin() + long(u.offset));
            } else if (u.before) {
                s.dirty[u.page] = std::move(u.before);
            } else {
                s.dirty.erase(u.page);
            }
        }
        s.undo.resize(sp.undoFrom);
        s.undoBytes.resize(sp.undoBytesFrom);
        s.pageCount = sp.pageCount;
        s.savepoints.pop_back();
        return;
    }
    endWrite(false);
}

namespace {

// The journal's header fields for the open transaction.
Journal journalOf(uint32_t pageSize, uint64_t nonce, uint64_t originalSize) {
    Journal j;
    j.pageSize = pageSize;
    j.nonce = nonce;
    j.originalSize = originalSize;
    return j;
}

}  // namespace

// The changed pages as the file keeps them, in page order: coded copies, or
// none when the file is not coded (then the pages are written as they are);
// a journal record in j for each page whose original is not journaled yet.
std::vector<std::vector<uint8_t>> Pager::codeDirtyPages(Journal& j) const {
    const Shared& s = *shared_;
    std::vector<std::vector<uint8_t>> coded;
    if (key_ != 0) coded.reserve(s.dirty.size());
    for (uint32_t n : s.dirtyInOrder()) {
        const PageRef& p = s.dirty.at(n);
        std::span<const uint8_t> bytes = p->bytes;
        if (key_ != 0) {
            coded.push_back(p->bytes);
            codePage(key_, n, coded.back());
            bytes = coded.back();
        }
        if (!s.isJournaled(n)) {
            JournalRecord r;
            r.page = n;
            r.newHash = hash64(bytes, 0);
            if (auto it = s.originals.find(n); it != s.originals.end()) r.original = it->second;
            j.records.push_back(std::move(r));
        }
    }
    return coded;
}

void Pager::writeDirtyPages(const std::vector<std::vector<uint8_t>>& coded) {
    size_t i = 0;
    for (uint32_t n : shared_->dirtyInOrder()) {
        const std::vector<uint8_t>& bytes = coded.empty() ? shared_->dirty.at(n)->bytes : coded[i];
        file_.writeAt(uint64_t(n) * pageSize_, bytes);
        ++i;
    }
}

void Pager::spillIfFull() {
    Shared& s = *shared_;
    if ((s.dirty.size() + s.originals.size()) * pageSize_ > spillBytes_) spill();
}

void Pager::spill() {
    Shared& s = *shared_;
    if (s.dirty.empty()) return;
    // From the first page written on, no reader may look until the commit.
    if (!s.spilled) s.locks.takeExclusive(FileLocks::deadlineFromNow());

    Journal j = journalOf(pageSize_, s.txnNonce, s.originalSize);
    j.open = true;
    j.newSize = maxFileBytes;
    std::vector<std::vector<uint8_t>> coded = codeDirtyPages(j);
    File& side = *s.side;
    try {
        uint64_t end = s.spilled ? journal::append(side, s.journalEnd, j) : journal::write(side, j);
        side.sync();
        s.journalEnd = end;
    } catch (...) {
        if (!s.spilled) {
            // Nothing was written into the file: the journal is void, and readers may come back.
            try {
                journal::clear(side);
            } catch (...) {
            }
            s.locks.dropExclusive();
        }
        throw;
    }
    // The originals are safe on disk: from here on a rollback takes them from there.
    s.spilled = true;
    for (const JournalRecord& r : j.records) {
        if (r.page >= s.journaled.size()) s.journaled.resize(size_t(r.page) + 1);
        s.journaled[r.page] = true;
        s.originals.erase(r.page);
    }
    writeDirtyPages(coded);
    // The file holds these pages now; the cache keeps what it has room for.
    for (uint32_t n : s.dirtyInOrder()) {
        if (auto it = index_.find(n); it != index_.end()) {
            lru_.erase(it->second);
            index_.erase(it);
        }
        lru_.push_front(std::move(s.dirty.at(n)));
        index_[n] = lru_.begin();
        if (lru_.size() > cachePages_) {
            index_.erase(lru_.back()->number);
            lru_.pop_back();
        }
    }
    s.dirty.clear();
}

void Pager::backToStart() {
    Shared& s = *shared_;
    if (s.spilled) {
        undoSpill();
        if (s.unfinished) {
            // The file could not be put back: the whole transaction ends here,
            // and the journal stands for it until this pager puts it back.
            endWrite(false);
            return;
        }
        s.journaled.clear();
        s.journalEnd = 0;
        s.txnNonce = ++s.nonce;  // its journal is cleared: the next spill starts a new one
    }
    s.dirty.clear();
    s.originals.clear();
    s.undo.clear();
    s.undoBytes.clear();
    s.pageCount = s.startPageCount;
}

void Pager::undoSpill() {
    Shared& s = *shared_;
    s.spilled = false;
    try {
        auto j = journal::read(*s.side);
        if (!j || j->nonce != s.txnNonce)
            throw Error(ErrorCode::Io, s.side->path() + ": the journal of this change cannot be read back");
        s.putBack(*j);
    } catch (...) {
        // The journal stands for the change; it is put back before anything
        // else here, and other processes roll it back just as well.
        s.unfinished = journalOf(pageSize_, s.txnNonce, s.originalSize);
    }
    lru_.clear();
    index_.clear();
    s.known = false;
    s.locks.dropExclusive();
}

void Pager::writeOut() {
    Shared& s = *shared_;
    if (s.dirty.empty() && !s.spilled) return;

    Journal j = journalOf(pageSize_, s.txnNonce, s.originalSize);
    j.newSize = std::max<uint64_t>(s.originalSize, uint64_t(s.pageCount) * pageSize_);
    std::vector<std::vector<uint8_t>> coded = codeDirtyPages(j);

    File& side = *s.side;
    if (s.spilled) {
        // The journal is open and readers are out already: its last records,
        // synced. A failure here leaves the spill to undo (endWrite).
        j.open = true;
        j.newSize = maxFileBytes;
        if (!j.records.empty()) {
            s.journalEnd = journal::append(side, s.journalEnd, j);
            side.sync();
        }
    } else {
        try {
            journal::write(side, j);
            side.sync();
            s.locks.takeExclusive(FileLocks::deadlineFromNow());
        } catch (...) {
            // The file is untouched; a journal left valid here reads as such.
            try {
                journal::clear(side);
            } catch (...) {
            }
            throw;
        }
    }

    uint64_t counter = 0;
    bool clearing = false;
    try {
        counter = journal::changeCounter(side) + 1;
        journal::setChangeCounter(side, counter);
        writeDirtyPages(coded);
        file_.sync();
        clearing = true;
        journal::clear(side);
        side.sync();  // the commit point: a power cut must not bring the journal back
    } catch (...) {
        if (!failedCommit(j, clearing)) throw;
    }
    if (s.spilled) {
        // The journal of a spilling change may be as large as the change: its
        // header is cleared, so what follows it is of no use to anyone.
        try {
            side.truncate(journal::recordsOffset);
        } catch (const Error&) {
        }
    }
    s.spilled = false;
    s.counter = counter;
    s.stamp = file_.stamp();
    s.locks.dropExclusive();

    for (const auto& [n, p] : s.dirty) {
        if (auto it = index_.find(n); it != index_.end()) *it->second = p;
    }
}

bool Pager::failedCommit(Journal& j, bool clearing) {
    Shared& s = *shared_;
    File& side = *s.side;
    try {
        // The journal's clearing may have reached the disk: it goes back first
        // (of an open journal only its header: the records are still there).
        if (clearing) {
            Journal again = j;
            if (s.spilled) again.records.clear();
            journal::write(side, again);
            side.sync();
        }
        if (s.spilled) {
            auto whole = journal::read(side);
            if (!whole || whole->nonce != j.nonce)
                throw Error(ErrorCode::Io, side.path() + ": the journal of this change cannot be read back");
            j = std::move(*whole);
        }
        s.putBack(j);
    } catch (...) {
        if (clearing) {
            // The journal could not be written again. As long as it still reads
            // as ours it stands for the change, as before the last step; if it
            // reads as cleared, every reader takes the change as the file's,
            // and reporting it as failed would be the one thing that is false.
            bool ours = true;
            try {
                auto now = journal::read(side);
                ours = now && now->nonce == j.nonce;
            } catch (...) {
            }
            if (!ours) return true;
        }
        // The next call through this pager tries again; until then the journal
        // stands for the change, and other processes roll it back from it.
        s.unfinished = std::move(j);
    }
    s.spilled = false;  // dealt with: put back, or left to the journal
    lru_.clear();
    index_.clear();
    s.known = false;
    s.locks.dropExclusive();
    return false;
}

void Pager::endWrite(bool committed) {
    Shared& s = *shared_;
    if (s.spilled) undoSpill();
    s.dirty.clear();
    s.originals.clear();
    s.savepoints.clear();
    s.undo.clear();
    s.undoBytes.clear();
    inWrite_ = false;
    if (!committed) {
        ++generation_;
        ++version_;
    }
    s.locks.dropReserved();
    if (s.readDepth == 0) s.locks.dropShared();
}

}  // namespace jet
