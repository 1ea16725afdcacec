/*
 * Turns a stored usage map into an ascending list of page numbers. read finds the row, refuses a
 * deleted one and passes its bytes to parse. For type 0 parse takes the bitmap from the row
 * itself, for type 1 from the pages the row lists, and addBits turns set bits into page numbers
 * for both.
 */
#include "jet/usage_map.h"

#include <algorithm>
#include <string>

#include "jet/data_page.h"
#include "jet/format.h"
#include "jet/pager.h"

namespace jet {

namespace {

void addBits(std::span<const uint8_t> bitmap, uint64_t firstPage, uint32_t pageCount, std::vector<uint32_t>& out) {
    for (size_t byte = 0; byte < bitmap.size(); ++byte) {
        uint8_t b = bitmap[byte];
        if (!b) continue;
        for (int bit = 0; bit < 8; ++bit) {
            if (!(b & (1u << bit))) continue;
            // The lowest bit comes first: with firstPage 16, bit 2 of byte 1 is page 26. The
            // 64-bit sum keeps a large start page from wrapping round to a small number.
            uint64_t page = firstPage + byte * 8 + bit;
            // Maps cover more pages than the file has; bits past the end mean nothing.
            if (page < pageCount) out.push_back(uint32_t(page));
        }
    }
}

}  // namespace

UsageMap UsageMap::parse(const Pager& pager, const Format& fmt, std::span<const uint8_t> row) {
    ByteReader r(row, "usage map");
    UsageMap m;
    m.type_ = r.u8(0);
    uint32_t pageCount = pager.pageCount();
    if (m.type_ == 0) {
        uint32_t start = r.u32(1);
        addBits(row.subspan(std::min<size_t>(5, row.size())), start, pageCount, m.pages_);
    } else if (m.type_ == 1) {
        // A slot's position decides which pages it covers, so skipped slots still count. With
        // 4096-byte pages and bits from offset 4, each covers 32736 pages and slot 2 starts at
        // page 65472.
        uint64_t pagesPerMapPage = uint64_t(fmt.pageSize - fmt.usageMapPageBitmapOffset) * 8;
        size_t entries = (row.size() - 1) / 4;
        for (size_t i = 0; i < entries; ++i) {
            uint32_t mapPage = r.u32(1 + 4 * i);
            // Unused slots hold 0, and in some files garbage with the high bit
            // set (other readers skip those as negative numbers too).
            if (mapPage == 0 || mapPage >= 0x80000000u) continue;
            PageRef p = pager.page(mapPage);
            if (p->type() != uint8_t(PageType::UsageMap))
                throwCorrupt("usage map points to page " + std::to_string(mapPage) + ", which is not a map page");
            addBits(p->data().subspan(fmt.usageMapPageBitmapOffset), i * pagesPerMapPage, pageCount, m.pages_);
        }
        std::sort(m.pages_.begin(), m.pages_.end());
        m.pages_.erase(std::unique(m.pages_.begin(), m.pages_.end()), m.pages_.end());
    } else {
        throwCorrupt("usage map of unknown type " + std::to_string(m.type_));
    }
    return m;
}

UsageMap UsageMap::read(const Pager& pager, const Format& fmt, RowPointer ptr) {
    PageRef p = pager.page(ptr.page);
    DataPage dp(p->data(), fmt, ptr.page);
    RowSlot slot = dp.row(ptr.row);
    if (slot.deleted) throwCorrupt("usage map row on page " + std::to_string(ptr.page) + " is deleted");
    return parse(pager, fmt, slot.bytes);
}

// Binary search needs ascending pages: addBits scans upwards for type 0, and parse sorts for type
// 1.
bool UsageMap::contains(uint32_t page) const { return std::binary_search(pages_.begin(), pages_.end(), page); }

}  // namespace jet
