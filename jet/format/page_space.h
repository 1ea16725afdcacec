// What the write side needs from the pager: whole pages by number, and new
// pages at the end of the file. The pager's transaction implements it for
// open files; MemoryPages builds a new file in memory before it is written.
#pragma once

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
