#include "table/index_reader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "format/table_def.h"
#include "pager/pager.h"

namespace jet {

namespace {
[[noreturn]] void corrupt(const std::string& what) { throw Error(ErrorCode::Corrupt, "index: " + what); }
}  // namespace

IndexReader indexReader(const Pager& pager, int jetVersion, const RealIndexDef& index) {
    // Keeps the page the reader handed out alive until the next request.
    auto held = std::make_shared<PageRef>();
    IndexPageReader read = [&pager, held](uint32_t n) -> std::span<const uint8_t> {
        *held = pager.page(n);
        return (*held)->data();
    };
    return IndexReader(std::move(read), jetVersion, index.rootPage, pager.pageCount());
}

bool keyStartsWith(std::span<const uint8_t> key, std::span<const uint8_t> prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

IndexReader::IndexReader(IndexPageReader read, int jetVersion, uint32_t root, uint32_t pageCount)
    : read_(std::move(read)), layout_(IndexPageLayout::forVersion(jetVersion)), root_(root), pageCount_(pageCount) {}

IndexPage IndexReader::page(uint32_t number) const {
    // Page 0 is the header and page 1 the global usage map: never index pages.
    if (number < 2 || number >= pageCount_) corrupt("page number " + std::to_string(number) + " out of range");
    return decodeIndexPage(read_(number), layout_);
}

uint32_t IndexReader::leafFor(std::span<const uint8_t> key) const {
    uint32_t number = root_;
    std::unordered_set<uint32_t> seen;
    for (;;) {
        if (!seen.insert(number).second) corrupt("loop in the index tree at page " + std::to_string(number));
        IndexPage p = page(number);
        if (p.leaf()) return number;
        if (p.entries.empty()) corrupt("empty intermediate page " + std::to_string(number));
        // Each entry repeats the last entry of its child: the first child whose
        // last key is not below `key` is where `key` starts. Past the last
        // one, the rightmost child leads on through the leaf chain.
        auto it = std::find_if(p.entries.begin(), p.entries.end(),
                               [&](const IndexEntry& e) { return compareKeys(e.key, key) >= 0; });
        if (it == p.entries.end()) --it;
        number = it->child;
    }
}

IndexReader::Iterator IndexReader::begin() const { return seek({}); }

IndexReader::Iterator IndexReader::seek(std::span<const uint8_t> key) const {
    Iterator it;
    it.reader_ = this;
    it.load(leafFor(key));
    // Past the leaf's last entry the key may still be in the following
    // (tail) pages: skip along the chain to the first entry not below it.
    for (;;) {
        while (it.pos_ < it.page_.entries.size() && compareKeys(it.page_.entries[it.pos_].key, key) < 0) ++it.pos_;
        if (it.pos_ < it.page_.entries.size() || it.page_.next == 0) break;
        uint32_t prev = it.pageNumber_;
        it.load(it.page_.next);
        if (it.page_.prev != prev) corrupt("leaf page " + std::to_string(it.pageNumber_) + " does not link back");
    }
    // Positioned on the entry found; next() steps onto it first.
    it.started_ = false;
    return it;
}

void IndexReader::Iterator::load(uint32_t number) {
    if (!seen_.insert(number).second) corrupt("loop in the leaf chain at page " + std::to_string(number));
    IndexPage p = reader_->page(number);
    if (!p.leaf()) corrupt("leaf chain reaches intermediate page " + std::to_string(number));
    page_ = std::move(p);
    pageNumber_ = number;
    pos_ = 0;
}

bool IndexReader::Iterator::next() {
    if (done_) return false;
    if (started_) ++pos_;
    started_ = true;
    while (pos_ >= page_.entries.size()) {
        if (page_.next == 0) {
            done_ = true;
            return false;
        }
        uint32_t prev = pageNumber_;
        load(page_.next);
        if (page_.prev != prev) corrupt("leaf page " + std::to_string(pageNumber_) + " does not link back");
    }
    return true;
}

std::optional<IndexEntry> IndexReader::find(std::span<const uint8_t> key) const {
    Iterator it = seek(key);
    if (!it.next()) return std::nullopt;
    if (!keyStartsWith(it.entry().key, key)) return std::nullopt;
    return it.entry();
}

}  // namespace jet
