// Index pages, decoded and encoded. Both kinds share one layout: a header
// with the level links, a bitmap that marks where each entry starts, and the
// entries, every one after the first stored without the page's shared prefix.
//   leaf (0x04):         key, data page (3 bytes), row (1 byte)
//   intermediate (0x03): key, data page, row, child page (4 bytes)
// Pointers in entries are big-endian so that entries sort as plain bytes.
// An intermediate entry repeats the last entry of its child page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/error.h"
#include "jet/value.h"

namespace jet {

inline constexpr uint8_t kIndexNodePage = 0x03;
inline constexpr uint8_t kIndexLeafPage = 0x04;

// Where the header fields of an index page are, per version.
struct IndexPageLayout {
    uint32_t pageSize;
    uint32_t ownerOffset;       // table definition page of the table
    uint32_t prevOffset;        // previous page on this level
    uint32_t nextOffset;        // next page on this level
    uint32_t tailOffset;        // intermediate pages: the tail leaf
    uint32_t prefixOffset;      // length of the shared prefix
    uint32_t prefixSize;        // Jet 4: 2 bytes; Jet 3: 1 (the byte after it is a flag)
    uint32_t bitmapOffset;      // entry-start bitmap
    uint32_t firstEntryOffset;  // first entry; the bitmap ends here

    static IndexPageLayout forVersion(int jetVersion);
    uint32_t bitmapSize() const { return firstEntryOffset - bitmapOffset; }
};

struct IndexEntry {
    Bytes key;              // the columns' key bytes, prefix restored
    uint32_t dataPage = 0;  // the row this entry points at
    uint8_t dataRow = 0;
    uint32_t child = 0;     // intermediate entries: the child index page

    RowId rowId() const { return {dataPage, dataRow}; }
    bool operator==(const IndexEntry&) const = default;
};

struct IndexPage {
    uint8_t type = kIndexLeafPage;
    uint32_t owner = 0;
    uint32_t prev = 0, next = 0, tail = 0;
    uint16_t freeSpace = 0;     // as stored
    uint16_t prefixLength = 0;  // as stored
    uint32_t dataEnd = 0;       // offset just past the last entry
    std::vector<IndexEntry> entries;

    bool leaf() const { return type == kIndexLeafPage; }
};

// Decodes an index page. Throws Corrupt for anything that does not fit: a
// wrong page type, a bitmap that marks bytes past the page, an entry too
// short for its pointers, a prefix longer than the first entry.
IndexPage decodeIndexPage(std::span<const uint8_t> page, const IndexPageLayout& layout);

// The bytes an entry takes in full on its page (before prefix compression).
size_t entrySize(const IndexEntry& entry, bool leaf);

// Builds a page from `page` (its type, links and entries): computes the
// shared prefix, the bitmap and the free space. Throws Full if the entries do
// not fit. The result has layout.pageSize bytes.
Bytes encodeIndexPage(const IndexPage& page, const IndexPageLayout& layout);

// Compares two keys as Jet does: bytewise, a shorter prefix first.
int compareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace jet
