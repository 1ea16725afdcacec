// Usage maps as the write side changes them: the set of pages a map lists,
// read from and written back to its row. A map whose pages fit the row's
// bitmap stays inline (type 0, start page + bits); a wider one becomes a
// reference map (type 1) whose bits live on 0x05 pages.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "jet/page_space.h"

namespace jet {

class UsageMapWriter {
public:
    // rowPointer: page << 8 | row of the map's row on its data page.
    static UsageMapWriter load(PageSpace&, uint32_t rowPointer);

    const std::set<uint32_t>& pages() const& { return pages_; }
    std::set<uint32_t> pages() && { return std::move(pages_); }  // safe on a temporary
    bool contains(uint32_t page) const { return pages_.count(page) != 0; }
    void add(uint32_t page) { pages_.insert(page); }
    void remove(uint32_t page) { pages_.erase(page); }
    // The 0x05 pages a reference map keeps its bits on.
    std::vector<uint32_t> bitmapPages() const {
        std::vector<uint32_t> out;
        for (uint32_t p : referencePages_)
            if (p != 0) out.push_back(p);
        return out;
    }

    // Writes the map back into its row (same length). allocate gives new pages
    // for the bitmap pages of a reference map.
    void store(PageSpace&, const std::function<uint32_t()>& allocate) const;

    // An inline map row of the usual length listing the given pages.
    static std::vector<uint8_t> inlineRow(const std::set<uint32_t>& pages, size_t rowLength = kRowLength);
    static constexpr size_t kRowLength = 69;  // type, start page, 64 bytes of bits

private:
    uint32_t rowPointer_ = 0;
    size_t rowLength_ = kRowLength;
    std::vector<uint32_t> referencePages_;  // bitmap pages a reference map already has
    std::set<uint32_t> pages_;
};

}  // namespace jet
