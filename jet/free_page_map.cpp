/*
 * Turns the global usage map, row 0 of page 1, into an ordered set of free page numbers and back.
 * Loading accepts the inline or the reference form and remembers which it met, along with the
 * bitmap pages a reference row names. Storing rebuilds the bits from the set: inline as long as
 * page 1 can hold the row, else in the reference form, which the object then keeps. Both
 * directions fetch and check page 1 through the same helper.
 */
#include "jet/free_page_map.h"

#include <algorithm>
#include <string>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/database.h"

namespace jet {
namespace {

constexpr uint8_t kInline = 0x00;
constexpr uint8_t kReference = 0x01;
constexpr uint8_t kBitmapPage = 0x05;
constexpr size_t kBitmapPageHeader = 4;
constexpr size_t kMinInlineBytes = 64;      // the width every new file starts with
constexpr size_t kReferenceRowLength = 69;  // type and 17 page pointers: enough for 2 GB

[[noreturn]] void corrupt(const std::string& what) { throw Error(ErrorCode::Corrupt, "global usage map: " + what); }

// Lowest bit first: i = 10 lands in byte 1 as 0x04.
void setBit(std::span<uint8_t> bits, uint64_t i) { bits[i / 8] |= uint8_t(1u << (i % 8)); }
bool bit(std::span<const uint8_t> bits, uint64_t i) { return bits[i / 8] & (1u << (i % 8)); }

EditableDataPage pageOne(PageSpace& space) {
    if (space.pageCount() <= FreePageMap::kPage) corrupt("the file has no page 1");
    PageBytes bytes = space.readPage(FreePageMap::kPage);
    if (bytes[0] != 0x01) corrupt("page 1 is not a data page");
    EditableDataPage dp = EditableDataPage::parse(bytes, space.format(), FreePageMap::kPage);
    if (!dp.hasRow(0)) corrupt("its row is missing");
    return dp;
}

}  // namespace

FreePageMap FreePageMap::load(PageSpace& space) {
    EditableDataPage dp = pageOne(space);
    const std::vector<uint8_t>& row = dp.slot(0).bytes;
    const uint32_t count = space.pageCount();
    FreePageMap m;
    // Pages 0 and 1 are dropped even when their bits are set, so they cannot be handed out as
    // free.
    auto take = [&](uint64_t page) {
        if (page >= 2 && page < count) m.free_.insert(uint32_t(page));
    };
    if (row.empty()) corrupt("its row is empty");
    if (row[0] == kInline) {
        if (row.size() < 5) corrupt("its row is too short");
        // Pages before the start and past the end of the bits are in use.
        const uint64_t start = loadU32(row, 1);
        std::span<const uint8_t> bits(row.data() + 5, row.size() - 5);
        const uint64_t width = uint64_t(bits.size()) * 8;
        // Stopping at the page count matters because inlineRow sets the bits past the end of the
        // file.
        for (uint64_t i = 0; i < width && start + i < count; ++i)
            if (bit(bits, i)) take(start + i);
    } else if (row[0] == kReference) {
        m.reference_ = true;
        const uint64_t perPage = uint64_t(space.pageSize() - kBitmapPageHeader) * 8;
        // A 69-byte row yields 17 slots: k = 16 ends exactly at byte 69, k = 17 would need 73.
        for (size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k) {
            uint32_t at = loadU32(row, 1 + 4 * k);
            // Some writers leave garbage with the high bit set in unused slots.
            if (at >= 0x80000000u) at = 0;
            // Unused slots are kept as 0, since a slot's index decides which pages it covers.
            m.bitmapPages_.push_back(at);
            if (at == 0) continue;
            if (at < 2 || at >= count) corrupt("bitmap page " + std::to_string(at) + " is outside the file");
            PageBytes p = space.readPage(at);
            if (p[0] != kBitmapPage) corrupt("page " + std::to_string(at) + " is not a bitmap page");
            std::span<const uint8_t> bits(p.data() + kBitmapPageHeader, p.size() - kBitmapPageHeader);
            for (uint64_t i = 0; i < perPage && k * perPage + i < count; ++i)
                if (bit(bits, i)) take(k * perPage + i);
        }
        // A map never lists its own pages as free.
        for (uint32_t at : m.bitmapPages_) m.free_.erase(at);
    } else {
        corrupt("unknown type " + std::to_string(row[0]));
    }
    return m;
}

// The width grows with the file: up to 512 pages take 64 bytes of bits, 600 pages take 80.
std::vector<uint8_t> FreePageMap::inlineRow(const std::set<uint32_t>& free, uint32_t pageCount) {
    // As Access does: the bits cover every page, in whole steps of 64 pages.
    const size_t bytes = std::max(kMinInlineBytes, size_t((uint64_t(pageCount) + 63) / 64 * 8));
    std::vector<uint8_t> row(5 + bytes, 0);
    row[0] = kInline;  // start page 0
    std::span<uint8_t> bits(row.data() + 5, bytes);
    for (uint32_t p : free)
        if (p < pageCount) setBit(bits, p);
    for (uint64_t p = pageCount; p < uint64_t(bytes) * 8; ++p) setBit(bits, p);
    return row;
}

void FreePageMap::store(PageSpace& space) {
    EditableDataPage dp = pageOne(space);
    if (!reference_) {
        // A refused replace is no error here; it moves the map to the reference form.
        if (dp.replace(0, inlineRow(free_, space.pageCount()))) {
            space.writePage(kPage, dp.image());
            return;
        }
        // Page 1 has no room for a wider row.
        reference_ = true;
        bitmapPages_.assign((kReferenceRowLength - 1) / 4, 0);
    }
    const uint64_t perPage = uint64_t(space.pageSize() - kBitmapPageHeader) * 8;
    // Every page of the file, the new bitmap pages among them, needs a bitmap page.
    for (size_t k = 0; k * perPage < space.pageCount(); ++k) {
        if (k >= bitmapPages_.size()) throw Error(ErrorCode::Full, "the file is larger than its usage map can describe");
        if (bitmapPages_[k] == 0) bitmapPages_[k] = space.appendPage();
    }
    for (uint32_t at : bitmapPages_) free_.erase(at);
    // Taken after the appends: with an earlier count the new bitmap pages would fall in the tail
    // marked below and be stored as free.
    const uint64_t count = space.pageCount();
    std::vector<uint8_t> row(1 + 4 * bitmapPages_.size(), 0);
    row[0] = kReference;
    for (size_t k = 0; k < bitmapPages_.size(); ++k) {
        storeU32(row, 1 + 4 * k, bitmapPages_[k]);
        if (bitmapPages_[k] == 0) continue;
        PageBytes p(space.pageSize(), 0);
        p[0] = kBitmapPage;
        p[1] = 0x01;
        std::span<uint8_t> bits(p.data() + kBitmapPageHeader, p.size() - kBitmapPageHeader);
        const uint64_t lo = k * perPage, hi = lo + perPage;
        // The clamp keeps a large lo from wrapping to a low page number in the cast.
        for (auto it = free_.lower_bound(uint32_t(std::min<uint64_t>(lo, UINT32_MAX))); it != free_.end() && *it < hi; ++it)
            if (*it < count) setBit(bits, *it - lo);
        // With 40000 pages and lo = 32736, bits from 7264 on are set.
        for (uint64_t page = std::max(lo, count); page < hi; ++page) setBit(bits, page - lo);
        space.writePage(bitmapPages_[k], p);
    }
    // No other form is left to fall back on, so a refusal is now an error.
    if (!dp.replace(0, row)) corrupt("its row cannot be rewritten");
    space.writePage(kPage, dp.image());
}

}  // namespace jet
