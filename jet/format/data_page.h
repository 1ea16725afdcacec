// Data pages (also long-value pages), decoded and encoded. A page holds a
// header (page type, free space, the owning table's definition page or the
// word "LVAL", the row count), the row-offset table after it, and the rows,
// packed from the end of the page in slot order. An entry of the table gives
// where its row starts in its low bits; the row ends where the row of the
// slot before it starts (the first one at the page end). Two flag bits say
// what a slot holds:
//   deleted          scans pass the row by (the moved part of an overflow row)
//   lookup           a 4-byte pointer to where an overflowing row moved
//   deleted + lookup removed; a slot without bytes may be taken again
// Every position comes from Format, so one account serves Jet 3 and Jet 4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.h"
#include "format/format.h"

namespace jet {

struct RowSlot {
    uint16_t raw = 0;       // the entry as stored
    bool deleted = false;
    bool lookup = false;    // the slot holds a pointer to the row on another page
    uint32_t start = 0;     // byte range in the page
    uint32_t end = 0;
    std::span<const uint8_t> bytes;
};

// A stored page as it is read: nothing is copied, every bound is checked.
class DataPage {
public:
    // Checks the page type (Data) and the row table; pageNumber names the page in errors.
    DataPage(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber);

    // A data page of the table whose definition is at tdefPage (no bounds to check).
    static bool belongsTo(std::span<const uint8_t> page, const Format& fmt, uint32_t tdefPage);

    uint32_t number() const { return number_; }
    uint32_t tdefPage() const;       // owner table (the word "LVAL" on long-value pages)
    bool isLongValuePage() const;
    uint16_t rowCount() const { return rowCount_; }
    // Bounds of row i checked against the page and its neighbour; Corrupt
    // when wrong. A deleted row with bounds that make no sense comes back
    // empty: scans skip it anyway.
    RowSlot row(uint16_t i) const;
    // The pointer stored in a lookup row.
    RowPointer lookupTarget(const RowSlot& slot) const;

private:
    ByteReader r_;
    const Format& fmt_;
    uint32_t number_;
    uint16_t rowCount_ = 0;
};

// What a row written to a page is.
enum class RowKind : uint8_t {
    Live,     // a row of the table
    Moved,    // an overflow row's bytes, flagged deleted so that scans pass them by
    Pointer,  // the 4-byte pointer left where an overflow row was
};

// A page as the write side changes it: its slots, changed and laid out again.
class EditableDataPage {
public:
    struct Slot {
        bool deleted = false;
        bool lookup = false;
        std::vector<uint8_t> bytes;  // the row, or the 4-byte pointer of a lookup slot
    };

    // An empty data page of the table whose definition is at tdefPage.
    EditableDataPage(const Format& fmt, uint32_t tdefPage);
    static EditableDataPage longValuePage(const Format& fmt);
    // A stored page; one whose slots do not all lie in order inside it is
    // Corrupt: it cannot be laid out again without losing a row.
    static EditableDataPage parse(std::span<const uint8_t> page, const Format& fmt, uint32_t pageNumber);

    size_t slotCount() const { return slots_.size(); }
    const Slot& slot(size_t i) const { return slots_.at(i); }
    // The slot exists and holds a row (live, moved or a pointer).
    bool hasRow(size_t i) const { return i < slots_.size() && !slots_[i].deleted; }
    // No slot holds a row: the page may be given back.
    bool empty() const;
    uint32_t owner() const { return owner_; }
    bool holdsLongValues() const;  // an "LVAL" page

    // Bytes free for one more row (its offset entry counted).
    size_t freeForNewRow() const;
    // The longest row an empty page takes.
    static size_t largestRow(const Format& fmt);
    // Adds a row in the first emptied slot or a new one; nullopt if it does not fit.
    std::optional<uint16_t> insert(std::span<const uint8_t> row, RowKind kind = RowKind::Live);
    // Replaces a slot's bytes; false (and nothing changed) if they do not fit.
    bool replace(uint16_t slot, std::span<const uint8_t> row, RowKind kind = RowKind::Live);
    // The row a lookup slot points at; Corrupt when its pointer is cut short.
    RowPointer lookupTarget(size_t slot) const;
    // Makes the slot a lookup slot that points at where its row moved; false
    // (nothing changed) when the page has no room for the pointer.
    bool pointTo(uint16_t slot, RowPointer moved);
    void remove(uint16_t slot);

    std::vector<uint8_t> image() const;

    // The quick form of insert for a page image() laid out: the row goes into
    // a new slot below the others, changing only those bytes of page. nullopt
    // when it does not fit or the page has an emptied slot to reuse (insert
    // decides those).
    static std::optional<uint16_t> appendTo(std::vector<uint8_t>& page, const Format& fmt,
                                            std::span<const uint8_t> row, RowKind kind = RowKind::Live);
    // What appendTo changed in giving a row of rowSize bytes the slot it
    // returned: the header with the row table up to that slot, and the row.
    struct Stretch {
        size_t offset, length;
    };
    static std::array<Stretch, 2> appendedStretches(std::span<const uint8_t> page, const Format& fmt, uint16_t slot,
                                                    size_t rowSize);
    // freeForNewRow of a page image() laid out.
    static size_t freeForNewRowOf(std::span<const uint8_t> page, const Format& fmt);

private:
    size_t freeSpace() const;
    const Format* fmt_;
    uint32_t owner_;
    std::vector<Slot> slots_;
};

}  // namespace jet
