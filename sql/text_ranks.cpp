#include "sql/text_ranks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sql/collation.h"

namespace sql {

std::unique_ptr<std::byte[]> BlockPool::take()
{
    const std::lock_guard lock(mutex_);
    if (blocks_.empty())
        return nullptr;
    auto block = std::move(blocks_.back());
    blocks_.pop_back();
    return block;
}

void BlockPool::clear()
{
    const std::lock_guard lock(mutex_);
    blocks_.clear();
}

void BlockPool::give(std::unique_ptr<std::byte[]> block)
{
    const std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
}

void* Arena::allocate(size_t bytes, size_t align)
{
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (!current_ || at + bytes > capacity_) {
        // A piece larger than a block has a block of its own size.
        Block block{nullptr, std::max(nextBlock_, bytes)};
        if (pool_ && block.size <= BlockPool::kBlockBytes && (block.bytes = pool_->take()))
            block.size = BlockPool::kBlockBytes;
        else
            block.bytes = std::make_unique_for_overwrite<std::byte[]>(block.size);
        nextBlock_ = std::min(nextBlock_ * 2, BlockPool::kBlockBytes);
        current_ = block.bytes.get();
        capacity_ = block.size;
        blocks_.push_back(std::move(block));
        at = 0;
    }
    used_ = at + bytes;
    return current_ + at;
}

void Arena::release(size_t block)
{
    Block& b = blocks_[block];
    if (pool_ && b.size == BlockPool::kBlockBytes)
        pool_->give(std::move(b.bytes));
    b.bytes.reset();
}

namespace {

constexpr size_t kBatch = 16;
constexpr size_t kCachedSlots = size_t(1) << 15;

// A distinct text's record in texts_: its length in characters (4 bytes, the
// top bit set when it is narrow), then its characters, narrow (one byte
// each) when every one is ASCII or basic Cyrillic, U+0400 to U+047F, as most
// names are, and otherwise two bytes each.
constexpr uint32_t kNarrow = 0x80000000u;

bool narrowable(char16_t c) { return c < 0x80 || (c >= 0x400 && c < 0x480); }
uint8_t narrowed(char16_t c) { return c < 0x80 ? uint8_t(c) : uint8_t(0x80 + (c - 0x400)); }
char16_t widened(uint8_t b) { return b < 0x80 ? char16_t(b) : char16_t(0x400 + (b - 0x80)); }

// Gives a vector's memory back (an assignment of {} would keep it).
template <typename T>
void freeAll(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

uint32_t hashOf(std::u16string_view s)
{
    const size_t h = std::hash<std::u16string_view>{}(s);
    return uint32_t(h ^ (h >> 32));
}

}  // namespace

void TextRanks::add(std::u16string_view s)
{
    if (s.size() >= kNarrow || added() >= UINT32_MAX)
        throw std::length_error("too many texts to sort");
    const uint32_t hash = hashOf(s);
    if (pending_.empty() && slots_.size() <= kCachedSlots) {
        rowText_.push_back(find(s, hash));  // a table this small stays in the cache: no batch pays
        return;
    }
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    pending_.push_back({staged_.size(), s.size(), hash});
    staged_.append(s);
    if (pending_.size() == kBatch)
        flush();
}

void TextRanks::flush()
{
    for (const Pending& p : pending_)
        rowText_.push_back(find(std::u16string_view(staged_).substr(p.offset, p.length), p.hash));
    pending_.clear();
    staged_.clear();
}

uint32_t TextRanks::find(std::u16string_view s, uint32_t hash)
{
    if ((entries_.size() + 1) * 4 > slots_.size() * 3)
        grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) {
            const size_t blocks = texts_.blockCount();
            const bool narrow = std::all_of(s.begin(), s.end(), narrowable);
            auto* record = static_cast<std::byte*>(texts_.allocate(4 + s.size() * (narrow ? 1 : 2), 4));
            if (texts_.blockCount() != blocks)
                blockStart_.push_back(uint32_t(entries_.size()));
            const uint32_t head = uint32_t(s.size()) | (narrow ? kNarrow : 0);
            std::memcpy(record, &head, 4);
            if (narrow)
                std::transform(s.begin(), s.end(), reinterpret_cast<uint8_t*>(record + 4), narrowed);
            else
                std::copy(s.begin(), s.end(), reinterpret_cast<char16_t*>(record + 4));
            entries_.push_back(record);
            slots_[i] = uint64_t(hash) << 32 | entries_.size();
            return uint32_t(entries_.size() - 1);
        }
        if (uint32_t(slot >> 32) != hash)
            continue;
        const uint32_t index = uint32_t(slot) - 1;
        if (holds(index, s))
            return index;
    }
}

