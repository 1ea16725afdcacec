// The distinct texts of one ORDER BY column and their ranks in the database's
// text order (compareText's): a row's text is then a small number, which a
// counting sort places at once. A timetable repeats a few names over many
// rows, but a group may also hold a million rows with most names distinct:
// each distinct text is kept once, in large blocks rather than a string each,
// collated once, and ranked with keys made on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace sql {

// Blocks of memory one arena gave back and another may take: the heap of
// the thread that frees a block is not the heap another thread allocates
// from, so without this the texts given up would not make room for keys.
class BlockPool {
public:
    static constexpr size_t kBlockBytes = size_t(1) << 20;  // the size of every block in the pool
    std::unique_ptr<std::byte[]> take();  // null when the pool is empty
    void give(std::unique_ptr<std::byte[]> block);
    void clear();

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

// Memory handed out in blocks, one after the other, and given back all at
// once or a block at a time.
class Arena {
public:
    explicit Arena(BlockPool* pool = nullptr) : pool_(pool) {}
    // From now on blocks come from pool and go back to it.
    void usePool(BlockPool* pool) { pool_ = pool; }
    // Room for bytes bytes at an address aligned to align (a power of two, at
    // most alignof(std::max_align_t)), in the last block or in a new one,
    // which comes from the pool when it has one.
    void* allocate(size_t bytes, size_t align);
    size_t blockCount() const { return blocks_.size(); }
    // Gives one block back, to the pool when it has one; its room must not be
    // used again. Threads may each give back blocks of their own at once.
    void release(size_t block);

private:
    static constexpr size_t kFirstBlock = size_t(4) << 10;
    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        size_t size;
    };
    BlockPool* pool_;
    std::vector<Block> blocks_;
    std::byte* current_ = nullptr;  // the last block
    size_t capacity_ = 0, used_ = 0;  // its size and how much of it is taken
    size_t nextBlock_ = kFirstBlock;  // the size of a new block, growing from small
};

class TextRanks {
public:
    // Adds the text of the next row. Lookups go in small batches, so that the
    // table's memory for a batch is fetched at once rather than one miss a row.
    void add(std::u16string_view s);
    size_t added() const { return rowText_.size() + pending_.size(); }

    // For every text added, in the order added, its rank: texts equal under
    // the collation have equal ranks, and ranks run 0, 1, 2... without a gap.
    // The texts themselves are given up.
    std::vector<uint32_t> takeRanks();

private:
    struct Pending {
        size_t offset, length;  // in staged_
        uint32_t hash;
    };
    void flush();
    bool holds(size_t entry, std::u16string_view s) const;
    std::u16string_view text(size_t entry, std::u16string& wide) const;
    uint32_t find(std::u16string_view s, uint32_t hash);
    void grow();

    // Each distinct text once (its record: see text_ranks.cpp).
    Arena texts_;
    std::vector<const std::byte*> entries_;
    std::vector<uint32_t> blockStart_;  // the first entry of each block of texts_
    // Open addressing: the text's hash in the high half, its entry's index + 1
    // in the low; 0 when free.
    std::vector<uint64_t> slots_;
    std::vector<uint32_t> rowText_;  // the entry of every text added
    std::vector<Pending> pending_;
    std::u16string staged_;  // the texts of pending_
};

}  // namespace sql
