// Pages of the file through a small cache. Encoded files (a non-zero database
// key in the header) are decoded here, so every layer above sees plain pages.
// The write path (beginWrite/writePage/commit/rollback) is where transactions,
// the journal and the locks plug in.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "jet/file_posix.h"

namespace jet {

struct Page {
    uint32_t number = 0;
    std::vector<uint8_t> bytes;  // exactly pageSize bytes, decoded
    std::span<const uint8_t> data() const { return bytes; }
    uint8_t type() const { return bytes.empty() ? 0xFF : bytes[0]; }
};

// Stays valid after the cache drops the page, so a cursor may hold its current page.
using PageRef = std::shared_ptr<const Page>;

class Pager {
public:
    static constexpr size_t defaultCachePages = 64;

    Pager(File file, uint32_t pageSize, size_t cachePages = defaultCachePages);

    uint32_t pageSize() const { return pageSize_; }
    uint32_t pageCount() const;  // whole pages in the file
    File& file() { return file_; }
    const File& file() const { return file_; }

    // Page n >= 1 is RC4-coded with (key XOR n) when the key is non-zero.
    void setDatabaseKey(uint32_t key);
    uint32_t databaseKey() const { return key_; }

    // Throws Corrupt for a page beyond the end of the file.
    PageRef page(uint32_t n) const;
    // Raw bytes of page 0, undecoded: the header has its own mask.
    std::vector<uint8_t> rawPage(uint32_t n) const;

    // Write path. Until the transaction layer lands these refuse with
    // Unsupported (or ReadOnly on a read-only file).
    void beginWrite();
    void writePage(uint32_t n, std::span<const uint8_t> bytes);  // plain bytes; encoded on the way out
    void commit();
    void rollback();
    bool inWrite() const { return inWrite_; }

    void dropCache();

    // The page codec: applies (and, being RC4, removes) the page mask in place.
    static void codePage(uint32_t key, uint32_t n, std::span<uint8_t> bytes);

private:
    PageRef load(uint32_t n) const;

    File file_;
    uint32_t pageSize_;
    uint32_t key_ = 0;
    size_t cachePages_;
    bool inWrite_ = false;

    // LRU: most recent at the front.
    mutable std::list<PageRef> lru_;
    mutable std::unordered_map<uint32_t, std::list<PageRef>::iterator> index_;
};

// RC4 keystream applied to data in place (the file's only cipher).
void rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace jet
