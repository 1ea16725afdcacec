/*
 * Reads and builds data pages in two forms. DataPage is a view that works out a row's range when
 * asked, while EditableDataPage copies the slots out through parse, changes them in memory and
 * lays the page out afresh in image. Both rest on a row ending where the slot before it starts, so
 * slot order is also the order of the rows from the page end down. appendTo skips the copying and
 * writes one row straight into a stored page; appendedStretches then tells which bytes that
 * touched.
 */
#include "format/data_page.h"

#include <algorithm>
#include <array>
#include <string>

#include "format/byte_writer.h"

namespace jet {
namespace {

constexpr uint32_t kLongValueTag = 0x4C41564C;  // "LVAL" where a data page names its table
constexpr uint8_t kDataPageMark = 0x01;         // the byte after the type on every data page
constexpr uint32_t kEntrySize = 2;              // one entry of the row-offset table
constexpr size_t kMaxSlots = 255;               // a slot number must fit the row byte of a row pointer

uint32_t entryAt(const Format& fmt, size_t i) { return fmt.dataRowTableOffset + kEntrySize * uint32_t(i); }

// Where the row-offset table of a page with count rows ends.
uint32_t tableEnd(const Format& fmt, size_t count) { return entryAt(fmt, count); }

// The range slot i claims: from its start to the start of the slot before it.
struct Entry {
    uint16_t raw = 0;
    uint32_t start = 0, end = 0;
};

// Nothing is checked here; inPlace judges the result. On a Jet 4 page with entries 0x0F9C and
// 0x4F98, slot 0 covers 3996..4096 and slot 1, a lookup slot, covers 3992..3996.
Entry entryOf(const ByteReader& r, const Format& fmt, uint16_t i) {
    Entry e;
    e.raw = r.u16(entryAt(fmt, i));
    e.start = e.raw & fmt.rowOffsetMask;
    // The neighbour's flags must be masked off too, or a deleted slot would push the end of the
    // next one far past the page.
    e.end = i == 0 ? fmt.pageSize : r.u16(entryAt(fmt, i - 1u)) & fmt.rowOffsetMask;
    return e;
}

// The start must clear the whole table, not just its own entry. An empty range passes, since a
// removed slot has one. When every slot passes, the starts never rise from slot to slot and no two
// rows overlap.
bool inPlace(const Entry& e, const Format& fmt, uint16_t count) {
    return e.start >= tableEnd(fmt, count) && e.end <= fmt.pageSize && e.start <= e.end;
}

// A removed slot: flagged deleted and holding no bytes. A new row takes it
// before the page gets a slot more.
bool reusable(bool deleted, size_t length) { return deleted && length == 0; }

// Never gives both flags at once: that pair marks a removed slot, which only remove sets.
uint16_t flagsOf(RowKind kind, const Format& fmt) {
    switch (kind) {
        case RowKind::Moved: return fmt.rowDeletedFlag;
        case RowKind::Pointer: return fmt.rowLookupFlag;
        case RowKind::Live: break;
    }
    return 0;
}

void setKind(EditableDataPage::Slot& s, RowKind kind) {
    s.deleted = kind == RowKind::Moved;
    s.lookup = kind == RowKind::Pointer;
}

// A lookup slot holds the 4-byte pointer of the row it stands for.
constexpr size_t kPointerSize = 4;

RowPointer pointerIn(std::span<const uint8_t> bytes) {
    return RowPointer::fromRaw(ByteReader(bytes, "overflow row pointer").u32(0));
}

// Where the lowest row begins: rows fill the page from its end in slot order.
size_t rowsStart(std::span<const uint8_t> page, const Format& fmt, uint16_t count) {
    return count == 0 ? page.size() : loadU16(page, entryAt(fmt, count - 1u)) & fmt.rowOffsetMask;
}

}  // namespace

DataPage::DataPage(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber)
    : r_(page, "data page"), fmt_(fmt), number_(pageNumber) {
    // The size is compared first, so that an empty span is never indexed.
    if (page.size() != fmt.pageSize || page[0] != uint8_t(PageType::Data))
        throwCorrupt("page " + std::to_string(pageNumber) + " is not a data page");
    // On a Jet 4 page up to 2041 entries pass, as 14 + 2 * 2041 is 4096.
    rowCount_ = r_.u16(fmt.dataRowCountOffset);
    // The offset table must fit in the page, below the rows it describes.
    if (tableEnd(fmt, rowCount_) > fmt.pageSize)
        throwCorrupt("data page " + std::to_string(pageNumber) + " claims " + std::to_string(rowCount_) + " rows");
}

bool DataPage::belongsTo(std::span<const uint8_t> page, const Format& fmt, uint32_t tdefPage) {
    return page.size() == fmt.pageSize && page[0] == uint8_t(PageType::Data) &&
           loadU32(page, fmt.dataTdefOffset) == tdefPage;
}

uint32_t DataPage::tdefPage() const { return r_.u32(fmt_.dataTdefOffset); }

bool DataPage::isLongValuePage() const { return tdefPage() == kLongValueTag; }

RowSlot DataPage::row(uint16_t i) const {
    if (i >= rowCount_)
        throwCorrupt("row " + std::to_string(i) + " of data page " + std::to_string(number_) + " does not exist");
    Entry e = entryOf(r_, fmt_, i);
    RowSlot s;
    s.raw = e.raw;
    s.deleted = e.raw & fmt_.rowDeletedFlag;
    s.lookup = e.raw & fmt_.rowLookupFlag;
    if (!inPlace(e, fmt_, rowCount_)) {
        if (s.deleted) return s;  // skipped anyway: its bounds need not make sense
        throwCorrupt("row " + std::to_string(i) + " of data page " + std::to_string(number_) + " has bad bounds " +
                     std::to_string(e.start) + ".." + std::to_string(e.end));
    }
    // Set only once the bounds hold: a deleted slot that failed them goes back with its flags, but
    // with a range of 0..0 and no bytes.
    s.start = e.start;
    s.end = e.end;
    s.bytes = r_.sub(s.start, s.end - s.start);
    return s;
}

// Does not look at slot.lookup: the caller must have seen it set, or row data is read as a
// pointer.
RowPointer DataPage::lookupTarget(const RowSlot& slot) const { return pointerIn(slot.bytes); }

EditableDataPage::EditableDataPage(const Format& fmt, uint32_t tdefPage) : fmt_(&fmt), owner_(tdefPage) {}

EditableDataPage EditableDataPage::longValuePage(const Format& fmt) { return EditableDataPage(fmt, kLongValueTag); }

bool EditableDataPage::holdsLongValues() const { return owner_ == kLongValueTag; }

// Stricter than DataPage::row, which lets a deleted slot with bad bounds through: here each slot's
// length decides where image puts the ones after it.
EditableDataPage EditableDataPage::parse(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber) {
    DataPage view(page, fmt, pageNumber);
    EditableDataPage d(fmt, view.tdefPage());
    ByteReader r(page, "data page");
    const uint16_t count = view.rowCount();
    d.slots_.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        Entry e = entryOf(r, fmt, i);
        if (!inPlace(e, fmt, count))
            throwCorrupt("row " + std::to_string(i) + " of data page " + std::to_string(pageNumber) +
                         " lies out of place");
        // Deleted slots keep their bytes: an overflow row lives in a slot
        // flagged deleted, so that scans pass it by.
        Slot s;
        s.deleted = e.raw & fmt.rowDeletedFlag;
        s.lookup = e.raw & fmt.rowLookupFlag;
        s.bytes.assign(page.begin() + long(e.start), page.begin() + long(e.end));
        d.slots_.push_back(std::move(s));
    }
    return d;
}

