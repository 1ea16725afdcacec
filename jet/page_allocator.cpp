#include "jet/page_allocator.h"

#include "jet/usage_map_writer.h"

namespace jet {

uint32_t PageAllocator::allocate() {
    uint32_t page = pages_.appendPage();
    UsageMapWriter global = UsageMapWriter::load(pages_, kGlobalMap);
    if (global.contains(page)) {
        global.remove(page);
        global.store(pages_, [this] { return pages_.appendPage(); });
    }
    return page;
}

void PageAllocator::release(uint32_t page) {
    if (page < 2 || page >= pages_.pageCount()) return;
    // A freed page keeps no structure a reader could mistake for live data.
    pages_.writePage(page, PageBytes(pages_.pageSize(), 0));
    UsageMapWriter global = UsageMapWriter::load(pages_, kGlobalMap);
    global.add(page);
    try {
        global.store(pages_, [this] { return pages_.appendPage(); });
    } catch (const Error& e) {
        // A global map too small to list the page leaves it unlisted: the
        // page is lost to reuse, never handed out twice.
        if (e.code() != ErrorCode::Range && e.code() != ErrorCode::Full) throw;
    }
}

}  // namespace jet
