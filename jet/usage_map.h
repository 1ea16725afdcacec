// Usage maps: which pages belong to a table (or index, or long-value column).
// Type 0 keeps a start page and a bitmap inline; type 1 lists pages of bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/bytes.h"

namespace jet {

class Pager;
struct Format;

class UsageMap {
public:
    // Reads the map stored in the row at ptr.
    static UsageMap read(const Pager& pager, const Format& fmt, RowPointer ptr);
    // Parses map bytes (the row content) directly; pager reads type-1 bitmap pages.
    static UsageMap parse(const Pager& pager, const Format& fmt, std::span<const uint8_t> row);

    uint8_t type() const { return type_; }
    // Pages marked in the map, ascending, each below the file's page count.
    const std::vector<uint32_t>& pages() const { return pages_; }
    bool contains(uint32_t page) const;

private:
    uint8_t type_ = 0;
    std::vector<uint32_t> pages_;
};

}  // namespace jet
