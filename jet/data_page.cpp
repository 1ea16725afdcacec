#include "jet/data_page.h"

#include <string>

namespace jet {

DataPage::DataPage(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber)
    : r_(page, "data page"), fmt_(fmt), number_(pageNumber) {
    if (page.size() != fmt.pageSize || page[0] != uint8_t(PageType::Data))
        throwCorrupt("page " + std::to_string(pageNumber) + " is not a data page");
    rowCount_ = r_.u16(fmt.dataRowCountOffset);
    // The offset table must fit in the page, below the rows it describes.
    if (fmt.dataRowTableOffset + size_t(rowCount_) * 2 > fmt.pageSize)
        throwCorrupt("data page " + std::to_string(pageNumber) + " claims " + std::to_string(rowCount_) + " rows");
}

uint32_t DataPage::tdefPage() const { return r_.u32(fmt_.dataTdefOffset); }

bool DataPage::isLongValuePage() const {
    auto b = r_.sub(fmt_.dataTdefOffset, 4);
    return b[0] == 'L' && b[1] == 'V' && b[2] == 'A' && b[3] == 'L';
}

RowSlot DataPage::row(uint16_t i) const {
    if (i >= rowCount_)
        throwCorrupt("row " + std::to_string(i) + " of data page " + std::to_string(number_) + " does not exist");
    RowSlot s;
    s.raw = r_.u16(fmt_.dataRowTableOffset + 2u * i);
    s.deleted = s.raw & fmt_.rowDeletedFlag;
    s.lookup = s.raw & fmt_.rowLookupFlag;
    s.start = s.raw & fmt_.rowOffsetMask;
    // A row ends where the row before it (in slot order) starts; the first runs to the page end.
    s.end = fmt_.pageSize;
    if (i > 0) s.end = r_.u16(fmt_.dataRowTableOffset + 2u * (i - 1)) & fmt_.rowOffsetMask;
    uint32_t tableEnd = fmt_.dataRowTableOffset + 2u * rowCount_;
    if (s.deleted && (s.start < tableEnd || s.end > fmt_.pageSize || s.start > s.end)) {
        // Deleted rows are skipped, so their bounds need not make sense.
        s.start = s.end = 0;
        return s;
    }
    if (s.start < tableEnd || s.end > fmt_.pageSize || s.start > s.end)
        throwCorrupt("row " + std::to_string(i) + " of data page " + std::to_string(number_) + " has bad bounds " +
                     std::to_string(s.start) + ".." + std::to_string(s.end));
    s.bytes = r_.sub(s.start, s.end - s.start);
    return s;
}

RowPointer DataPage::lookupTarget(const RowSlot& slot) const {
    ByteReader r(slot.bytes, "overflow row pointer");
    return RowPointer::fromRaw(r.u32(0));
}

}  // namespace jet
