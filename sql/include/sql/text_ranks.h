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
#include <string_view>
#include <vector>

namespace sql {

// Memory handed out in large blocks and given back all at once.
class Arena {
public:
    // Room for bytes bytes at an address aligned to align (a power of two, at
    // most alignof(std::max_align_t)).
    void* allocate(size_t bytes, size_t align);

private:
    static constexpr size_t kFirstBlock = size_t(4) << 10;
    static constexpr size_t kLargestBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* current_ = nullptr;  // the block being filled
    size_t blockBytes_ = 0, used_ = 0;  // its size and how much of it is taken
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
    struct Entry {
        const char16_t* text;
        size_t length;
    };
    struct Pending {
        size_t offset, length;  // in staged_
        uint32_t hash;
    };
    void flush();
    uint32_t find(std::u16string_view s, uint32_t hash);
    void grow();

    Arena texts_;
    std::vector<Entry> entries_;  // the distinct texts
    // Open addressing: the text's hash in the high half, its entry's index + 1
    // in the low; 0 when free.
    std::vector<uint64_t> slots_;
    std::vector<uint32_t> rowText_;  // the entry of every text added
    std::vector<Pending> pending_;
    std::u16string staged_;  // the texts of pending_
};

}  // namespace sql
