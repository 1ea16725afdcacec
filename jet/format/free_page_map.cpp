#include "format/free_page_map.h"

#include <algorithm>
#include <string>

#include "format/data_page.h"
#include "format/usage_map.h"
#include "jet/error.h"

namespace jet {
namespace {

constexpr size_t kMinInlineBytes = 64;      // the width every new file starts with
constexpr size_t kReferenceRowLength = 69;  // type and 17 page pointers: enough for 2 GB

[[noreturn]] void corrupt(const std::string& what) { throw Error(ErrorCode::Corrupt, "global usage map: " + what); }

EditableDataPage pageOne(PageSpace& space) {
    if (space.pageCount() <= FreePageMap::kPage) corrupt("the file has no page 1");
    PageBytes bytes = space.readPage(FreePageMap::kPage);
    if (bytes[0] != uint8_t(PageType::Data)) corrupt("page 1 is not a data page");
    EditableDataPage dp = EditableDataPage::parse(bytes, space.format(), FreePageMap::kPage);
    if (!dp.hasRow(0)) corrupt("its row is missing");
    return dp;
}

}  // namespace

FreePageMap FreePageMap::load(PageSpace& space) {
    EditableDataPage dp = pageOne(space);
    const std::vector<uint8_t>& row = dp.slot(0).bytes;
    const uint32_t count = space.pageCount();
    if (row.empty()) corrupt("its row is empty");
    // Pages before an inline map's start and past the end of its bits are in use.
    UsageMapContent content = decodeUsageMap(
        row, space.format(), count,
        [&](uint32_t at) {
            if (at < 2 || at >= count) corrupt("bitmap page " + std::to_string(at) + " is outside the file");
            return space.readPage(at);
        },
        "global usage map");
    FreePageMap m;
    m.reference_ = content.type == kReferenceUsageMap;
    m.slots_ = std::move(content.slots);
    for (uint32_t page : content.pages)
        if (page >= 2) m.free_.insert(m.free_.end(), page);
    // A map never lists its own pages as free.
    for (uint32_t at : m.bitmapPages()) m.free_.erase(at);
    return m;
}

std::vector<uint32_t> FreePageMap::bitmapPages() const { return UsageMapContent::bitmapPagesIn(slots_); }

std::vector<uint8_t> FreePageMap::inlineRow(const std::set<uint32_t>& free, uint32_t pageCount) {
    // As Access does: the bits cover every page, in whole steps of 64 pages.
    const size_t bytes = std::max(kMinInlineBytes, size_t((uint64_t(pageCount) + 63) / 64 * 8));
    std::vector<uint8_t> row = emptyInlineMapRow(0, 5 + bytes);
    MapBits bits = MapBits::ofInlineRow(row);
    for (uint32_t p : free)
        if (p < pageCount) bits.mark(p);
    for (uint64_t p = pageCount; p < bits.end(); ++p) bits.mark(p);
    return row;
}

void FreePageMap::store(PageSpace& space) {
    EditableDataPage dp = pageOne(space);
    if (!reference_) {
        changed_.clear();  // the inline row is made whole every time
        if (dp.replace(0, inlineRow(free_, space.pageCount()))) {
            space.writePage(kPage, dp.image());
            return;
        }
        // Page 1 has no room for a wider row.
        reference_ = true;
        slots_.assign(referenceSlotCount(kReferenceRowLength), 0);
    }
    const Format& fmt = space.format();
    const uint64_t perPage = pagesPerBitmapPage(fmt);
    // Every page of the file, the new bitmap pages among them, needs a bitmap page.
    for (size_t k = 0; k * perPage < space.pageCount(); ++k) {
        if (k >= slots_.size()) throw Error(ErrorCode::Full, "the file is larger than its usage map can describe");
        if (!UsageMapContent::bitmapPageIn(slots_[k])) slots_[k] = space.appendPage();
    }
    for (uint32_t at : bitmapPages()) free_.erase(at);
    const uint64_t count = space.pageCount();
    // The pages whose bit may differ from what this map stored last time:
    // walking every page of every bitmap page per new page would make a
    // growing file slower with every page.
    const uint64_t before = storedCount_;
    std::vector<uint32_t> changed = std::move(changed_);
    changed_.clear();
    for (uint64_t p = std::min(before, count); p < std::max(before, count); ++p) changed.push_back(uint32_t(p));
    std::sort(changed.begin(), changed.end());
    storedCount_ = 0;  // until every page below is written
    for (size_t k = 0; k < slots_.size(); ++k) {
        auto at = UsageMapContent::bitmapPageIn(slots_[k]);
        if (!at) continue;
        // A bitmap page from before the last store holds its bits.
        if (before != 0 && *at < before) {
            const uint64_t first = k * perPage, end = first + perPage;
            auto c = std::lower_bound(changed.begin(), changed.end(), uint32_t(std::min<uint64_t>(first, UINT32_MAX)));
            if (c == changed.end() || *c >= end) continue;
            std::vector<uint8_t> page = space.readPage(*at);
            MapBits bits = MapBits::ofBitmapPage(page, fmt, k);
            for (; c != changed.end() && *c < end; ++c) bits.set(*c, *c >= count || free_.count(*c) != 0);
            space.writePage(*at, page);
            continue;
        }
        std::vector<uint8_t> page = emptyBitmapPage(fmt);
        MapBits bits = MapBits::ofBitmapPage(page, fmt, k);
        for (auto it = free_.lower_bound(uint32_t(std::min<uint64_t>(bits.first, UINT32_MAX)));
             it != free_.end() && *it < bits.end(); ++it)
            if (*it < count) bits.mark(*it);
        for (uint64_t p = std::max(bits.first, count); p < bits.end(); ++p) bits.mark(p);
        space.writePage(*at, page);
    }
    storedCount_ = uint32_t(count);
    if (!dp.replace(0, referenceMapRow(slots_, 0))) corrupt("its row cannot be rewritten");
    space.writePage(kPage, dp.image());
}

}  // namespace jet
