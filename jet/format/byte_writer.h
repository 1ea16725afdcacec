// Little-endian output into a growing byte buffer, for the structures the
// engine writes (rows, pages, table definitions).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace jet {

// Wider writers are built from narrower ones, low part first: u32(0x01020304) appends 04 03 02 01.
class ByteWriter {
public:
    std::vector<uint8_t>& bytes() { return b_; }
    const std::vector<uint8_t>& bytes() const { return b_; }
    size_t size() const { return b_.size(); }

    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    // Drops the top byte of v, so the value must stay below 0x01000000 to be read back whole.
    void u24(uint32_t v) { u16(uint16_t(v)); u8(uint8_t(v >> 16)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void u64(uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); }
    void zeros(size_t n) { b_.insert(b_.end(), n, 0); }
    void append(std::span<const uint8_t> s) { b_.insert(b_.end(), s.begin(), s.end()); }
    void utf16(std::u16string_view s) {
        for (char16_t c : s) u16(uint16_t(c));
    }

private:
    std::vector<uint8_t> b_;
};

// Fixed-position stores into a page or row image.
inline void storeU16(std::span<uint8_t> b, size_t o, uint16_t v) {
    // Unchecked, unlike ByteReader: the caller must make sure that both bytes, o and o + 1, lie
    // inside b.
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}
inline void storeU32(std::span<uint8_t> b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}
inline void storeU64(std::span<uint8_t> b, size_t o, uint64_t v) {
    storeU32(b, o, uint32_t(v));
    storeU32(b, o + 4, uint32_t(v >> 32));
}
inline uint16_t loadU16(std::span<const uint8_t> b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
// Each byte is widened to uint32_t before its shift; otherwise a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
inline uint32_t loadU32(std::span<const uint8_t> b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

}  // namespace jet
