// The rollback journal: a side file "<database>-journal" that holds the
// original bytes of every page a transaction changes, written and synced
// before the first byte of the database file changes.
//
// Layout (little-endian):
//   0     control block: magic "JetCtrl1", then a 64-bit change counter that
//         every commit bumps, so other processes know to drop their caches.
//         Nothing is added to the database file itself: Access would not
//         expect it there.
//   512   journal header, all zero when no transaction is pending:
//         magic "JetJrnl1", u32 version 1, u32 page size, u64 nonce,
//         u64 original file size, u64 new file size, u32 record count,
//         u32 zero, u64 checksum of the 48 bytes before it. A transaction
//         that writes pages into the file before its commit (it outgrew its
//         memory) counts its records as 0xFFFFFFFF and its new size as the
//         largest a file may have: records are added as it goes, each synced
//         before the pages it guards are written, and they run up to the
//         first one that does not check out.
//   1024  records: u32 page number, u32 flags (1: original bytes follow),
//         u64 hash of the page as the transaction writes it, the original
//         page (if flagged), u64 checksum of the record and the nonce
//
// Reading it back: a header or any record that does not check out means the
// journal was torn before its sync, so the database file was never touched
// and the journal is void. A valid journal belongs to a transaction that has
// not finished: its writer clears the header, and syncs that, as the last step
// of a commit. While the database pages still match the originals the journal
// undoes nothing (a live writer's journal always looks so to a reader); once
// they do not, the file is rolled back, even when every page matches its new
// hash: a commit whose last sync failed may have written them all and still
// have reported failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/file_posix.h"

namespace jet {

uint64_t hash64(std::span<const uint8_t> bytes, uint64_t seed);

struct JournalRecord {
    uint32_t page = 0;
    uint64_t newHash = 0;            // hash64 of the page as written, seed 0
    std::vector<uint8_t> original;   // to write; empty: the page lay beyond the old end
    // Read back, the original stays in the side file (a journal may hold more
    // than memory should): where it lies there, 0 for none.
    uint64_t originalAt = 0;
    bool hasOriginal() const { return !original.empty() || originalAt != 0; }
};

struct Journal {
    uint32_t pageSize = 0;
    uint64_t nonce = 0;
    uint64_t originalSize = 0;
    uint64_t newSize = 0;
    bool open = false;  // records are still being added (see above)
    std::vector<JournalRecord> records;
    const File* side = nullptr;  // read back: the side file the originals are in
};

namespace journal {

constexpr uint64_t headerOffset = 512;
constexpr uint64_t recordsOffset = 1024;
constexpr uint32_t openCount = 0xFFFFFFFF;

inline std::string pathFor(const std::string& databasePath) { return databasePath + "-journal"; }

// A new side file gets its control block; an existing one is left as it is.
void initialize(File& side);

uint64_t changeCounter(const File& side);
// The change counter and whether a journal might be pending, in one read.
struct Glance {
    uint64_t counter = 0;
    bool pending = false;
};
Glance glance(const File& side);
void setChangeCounter(File& side, uint64_t value);

// Header and records; returns where the records end. The caller syncs.
uint64_t write(File& side, const Journal& j);
// More records of an open journal at `at` (where the last ones ended); returns
// the new end. The caller syncs.
uint64_t append(File& side, uint64_t at, const Journal& j);
// True when the header is not all zero: a journal might be pending.
bool pending(const File& side);
// The journal if every part of it checks out; nullopt when none or torn. Its
// originals are read from side again when they are needed.
std::optional<Journal> read(const File& side, uint32_t expectedPageSize = 0);
void clear(File& side);  // zeroes the header; a commit syncs it, a rollback need not

enum class FileState { Untouched, Complete, Partial };
// Where the database file stands against the journal's transaction.
FileState compare(const File& database, const Journal& j);
// Writes the original pages back and restores the original size, then syncs.
void restore(File& database, const Journal& j);

}  // namespace journal
}  // namespace jet
