#include "format/text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "format/utf8_writer.h"
#include "jet/error.h"
#include "jet/value.h"

namespace jet {

struct Charset::Impl {
    std::string name;
    UConverter* conv = nullptr;
    ~Impl() {
        if (conv) ucnv_close(conv);
    }
    // Opened on first use: Jet 4 files never need a converter, and opening one
    // loads ICU's conversion data.
    UConverter* get() {
        if (conv) return conv;
        UErrorCode err = U_ZERO_ERROR;
        conv = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err) || !conv) {
            conv = nullptr;
            throw Error(ErrorCode::Unsupported, "unknown character set \"" + name + "\"");
        }
        return conv;
    }
};

Charset::Charset(const std::string& name) : impl_(std::make_unique<Impl>()), name_(name) {
    impl_->name = name;
    // The default needs no check; any other name is checked now, so a wrong
    // option fails at open and not at the first text.
    if (name != "windows-1252") impl_->get();
}

Charset::~Charset() = default;
Charset::Charset(Charset&&) noexcept = default;
Charset& Charset::operator=(Charset&&) noexcept = default;

std::u16string Charset::decode(std::span<const uint8_t> bytes) const {
    if (bytes.empty()) return {};
    std::u16string out(bytes.size() * 2 + 2, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = impl_->get();
    ucnv_resetToUnicode(conv);
    int32_t n = ucnv_toUChars(conv, out.data(), int32_t(out.size()), reinterpret_cast<const char*>(bytes.data()),
                              int32_t(bytes.size()), &err);
    if (U_FAILURE(err)) throw Error(ErrorCode::Corrupt, "text cannot be decoded as " + name_);
    out.resize(size_t(n));
    return out;
}

std::string Charset::encode(const std::u16string& text) const {
    if (text.empty()) return {};
    std::string out(text.size() * 4 + 4, '\0');
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = impl_->get();
    ucnv_resetFromUnicode(conv);
    // Refuse characters the code page lacks instead of writing '?' silently.
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int32_t n = ucnv_fromUChars(conv, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &err);
    if (U_FAILURE(err)) throw Error(ErrorCode::Range, "text has characters that " + name_ + " cannot store");
    out.resize(size_t(n));
    return out;
}

std::string Charset::nameForCodePage(uint16_t codePage) {
    switch (codePage) {
        case 0: return {};
        case 936: return "GBK";
        case 932: return "windows-31j";
        case 949: return "windows-949";
        case 950: return "windows-950";
        case 874: return "windows-874";
        default: break;
    }
    if (codePage >= 1250 && codePage <= 1258) return "windows-" + std::to_string(codePage);
    UErrorCode err = U_ZERO_ERROR;
    std::string guess = "windows-" + std::to_string(codePage);
    UConverter* c = ucnv_open(guess.c_str(), &err);
    if (U_SUCCESS(err) && c) {
        ucnv_close(c);
        return guess;
    }
    return {};
}

namespace {

// Compressed Jet 4 text starts with these two bytes; a 0x00 in it switches
// between one-byte and two-byte characters.
constexpr uint8_t kCompressedMark0 = 0xFF, kCompressedMark1 = 0xFE;
constexpr uint8_t kSwitchRun = 0x00;

bool isCompressed(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == kCompressedMark0 && bytes[1] == kCompressedMark1;
}

void ucs2Into(std::span<const uint8_t> bytes, std::u16string& out) {
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// A character the compressed form can hold in one byte.
bool oneByte(char16_t c) { return c >= 0x01 && c <= 0xFF; }

void appendUcs2(std::u16string_view text, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + text.size() * 2);
    uint8_t* p = out.data() + at;
    for (char16_t c : text) {
        *p++ = uint8_t(c);
        *p++ = uint8_t(c >> 8);
    }
}

// The UTF-16 units of a text in the compressed form: after its two-byte
// mark, runs of one byte a character (below U+0100) and of two, each 0x00
// at a character boundary switching to the other kind.
template <class Unit>
void eachCompressedUnit(std::span<const uint8_t> bytes, Unit unit) {
    bool inOneByteRun = true;
    size_t i = 2;
    while (i < bytes.size()) {
        if (bytes[i] == kSwitchRun) {
            inOneByteRun = !inOneByteRun;
            ++i;
        } else if (inOneByteRun) {
            unit(char16_t(bytes[i]));
            ++i;
        } else {
            if (i + 1 >= bytes.size()) break;  // a dangling half character
            unit(char16_t(bytes[i] | bytes[i + 1] << 8));
            i += 2;
        }
    }
}


}  // namespace

std::u16string decodeUcs2(std::span<const uint8_t> bytes) {
    std::u16string out;
    ucs2Into(bytes, out);
    return out;
}

std::u16string decodeJet4Text(std::span<const uint8_t> bytes) {
    std::u16string out;
    decodeJet4TextInto(bytes, out);
    return out;
}

void decodeJet4TextInto(std::span<const uint8_t> bytes, std::u16string& out) {
    out.clear();
    if (!isCompressed(bytes)) {
        ucs2Into(bytes, out);
        return;
    }
    out.reserve(bytes.size());
    eachCompressedUnit(bytes, [&](char16_t c) { out.push_back(c); });
}

void appendJet4TextUtf8(std::span<const uint8_t> bytes, std::string& out) {
    const size_t at = out.size();
    // No character comes out longer than twice the bytes it is stored in.
    out.resize(at + bytes.size() * 2);
    Utf8Writer w(out.data() + at);
    if (!isCompressed(bytes)) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) w.unit(char16_t(bytes[i] | bytes[i + 1] << 8));
    } else {
        eachCompressedUnit(bytes, [&](char16_t c) { w.unit(c); });
    }
    out.resize(size_t(w.finish() - out.data()));
}

