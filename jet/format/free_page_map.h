// The global usage map: row 0 of page 1, where a set bit marks a page that
// is free for reuse.
//
// How files keep it (seen in the Access-made files we test with, and in the
// accounts of other open readers of the format):
// - Access keeps an inline map (type 0) starting at page 0 and widens its
//   row by 8 bytes (64 pages) whenever the file grows past what it covers,
//   so that the map always covers every page; the bits of pages past the end
//   of the file are set (they are free to take by growing the file).
// - Some other writers keep the row at 64 bytes and slide its start page
//   forward as the file grows. The pages before such a start are in use.
// - A map too wide for page 1 takes the reference form (type 1): pointers to
//   bitmap pages of type 0x05, each covering (page size - 4) * 8 pages.
//
// We read all three and write Access's inline form while page 1 has room
// for it (about 32000 pages), the reference form past that.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "format/page_space.h"

namespace jet {

class FreePageMap {
public:
    // A damaged map is ErrorCode::Corrupt.
    static FreePageMap load(PageSpace&);

    // Free pages inside the file, never page 0 or 1 nor the map's own pages.
    const std::set<uint32_t>& pages() const { return free_; }
    bool contains(uint32_t page) const { return free_.count(page) != 0; }
    void add(uint32_t page) {
        free_.insert(page);
        changed_.push_back(page);
    }
    void remove(uint32_t page) {
        free_.erase(page);
        changed_.push_back(page);
    }
    bool referenceForm() const { return reference_; }
    // The 0x05 pages a reference map keeps its bits on.
    std::vector<uint32_t> bitmapPages() const;

    // Writes the map for the file's current size. A map that no longer fits
    // page 1 inline becomes a reference map, whose bitmap pages are added at
    // the end of the file. Stored again, a reference map sets only the bits
    // that changed since: pages added or removed, and those between the
    // file's old and new end.
    void store(PageSpace&);

    // The inline row of a file of pageCount pages whose free pages are given.
    static std::vector<uint8_t> inlineRow(const std::set<uint32_t>& free, uint32_t pageCount);

    static constexpr uint32_t kPage = 1;

private:
    bool reference_ = false;
    std::vector<uint32_t> slots_;  // of a reference map, as stored
    std::set<uint32_t> free_;
    // Since this map last stored its bitmap pages (0: it never did).
    uint32_t storedCount_ = 0;
    std::vector<uint32_t> changed_;
};

}  // namespace jet
