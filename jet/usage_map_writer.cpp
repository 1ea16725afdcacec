/*
 * Turns a usage map row into a set of page numbers and back. load follows the row pointer, decodes
 * either the inline bitmap or the bitmap pages the row refers to, and remembers the row's length
 * and references. Callers then change the set in memory, and nothing reaches the file until store
 * encodes it again at that same length. fitsInline makes the choice of form for store and guards
 * inlineRow with the same rule.
 */
#include "jet/usage_map_writer.h"

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/database.h"

namespace jet {
namespace {

constexpr uint8_t kInline = 0x00;
constexpr uint8_t kReference = 0x01;

std::pair<uint32_t, uint16_t> split(uint32_t rowPointer) { return {rowPointer >> 8, uint16_t(rowPointer & 0xFF)}; }

// On success start is the page that bit 0 stands for. It stays 0 while the lowest page is below
// bits, otherwise it is that page rounded down to a multiple of 8. With 512 bits and a lowest page
// of 605, start is 600 and the highest page that fits is 1111.
bool fitsInline(const std::set<uint32_t>& pages, size_t bits, uint32_t& start) {
    if (pages.empty()) {
        start = 0;
        return true;
    }
    uint32_t lo = *pages.begin(), hi = *pages.rbegin();
    start = lo < bits ? 0 : lo & ~7u;
    return hi - start < bits;
}

}  // namespace

UsageMapWriter UsageMapWriter::load(PageSpace& space, uint32_t rowPointer) {
    auto [page, row] = split(rowPointer);
    EditableDataPage dp = EditableDataPage::parse(space.readPage(page), space.format(), page);
    if (!dp.hasRow(row))
        throw Error(ErrorCode::Corrupt, "usage map row missing");
    const std::vector<uint8_t>& b = dp.slot(row).bytes;
    // Type byte plus start page make five bytes; the subtraction of 5 below would wrap on a
    // shorter row.
    if (b.size() < 5) throw Error(ErrorCode::Corrupt, "usage map row too short");
    UsageMapWriter m;
    m.rowPointer_ = rowPointer;
    m.rowLength_ = b.size();
    // A Jet file holds at most 2 GB: bits for pages past that mean nothing,
    // and a damaged map full of them must not become millions of entries.
    const uint64_t maxPages = (uint64_t(1) << 31) / space.pageSize();
    if (b[0] == kInline) {
        uint32_t start = loadU32(b, 1);
        for (size_t i = 0; i < (b.size() - 5) * 8; ++i)
            if ((b[5 + i / 8] & (1u << (i % 8))) && uint64_t(start) + i < maxPages) m.pages_.insert(start + uint32_t(i));
    } else if (b[0] == kReference) {
        const uint32_t ps = space.pageSize();
        const uint32_t perPage = (ps - 4) * 8;
        for (size_t k = 0; 1 + 4 * k + 4 <= b.size(); ++k) {
            uint32_t mp = loadU32(b, 1 + 4 * k);
            // Zero entries are kept too, because an entry's position decides which pages it
            // covers: with 4096-byte pages, entry 1 starts at page 32736.
            m.referencePages_.push_back(mp);
            if (mp == 0) continue;
            PageBytes p = space.readPage(mp);
            if (p[0] != 0x05) throw Error(ErrorCode::Corrupt, "usage map page has the wrong type");
            for (uint32_t i = 0; i < perPage && uint64_t(k) * perPage + i < maxPages; ++i)
                if (p[4 + i / 8] & (1u << (i % 8))) m.pages_.insert(uint32_t(k) * perPage + i);
        }
    } else {
        throw Error(ErrorCode::Corrupt, "unknown usage map type");
    }
    return m;
}

std::vector<uint8_t> UsageMapWriter::inlineRow(const std::set<uint32_t>& pages, size_t rowLength) {
    std::vector<uint8_t> row(rowLength, 0);
    uint32_t start = 0;
    if (!fitsInline(pages, (rowLength - 5) * 8, start)) throw Error(ErrorCode::Range, "pages beyond an inline usage map");
    row[0] = kInline;
    storeU32(row, 1, start);
    for (uint32_t p : pages) row[5 + (p - start) / 8] |= uint8_t(1u << ((p - start) % 8));
    return row;
}

void UsageMapWriter::store(PageSpace& space, const std::function<uint32_t()>& allocate) const {
    auto [page, row] = split(rowPointer_);
    std::vector<uint8_t> bytes;
    uint32_t start = 0;
    // A map that already has references stays a reference map, even if its pages would fit inline
    // again.
    if (referencePages_.empty() && fitsInline(pages_, (rowLength_ - 5) * 8, start)) {
        bytes = inlineRow(pages_, rowLength_);
    } else {
        const uint32_t ps = space.pageSize();
        const uint32_t perPage = (ps - 4) * 8;
        size_t slots = (rowLength_ - 1) / 4;
        bytes.assign(rowLength_, 0);
        bytes[0] = kReference;
        std::vector<uint32_t> refs = referencePages_;
        refs.resize(slots, 0);
        for (size_t k = 0; k < slots; ++k) {
            uint32_t lo = uint32_t(k) * perPage;
            auto it = pages_.lower_bound(lo);
            bool any = it != pages_.end() && *it < lo + perPage;
            // A slot that has a bitmap page but no pages left is still rewritten, which clears its
            // old bits.
            if (!any && refs[k] == 0) continue;
            if (refs[k] == 0) refs[k] = allocate();
            PageBytes p(ps, 0);
            p[0] = 0x05;
            p[1] = 0x01;
            for (; it != pages_.end() && *it < lo + perPage; ++it) {
                uint32_t i = *it - lo;
                p[4 + i / 8] |= uint8_t(1u << (i % 8));
            }
            space.writePage(refs[k], p);
            storeU32(bytes, 1 + 4 * k, refs[k]);
        }
        if (!pages_.empty() && *pages_.rbegin() >= slots * perPage)
            throw Error(ErrorCode::Full, "the file is larger than a usage map can describe");
    }
    // The row's page is read after allocate has run, so changes made to it meanwhile are not
    // overwritten.
    EditableDataPage dp = EditableDataPage::parse(space.readPage(page), space.format(), page);
    if (!dp.replace(row, bytes)) throw Error(ErrorCode::Corrupt, "usage map row cannot be rewritten");
    space.writePage(page, dp.image());
}

}  // namespace jet
