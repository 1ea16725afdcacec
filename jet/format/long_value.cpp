/*
 * Reads, writes and walks values that may lie outside their row. LongValueField holds the length,
 * kind and first pointer; LongValueChain turns it into a walk over rows without reading pages
 * itself. Its users repeat the same steps: ask next for a pointer, test loops, fetch the row, then
 * hand its bytes to take, which moves the walk on. readLongValue treats damage as an error, while
 * forEachLongValueRow stops quietly where its own checks find it.
 */
#include "format/long_value.h"

#include <algorithm>
#include <string>

#include "format/byte_writer.h"
#include "format/format.h"
#include "pager/pager.h"

namespace jet {
namespace {

constexpr size_t kChainPointerSize = 4;

// The page reference goes into the caller's hold so that it outlives this call while the slot's
// bytes are in use. The next call replaces it, so readLongValue copies each part out before asking
// for another row.
RowSlot longValueRow(const Pager& pager, const Format& fmt, RowPointer ptr, PageRef& hold) {
    hold = pager.page(ptr.page);
    DataPage dp(hold->data(), fmt, ptr.page);
    // Long values live on pages of their own; a pointer into a table's rows
    // would hand another table's bytes out as this value.
    if (!dp.isLongValuePage())
        throwCorrupt("long value points at page " + std::to_string(ptr.page) + ", which holds no long values");
    RowSlot slot = dp.row(ptr.row);
    if (slot.deleted)
        throwCorrupt("long value row " + std::to_string(ptr.row) + " on page " + std::to_string(ptr.page) + " is deleted");
    return slot;
}

}  // namespace

LongValueField LongValueField::parse(std::span<const uint8_t> field) {
    ByteReader r(field, "long value field");
    r.need(0, kSize);
    uint32_t raw = r.u32(0);
    LongValueField f;
    f.length = raw & kMaxLength;
    // A raw word of 0x80000005 gives kind 0x80 and length 5. Both top bits set gives 0xC0, which
    // passes here and is refused by readLongValue as an unknown kind.
    f.kind = uint8_t((raw >> 24) & (kLongValueInline | kLongValueSingleRow));
    f.pointer = RowPointer::fromRaw(r.u32(4));
    return f;
}

std::array<uint8_t, LongValueField::kSize> LongValueField::encode() const {
    std::array<uint8_t, kSize> out{};
    storeU32(out, 0, (length & kMaxLength) | uint32_t(kind) << 24);
    storeU32(out, 4, pointer.raw());
    return out;
}

std::vector<uint8_t> LongValueField::inlineValue(std::span<const uint8_t> value) {
    LongValueField f;
    f.length = uint32_t(value.size());
    f.kind = kLongValueInline;
    std::array<uint8_t, kSize> field = f.encode();
    std::vector<uint8_t> out(kSize + value.size());
    std::copy(field.begin(), field.end(), out.begin());
    std::copy(value.begin(), value.end(), out.begin() + kSize);
    return out;
}

LongValueChain::LongValueChain(const LongValueField& field) : chained_(field.kind == kLongValueChain) {
    // Page 0 stands for no row, so such a field starts a walk that is already over.
    if (!(field.kind & kLongValueInline) && field.pointer.page != 0) next_ = field.pointer;
}

// Call this once for each row next() names. The current pointer is noted and cleared first, so a
// single row or a row that is too short ends the walk. The returned part is a view into row, not a
// copy.
std::optional<std::span<const uint8_t>> LongValueChain::take(std::span<const uint8_t> row) {
    if (!next_) return std::nullopt;
    seen_.insert(next_->raw());
    next_.reset();
    if (!chained_) return row;
    if (row.size() < kChainPointerSize) return std::nullopt;
    RowPointer after = RowPointer::fromRaw(loadU32(row, 0));
    if (after.page != 0) next_ = after;
    return row.subspan(kChainPointerSize);
}

std::vector<uint8_t> readLongValue(const Pager& pager, const Format& fmt, std::span<const uint8_t> bytes) {
    LongValueField f = LongValueField::parse(bytes);
    if (f.length == 0) return {};
    // The value cannot be larger than the file holding it: a damaged length
    // must not make us allocate gigabytes.
    if (uint64_t(f.length) > uint64_t(pager.pageCount()) * fmt.pageSize)
        throwCorrupt("long value claims " + std::to_string(f.length) + " bytes, more than the file holds");
    if (f.kind == kLongValueInline) {
        auto data = ByteReader(bytes, "inline long value").sub(LongValueField::kSize, f.length);
        return {data.begin(), data.end()};
    }
    if (f.kind != kLongValueSingleRow && f.kind != kLongValueChain) throwCorrupt("long value field of unknown kind");
    std::vector<uint8_t> out;
    // Grow with the data actually found, not with the declared length.
    out.reserve(std::min<size_t>(f.length, 1u << 20));
    LongValueChain chain(f);
    PageRef hold;
    while (out.size() < f.length) {
        if (!chain.next()) throwCorrupt("long value ends before its declared length");
        // This has to come before take, which adds the current row to those seen and would make
        // the test miss a return to it until later.
        if (chain.loops()) throwCorrupt("long value chain loops back on itself");
        RowSlot s = longValueRow(pager, fmt, *chain.next(), hold);
        auto part = chain.take(s.bytes);
        if (!part) throwCorrupt("long value row too short for its chain pointer");
        size_t want = f.length - out.size();
        if (part->size() > want) {
            // take has already moved on, so next() now means a row after this one. Surplus bytes
            // are cut off only in the last row: with 10 bytes wanted, a final part of 12 yields
            // its first 10.
            if (chain.next()) throwCorrupt("long value chain is longer than its declared length");
            part = part->first(want);
        }
        out.insert(out.end(), part->begin(), part->end());
    }
    if (chain.next()) throwCorrupt("long value chain is longer than its declared length");
    return out;
}

LongValueField writeLongValue(PageSpace& pages, std::span<const uint8_t> value,
                              const std::function<uint32_t()>& newPage) {
    const Format& fmt = pages.format();
    const size_t singleMax = EditableDataPage::largestRow(fmt);
    LongValueField f;
    f.length = uint32_t(value.size());
    if (value.size() <= singleMax) {
        EditableDataPage page = EditableDataPage::longValuePage(fmt);
        uint32_t number = newPage();
        uint16_t slot = *page.insert(value);
        pages.writePage(number, page.image());
        f.kind = kLongValueSingleRow;
        f.pointer = {number, uint8_t(slot)};
        return f;
    }
    // A chain: each piece starts with the pointer to the next one.
    const size_t chunk = singleMax - kChainPointerSize;
    // Rounds up: with a chunk of 4000, 8001 bytes make 12000 / 4000 = 3 pieces.
    const size_t pieces = (value.size() + chunk - 1) / chunk;
    std::vector<uint32_t> numbers;
    // All pages are taken before the first is written, because each piece stores the number of the
    // page after it.
    for (size_t i = 0; i < pieces; ++i) numbers.push_back(newPage());
    f.kind = kLongValueChain;
    for (size_t i = 0; i < pieces; ++i) {
        std::span<const uint8_t> part = value.subspan(i * chunk, std::min(chunk, value.size() - i * chunk));
        std::vector<uint8_t> piece(kChainPointerSize + part.size());
        // Row 0 is named before the next piece is stored, which relies on the first row of a fresh
        // page getting slot 0.
        storeU32(piece, 0, i + 1 < pieces ? RowPointer{numbers[i + 1], 0}.raw() : 0);
        std::copy(part.begin(), part.end(), piece.begin() + kChainPointerSize);
        EditableDataPage page = EditableDataPage::longValuePage(fmt);
        uint16_t slot = *page.insert(piece);
        pages.writePage(numbers[i], page.image());
        if (i == 0) f.pointer = {numbers[0], uint8_t(slot)};
    }
    return f;
}

void forEachLongValueRow(PageSpace& pages, std::span<const uint8_t> field,
                         const std::function<void(RowPointer at, EditableDataPage& page)>& visit) {
    if (field.size() < LongValueField::kSize) return;
    LongValueChain chain(LongValueField::parse(field));
    while (auto at = chain.next()) {
        if (chain.loops() || at->page >= pages.pageCount()) return;
        PageBytes bytes = pages.readPage(at->page);
        if (bytes[0] != uint8_t(PageType::Data)) return;
        EditableDataPage page = EditableDataPage::parse(bytes, pages.format(), at->page);
        // A damaged pointer must not reach a row of some table.
        if (!page.holdsLongValues() || !page.hasRow(at->row)) return;
        // The pointer to the next row is read before visit runs, since visit may change or remove
        // this row. at is a copy and still names the current one. Nothing is written back here;
        // visit must do that to keep a change.
        chain.take(page.slot(at->row).bytes);
        visit(*at, page);
    }
}

}  // namespace jet
