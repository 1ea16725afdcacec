#include "sql/text_ranks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sql/collation.h"

namespace sql {

void* Arena::allocate(size_t bytes, size_t align)
{
    if (bytes > kLargestBlock / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
        return blocks_.back().get();
    }
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (!current_ || at + bytes > blockBytes_) {
        // Blocks grow from small, so a sort of a few rows takes little.
        blockBytes_ = current_ ? std::min(blockBytes_ * 2, kLargestBlock) : kFirstBlock;
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockBytes_));
        current_ = blocks_.back().get();
        at = 0;
    }
    used_ = at + bytes;
    return current_ + at;
}

uint32_t TextRanks::add(std::u16string_view s)
{
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow();
    const size_t h = std::hash<std::u16string_view>{}(s);
    const uint32_t hash = uint32_t(h ^ (h >> 32));
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) {
            if (s.size() > UINT32_MAX || entries_.size() >= UINT32_MAX - 1)
                throw std::length_error("too many texts to sort");
            auto* text = static_cast<char16_t*>(texts_.allocate(s.size() * sizeof(char16_t), alignof(char16_t)));
            std::copy(s.begin(), s.end(), text);
            entries_.push_back({text, uint32_t(s.size())});
            slots_[i] = uint64_t(hash) << 32 | entries_.size();
            return uint32_t(entries_.size() - 1);
        }
        if (uint32_t(slot >> 32) != hash)
            continue;
        const uint32_t index = uint32_t(slot) - 1;
        const Entry& e = entries_[index];
        if (e.length == s.size() && std::equal(s.begin(), s.end(), e.text))
            return index;
    }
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

// Sets keys[i] for every i in [begin, end), the bytes in arena.
void makeKeys(const std::function<std::u16string_view(size_t)>& text, size_t begin, size_t end,
              std::vector<Key>& keys, Arena& arena)
{
    TextKeyWriter writer;
    std::vector<uint8_t> bytes;
    for (size_t i = begin; i < end; ++i) {
        bytes.clear();
        const size_t first = writer.append(text(i), bytes);
        auto* stored = static_cast<uint8_t*>(arena.allocate(bytes.size(), 1));
        std::memcpy(stored, bytes.data(), bytes.size());
        keys[i] = {stored, uint32_t(first), uint32_t(bytes.size() - first)};
    }
}

// ICU's keys are the cost of a sort of many distinct names; each thread makes
// the keys of one share of them with its own collator.
unsigned keyThreads(size_t count)
{
    constexpr size_t kKeysPerThread = 8192;  // fewer are quicker made than a thread is started
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::clamp<size_t>(count / kKeysPerThread, 1, std::min<size_t>(cores, 8)));
}

void makeAllKeys(const std::function<std::u16string_view(size_t)>& text, size_t count, std::vector<Key>& keys,
                 std::vector<Arena>& arenas)
{
    const unsigned parts = keyThreads(count);
    arenas.resize(parts);
    std::vector<std::exception_ptr> failures(parts);
    const auto part = [&](unsigned p) {
        try {
            makeKeys(text, count * p / parts, count * (p + 1) / parts, keys, arenas[p]);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned p = 1; p < parts; ++p) {
        try {
            threads.emplace_back(part, p);
        } catch (const std::system_error&) {
            part(p);  // no thread to be had: this one does that share too
        }
    }
    part(0);
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        if (f)
            std::rethrow_exception(f);
}

struct Item {
    uint64_t chunk;
    uint32_t index;
};

// Orders the keys eight bytes at a time: a sort of numbers by the first eight
// bytes, then each run that ties is sorted again by the next eight, until a
// run is one key or its keys have ended (then they are equal: a key ends in
// its second zero byte, so keys alike up to there end alike). startsRank[i]
// tells whether items[i] differs from the item before it.
void sortKeys(const std::vector<Key>& keys, std::vector<Item>& items, std::vector<uint8_t>& startsRank)
{
    struct Run {
        size_t begin, end, depth;
    };
    std::vector<Run> pending{{0, items.size(), 0}};
    while (!pending.empty()) {
        const Run run = pending.back();
        pending.pop_back();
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
}

}  // namespace

std::vector<uint32_t> TextRanks::takeRanks()
{
    const size_t count = entries_.size();
    std::vector<Key> keys(count);
    std::vector<Arena> keyArenas;
    makeAllKeys([this](size_t i) { return std::u16string_view(entries_[i].text, entries_[i].length); }, count,
                keys, keyArenas);
    // The texts are not needed past their keys.
    texts_ = Arena();
    entries_ = {};
    slots_ = {};

    std::vector<Item> items(count);
    for (size_t i = 0; i < count; ++i)
        items[i].index = uint32_t(i);
    std::vector<uint8_t> startsRank(count, 0);
    sortKeys(keys, items, startsRank);

    std::vector<uint32_t> rank(count);
    uint32_t r = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && startsRank[i])
            ++r;
        rank[items[i].index] = r;
    }
    return rank;
}

}  // namespace sql
