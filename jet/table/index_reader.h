// Reading an index: its entries in key order and the lookup of a key, over
// the pages of one real index. Pages come through a reader function, so the
// walk itself never touches the file or the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "format/index_page.h"

namespace jet {

class Pager;
struct RealIndexDef;

// Returns page `number` (layout.pageSize bytes); the span must stay valid
// until the next call. Throws for a page outside the file.
using IndexPageReader = std::function<std::span<const uint8_t>(uint32_t number)>;

class IndexReader {
public:
    // root: the first page of the real index as its definition stores it.
    // pageCount bounds every page number taken from an index page.
    IndexReader(IndexPageReader read, int jetVersion, uint32_t root, uint32_t pageCount);

    // Walks the leaf entries in key order, a page at a time. Follows the leaf
    // chain, so it also sees tail pages the tree does not reference yet.
    class Iterator {
    public:
        bool next();  // false at the end
        const IndexEntry& entry() const { return page_.entries[pos_]; }
        uint32_t pageNumber() const { return pageNumber_; }
        const std::unordered_set<uint32_t>& visitedPages() const { return seen_; }

    private:
        friend class IndexReader;
        const IndexReader* reader_ = nullptr;
        IndexPage page_;
        uint32_t pageNumber_ = 0;
        size_t pos_ = 0;
        bool started_ = false;
        bool done_ = false;
        std::unordered_set<uint32_t> seen_;
        void load(uint32_t number);
    };

    Iterator begin() const;                             // before the first entry
    Iterator seek(std::span<const uint8_t> key) const;  // before the first entry whose key >= key

    // The first entry whose key starts with `key` (a full key, or the keys
    // of the leading columns), found by descending the tree.
    std::optional<IndexEntry> find(std::span<const uint8_t> key) const;

    IndexPage page(uint32_t number) const;  // decoded and checked
    const IndexPageLayout& layout() const { return layout_; }
    uint32_t root() const { return root_; }

private:
    uint32_t leafFor(std::span<const uint8_t> key) const;  // leftmost leaf that may hold key
    IndexPageReader read_;
    IndexPageLayout layout_;
    uint32_t root_;
    uint32_t pageCount_;
};

// A reader over the pages of one real index, as the pager has them.
IndexReader indexReader(const Pager& pager, int jetVersion, const RealIndexDef& index);

// True if `key` starts with `prefix`.
bool keyStartsWith(std::span<const uint8_t> key, std::span<const uint8_t> prefix);

}  // namespace jet
