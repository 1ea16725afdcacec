// Memo and OLE values: the 12-byte field in the row, and the value it points
// to (inline, one long-value row, or a chain of long-value rows).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/bytes.h"

namespace jet {

class Pager;
struct Format;

struct LongValueField {
    uint32_t length = 0;   // total bytes of the value
    uint8_t kind = 0;      // 0x80 inline, 0x40 one row, 0x00 chain
    RowPointer pointer;    // first long-value row
    static LongValueField parse(std::span<const uint8_t> field);  // Corrupt if shorter than 12 bytes
};

// The bytes of a long value. A chain that loops, runs past the declared
// length or points outside the file is Corrupt. maxLength caps what a
// damaged length may make us allocate (the file size is a natural bound).
std::vector<uint8_t> readLongValue(const Pager& pager, const Format& fmt, std::span<const uint8_t> field);

}  // namespace jet
