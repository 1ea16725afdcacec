#include "format/header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "format/byte_writer.h"
#include "format/bytes.h"
#include "format/format.h"
#include "format/table_def.h"
#include "format/text.h"
#include "pager/pager.h"

namespace jet {

namespace {

constexpr char magicJet[] = "Standard Jet DB";
constexpr char magicAce[] = "Standard ACE DB";

// RC4 over the masked region: applied once it masks, applied again it unmasks.
void applyHeaderMask(const Format& fmt, std::vector<uint8_t>& page) {
    std::array<uint8_t, 4> key{uint8_t(headerMaskKey), uint8_t(headerMaskKey >> 8), uint8_t(headerMaskKey >> 16),
                               uint8_t(headerMaskKey >> 24)};
    rc4Apply(key, std::span(page).subspan(fmt.headerMaskStart, fmt.headerMaskLength));
}

std::u16string trimNuls(std::u16string s) {
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
}

}  // namespace

Header detectHeader(std::span<const uint8_t> first) {
    if (first.size() < 0x20 || first[0] != 0x00 ||
        (std::memcmp(first.data() + 4, magicJet, 15) != 0 && std::memcmp(first.data() + 4, magicAce, 15) != 0))
        throw Error(ErrorCode::NotDatabase, "not an Access database (no Jet header)");
    Header h;
    h.versionByte = first[0x14];
    if (h.versionByte == 0) {
        h.version = 3;
        h.pageSize = 2048;
    } else if (h.versionByte == 1) {
        h.version = 4;
        h.pageSize = 4096;
    } else {
        throw Error(ErrorCode::Unsupported,
                    "database format version " + std::to_string(h.versionByte) + " (Access 2007 or later) is not supported");
    }
    return h;
}

Header readHeader(std::span<const uint8_t> page0, const std::string& jet3Charset) {
    Header h = detectHeader(page0);
    const Format& fmt = Format::forVersion(h.version);
    if (page0.size() < fmt.pageSize) throw Error(ErrorCode::NotDatabase, "file is shorter than one page");
    h.decoded.assign(page0.begin(), page0.begin() + fmt.pageSize);
    applyHeaderMask(fmt, h.decoded);
    ByteReader r(h.decoded, "header page");
    h.databaseKey = r.u32(fmt.databaseKeyOffset);
    h.codePage = r.u16(fmt.codePageOffset);
    h.sortOrder = fmt.sortOrderSize == 4 ? r.u32(fmt.sortOrderOffset) : r.u16(fmt.sortOrderOffset);

    auto pw = r.sub(fmt.passwordOffset, fmt.passwordSize);
    std::vector<uint8_t> bytes(pw.begin(), pw.end());
    if (h.version == 4) {
        // Jet 4 further masks the password with the creation date's whole days.
        h.creationDate = r.f64(fmt.creationDateOffset);
        double d = h.creationDate;
        int32_t days = (std::isfinite(d) && d > -2147483648.0 && d < 2147483648.0) ? int32_t(d) : 0;
        uint8_t mask[4];
        putU32(mask, uint32_t(days));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= mask[i % 4];
        h.password = trimNuls(decodeUcs2(bytes));
    } else {
        size_t n = 0;
        while (n < bytes.size() && bytes[n] != 0) ++n;
        std::string cs = jet3Charset.empty() ? Charset::nameForCodePage(h.codePage) : jet3Charset;
        Charset charset(cs.empty() ? "windows-1252" : cs);
        h.password = charset.decode(std::span(bytes).first(n));
    }
    h.pageSize = fmt.pageSize;
    return h;
}

std::vector<uint8_t> newHeaderPage(double creationDate) {
    // Fields no reader of ours uses, as every Jet 4 file we have seen holds
    // them: the start of the masked region, a word at 0x98, the engine's
    // version text, and a run of flags near the end of the page.
    constexpr uint8_t kMaskedStart[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                        0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    constexpr size_t kWordAt = 0x98, kEngineVersionAt = 0x9C, kFlagsAt = 0xE00;
    constexpr char kEngineVersion[] = "4.0";
    constexpr uint16_t kCodePage1252 = 1252;

    const Format& fmt = Format::jet4();
    std::vector<uint8_t> p(fmt.pageSize, 0);
    p[1] = 0x01;
    std::copy(magicJet, magicJet + sizeof magicJet, p.begin() + 4);
    storeU32(p, fmt.versionOffset, 1);  // Jet 4
    std::copy(std::begin(kMaskedStart), std::end(kMaskedStart), p.begin() + fmt.headerMaskStart);
    storeU16(p, fmt.codePageOffset, kCodePage1252);
    storeU32(p, fmt.databaseKeyOffset, 0);  // 0: pages are not encoded
    // No password: the field holds only its mask, the whole days of the
    // creation date repeated.
    const uint32_t mask = uint32_t(int32_t(creationDate));
    for (size_t i = 0; i < fmt.passwordSize; i += 4) storeU32(p, fmt.passwordOffset + i, mask);
    storeU32(p, fmt.sortOrderOffset, kGeneralSortOrder);
    storeU64(p, fmt.creationDateOffset, std::bit_cast<uint64_t>(creationDate));
    storeU32(p, kWordAt, 0x0654);
    std::copy(kEngineVersion, kEngineVersion + sizeof kEngineVersion, p.begin() + kEngineVersionAt);
    p[kFlagsAt] = 0x01;
    p[kFlagsAt + 1] = 0x01;
    for (size_t i = kFlagsAt + 2; i + 1 < p.size(); i += 2) p[i + 1] = 0x01;
    applyHeaderMask(fmt, p);
    return p;
}

void checkPassword(const Header& header, const std::optional<std::u16string>& given) {
    if (!header.hasPassword()) return;
    // Jet compares passwords case-sensitively; a missing one is as wrong as a bad one.
    if (!given || *given != header.password) {
        throw Error(ErrorCode::WrongPassword,
                    given ? "the database password is wrong" : "the database is protected by a password");
    }
}

}  // namespace jet
