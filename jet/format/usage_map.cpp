#include "format/usage_map.h"

#include <algorithm>
#include <string>

#include "format/byte_writer.h"
#include "format/data_page.h"
#include "pager/pager.h"

namespace jet {
namespace {

constexpr size_t kInlineBitsOffset = 5;  // after the type and the start page
constexpr size_t kSlotSize = 4;
constexpr uint8_t kBitmapPageMark = 0x01;  // the byte after the type on every bitmap page

size_t slotAt(size_t k) { return 1 + kSlotSize * k; }

// Adds the pages marked in bits (bit 0 standing for firstPage) below limit.
void addMarked(std::span<const uint8_t> bits, uint64_t firstPage, uint64_t limit, std::vector<uint32_t>& out) {
    for (size_t byte = 0; byte < bits.size(); ++byte) {
        uint8_t b = bits[byte];
        if (!b) continue;
        for (int bit = 0; bit < 8; ++bit) {
            if (!(b & (1u << bit))) continue;
            uint64_t page = firstPage + byte * 8 + bit;
            if (page < limit) out.push_back(uint32_t(page));
        }
    }
}

// Where a table map's inline bits start so that they reach every page
// listed: page 0 while they can, else the lowest page rounded down to a byte.
std::optional<uint32_t> inlineStart(const std::vector<uint32_t>& pages, size_t bits) {
    if (pages.empty()) return 0;
    uint32_t lo = pages.front(), hi = pages.back();
    uint32_t start = lo < bits ? 0 : lo & ~7u;
    if (hi - start >= bits) return std::nullopt;
    return start;
}

}  // namespace

std::optional<uint32_t> UsageMapContent::bitmapPageIn(uint32_t slot) {
    if (slot == 0 || slot >= 0x80000000u) return std::nullopt;
    return slot;
}

std::vector<uint32_t> UsageMapContent::bitmapPagesIn(std::span<const uint32_t> slots) {
    std::vector<uint32_t> out;
    for (uint32_t s : slots)
        if (auto at = bitmapPageIn(s)) out.push_back(*at);
    return out;
}

uint64_t pagesPerBitmapPage(const Format& fmt) { return uint64_t(fmt.pageSize - fmt.usageMapPageBitmapOffset) * 8; }

std::vector<uint32_t> bitmapPagesNamedIn(std::span<const uint8_t> row) {
    std::vector<uint32_t> slots;
    if (!row.empty() && row[0] == kReferenceUsageMap)
        for (size_t k = 0; k < referenceSlotCount(row.size()); ++k) slots.push_back(loadU32(row, slotAt(k)));
    return UsageMapContent::bitmapPagesIn(slots);
}

UsageMapContent decodeUsageMap(std::span<const uint8_t> row, const Format& fmt, uint64_t limit,
                               const BitmapPageReader& read, const char* what) {
    ByteReader r(row, what);
    UsageMapContent m;
    m.type = r.u8(0);
    if (m.type == kInlineUsageMap) {
        m.start = r.u32(1);
        addMarked(row.subspan(kInlineBitsOffset), m.start, limit, m.pages);
    } else if (m.type == kReferenceUsageMap) {
        const uint64_t perPage = pagesPerBitmapPage(fmt);
        for (size_t k = 0; k < referenceSlotCount(row.size()); ++k) {
            m.slots.push_back(r.u32(slotAt(k)));
            auto at = UsageMapContent::bitmapPageIn(m.slots.back());
            if (!at) continue;
            std::vector<uint8_t> page = read(*at);
            if (page.size() != fmt.pageSize || page[0] != uint8_t(PageType::UsageMap))
                throwCorrupt(std::string(what) + " points to page " + std::to_string(*at) + ", which is not a map page");
            // Slot k covers pages past those of slot k - 1: the list stays ascending.
            addMarked(std::span<const uint8_t>(page).subspan(fmt.usageMapPageBitmapOffset), k * perPage, limit,
                      m.pages);
        }
    } else {
        throwCorrupt(std::string(what) + " of unknown type " + std::to_string(m.type));
    }
    return m;
}

size_t referenceSlotCount(size_t rowLength) { return rowLength < 1 ? 0 : (rowLength - 1) / kSlotSize; }

std::vector<uint8_t> referenceMapRow(std::span<const uint32_t> slots, size_t rowLength) {
    std::vector<uint8_t> row(std::max(rowLength, slotAt(slots.size())), 0);
    row[0] = kReferenceUsageMap;
    for (size_t k = 0; k < slots.size(); ++k) storeU32(row, slotAt(k), slots[k]);
    return row;
}

std::vector<uint8_t> emptyInlineMapRow(uint32_t start, size_t rowLength) {
    std::vector<uint8_t> row(std::max(rowLength, kInlineBitsOffset), 0);
    row[0] = kInlineUsageMap;
    storeU32(row, 1, start);
    return row;
}

std::vector<uint8_t> emptyBitmapPage(const Format& fmt) {
    std::vector<uint8_t> page(fmt.pageSize, 0);
    page[0] = uint8_t(PageType::UsageMap);
    page[1] = kBitmapPageMark;
    return page;
}

MapBits MapBits::ofInlineRow(std::span<uint8_t> row) { return {row.subspan(kInlineBitsOffset), loadU32(row, 1)}; }

MapBits MapBits::ofBitmapPage(std::span<uint8_t> page, const Format& fmt, size_t slot) {
    return {page.subspan(fmt.usageMapPageBitmapOffset), slot * pagesPerBitmapPage(fmt)};
}

UsageMap UsageMap::parse(const Pager& pager, const Format& fmt, std::span<const uint8_t> row) {
    UsageMap m;
    m.c_ = decodeUsageMap(row, fmt, pager.pageCount(), [&](uint32_t page) { return pager.page(page)->bytes; });
    return m;
}

UsageMap UsageMap::read(const Pager& pager, const Format& fmt, RowPointer ptr) {
    PageRef p = pager.page(ptr.page);
    DataPage dp(p->data(), fmt, ptr.page);
    RowSlot slot = dp.row(ptr.row);
    if (slot.deleted) throwCorrupt("usage map row on page " + std::to_string(ptr.page) + " is deleted");
    return parse(pager, fmt, slot.bytes);
}

UsageMap UsageMap::load(PageSpace& space, RowPointer at) {
    EditableDataPage dp = EditableDataPage::parse(space.readPage(at.page), space.format(), at.page);
    if (!dp.hasRow(at.row)) throw Error(ErrorCode::Corrupt, "usage map row missing");
    const std::vector<uint8_t>& row = dp.slot(at.row).bytes;
    // Storing the map back needs room for an inline start page.
    if (row.size() < kInlineBitsOffset) throw Error(ErrorCode::Corrupt, "usage map row too short");
    UsageMap m;
    m.row_ = at;
    m.rowLength_ = row.size();
    m.stored_ = row;
    // A Jet file holds at most 2 GB: bits for pages past that mean nothing,
    // and a damaged map full of them must not become millions of entries.
    const uint64_t largestFile = (uint64_t(1) << 31) / space.pageSize();
    m.c_ = decodeUsageMap(row, space.format(), largestFile, [&](uint32_t page) { return space.readPage(page); });
    return m;
}

bool UsageMap::contains(uint32_t page) const { return std::binary_search(c_.pages.begin(), c_.pages.end(), page); }

void UsageMap::add(uint32_t page) {
    auto it = std::lower_bound(c_.pages.begin(), c_.pages.end(), page);
    if (it == c_.pages.end() || *it != page) {
        c_.pages.insert(it, page);
        changed_.push_back(page);
    }
}

void UsageMap::remove(uint32_t page) {
    auto it = std::lower_bound(c_.pages.begin(), c_.pages.end(), page);
    if (it != c_.pages.end() && *it == page) {
        c_.pages.erase(it);
        changed_.push_back(page);
    }
}

std::vector<uint32_t> UsageMap::bitmapPages() const { return UsageMapContent::bitmapPagesIn(c_.slots); }

std::vector<uint8_t> UsageMap::inlineRow(const std::vector<uint32_t>& pages, size_t rowLength) {
    auto start = inlineStart(pages, (rowLength - kInlineBitsOffset) * 8);
    if (!start) throw Error(ErrorCode::Range, "pages beyond an inline usage map");
    std::vector<uint8_t> row = emptyInlineMapRow(*start, rowLength);
    MapBits bits = MapBits::ofInlineRow(row);
    for (uint32_t p : pages) bits.mark(p);
    return row;
}

void UsageMap::store(PageSpace& space, const std::function<uint32_t()>& allocate) {
    const Format& fmt = space.format();
    std::vector<uint8_t> row;
    std::optional<uint32_t> start;
    if (c_.type == kInlineUsageMap) start = inlineStart(c_.pages, (rowLength_ - kInlineBitsOffset) * 8);
    if (start && stored_.size() == rowLength_ && stored_[0] == kInlineUsageMap && loadU32(stored_, 1) == *start) {
        // The bits of the pages that changed, not a walk of every page.
        row = stored_;
        MapBits bits = MapBits::ofInlineRow(row);
        for (uint32_t p : changed_) {
            if (p < bits.first || p >= bits.end()) continue;  // added and removed again: no bit
            bits.set(p, contains(p));
        }
    } else if (start) {
        row = inlineRow(c_.pages, rowLength_);
    } else {
        const uint64_t perPage = pagesPerBitmapPage(fmt);
        // A bitmap page of a map read in the reference form holds what was
        // read from it until one of its pages changes: rebuilding them all
        // on every store would cost a walk of the whole map per new page.
        const bool wasReference = c_.type == kReferenceUsageMap;
        std::sort(changed_.begin(), changed_.end());
        // An unused slot stays as the file had it.
        std::vector<uint32_t> slots = c_.slots;
        slots.resize(referenceSlotCount(rowLength_), 0);
        bool slotsChanged = !wasReference;
        for (size_t k = 0; k < slots.size(); ++k) {
            auto from = std::lower_bound(c_.pages.begin(), c_.pages.end(), k * perPage);
            auto to = std::lower_bound(from, c_.pages.end(), (k + 1) * perPage);
            auto at = UsageMapContent::bitmapPageIn(slots[k]);
            if (from == to && !at) continue;
            if (at && wasReference) {
                // The page as it is, with the bits of the pages that changed set again.
                auto c = std::lower_bound(changed_.begin(), changed_.end(), k * perPage);
                auto cEnd = std::lower_bound(c, changed_.end(), (k + 1) * perPage);
                if (c == cEnd) continue;
                std::vector<uint8_t> page = space.readPage(*at);
                MapBits bits = MapBits::ofBitmapPage(page, fmt, k);
                for (; c != cEnd; ++c) bits.set(*c, std::binary_search(from, to, *c));
                space.writePage(*at, page);
                continue;
            }
            if (!at) {
                slots[k] = allocate();
                slotsChanged = true;
            }
            std::vector<uint8_t> page = emptyBitmapPage(fmt);
            MapBits bits = MapBits::ofBitmapPage(page, fmt, k);
            for (auto it = from; it != to; ++it) bits.mark(*it);
            space.writePage(slots[k], page);
        }
        if (!c_.pages.empty() && c_.pages.back() >= slots.size() * perPage)
            throw Error(ErrorCode::Full, "the file is larger than a usage map can describe");
        changed_.clear();
        if (!slotsChanged) return;  // the row names the same bitmap pages
        row = referenceMapRow(slots, rowLength_);
    }
    changed_.clear();
    EditableDataPage dp = EditableDataPage::parse(space.readPage(row_.page), fmt, row_.page);
    if (!dp.replace(row_.row, row)) throw Error(ErrorCode::Corrupt, "usage map row cannot be rewritten");
    space.writePage(row_.page, dp.image());
    stored_ = std::move(row);
}

}  // namespace jet
