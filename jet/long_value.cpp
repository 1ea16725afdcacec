#include "jet/long_value.h"

#include <algorithm>
#include <set>
#include <string>

#include "jet/data_page.h"
#include "jet/format.h"
#include "jet/pager.h"

namespace jet {

LongValueField LongValueField::parse(std::span<const uint8_t> field) {
    ByteReader r(field, "long value field");
    r.need(0, 12);
    uint32_t raw = r.u32(0);
    LongValueField f;
    f.length = raw & 0x3FFFFFFF;
    f.kind = uint8_t((raw >> 24) & 0xC0);
    f.pointer = RowPointer::fromRaw(r.u32(4));
    return f;
}

namespace {

constexpr uint32_t kLongValuePageTag = 0x4C41564C;  // "LVAL" where a data page names its table

RowSlot longValueRow(const Pager& pager, const Format& fmt, RowPointer ptr, PageRef& hold) {
    hold = pager.page(ptr.page);
    DataPage dp(hold->data(), fmt, ptr.page);
    // Long values live on pages of their own; a pointer into a table's rows
    // would hand another table's bytes out as this value.
    if (dp.tdefPage() != kLongValuePageTag)
        throwCorrupt("long value points at page " + std::to_string(ptr.page) + ", which holds no long values");
    RowSlot slot = dp.row(ptr.row);
    if (slot.deleted)
        throwCorrupt("long value row " + std::to_string(ptr.row) + " on page " + std::to_string(ptr.page) + " is deleted");
    return slot;
}

}  // namespace

std::vector<uint8_t> readLongValue(const Pager& pager, const Format& fmt, std::span<const uint8_t> bytes) {
    LongValueField f = LongValueField::parse(bytes);
    if (f.length == 0) return {};
    // The value cannot be larger than the file holding it: a damaged length
    // must not make us allocate gigabytes.
    if (uint64_t(f.length) > uint64_t(pager.pageCount()) * fmt.pageSize)
        throwCorrupt("long value claims " + std::to_string(f.length) + " bytes, more than the file holds");
    std::vector<uint8_t> out;
    PageRef hold;
    switch (f.kind) {
        case 0x80: {
            auto data = ByteReader(bytes, "inline long value").sub(12, f.length);
            out.assign(data.begin(), data.end());
            break;
        }
        case 0x40: {
            RowSlot s = longValueRow(pager, fmt, f.pointer, hold);
            auto data = ByteReader(s.bytes, "long value row").sub(0, f.length);
            out.assign(data.begin(), data.end());
            break;
        }
        case 0x00: {
            // Grow with the data actually found, not with the declared length.
            out.reserve(std::min<size_t>(f.length, 1u << 20));
            std::set<uint32_t> seen;
            RowPointer p = f.pointer;
            while (out.size() < f.length) {
                if (p.page == 0) throwCorrupt("long value chain ends before its declared length");
                if (!seen.insert(p.raw()).second) throwCorrupt("long value chain loops back on itself");
                RowSlot s = longValueRow(pager, fmt, p, hold);
                ByteReader r(s.bytes, "long value row");
                uint32_t next = r.u32(0);
                auto chunk = s.bytes.subspan(4);
                size_t want = f.length - out.size();
                if (chunk.size() > want) {
                    if (next != 0) throwCorrupt("long value chain is longer than its declared length");
                    chunk = chunk.first(want);
                }
                out.insert(out.end(), chunk.begin(), chunk.end());
                p = RowPointer::fromRaw(next);
            }
            if (p.page != 0) throwCorrupt("long value chain is longer than its declared length");
            break;
        }
        default:
            throwCorrupt("long value field of unknown kind");
    }
    return out;
}

}  // namespace jet
