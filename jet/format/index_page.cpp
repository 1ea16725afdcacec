/*
 * Converts one index page between its stored bytes and a list of whole entries. Decoding collects
 * entry boundaries from the bitmap, puts the shared prefix back in front of the stored bytes and
 * splits the pointers off the end. Encoding works out the prefix from the keys, lays the entries
 * down one after another and sets a bit at each boundary. Both directions take their offsets from
 * the same IndexPageLayout, so they must agree on the version.
 */
#include "format/index_page.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace jet {

namespace {

[[noreturn]] void corrupt(const std::string& what) { throw Error(ErrorCode::Corrupt, "index page: " + what); }

uint32_t le32(std::span<const uint8_t> p, size_t o) {
    return uint32_t(p[o]) | uint32_t(p[o + 1]) << 8 | uint32_t(p[o + 2]) << 16 | uint32_t(p[o + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> p, size_t o) { return uint16_t(p[o] | p[o + 1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr size_t kRowPointerSize = 4;
constexpr size_t kChildPointerSize = 4;

}  // namespace

// The values fill the struct in the order its fields are declared. Versions other than 3 get the
// Jet 4 layout, whose bitmap has 0x1E0 - 0x1B = 453 bytes, or 3624 bits, enough to mark the end of
// all 3616 entry bytes.
IndexPageLayout IndexPageLayout::forVersion(int jetVersion) {
    if (jetVersion == 3) return {2048, 4, 8, 12, 16, 20, 1, 0x16, 0xF8};
    return {4096, 4, 12, 16, 20, 24, 2, 0x1B, 0x1E0};
}

size_t entrySize(const IndexEntry& e, bool leaf) {
    return e.key.size() + kRowPointerSize + (leaf ? 0 : kChildPointerSize);
}

// The common length decides first and the sizes break a tie, so 7F 80 sorts before 7F 80 01.
// memcmp is skipped for n = 0 because an empty span may hold a null pointer.
int compareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

IndexPage decodeIndexPage(std::span<const uint8_t> page, const IndexPageLayout& L) {
    if (page.size() != L.pageSize) corrupt("wrong page size");
    IndexPage out;
    out.type = page[0];
    if (out.type != kIndexNodePage && out.type != kIndexLeafPage)
        corrupt("page type " + std::to_string(int(out.type)) + " is not an index page");
    out.freeSpace = le16(page, 2);
    out.owner = le32(page, L.ownerOffset);
    out.prev = le32(page, L.prevOffset);
    out.next = le32(page, L.nextOffset);
    out.tail = le32(page, L.tailOffset);
    out.prefixLength = L.prefixSize == 1 ? page[L.prefixOffset] : le16(page, L.prefixOffset);

    // Entry boundaries: the first entry starts at firstEntryOffset, every set
    // bit marks the start of the next one; the last set bit ends the data.
    std::vector<uint32_t> bounds{L.firstEntryOffset};
    const uint32_t bits = L.bitmapSize() * 8;
    for (uint32_t i = 0; i < bits; ++i) {
        if (page[L.bitmapOffset + i / 8] & (1u << (i % 8))) {
            uint32_t at = L.firstEntryOffset + i;
            // The bitmap has a few spare bits past the page end. A boundary equal to the page size
            // is valid: it ends a full page.
            if (at > L.pageSize) corrupt("entry bitmap marks bytes past the page end");
            // Offsets grow with i, so this can only be bit 0, which would end the first entry
            // where it starts.
            if (at == bounds.back()) corrupt("empty entry in bitmap");
            bounds.push_back(at);
        }
    }
    out.dataEnd = bounds.back();
    const bool leaf = out.leaf();
    const size_t pointers = kRowPointerSize + (leaf ? 0 : kChildPointerSize);
    out.entries.reserve(bounds.size() - 1);
    // The shared prefix is taken from the whole first entry: it may reach
    // into the row pointer when neighbouring rows share a page.
    std::span<const uint8_t> firstEntry;
    Bytes full;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        auto stored = page.subspan(bounds[i], bounds[i + 1] - bounds[i]);
        if (i == 0) {
            // This views the page and not full, which is overwritten for the next entry.
            firstEntry = stored;
            if (out.prefixLength > stored.size()) corrupt("shared prefix longer than the first entry");
            full.assign(stored.begin(), stored.end());
        } else {
            full.assign(firstEntry.begin(), firstEntry.begin() + out.prefixLength);
            full.insert(full.end(), stored.begin(), stored.end());
        }
        // The subtractions below would otherwise reach before the start of the buffer.
        if (full.size() < pointers) corrupt("entry shorter than its pointers");
        IndexEntry e;
        e.key.assign(full.begin(), full.end() - long(pointers));
        const uint8_t* ptr = full.data() + full.size() - pointers;
        // The bytes 00 01 2C 05 give page 300, row 5.
        e.dataPage = uint32_t(ptr[0]) << 16 | uint32_t(ptr[1]) << 8 | ptr[2];
        e.dataRow = ptr[3];
        if (!leaf) e.child = uint32_t(ptr[4]) << 24 | uint32_t(ptr[5]) << 16 | uint32_t(ptr[6]) << 8 | ptr[7];
        out.entries.push_back(std::move(e));
    }
    if (out.entries.empty() && out.prefixLength != 0) corrupt("shared prefix on an empty page");
    return out;
}

// The entries must already be sorted; the input's freeSpace, prefixLength and dataEnd are ignored.
// Take two Jet 4 leaf entries whose 5-byte keys share 4 bytes: the first fills 9 bytes from 480,
// the second 5 from 489, so bits 9 and 14 are set and the free space is 4096 - 494 = 3602.
Bytes encodeIndexPage(const IndexPage& page, const IndexPageLayout& L) {
    const bool leaf = page.leaf();
    size_t prefix = 0;
    if (page.entries.size() > 1) {
        // Entries are sorted, so what the first and last share, all share.
        const Bytes& a = page.entries.front().key;
        const Bytes& b = page.entries.back().key;
        size_t n = std::min(a.size(), b.size());
        while (prefix < n && a[prefix] == b[prefix]) ++prefix;
        // The prefix is cut from the front of each later key, so it must not be longer than one of
        // them.
        for (const auto& e : page.entries) prefix = std::min(prefix, e.key.size());
    }
    Bytes out(L.pageSize, 0);
    out[0] = page.type;
    out[1] = 0x01;
    put32(&out[L.ownerOffset], page.owner);
    put32(&out[L.prevOffset], page.prev);
    put32(&out[L.nextOffset], page.next);
    put32(&out[L.tailOffset], page.tail);
    // Access sets the byte after the prefix length on intermediate pages.
    out[L.prefixOffset + L.prefixSize] = page.type == kIndexNodePage ? 0x01 : 0x00;
    if (L.prefixSize == 1) {
        // Jet 3 keeps the length in one byte; longer prefixes are not worth it.
        prefix = std::min<size_t>(prefix, 0xFF);
        out[L.prefixOffset] = uint8_t(prefix);
    } else {
        put16(&out[L.prefixOffset], uint16_t(prefix));
    }

    size_t at = L.firstEntryOffset;
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const IndexEntry& e = page.entries[i];
        size_t skip = i == 0 ? 0 : prefix;
        size_t size = entrySize(e, leaf) - skip;
        // at moves on by exactly the size tested here, so it stays within the page and the
        // subtraction cannot wrap.
        if (size > L.pageSize - at) throw Error(ErrorCode::Full, "index page: entries do not fit");
        if (i > 0) {
            size_t bit = at - L.firstEntryOffset;
            if (bit / 8 >= L.bitmapSize()) throw Error(ErrorCode::Full, "index page: entries do not fit");
            out[L.bitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
        }
        std::copy(e.key.begin() + long(skip), e.key.end(), out.begin() + long(at));
        at += e.key.size() - skip;
        if (e.dataPage > 0xFFFFFF) throw Error(ErrorCode::Range, "index page: row page number too large");
        out[at++] = uint8_t(e.dataPage >> 16);
        out[at++] = uint8_t(e.dataPage >> 8);
        out[at++] = uint8_t(e.dataPage);
        out[at++] = e.dataRow;
        if (!leaf) {
            for (int s = 24; s >= 0; s -= 8) out[at++] = uint8_t(e.child >> s);
        }
    }
    // The end of the last entry needs a bit too: the decoder forms entries from pairs of
    // boundaries and would lose the last one without it. The first start is implied and gets none.
    if (!page.entries.empty()) {
        size_t bit = at - L.firstEntryOffset;
        if (bit / 8 >= L.bitmapSize()) throw Error(ErrorCode::Full, "index page: entries do not fit");
        out[L.bitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
    }
    put16(&out[2], uint16_t(L.pageSize - at));
    return out;
}

}  // namespace jet
