// Bounds-checked little-endian reads over a span of bytes. Every offset the
// engine takes from a file goes through here, so a damaged file becomes
// jet::Error(Corrupt) and never an out-of-range read.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "jet/error.h"

namespace jet {

[[noreturn]] void throwCorrupt(const std::string& what);

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(std::span<const uint8_t> bytes, const char* what = "page") : b_(bytes), what_(what) {}

    size_t size() const { return b_.size(); }
    std::span<const uint8_t> bytes() const { return b_; }
    bool has(size_t offset, size_t length) const { return offset <= b_.size() && length <= b_.size() - offset; }
    void need(size_t offset, size_t length) const {
        if (!has(offset, length)) outOfRange(offset, length);
    }

    uint8_t u8(size_t o) const { need(o, 1); return b_[o]; }
    uint16_t u16(size_t o) const { need(o, 2); return uint16_t(b_[o] | b_[o + 1] << 8); }
    uint32_t u24(size_t o) const { need(o, 3); return uint32_t(b_[o]) | uint32_t(b_[o + 1]) << 8 | uint32_t(b_[o + 2]) << 16; }
    uint32_t u32(size_t o) const {
        need(o, 4);
        return uint32_t(b_[o]) | uint32_t(b_[o + 1]) << 8 | uint32_t(b_[o + 2]) << 16 | uint32_t(b_[o + 3]) << 24;
    }
    int16_t i16(size_t o) const { return int16_t(u16(o)); }
    int32_t i32(size_t o) const { return int32_t(u32(o)); }
    uint64_t u64(size_t o) const { return uint64_t(u32(o)) | uint64_t(u32(o + 4)) << 32; }
    int64_t i64(size_t o) const { return int64_t(u64(o)); }
    float f32(size_t o) const { return std::bit_cast<float>(u32(o)); }
    double f64(size_t o) const { return std::bit_cast<double>(u64(o)); }
    std::span<const uint8_t> sub(size_t o, size_t length) const { need(o, length); return b_.subspan(o, length); }

private:
    [[noreturn]] void outOfRange(size_t offset, size_t length) const;
    std::span<const uint8_t> b_;
    const char* what_ = "page";
};

// A row pointer as Jet stores it: row number in the low byte, page in the upper three.
struct RowPointer {
    uint32_t page = 0;
    uint8_t row = 0;
    static RowPointer fromRaw(uint32_t raw) { return {raw >> 8, uint8_t(raw & 0xFF)}; }
    uint32_t raw() const { return page << 8 | row; }
    // Stored as 0: no row (a map the table does not have, the end of a chain).
    bool none() const { return page == 0 && row == 0; }
    auto operator<=>(const RowPointer&) const = default;
};

inline void putU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

}  // namespace jet
