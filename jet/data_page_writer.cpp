/*
 * Changes data pages in one of two ways: parse turns a page into a list of slots that are edited
 * in memory and laid out afresh by image, while appendTo puts a single row straight into the raw
 * bytes. A slot's position in the list is its row number, so slots are emptied but never erased or
 * reordered. Row offsets are not kept; image derives them from the row lengths, starting at the
 * page end with slot 0. The static functions depend on that packing, where the last slot has the
 * lowest row.
 */
#include "jet/data_page_writer.h"

#include "jet/byte_writer.h"
#include "jet/database.h"

namespace jet {
namespace {
constexpr uint32_t kLvalTag = 0x4C41564C;  // "LVAL" where a data page names its table
// Thirteen bits, not twelve, because an empty first slot starts at the page end: 4096 with both
// flags is stored as 0xD000, and the mask gives 4096 back.
constexpr uint16_t kOffsetMask = 0x1FFF;
}  // namespace

DataPageWriter::DataPageWriter(uint32_t pageSize, uint32_t tdefPage) : pageSize_(pageSize), owner_(tdefPage) {}

DataPageWriter DataPageWriter::longValuePage(uint32_t pageSize) { return DataPageWriter(pageSize, kLvalTag, true); }
bool DataPageWriter::holdsLongValues() const { return owner_ == kLvalTag; }

DataPageWriter DataPageWriter::parse(std::span<const uint8_t> page) {
    if (page.size() < kDataPageHeader || page[0] != 0x01)
        throw Error(ErrorCode::Corrupt, "expected a data page");
    DataPageWriter d(uint32_t(page.size()), loadU32(page, 4), true);
    uint16_t count = loadU16(page, 12);
    if (kDataPageHeader + size_t(count) * 2 > page.size()) throw Error(ErrorCode::Corrupt, "data page row count");
    size_t end = page.size();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t raw = loadU16(page, kDataPageHeader + 2 * i);
        size_t start = raw & kOffsetMask;
        Slot s;
        s.flags = raw & (kRowDeleted | kRowOverflow);
        // Rows may not reach into the offset table or overlap the row before. With two rows the
        // table ends at 18; offsets 4000 and 3950 then give rows of 96 and 50 bytes. A start equal
        // to end is a valid empty slot.
        if (start < kDataPageHeader + size_t(count) * 2 || start > end)
            throw Error(ErrorCode::Corrupt, "data page row offset out of place");
        // Deleted slots keep their bytes: an overflow row lives in a slot
        // flagged deleted, so that scans pass it by.
        s.bytes.assign(page.begin() + long(start), page.begin() + long(end));
        end = start;
        d.slots_.push_back(std::move(s));
    }
    return d;
}

size_t DataPageWriter::usedBytes() const {
    size_t n = kDataPageHeader + slots_.size() * 2;
    for (const Slot& s : slots_) n += s.bytes.size();
    return n;
}

// The subtraction cannot wrap, because parse, insert and replace refuse whatever would exceed the
// page.
size_t DataPageWriter::freeSpace() const { return pageSize_ - usedBytes(); }

size_t DataPageWriter::freeForNewRow() const {
    size_t f = freeSpace();
    return f >= 2 ? f - 2 : 0;
}

std::optional<uint16_t> DataPageWriter::insert(std::span<const uint8_t> row, uint16_t flags) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        // An emptied slot already has its offset entry, so the row is measured against freeSpace,
        // without the two bytes a new slot costs. Deleted slots that still hold bytes are passed
        // over, since those may be moved rows.
        if ((slots_[i].flags & kRowDeleted) && slots_[i].bytes.empty() && row.size() <= freeSpace()) {
            slots_[i].flags = flags;
            slots_[i].bytes.assign(row.begin(), row.end());
            return uint16_t(i);
        }
    }
    // A slot number must fit the row byte of a row pointer.
    if (slots_.size() >= 255 || row.size() > freeForNewRow()) return std::nullopt;
    slots_.push_back({flags, std::vector<uint8_t>(row.begin(), row.end())});
    return uint16_t(slots_.size() - 1);
}

bool DataPageWriter::replace(uint16_t slot, std::span<const uint8_t> row, uint16_t flags) {
    Slot& s = slots_.at(slot);
    // Only growth needs room: going from 40 to 100 bytes takes 60 free ones. The size test comes
    // first so the unsigned difference cannot wrap.
    if (row.size() > s.bytes.size() && row.size() - s.bytes.size() > freeSpace()) return false;
    s.bytes.assign(row.begin(), row.end());
    s.flags = flags;
    return true;
}

// The slot stays in the list so that later rows keep their numbers, and its cleared bytes make it
// one that insert can reuse.
void DataPageWriter::remove(uint16_t slot) {
    Slot& s = slots_.at(slot);
    s.flags = kRowDeleted | kRowOverflow;  // as Jet marks a deleted row
    s.bytes.clear();
}

PageBytes DataPageWriter::image() const {
    PageBytes p(pageSize_, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    storeU16(p, 2, uint16_t(freeSpace()));
    storeU32(p, 4, owner_);
    storeU16(p, 12, uint16_t(slots_.size()));
    size_t end = pageSize_;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        size_t start = end - s.bytes.size();
        std::copy(s.bytes.begin(), s.bytes.end(), p.begin() + long(start));
        // The start is at most the page size, so it never touches the flag bits.
        storeU16(p, kDataPageHeader + 2 * i, uint16_t(start | s.flags));
        end = start;
    }
    return p;
}

namespace {

// Where the lowest row begins: rows fill the page from its end in slot order.
size_t rowsStart(std::span<const uint8_t> page, uint16_t count) {
    return count == 0 ? page.size() : loadU16(page, kDataPageHeader + 2 * (count - 1)) & kOffsetMask;
}

}  // namespace

size_t DataPageWriter::freeForNewRowOf(std::span<const uint8_t> page) {
    uint16_t count = loadU16(page, 12);
    size_t table = kDataPageHeader + size_t(count) * 2;
    size_t start = rowsStart(page, count);
    // Adding on the left avoids an unsigned wrap on a full page. With two rows, the lower at 3950,
    // the result is 3950 - 18 - 2 = 3930.
    return start >= table + 2 ? start - table - 2 : 0;
}

// All refusals come before the first store, so nullopt leaves the page as it was. A 100-byte row
// added to two rows ending at 3950 starts at 3850, and the free-space field becomes 3850 - 14 - 6
// = 3830, the same value image would write.
std::optional<uint16_t> DataPageWriter::appendTo(PageBytes& page, std::span<const uint8_t> row, uint16_t flags) {
    uint16_t count = loadU16(page, 12);
    if (count >= 255 || row.size() > freeForNewRowOf(page)) return std::nullopt;
    size_t end = page.size();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t raw = loadU16(page, kDataPageHeader + 2 * i);
        size_t start = raw & kOffsetMask;
        if ((raw & kRowDeleted) && start == end) return std::nullopt;  // an emptied slot: insert reuses it
        end = start;
    }
    size_t start = end - row.size();
    std::copy(row.begin(), row.end(), page.begin() + long(start));
    storeU16(page, kDataPageHeader + 2 * count, uint16_t(start | flags));
    storeU16(page, 12, uint16_t(count + 1));
    storeU16(page, 2, uint16_t(start - kDataPageHeader - 2 * (size_t(count) + 1)));
    return count;
}

}  // namespace jet