bool TextRanks::holds(size_t entry, std::u16string_view s) const
{
    uint32_t head;
    std::memcpy(&head, entries_[entry], 4);
    if ((head & ~kNarrow) != s.size())
        return false;
    const std::byte* chars = entries_[entry] + 4;
    if (head & kNarrow) {
        // Without an early way out the compiler makes this a vector loop.
        const auto* narrow = reinterpret_cast<const uint8_t*>(chars);
        uint32_t differ = 0;
        for (size_t i = 0; i < s.size(); ++i)
            differ |= uint32_t(s[i]) ^ uint32_t(widened(narrow[i]));
        return differ == 0;
    }
    return std::equal(s.begin(), s.end(), reinterpret_cast<const char16_t*>(chars));
}

std::u16string_view TextRanks::text(size_t entry, std::u16string& wide) const
{
    uint32_t head;
    std::memcpy(&head, entries_[entry], 4);
    const size_t length = head & ~kNarrow;
    const std::byte* chars = entries_[entry] + 4;
    if (!(head & kNarrow))
        return {reinterpret_cast<const char16_t*>(chars), length};
    wide.resize(length);
    std::transform(reinterpret_cast<const uint8_t*>(chars), reinterpret_cast<const uint8_t*>(chars) + length,
                   wide.begin(), widened);
    return wide;
}

void TextRanks::grow()
{
    const size_t size = std::max<size_t>(1024, slots_.size() * 2);
    std::vector<uint64_t> table(size, 0);
    const size_t mask = table.size() - 1;
    for (const uint64_t slot : slots_) {
        if (slot == 0)
            continue;
        size_t i = (slot >> 32) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = slot;
    }
    slots_ = std::move(table);
}

namespace {

// A text's key in TextKeyWriter's short form. Read as textSortKey's key it
// is the first half followed by the second, or by the first again when the
// second is absent; every zero byte of it ends a half, as in any ICU key.
struct Key {
    const uint8_t* bytes;
    uint32_t first;
    uint32_t second;  // 0: the same as the first half

    size_t length() const { return size_t(first) + (second ? second : first); }
    uint8_t at(size_t p) const { return p < first || second ? bytes[p] : bytes[p - first]; }

    // Bytes p..p+7 as one number that orders as they do; past the end, zero.
    uint64_t chunk(size_t p) const
    {
        if (p + 8 <= size_t(first) + second) {  // stored as they are read
            uint64_t v;
            std::memcpy(&v, bytes + p, 8);
            return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
        }
        const size_t n = length();
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i)
            v = v << 8 | (p + i < n ? at(p + i) : 0);
        return v;
    }
};

// The text of entry i, widened into the buffer given when it is narrow.
using TextOf = std::function<std::u16string_view(size_t, std::u16string&)>;

// Sets keys[i] for every i in [begin, end), the bytes in arena.
void makeKeys(TextKeyWriter& writer, const TextOf& text, size_t begin, size_t end, std::vector<Key>& keys,
              Arena& arena)
{
    std::vector<uint8_t> bytes;
    std::u16string wide;
    for (size_t i = begin; i < end; ++i) {
        bytes.clear();
        const size_t first = writer.append(text(i, wide), bytes);
        auto* stored = static_cast<uint8_t*>(arena.allocate(bytes.size(), 1));
        std::memcpy(stored, bytes.data(), bytes.size());
        keys[i] = {stored, uint32_t(first), uint32_t(bytes.size() - first)};
    }
}

// ICU's keys are the cost of a sort of many distinct names, and the sort of
// their bytes the next: both are shared among a few threads.
unsigned threadsFor(size_t count)
{
    constexpr size_t kPerThread = 8192;  // fewer are quicker done than a thread is started
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::clamp<size_t>(count / kPerThread, 1, std::min<size_t>(cores, 8)));
}