bool EditableDataPage::empty() const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (hasRow(i)) return false;
    return true;
}

// Counted from the slots, not read from the header. With rows of 100 and 4 bytes on a Jet 4 page
// the table ends at 18, so 4096 - 18 - 104 leaves 3974.
size_t EditableDataPage::freeSpace() const {
    size_t used = tableEnd(*fmt_, slots_.size());
    for (const Slot& s : slots_) used += s.bytes.size();
    return fmt_->pageSize - used;
}

size_t EditableDataPage::freeForNewRow() const {
    size_t f = freeSpace();
    return f >= kEntrySize ? f - kEntrySize : 0;
}

// The table of one entry is taken off: 4080 bytes in Jet 4, 2036 in Jet 3.
size_t EditableDataPage::largestRow(const Format& fmt) { return fmt.pageSize - tableEnd(fmt, 1); }

std::optional<uint16_t> EditableDataPage::insert(std::span<const uint8_t> row, RowKind kind) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        // A reused slot already has its table entry, so the row may take all of freeSpace, two
        // bytes more than a new slot could offer.
        if (reusable(s.deleted, s.bytes.size()) && row.size() <= freeSpace()) {
            setKind(s, kind);
            s.bytes.assign(row.begin(), row.end());
            return uint16_t(i);
        }
    }
    if (slots_.size() >= kMaxSlots || row.size() > freeForNewRow()) return std::nullopt;
    Slot s;
    setKind(s, kind);
    s.bytes.assign(row.begin(), row.end());
    slots_.push_back(std::move(s));
    return uint16_t(slots_.size() - 1);
}

// Only growth needs room: going from 4 to 104 bytes asks for 100 free. The kind is set anew as
// well, so a moved row must be passed as Moved again or scans will start to see it. row must not
// view this slot's own bytes, which assign overwrites.
bool EditableDataPage::replace(uint16_t slot, std::span<const uint8_t> row, RowKind kind) {
    Slot& s = slots_.at(slot);
    if (row.size() > s.bytes.size() && row.size() - s.bytes.size() > freeSpace()) return false;
    s.bytes.assign(row.begin(), row.end());
    setKind(s, kind);
    return true;
}

