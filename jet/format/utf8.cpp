// The door's UTF-8 conversions: the engine keeps text as UTF-16, the layers
// above and the tools speak UTF-8.
#include <string>
#include <string_view>

#include "format/utf8_writer.h"
#include "jet/value.h"

namespace jet {

void appendUtf8(std::string& out, const std::u16string& s) {
    const size_t at = out.size();
    out.resize(at + s.size() * Utf8Writer::kMaxBytesPerUnit);
    Utf8Writer w(out.data() + at);
    for (char16_t u : s) w.unit(u);
    out.resize(size_t(w.finish() - out.data()));
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    appendUtf8(out, s);
    return out;
}

namespace {

// The character at s[i]: its code point and how many bytes it takes, or, for
// bytes that are no UTF-8 (a stray or missing continuation byte, an overlong
// form, a surrogate, past U+10FFFF), valid false and the bytes to skip.
struct Utf8Character {
    uint32_t c;
    size_t length;
    bool valid;
};

Utf8Character utf8At(std::string_view s, size_t i) {
    auto cont = [&](size_t k) { return k < s.size() && (uint8_t(s[k]) & 0xC0) == 0x80; };
    const uint8_t b = uint8_t(s[i]);
    if (b < 0x80) return {b, 1, true};
    if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
        const uint32_t c = (b & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3F);
        return {c, 2, c >= 0x80};
    }
    if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
        const uint32_t c = (b & 0x0Fu) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3F);
        return {c, 3, c >= 0x800 && (c < 0xD800 || c >= 0xE000)};
    }
    if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        const uint32_t c = (b & 0x07u) << 18 | (uint8_t(s[i + 1]) & 0x3Fu) << 12 | (uint8_t(s[i + 2]) & 0x3Fu) << 6 |
                           (uint8_t(s[i + 3]) & 0x3F);
        return {c, 4, c >= 0x10000 && c <= 0x10FFFF};
    }
    return {0xFFFD, 1, false};
}

void appendUtf16(std::u16string& out, uint32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(char16_t(c));
    }
}

}  // namespace

std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Utf8Character ch = utf8At(s, i);
        appendUtf16(out, ch.valid ? ch.c : 0xFFFD);
        i += ch.length;
    }
    return out;
}

bool fromStrictUtf8(std::string_view s, std::u16string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Utf8Character ch = utf8At(s, i);
        if (!ch.valid) return false;
        appendUtf16(out, ch.c);
        i += ch.length;
    }
    return true;
}

}  // namespace jet
