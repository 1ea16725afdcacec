// Whole pages for the write side: new pages and pages given back.
#pragma once

#include <cstdint>

#include "jet/page_space.h"

namespace jet {

// Pages come from the end of the file and freed pages are marked in the
// global usage map (page 1), as Jet's own writers do.
class PageAllocator {
public:
    explicit PageAllocator(PageSpace& pages) : pages_(pages) {}
    uint32_t allocate();
    void release(uint32_t page);
    // Row pointer of the global map: row 0 of page 1.
    static constexpr uint32_t kGlobalMap = 1u << 8;

private:
    PageSpace& pages_;
};

}  // namespace jet
