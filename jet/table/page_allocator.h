// Whole pages for the write side: new pages and pages given back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "format/free_page_map.h"
#include "format/page_space.h"

namespace jet {

// Takes a page the global usage map (page 1) lists as free, or a new one at
// the end of the file when there is none; a page given back is zeroed and
// listed free again. The map is decoded once and kept while page 1 (and a
// reference map's bitmap pages) still hold what this allocator last saw, so
// several allocators over one transaction never hand out one page twice.
// Every change goes through the PageSpace: a transaction journals the pages
// it takes and the map, and a rollback gives both back.
class PageAllocator {
public:
    explicit PageAllocator(PageSpace& pages) : pages_(pages) {}
    // A zero-filled page, reused or new.
    uint32_t allocate();
    void release(uint32_t page);
    // Row pointer of the global map: row 0 of page 1.
    static constexpr uint32_t kGlobalMap = 1u << 8;

    // Whether a page the map lists as free may be overwritten: no page of a
    // live structure (data, definition, index, bitmap) may, whatever the map
    // says. Access leaves old bytes in pages it frees, often with the type
    // byte changed; pages of a live type among them are passed over.
    static bool safeToReuse(std::span<const uint8_t> page);

private:
    FreePageMap& map();
    void save();
    std::vector<uint8_t> snapshot();

    PageSpace& pages_;
    std::optional<FreePageMap> map_;
    std::vector<uint8_t> seen_;     // the map's pages as last read or written
    std::set<uint32_t> passedOver_;  // listed free but not safe to reuse
};

}  // namespace jet
