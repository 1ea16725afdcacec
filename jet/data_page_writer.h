// A Jet 4 data page as a list of row slots that can be changed and laid out
// again: rows packed from the end of the page, the offset table after the
// 14-byte header, deleted slots flagged 0x8000, overflow pointers 0x4000.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jet/page_space.h"

namespace jet {

inline constexpr uint16_t kRowDeleted = 0x8000;
inline constexpr uint16_t kRowOverflow = 0x4000;
inline constexpr size_t kDataPageHeader = 14;

class DataPageWriter {
public:
    struct Slot {
        uint16_t flags = 0;          // kRowDeleted / kRowOverflow
        std::vector<uint8_t> bytes;  // row bytes, or the 4-byte pointer of an overflow slot
    };

    // An empty data page of a table (tdefPage), or 'LVAL' pages for long values.
    DataPageWriter(uint32_t pageSize, uint32_t tdefPage);
    static DataPageWriter longValuePage(uint32_t pageSize);
    // Reads an existing page; a damaged offset table is ErrorCode::Corrupt.
    static DataPageWriter parse(std::span<const uint8_t> page);

    size_t slotCount() const { return slots_.size(); }
    const Slot& slot(size_t i) const { return slots_.at(i); }
    uint32_t owner() const { return owner_; }
    bool holdsLongValues() const;  // an 'LVAL' page

    // Bytes free for one more row (its offset entry counted).
    size_t freeForNewRow() const;
    size_t freeSpace() const;
    // Adds a row in the first emptied slot or a new one; nullopt if it does
    // not fit. flags kRowDeleted stores a row that scans must pass by (the
    // moved part of an overflow row).
    std::optional<uint16_t> insert(std::span<const uint8_t> row, uint16_t flags = 0);
    // Replaces a slot's bytes; false (and nothing changed) if it does not fit.
    bool replace(uint16_t slot, std::span<const uint8_t> row, uint16_t flags = 0);
    void remove(uint16_t slot);

    PageBytes image() const;

    // The quick form of insert for a page image() laid out: the row goes into
    // a new slot below the others, changing only those bytes of page. nullopt
    // when it does not fit or the page has an emptied slot to reuse (insert
    // decides those).
    static std::optional<uint16_t> appendTo(PageBytes& page, std::span<const uint8_t> row, uint16_t flags = 0);
    // freeForNewRow of a page image() laid out.
    static size_t freeForNewRowOf(std::span<const uint8_t> page);

private:
    DataPageWriter(uint32_t pageSize, uint32_t owner, bool) : pageSize_(pageSize), owner_(owner) {}
    size_t usedBytes() const;
    uint32_t pageSize_;
    uint32_t owner_;
    std::vector<Slot> slots_;
};

}  // namespace jet
