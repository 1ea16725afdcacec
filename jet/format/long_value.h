// Memo and OLE values, decoded and encoded. A row holds a 12-byte field:
//   bytes 0-3   the value's length in the low 30 bits; the top two bits say
//               where the value is: 0x80 inline (it follows the field in the
//               row), 0x40 in one long-value row, neither in a chain of them
//   bytes 4-7   the first long-value row (page << 8 | row)
//   bytes 8-11  not used here (zero when we write)
// Long-value rows lie on data pages whose owner is the word "LVAL". A row of
// a chain starts with the pointer to the next row (0 after the last), then
// holds its part of the value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "format/bytes.h"
#include "format/data_page.h"
#include "format/page_space.h"

namespace jet {

class Pager;
struct Format;

inline constexpr uint8_t kLongValueInline = 0x80;
inline constexpr uint8_t kLongValueSingleRow = 0x40;
inline constexpr uint8_t kLongValueChain = 0x00;

// Bytes of a value the write side keeps inside its row.
inline constexpr size_t kInlineLongValueMax = 64;

struct LongValueField {
    static constexpr size_t kSize = 12;
    static constexpr uint32_t kMaxLength = 0x3FFFFFFF;  // what 30 bits of length hold
    uint32_t length = 0;   // total bytes of the value
    uint8_t kind = 0;      // kLongValueInline, kLongValueSingleRow or kLongValueChain
    RowPointer pointer;    // first long-value row

    static LongValueField parse(std::span<const uint8_t> field);  // Corrupt if shorter than 12 bytes
    std::array<uint8_t, kSize> encode() const;
    // What a row holds for a value kept inline: the field, then the value.
    static std::vector<uint8_t> inlineValue(std::span<const uint8_t> value);
};

// The rows of a value stored outside its row, first to last: one row, or a
// chain. Whoever holds the rows asks for the next one, reads it and hands its
// bytes to take.
class LongValueChain {
public:
    explicit LongValueChain(const LongValueField& field);
    // The row to read next; nullopt after the last.
    std::optional<RowPointer> next() const { return next_; }
    // next() names a row the walk has been through already.
    bool loops() const { return next_ && seen_.count(next_->raw()); }
    // The part of the value the row next() named holds; nullopt for a chained
    // row too short for its pointer (the walk then ends).
    std::optional<std::span<const uint8_t>> take(std::span<const uint8_t> row);

private:
    bool chained_;
    std::optional<RowPointer> next_;
    std::set<uint32_t> seen_;
};

// The bytes of a long value. A chain that loops, runs past the declared
// length or points outside the file is Corrupt, and so is a length larger
// than the file that holds the value.
std::vector<uint8_t> readLongValue(const Pager& pager, const Format& fmt, std::span<const uint8_t> field);

// The write side. Stores a value too long for its row in long-value rows on
// pages newPage gives (one page per row); returns the field that points to it.
LongValueField writeLongValue(PageSpace& pages, std::span<const uint8_t> value, const std::function<uint32_t()>& newPage);
// Visits the long-value rows of a stored field (none for an inline value),
// reading each page again from pages: visit may change it. Damage ends the
// walk quietly: a pointer out of the file or to a row that is not a live row
// of an "LVAL" page, a chain that loops, a field shorter than 12 bytes.
void forEachLongValueRow(PageSpace& pages, std::span<const uint8_t> field,
                         const std::function<void(RowPointer at, EditableDataPage& page)>& visit);

}  // namespace jet
