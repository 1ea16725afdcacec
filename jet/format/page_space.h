// What the write side needs from the pager: whole pages by number, and new
// pages at the end of the file. The pager's transaction implements it for
// open files; MemoryPages builds a new file in memory before it is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "format/format.h"
#include "jet/error.h"

namespace jet {

using PageBytes = std::vector<uint8_t>;

class PageSpace {
public:
    virtual ~PageSpace() = default;
    // Where the structures of these pages keep their fields. The engine
    // builds and changes Jet 4 files only.
    virtual const Format& format() const { return Format::jet4(); }
    virtual uint32_t pageSize() const = 0;
    virtual uint32_t pageCount() const = 0;
    virtual PageBytes readPage(uint32_t number) = 0;
    virtual void writePage(uint32_t number, std::span<const uint8_t> bytes) = 0;
    // Bytes of a page replaced in place, the rest left as it is. Where pages
    // are kept in a transaction this copies only those bytes, and a writer
    // that changes a few bytes of a page a row (a count, a row added to a
    // page) says so through here.
    virtual void patchPage(uint32_t number, size_t offset, std::span<const uint8_t> bytes) {
        PageBytes page = readPage(number);
        if (offset > page.size() || bytes.size() > page.size() - offset)
            throw Error(ErrorCode::Corrupt, "page write out of range");
        std::copy(bytes.begin(), bytes.end(), page.begin() + long(offset));
        writePage(number, page);
    }
    // A new zero-filled page at the end of the file; its number.
    virtual uint32_t appendPage() = 0;
};

class MemoryPages : public PageSpace {
public:
    explicit MemoryPages(uint32_t pageSize = 4096) : pageSize_(pageSize) {}
    uint32_t pageSize() const override { return pageSize_; }
    uint32_t pageCount() const override { return uint32_t(pages_.size()); }
    PageBytes readPage(uint32_t number) override {
        if (number >= pages_.size()) throw Error(ErrorCode::Corrupt, "page number beyond the end of the file");
        return pages_[number];
    }
    void writePage(uint32_t number, std::span<const uint8_t> bytes) override {
        if (number >= pages_.size() || bytes.size() != pageSize_)
            throw Error(ErrorCode::Corrupt, "page write out of range");
        pages_[number].assign(bytes.begin(), bytes.end());
    }
    void patchPage(uint32_t number, size_t offset, std::span<const uint8_t> bytes) override {
        if (number >= pages_.size() || offset > pageSize_ || bytes.size() > pageSize_ - offset)
            throw Error(ErrorCode::Corrupt, "page write out of range");
        std::copy(bytes.begin(), bytes.end(), pages_[number].begin() + long(offset));
    }
    uint32_t appendPage() override {
        pages_.emplace_back(pageSize_, 0);
        return uint32_t(pages_.size() - 1);
    }
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> out;
        out.reserve(pages_.size() * pageSize_);
        for (const PageBytes& p : pages_) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

private:
    uint32_t pageSize_;
    std::vector<PageBytes> pages_;
};

}  // namespace jet
