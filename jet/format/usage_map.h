// Usage maps, decoded and encoded: which pages belong to a table, an index or
// a long-value column, and (the global map, see free_page_map.h) which pages
// are free. A map is a row of a data page in one of two forms:
//   inline (type 0)     the start page (4 bytes), then a bitmap: bit i marks
//                       page start + i
//   reference (type 1)  4-byte numbers of bitmap pages; the k-th covers the
//                       pages from k * (page size - 4) * 8 on. A bitmap page
//                       has type 0x05, 4 bytes of header and then its bits.
//                       An unused slot holds 0, or in some files garbage with
//                       the high bit set (other readers skip those too).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.h"
#include "format/format.h"
#include "format/page_space.h"

namespace jet {

class Pager;

inline constexpr uint8_t kInlineUsageMap = 0x00;
inline constexpr uint8_t kReferenceUsageMap = 0x01;

// What a map row says.
struct UsageMapContent {
    uint8_t type = kInlineUsageMap;
    uint32_t start = 0;                // inline: the page of the first bit
    std::vector<uint32_t> slots;       // reference: as stored
    std::vector<uint32_t> pages;       // the pages marked, ascending
    // The bitmap page a reference slot names, if it is used.
    static std::optional<uint32_t> bitmapPageIn(uint32_t slot);
    // The bitmap pages the used ones of these slots name.
    static std::vector<uint32_t> bitmapPagesIn(std::span<const uint32_t> slots);
};

// Pages of the bitmap a bitmap page holds.
uint64_t pagesPerBitmapPage(const Format& fmt);

// The bitmap pages a reference map row names (none for an inline row),
// without reading them: for a walk that must tolerate damage.
std::vector<uint32_t> bitmapPagesNamedIn(std::span<const uint8_t> row);

// The bytes of the bitmap page a reference map names.
using BitmapPageReader = std::function<std::vector<uint8_t>(uint32_t page)>;

// Decodes a map row; Corrupt (what names the map) for an unknown type, a
// short inline row or a slot that names no bitmap page. Pages at or past
// limit are left out: maps cover more pages than a file has.
UsageMapContent decodeUsageMap(std::span<const uint8_t> row, const Format& fmt, uint64_t limit,
                               const BitmapPageReader& read, const char* what = "usage map");

// The slots a reference map row of rowLength bytes holds.
size_t referenceSlotCount(size_t rowLength);
// A reference map row naming these slots' bitmap pages, zero-filled past
// them up to rowLength.
std::vector<uint8_t> referenceMapRow(std::span<const uint32_t> slots, size_t rowLength);

// The encoders: an inline row of rowLength bytes, or a bitmap page, with no
// page marked; mark sets the bit of a page they cover.
std::vector<uint8_t> emptyInlineMapRow(uint32_t start, size_t rowLength);
std::vector<uint8_t> emptyBitmapPage(const Format& fmt);
struct MapBits {
    std::span<uint8_t> bits;
    uint64_t first = 0;  // the page of bit 0
    static MapBits ofInlineRow(std::span<uint8_t> row);
    static MapBits ofBitmapPage(std::span<uint8_t> page, const Format& fmt, size_t slot);
    uint64_t end() const { return first + uint64_t(bits.size()) * 8; }
    void mark(uint64_t page) { bits[(page - first) / 8] |= uint8_t(1u << ((page - first) % 8)); }
    void set(uint64_t page, bool on) {
        uint8_t& b = bits[(page - first) / 8];
        const uint8_t bit = uint8_t(1u << ((page - first) % 8));
        b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
};

// The map of a table, an index or a long-value column.
class UsageMap {
public:
    // The read side: the map in the row at ptr, or in these row bytes; the
    // pages it lists lie inside the file.
    static UsageMap read(const Pager& pager, const Format& fmt, RowPointer ptr);
    static UsageMap parse(const Pager& pager, const Format& fmt, std::span<const uint8_t> row);

    // The write side: the map in the row at ptr, to change and store back.
    // It lists pages up to the largest file Jet has.
    static UsageMap load(PageSpace&, RowPointer ptr);
    void add(uint32_t page);
    void remove(uint32_t page);
    // Writes the map back into its row (same length): inline while the pages
    // fit its bits, else (or once it is) the reference form, whose new bitmap
    // pages come from allocate. A reference map rewrites only the bitmap
    // pages whose pages changed since it was loaded or last stored.
    void store(PageSpace&, const std::function<uint32_t()>& allocate);

    uint8_t type() const { return c_.type; }
    // Pages marked in the map, ascending.
    const std::vector<uint32_t>& pages() const& { return c_.pages; }
    std::vector<uint32_t> pages() && { return std::move(c_.pages); }  // safe on a temporary
    bool contains(uint32_t page) const;
    // The bitmap pages of a reference map.
    std::vector<uint32_t> bitmapPages() const;

    // An inline map row of the usual length listing the given pages.
    static std::vector<uint8_t> inlineRow(const std::vector<uint32_t>& pages, size_t rowLength = kRowLength);
    static constexpr size_t kRowLength = 69;  // type, start page, 64 bytes of bits

private:
    UsageMapContent c_;
    std::vector<uint32_t> changed_;  // pages added or removed since the last store
    std::vector<uint8_t> stored_;    // the row as the file holds it
    RowPointer row_;
    size_t rowLength_ = kRowLength;
};

}  // namespace jet
