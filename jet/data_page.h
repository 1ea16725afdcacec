// Data pages (also long-value pages): the row-offset table, deleted and
// lookup (overflow) rows, and the byte range of each row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "jet/bytes.h"
#include "jet/format.h"

namespace jet {

struct RowSlot {
    uint16_t raw = 0;       // the entry as stored
    bool deleted = false;
    bool lookup = false;    // the slot holds a pointer to the row on another page
    uint32_t start = 0;     // byte range in the page
    uint32_t end = 0;
    std::span<const uint8_t> bytes;
};

class DataPage {
public:
    // Checks the page type (Data) and the row table; what names the page in errors.
    DataPage(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber);

    uint32_t number() const { return number_; }
    uint32_t tdefPage() const;       // owner table (the word "LVAL" on long-value pages)
    bool isLongValuePage() const;
    uint16_t rowCount() const { return rowCount_; }
    // Bounds of row i checked against the page and its neighbour; Corrupt when wrong.
    RowSlot row(uint16_t i) const;
    // The pointer stored in a lookup row.
    RowPointer lookupTarget(const RowSlot& slot) const;

private:
    ByteReader r_;
    const Format& fmt_;
    uint32_t number_;
    uint16_t rowCount_ = 0;
};

}  // namespace jet
