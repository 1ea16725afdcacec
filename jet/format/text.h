// Text as the file stores it, both ways: Jet 3 bytes in a code page, Jet 4
// UCS-2 little-endian with the optional compression (0xFF 0xFE, then runs of
// one-byte characters and of two-byte characters, each 0x00 switching from
// one kind of run to the other).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// A code page converter for Jet 3 text (ICU underneath).
class Charset {
public:
    // name: an ICU converter name ("windows-1252", "GBK", ...). Unknown names are Unsupported.
    explicit Charset(const std::string& name = "windows-1252");
    ~Charset();
    Charset(Charset&&) noexcept;
    Charset& operator=(Charset&&) noexcept;

    const std::string& name() const { return name_; }
    std::u16string decode(std::span<const uint8_t> bytes) const;
    std::string encode(const std::u16string& text) const;  // for writers; unmappable -> Range

    // The converter name for a Windows code page number (936 -> GBK ...); empty when unknown.
    static std::string nameForCodePage(uint16_t codePage);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

// Jet 4 text: plain UCS-2 little-endian, or compressed when it starts with FF FE.
std::u16string decodeJet4Text(std::span<const uint8_t> bytes);
void decodeJet4TextInto(std::span<const uint8_t> bytes, std::u16string& out);
// Plain UCS-2 little-endian (names in the definition, passwords).
std::u16string decodeUcs2(std::span<const uint8_t> bytes);

// Text of a column value in either version.
std::u16string decodeText(std::span<const uint8_t> bytes, int version, const Charset& charset);

// The same text appended to out as UTF-8, as toUtf8(decodeText(...)) gives
// it; Jet 4 text goes there straight from its bytes.
void appendTextUtf8(std::span<const uint8_t> bytes, int version, const Charset& charset, std::string& out);
void appendJet4TextUtf8(std::span<const uint8_t> bytes, std::string& out);

// Jet 4 text as a row stores it: compressed when allowed and shorter, else
// UCS-2. A text that starts with U+FEFF is compressed whatever the column
// allows: its UCS-2 would begin FF FE and read back as the compressed form.
// Range for one that form cannot hold (see keepableAsJet4Text).
std::vector<uint8_t> encodeJet4Text(std::u16string_view text, bool allowCompression);
// False for a text that starts with U+FEFF and holds a character whose low
// byte is zero (the compressed form reads that byte as a switch of runs), or
// that starts with U+FEFF and must be plain UCS-2 (a fixed-length text).
bool keepableAsJet4Text(std::u16string_view text, bool plainUcs2);
// The same appended to out.
void appendJet4Text(std::u16string_view text, bool allowCompression, std::vector<uint8_t>& out);

// Case-insensitive comparison of names as Jet does it (ICU case folding).
bool sameName(const std::u16string& a, const std::u16string& b);

}  // namespace jet
