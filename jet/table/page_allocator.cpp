#include "table/page_allocator.h"

namespace jet {

bool PageAllocator::safeToReuse(std::span<const uint8_t> page) {
    // 0x01 data, 0x02 definition, 0x03/0x04 index, 0x05 usage bitmap.
    return page.empty() || page[0] == 0x00 || page[0] > 0x05;
}

std::vector<uint8_t> PageAllocator::snapshot() {
    std::vector<uint8_t> all = pages_.readPage(FreePageMap::kPage);
    if (map_)
        for (uint32_t at : map_->bitmapPages())
            if (at != 0 && at < pages_.pageCount()) {
                PageBytes p = pages_.readPage(at);
                all.insert(all.end(), p.begin(), p.end());
            }
    return all;
}

FreePageMap& PageAllocator::map() {
    // Another writer in the same transaction, or a rollback, may have changed
    // the map since we decoded it.
    if (map_ && snapshot() == seen_) return *map_;
    map_ = FreePageMap::load(pages_);
    seen_ = snapshot();
    return *map_;
}

void PageAllocator::save() {
    map_->store(pages_);
    seen_ = snapshot();
}

uint32_t PageAllocator::allocate() {
    FreePageMap& m = map();
    const uint32_t count = pages_.pageCount();
    for (auto it = m.pages().begin(); it != m.pages().end() && *it < count; ++it) {
        uint32_t page = *it;
        if (passedOver_.count(page)) continue;
        if (!safeToReuse(pages_.readPage(page))) {
            passedOver_.insert(page);
            continue;
        }
        m.remove(page);
        pages_.writePage(page, PageBytes(pages_.pageSize(), 0));
        save();
        return page;
    }
    uint32_t page = pages_.appendPage();
    // The map marks the pages past the end of the file free: stored for the
    // new size, it no longer marks this one.
    save();
    return page;
}

void PageAllocator::release(uint32_t page) {
    if (page < 2 || page >= pages_.pageCount()) return;
    FreePageMap& m = map();
    for (uint32_t at : m.bitmapPages())
        if (at == page) return;  // the map's own pages stay the map's
    // A freed page keeps no structure a reader could mistake for live data.
    pages_.writePage(page, PageBytes(pages_.pageSize(), 0));
    m.add(page);
    passedOver_.erase(page);
    save();
}

}  // namespace jet