// Calls work(0) ... work(parts - 1), on threads of their own but the first;
// a part no thread can be had for runs here too. The first failure is raised
// once every part is done.
void inParallel(unsigned parts, const std::function<void(unsigned)>& work)
{
    std::vector<std::exception_ptr> failures(parts);
    const auto part = [&](unsigned p) {
        try {
            work(p);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned p = 1; p < parts; ++p) {
        try {
            threads.emplace_back(part, p);
        } catch (const std::system_error&) {
            part(p);
        }
    }
    part(0);
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        if (f)
            std::rethrow_exception(f);
}

// Makes the keys of texts [0, count) a piece at a time, piece p being texts
// [starts[p], starts[p + 1]); done(p) is called once its keys are made, so
// that the texts can go while the keys come.
void makeAllKeys(const TextOf& text, const std::vector<uint32_t>& starts,
                 size_t count, std::vector<Key>& keys, std::vector<Arena>& arenas, BlockPool* pool,
                 const std::function<void(size_t)>& done)
{
    const unsigned parts = threadsFor(count);
    for (unsigned p = 0; p < parts; ++p)
        arenas.emplace_back(pool);
    std::atomic<size_t> next{0};
    inParallel(parts, [&](unsigned p) {
        TextKeyWriter writer;
        for (size_t piece = next++; piece < starts.size(); piece = next++) {
            makeKeys(writer, text, starts[piece], piece + 1 < starts.size() ? starts[piece + 1] : count, keys,
                     arenas[p]);
            done(piece);
        }
    });
}

struct Item {
    uint64_t chunk;
    uint32_t index;
};

struct Run {
    size_t begin, end, depth;  // items[begin, end) are alike in their first depth bytes
};

// Sorts a run by its next eight bytes; the runs that still tie go to pending.
void refine(const Run& run, const std::vector<Key>& keys, std::vector<Item>& items, std::vector<uint8_t>& startsRank,
            std::vector<Run>& pending)
{
    for (size_t i = run.begin; i < run.end; ++i)
        items[i].chunk = keys[items[i].index].chunk(run.depth);
    std::sort(items.begin() + std::ptrdiff_t(run.begin), items.begin() + std::ptrdiff_t(run.end),
              [](const Item& a, const Item& b) { return a.chunk < b.chunk; });
    for (size_t b = run.begin; b < run.end;) {
        size_t e = b + 1;
        while (e < run.end && items[e].chunk == items[b].chunk)
            ++e;
        startsRank[b] = 1;
        if (e - b > 1 && keys[items[b].index].length() > run.depth + 8)
            pending.push_back({b, e, run.depth + 8});
        b = e;
    }
}

// Orders the keys eight bytes at a time: a sort of numbers by the first eight
// bytes, then each run that ties is sorted again by the next eight, until a
// run is one key or its keys have ended (then they are equal: a key ends in
// its second zero byte, so keys alike up to there end alike). startsRank[i]
// tells whether items[i] differs from the item before it. The runs left after
// the first sort are apart in items: threads share them.
void sortKeys(const std::vector<Key>& keys, std::vector<Item>& items, std::vector<uint8_t>& startsRank)
{
    std::vector<Run> runs;
    refine({0, items.size(), 0}, keys, items, startsRank, runs);
    const unsigned parts = threadsFor(items.size());
    std::vector<std::vector<Run>> shares(parts);
    size_t given = 0, tied = 0;
    for (const Run& r : runs)
        tied += r.end - r.begin;
    for (const Run& r : runs) {  // in order of items, about as many items to each share
        shares[std::min<size_t>(parts - 1, given * parts / std::max<size_t>(tied, 1))].push_back(r);
        given += r.end - r.begin;
    }
    inParallel(parts, [&](unsigned p) {
        std::vector<Run>& pending = shares[p];
        while (!pending.empty()) {
            const Run run = pending.back();
            pending.pop_back();
            refine(run, keys, items, startsRank, pending);
        }
    });
}

}  // namespace

std::vector<uint32_t> TextRanks::takeRanks()
{
    flush();
    freeAll(slots_);  // every text has its entry now
    const size_t count = entries_.size();
    std::vector<Key> keys(count);
    // The texts go block by block as their keys are made, and the keys take
    // their room.
    BlockPool pool;
    texts_.usePool(&pool);
    std::vector<Arena> keyArenas;
    makeAllKeys([this](size_t i, std::u16string& wide) { return text(i, wide); }, blockStart_, count, keys, keyArenas, &pool,
                [this](size_t block) { texts_.release(block); });
    texts_ = Arena();
    pool.clear();  // what the keys did not take
    freeAll(entries_);
    freeAll(blockStart_);

    std::vector<Item> items(count);
    for (size_t i = 0; i < count; ++i)
        items[i].index = uint32_t(i);
    std::vector<uint8_t> startsRank(count, 0);
    sortKeys(keys, items, startsRank);
    freeAll(keys);
    keyArenas.clear();

    std::vector<uint32_t> rank(count);
    uint32_t r = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && startsRank[i])
            ++r;
        rank[items[i].index] = r;
    }
    std::vector<uint32_t> rowRank = std::move(rowText_);
    for (uint32_t& t : rowRank)
        t = rank[t];
    return rowRank;
}

}  // namespace sql
