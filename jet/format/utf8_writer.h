// UTF-16 units to UTF-8, one unit at a time, so that text can go to UTF-8
// straight from the bytes a row stores it in. A surrogate pair becomes one
// four-byte character, a lone surrogate U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

class Utf8Writer {
public:
    // The most bytes one unit adds (a pair's four bytes come from two units).
    static constexpr size_t kMaxBytesPerUnit = 3;

    // p must have room for kMaxBytesPerUnit bytes a unit it is given, or
    // two for a unit below U+0800 (of which it may use one).
    explicit Utf8Writer(char* p) : p_(p) {}

    void unit(char16_t u) {
        if (u < 0x800 && !high_) {
            // One or two bytes, written without a branch on which: text
            // mixes ASCII with a script below U+0800 (Cyrillic) all the time.
            const bool two = u >= 0x80;
            p_[0] = char(two ? 0xC0 | u >> 6 : u);
            p_[1] = char(0x80 | (u & 0x3F));  // overwritten next when one byte was enough
            p_ += 1 + two;
            return;
        }
        if (u >= 0xDC00 && u < 0xE000 && high_) {
            put(0x10000 + ((uint32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        if (high_) put(0xFFFD);
        high_ = 0;
        if (u >= 0xD800 && u < 0xDC00)
            high_ = u;
        else
            put(u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
    }

    // Ends the text; returns the end of what was written.
    char* finish() {
        if (high_) put(0xFFFD);
        high_ = 0;
        return p_;
    }

private:
    void put(uint32_t c) {
        if (c < 0x80) {
            *p_++ = char(c);
        } else if (c < 0x800) {
            *p_++ = char(0xC0 | c >> 6);
            *p_++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p_++ = char(0xE0 | c >> 12);
            *p_++ = char(0x80 | ((c >> 6) & 0x3F));
            *p_++ = char(0x80 | (c & 0x3F));
        } else {
            *p_++ = char(0xF0 | c >> 18);
            *p_++ = char(0x80 | ((c >> 12) & 0x3F));
            *p_++ = char(0x80 | ((c >> 6) & 0x3F));
            *p_++ = char(0x80 | (c & 0x3F));
        }
    }

    char* p_;
    char16_t high_ = 0;  // a high surrogate waiting for its low half
};

}  // namespace jet