void appendTextUtf8(std::span<const uint8_t> bytes, int version, const Charset& charset, std::string& out) {
    if (version == 3)
        appendUtf8(out, charset.decode(bytes));
    else
        appendJet4TextUtf8(bytes, out);
}

std::u16string decodeText(std::span<const uint8_t> bytes, int version, const Charset& charset) {
    return version == 3 ? charset.decode(bytes) : decodeJet4Text(bytes);
}

std::vector<uint8_t> encodeJet4Text(std::u16string_view text, bool allowCompression) {
    std::vector<uint8_t> out;
    appendJet4Text(text, allowCompression, out);
    return out;
}

namespace {

// UCS-2 that begins FF FE reads as the compressed form.
bool startsWithMark(std::u16string_view text) { return !text.empty() && text.front() == u'\uFEFF'; }

}  // namespace

bool keepableAsJet4Text(std::u16string_view text, bool plainUcs2) {
    if (!startsWithMark(text)) return true;
    if (plainUcs2) return false;
    for (char16_t c : text)
        if ((c & 0xFF) == 0) return false;
    return true;
}

void appendJet4Text(std::u16string_view text, bool allowCompression, std::vector<uint8_t>& out) {
    const bool mustCompress = startsWithMark(text);
    if (mustCompress && !keepableAsJet4Text(text, false))
        throw Error(ErrorCode::Range, "a text that starts with U+FEFF cannot hold a character whose low byte is zero");
    if (!mustCompress && (!allowCompression || text.empty())) return appendUcs2(text, out);
    // A 0x00 byte at a character boundary means "switch runs" to a reader, so
    // a character whose low byte is zero cannot be stored in a compressed string.
    size_t narrow = 0;
    for (char16_t c : text) {
        if ((c & 0xFF) == 0) return appendUcs2(text, out);
        narrow += oneByte(c);
    }
    // Wide characters take two bytes either way and the form starts with two
    // bytes of its own: with two narrow ones or fewer it cannot come out shorter.
    if (narrow <= 2 && !mustCompress) return appendUcs2(text, out);

    const size_t at = out.size();
    out.push_back(kCompressedMark0);
    out.push_back(kCompressedMark1);
    bool compressed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (compressed && !oneByte(c)) {
            out.push_back(kSwitchRun);
            compressed = false;
        } else if (!compressed && oneByte(c)) {
            // Switching costs a byte each way: worth it for a run of three, or
            // for a run that reaches the end.
            size_t run = 0;
            while (i + run < text.size() && oneByte(text[i + run])) ++run;
            if (run >= 3 || i + run == text.size()) {
                out.push_back(kSwitchRun);
                compressed = true;
            }
        }
        out.push_back(uint8_t(c));
        if (!compressed) out.push_back(uint8_t(c >> 8));
    }
    if (out.size() - at >= text.size() * 2 && !mustCompress) {
        out.resize(at);
        appendUcs2(text, out);
    }
}

bool sameName(const std::u16string& a, const std::u16string& b) {
    // Plain ASCII names, the usual case, fold as ASCII does: no need for ICU.
    auto ascii = [](const std::u16string& s) {
        return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
    };
    if (ascii(a) && ascii(b)) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
    }
    UErrorCode err = U_ZERO_ERROR;
    int r = u_strCaseCompare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), U_FOLD_CASE_DEFAULT, &err);
    return U_SUCCESS(err) && r == 0;
}

}  // namespace jet
