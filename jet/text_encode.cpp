#include "jet/text_encode.h"

namespace jet {
namespace {

bool oneByte(char16_t c) { return c >= 0x01 && c <= 0xFF; }

std::vector<uint8_t> utf16(std::u16string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

}  // namespace

std::vector<uint8_t> encodeJet4Text(std::u16string_view text, bool allowCompression) {
    if (!allowCompression || text.empty()) return utf16(text);
    // A 0x00 byte at a character boundary means "switch mode" to a reader, so
    // a character whose low byte is zero cannot be stored in a compressed string.
    size_t narrow = 0;
    for (char16_t c : text) {
        if ((c & 0xFF) == 0) return utf16(text);
        narrow += oneByte(c);
    }
    // Wide characters take two bytes either way and the form starts with two
    // bytes of its own: with two narrow ones or fewer it cannot come out shorter.
    if (narrow <= 2) return utf16(text);

    std::vector<uint8_t> out{0xFF, 0xFE};
    bool compressed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (compressed && !oneByte(c)) {
            out.push_back(0x00);
            compressed = false;
        } else if (!compressed && oneByte(c)) {
            // Switching costs a byte each way: worth it for a run of three, or
            // for a run that reaches the end.
            size_t run = 0;
            while (i + run < text.size() && oneByte(text[i + run])) ++run;
            if (run >= 3 || i + run == text.size()) {
                out.push_back(0x00);
                compressed = true;
            }
        }
        if (compressed) {
            out.push_back(uint8_t(c));
        } else {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
    }
    if (out.size() >= text.size() * 2) return utf16(text);
    return out;
}

}  // namespace jet
