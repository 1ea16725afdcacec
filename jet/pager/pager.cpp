/*
 * Turns page numbers into decoded pages. page() tries the open transaction's changed pages, then
 * the cache, then load(), which takes the raw bytes from rawPage() and removes the mask with
 * codePage(). Reads of page data from the file happen inside a ReadScope, which may itself drop
 * the cache. lru_ holds the pages and index_ holds iterators into it, so the two must change
 * together.
 */
#include "pager/pager.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "jet/error.h"

namespace jet {

void rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data) {
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    // An empty key skips the key schedule, which would otherwise divide by zero in the modulo.
    if (!key.empty()) {
        uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            j = uint8_t(j + s[i] + key[i % key.size()]);
            std::swap(s[i], s[j]);
        }
    }
    // The uint8_t indices wrap at 256, which is the modulo RC4 asks for.
    uint8_t i = 0, j = 0;
    for (uint8_t& b : data) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        std::swap(s[i], s[j]);
        b ^= s[uint8_t(s[i] + s[j])];
    }
}

void Pager::codePage(uint32_t key, uint32_t n, std::span<uint8_t> bytes) {
    if (key == 0 || n == 0) return;
    uint32_t k = key ^ n;
    // The key is little-endian: key 0x01020304 on page 5 gives k = 0x01020301, so the bytes are 01
    // 03 02 01.
    std::array<uint8_t, 4> kb{uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
    rc4Apply(kb, bytes);
}

// A cache size of 0 becomes 1, so that keep() does not evict the page it has just added.
Pager::Pager(File file, uint32_t pageSize, size_t cachePages)
    : file_(std::move(file)),
      pageSize_(pageSize),
      cachePages_(cachePages ? cachePages : 1),
      spillBytes_(spillBytesFromEnvironment()) {}

size_t Pager::spillBytesFromEnvironment() {
    const char* v = std::getenv("JET_TRANSACTION_MEMORY");
    if (!v || !*v) return defaultSpillBytes;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    // The whole value must parse: "8M" stops at the M and falls back to the default.
    return end && *end == 0 ? size_t(n) : defaultSpillBytes;
}

uint32_t Pager::pageCount() const {
    if (inWrite_) return writtenPageCount();
    // A partial page at the end is not counted: 10000 bytes of 4096-byte pages make 2.
    uint64_t pages = file_.size() / pageSize_;
    return pages > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(pages);
}

void Pager::setDatabaseKey(uint32_t key) {
    key_ = key;
    // The cached pages were decoded with the previous key.
    dropCache();
}

std::vector<uint8_t> Pager::rawPage(uint32_t n) const {
    // Changed pages are held plain, so a copy is encoded to look as it would in the file; load()
    // can then decode either kind.
    if (auto p = pendingPage(n)) {
        std::vector<uint8_t> bytes = p->bytes;
        codePage(key_, n, bytes);
        return bytes;
    }
    ReadScope scope(*this);
    if (n >= readablePageCount())
        throw Error(ErrorCode::Corrupt, file_.path() + ": page " + std::to_string(n) + " is beyond the end of the file");
    std::vector<uint8_t> bytes(pageSize_);
    file_.readAt(uint64_t(n) * pageSize_, bytes);
    return bytes;
}

uint32_t Pager::readablePageCount() const {
    if (countVersion_ != version_ || inWrite_) {
        countAtVersion_ = pageCount();
        // Inside a write the count can grow at any append, so it is marked stale at once and
        // worked out anew on each call.
        countVersion_ = inWrite_ ? UINT64_MAX : version_;
    }
    return countAtVersion_;
}

void Pager::readAhead(uint32_t first, uint32_t count) const {
    if (inWrite_) return;
    ReadScope scope(*this);
    const uint32_t pages = readablePageCount();
    if (first >= pages) return;
    // At most half the cache, so that the run does not push itself out.
    count = std::min({count, pages - first, uint32_t(cachePages_ / 2)});
    uint32_t n = 0;
    while (n < count && !index_.contains(first + n)) ++n;
    // A single page gains nothing over page().
    if (n < 2) return;
    std::vector<uint8_t> run(size_t(n) * pageSize_);
    file_.readAt(uint64_t(first) * pageSize_, run);
    for (uint32_t i = 0; i < n; ++i) {
        auto p = std::make_shared<Page>();
        p->number = first + i;
        p->bytes.assign(run.begin() + ptrdiff_t(size_t(i) * pageSize_), run.begin() + ptrdiff_t(size_t(i + 1) * pageSize_));
        codePage(key_, p->number, p->bytes);
        keep(std::move(p));
    }
}

// Page n must not be cached yet: a second node would leave the first in lru_, and evicting that
// one would erase the index entry of the newer.
void Pager::keep(PageRef p) const {
    const uint32_t n = p->number;
    lru_.push_front(std::move(p));
    index_[n] = lru_.begin();
    while (lru_.size() > cachePages_) {
        index_.erase(lru_.back()->number);
        lru_.pop_back();
    }
}

PageRef Pager::load(uint32_t n) const {
    auto p = std::make_shared<Page>();
    p->number = n;
    p->bytes = rawPage(n);
    codePage(key_, n, p->bytes);
    return p;
}

PageRef Pager::page(uint32_t n) const {
    if (auto p = pendingPage(n)) return p;
    // Opened before the lookup, because entering may drop the cache and leave an iterator found
    // earlier dangling.
    ReadScope scope(*this);
    auto it = index_.find(n);
    if (it != index_.end()) {
        // splice moves the node without invalidating its iterator, so index_ stays right.
        lru_.splice(lru_.begin(), lru_, it->second);
        return *it->second;
    }
    PageRef p = load(n);
    keep(p);
    return p;
}

void Pager::dropCache() {
    lru_.clear();
    index_.clear();
}

}  // namespace jet
