// Page 0: version, the masked header region, database key, password, code page
// and sort order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

struct Header {
    int version = 4;             // 3 or 4
    uint8_t versionByte = 1;     // raw byte at 0x14
    uint32_t pageSize = 4096;
    uint32_t databaseKey = 0;    // non-zero: pages are RC4-coded
    uint16_t codePage = 0;
    uint32_t sortOrder = 0;
    double creationDate = 0;     // Jet 4
    std::vector<uint8_t> decoded;  // page 0 with the mask removed
    // The stored password, unmasked; empty when the file has none. Kept only to
    // compare; never printed.
    std::u16string password;

    bool hasPassword() const { return !password.empty(); }
};

// Version and page size from the first bytes of a file; NotDatabase when they
// do not look like a Jet 3 or Jet 4 header.
Header detectHeader(std::span<const uint8_t> firstBytes);

// Decodes page 0 (raw bytes) fully. jet3Charset decodes a Jet 3 password.
Header readHeader(std::span<const uint8_t> page0, const std::string& jet3Charset);

// The fixed RC4 key that masks the header region.
constexpr uint32_t headerMaskKey = 0x6B39DAC7;

// The header page of a new Jet 4 database without a password (the mask applied).
std::vector<uint8_t> newHeaderPage(double creationDate);

// WrongPassword unless given matches the stored one (both absent is fine).
void checkPassword(const Header& header, const std::optional<std::u16string>& given);

}  // namespace jet