RowPointer EditableDataPage::lookupTarget(size_t slot) const { return pointerIn(slots_.at(slot).bytes); }

// Fails only for a row shorter than 4 bytes on a nearly full page, since a longer one shrinks to
// the pointer.
bool EditableDataPage::pointTo(uint16_t slot, RowPointer moved) {
    std::array<uint8_t, kPointerSize> pointer{};
    storeU32(pointer, 0, moved.raw());
    return replace(slot, pointer, RowKind::Pointer);
}

// The slot itself stays, because erasing it would renumber the later ones and row pointers name
// rows by slot number.
void EditableDataPage::remove(uint16_t slot) {
    Slot& s = slots_.at(slot);
    s.deleted = s.lookup = true;  // as Jet marks a removed row
    s.bytes.clear();
}

std::vector<uint8_t> EditableDataPage::image() const {
    const Format& fmt = *fmt_;
    std::vector<uint8_t> p(fmt.pageSize, 0);
    p[0] = uint8_t(PageType::Data);
    p[1] = kDataPageMark;
    storeU16(p, fmt.dataFreeSpaceOffset, uint16_t(freeSpace()));
    storeU32(p, fmt.dataTdefOffset, owner_);
    storeU16(p, fmt.dataRowCountOffset, uint16_t(slots_.size()));
    size_t end = fmt.pageSize;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        // An empty slot starts where the one before it does, which keeps the chain of ends whole.
        // If it is slot 0 of a Jet 4 page, its start is 4096, which still fits under the 0x1FFF
        // mask.
        size_t start = end - s.bytes.size();
        std::copy(s.bytes.begin(), s.bytes.end(), p.begin() + long(start));
        uint16_t flags = uint16_t((s.deleted ? fmt.rowDeletedFlag : 0) | (s.lookup ? fmt.rowLookupFlag : 0));
        storeU16(p, entryAt(fmt, i), uint16_t(start | flags));
        end = start;
    }
    return p;
}

// Compared before subtracting, as the sizes are unsigned. With the lowest row at 3992 and two
// slots the answer is 3992 - 18 - 2 = 3972.
size_t EditableDataPage::freeForNewRowOf(std::span<const uint8_t> page, const Format& fmt) {
    uint16_t count = loadU16(page, fmt.dataRowCountOffset);
    size_t table = tableEnd(fmt, count);
    size_t start = rowsStart(page, fmt, count);
    return start >= table + kEntrySize ? start - table - kEntrySize : 0;
}

std::optional<uint16_t> EditableDataPage::appendTo(std::vector<uint8_t>& page, const Format& fmt,
                                                   std::span<const uint8_t> row, RowKind kind) {
    uint16_t count = loadU16(page, fmt.dataRowCountOffset);
    // Every refusal comes before the first write, so nullopt leaves the page as it was.
    if (count >= kMaxSlots || row.size() > freeForNewRowOf(page, fmt)) return std::nullopt;
    size_t end = page.size();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t raw = loadU16(page, entryAt(fmt, i));
        size_t start = raw & fmt.rowOffsetMask;
        if (reusable(raw & fmt.rowDeletedFlag, end - start)) return std::nullopt;  // insert decides
        end = start;
    }
    // The loop has left end at the lowest row's start, or at the page end when there are no rows.
    size_t start = end - row.size();
    std::copy(row.begin(), row.end(), page.begin() + long(start));
    storeU16(page, entryAt(fmt, count), uint16_t(start | flagsOf(kind, fmt)));
    storeU16(page, fmt.dataRowCountOffset, uint16_t(count + 1));
    // The same figure image would store: a 10-byte row added below 3992 starts at 3982, the table
    // of three ends at 20, and 3962 bytes stay free.
    storeU16(page, fmt.dataFreeSpaceOffset, uint16_t(start - tableEnd(fmt, count + 1u)));
    return count;
}

std::array<EditableDataPage::Stretch, 2> EditableDataPage::appendedStretches(std::span<const uint8_t> page,
                                                                             const Format& fmt, uint16_t slot,
                                                                             size_t rowSize) {
    // From the first header field that changed through the new entry: for slot 2 in Jet 4 that is
    // bytes 2 to 20, the unchanged owner among them.
    const size_t from = std::min<size_t>(fmt.dataFreeSpaceOffset, fmt.dataRowCountOffset);
    const size_t tableTo = entryAt(fmt, slot) + kEntrySize;
    const size_t start = loadU16(page, tableTo - kEntrySize) & fmt.rowOffsetMask;
    return {{{from, tableTo - from}, {start, rowSize}}};
}

}  // namespace jet
