/*
 * Changes a table index kept as a tree of pages, in one of two ways. The general way flattens the
 * tree into one sorted list on first use, edits that list in memory and has store() pack it into
 * pages again from the leaves up; until store() runs, the pages hold none of the edits. The quick
 * way is for a key past the end: canAppend() walks the last page of each level and keeps those
 * pages, then append() changes and writes just them. The root keeps its page number in both.
 */
#include "jet/index_writer.h"

#include <algorithm>
#include <map>
#include <set>

namespace jet {
namespace {

// Breaks ties between equal keys by row address, page before row: page 5 row 9 comes before page 6
// row 0.
int comparePointer(const IndexEntry& a, const IndexEntry& b) {
    if (a.dataPage != b.dataPage) return a.dataPage < b.dataPage ? -1 : 1;
    if (a.dataRow != b.dataRow) return a.dataRow < b.dataRow ? -1 : 1;
    return 0;
}

// Takes in the links and the tail as well as the entries, so a page whose neighbour changed counts
// as different and is rewritten.
bool samePage(const IndexPage& a, const IndexPage& b) {
    return a.type == b.type && a.owner == b.owner && a.prev == b.prev && a.next == b.next && a.tail == b.tail &&
           a.entries == b.entries;
}

}  // namespace

// The one order used here for sorting, searching and inserting. Entries with equal keys still have
// a definite place, which lets remove() find one row among duplicates by binary search.
bool entryLess(const IndexEntry& a, const IndexEntry& b) {
    int c = compareKeys(a.key, b.key);
    if (c != 0) return c < 0;
    return comparePointer(a, b) < 0;
}

IndexWriter::IndexWriter(PageSpace& pages, uint32_t rootPage, uint32_t tdefPage)
    : pages_(pages), root_(rootPage), tdef_(tdefPage), layout_(IndexPageLayout::forVersion(4)) {}

// An index without entries is a single leaf page with no links. The caller's page size replaces
// the layout's own before encoding.
PageBytes IndexWriter::emptyRoot(uint32_t pageSize, uint32_t tdefPage) {
    IndexPage p;
    p.type = kIndexLeafPage;
    p.owner = tdefPage;
    IndexPageLayout layout = IndexPageLayout::forVersion(4);
    layout.pageSize = pageSize;
    return encodeIndexPage(p, layout);
}

void IndexWriter::load() {
    if (loaded_) return;
    // Level by level from the root: each level's pages in key order, so the
    // leaves come out in key order.
    std::vector<uint32_t> level{root_};
    // Holds every page reached so far, so a cycle, or a page with two parents, is reported as
    // damage instead of being read twice.
    std::set<uint32_t> seen{root_};
    uint32_t lastLeafNext = 0;
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > 32) throw Error(ErrorCode::Corrupt, "index tree too deep");
        std::vector<uint32_t> below;
        for (uint32_t number : level) {
            IndexPage page = decodeIndexPage(pages_.readPage(number), layout_);
            // The copy must be taken before the loop below moves the entries out; store() compares
            // against it to skip unchanged pages.
            stored_[number] = page;
            if (page.leaf()) {
                // The root stays out of the old page lists: store() reuses or releases what they
                // hold, and the root's number must not change.
                if (number != root_) oldLeaves_.push_back(number);
                for (IndexEntry& e : page.entries) entries_.push_back(std::move(e));
                lastLeafNext = page.next;
                continue;
            }
            if (number != root_) oldNodes_.push_back(number);
            for (const IndexEntry& e : page.entries) {
                if (e.child == 0 || e.child >= pages_.pageCount() || !seen.insert(e.child).second)
                    throw Error(ErrorCode::Corrupt, "index page points to a bad child page");
                below.push_back(e.child);
            }
        }
        level = std::move(below);
    }
    // Leaves Jet appends after the last one the tree knows ("tail" pages) are
    // reached only through the leaf chain.
    for (uint32_t next = lastLeafNext; next != 0;) {
        if (next >= pages_.pageCount() || !seen.insert(next).second)
            throw Error(ErrorCode::Corrupt, "index leaf chain points to a bad page");
        IndexPage tail = decodeIndexPage(pages_.readPage(next), layout_);
        if (!tail.leaf()) throw Error(ErrorCode::Corrupt, "index leaf chain reaches a non-leaf page");
        stored_[next] = tail;
        oldLeaves_.push_back(next);
        for (IndexEntry& e : tail.entries) entries_.push_back(std::move(e));
        next = tail.next;
    }
    // Tail pages or a tree out of order can leave the list unsorted, and the binary searches in
    // the other methods need it sorted.
    if (!std::is_sorted(entries_.begin(), entries_.end(), entryLess))
        std::sort(entries_.begin(), entries_.end(), entryLess);
    loaded_ = true;
}

const std::vector<IndexEntry>& IndexWriter::entries() {
    load();
    return entries_;
}

// Starts from a probe with a default row address, which has to sort no later than the key's real
// entries. The span points into entries_, so a later add(), remove(), canAppend() or store's
// caller reloading must not be assumed to keep it valid.
std::span<const IndexEntry> IndexWriter::entriesWithKey(const Bytes& key) {
    load();
    IndexEntry probe;
    probe.key = key;
    auto first = std::lower_bound(entries_.begin(), entries_.end(), probe, entryLess);
    auto last = first;
    while (last != entries_.end() && last->key == key) ++last;
    return {entries_.data() + (first - entries_.begin()), size_t(last - first)};
}

// Makes no check for duplicates: an equal key is accepted, and uniqueness is the caller's to test,
// for instance with entriesWithKey().
void IndexWriter::add(IndexEntry entry) {
    load();
    entry.child = 0;
    auto it = std::upper_bound(entries_.begin(), entries_.end(), entry, entryLess);
    entries_.insert(it, std::move(entry));
}

bool IndexWriter::remove(const Bytes& key, RowId row) {
    load();
    IndexEntry probe;
    probe.key = key;
    probe.dataPage = row.page;
    probe.dataRow = uint8_t(row.row);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, entryLess);
    // The probe's row was cut to 8 bits, so the full number is compared here: row 256 searches as
    // row 0 but does not match it.
    if (it == entries_.end() || it->key != key || it->dataPage != row.page || it->dataRow != row.row) return false;
    entries_.erase(it);
    return true;
}

// Builds the whole new tree in memory, then writes the pages that differ, then releases the old
// pages left over. With 5 old pages below the root and 3 needed, 3 are reused and 2 go back to the
// pool.
void IndexWriter::store(const IndexPagePool& pool) {
    load();
    const size_t capacity = layout_.pageSize - layout_.firstEntryOffset;
    std::vector<uint32_t> reuse = oldLeaves_;
    reuse.insert(reuse.end(), oldNodes_.begin(), oldNodes_.end());
    size_t nextReuse = 0;
    auto takePage = [&]() -> uint32_t {
        if (nextReuse < reuse.size()) return reuse[nextReuse++];
        return pool.allocate();
    };

    // Splits a level's entries into pages by size.
    auto pack = [&](const std::vector<IndexEntry>& list, bool leaf) {
        // Starting with one group means an empty list still gives one page, the empty root leaf.
        std::vector<std::vector<IndexEntry>> groups(1);
        size_t used = 0;
        for (const IndexEntry& e : list) {
            size_t s = entrySize(e, leaf);
            // Fills pages greedily. With room for 100 bytes, five entries of 40 make groups of 2,
            // 2 and 1. An entry is never put off from an empty group, so no group but that of an
            // empty list is empty.
            if (used + s > capacity && !groups.back().empty()) {
                groups.emplace_back();
                used = 0;
            }
            groups.back().push_back(e);
            used += s;
        }
        return groups;
    };

    std::map<uint32_t, IndexPage> out;
    std::vector<uint32_t> newLeaves, newNodes;
    std::vector<IndexEntry> level = entries_;
    bool leaf = true;
    for (int depth = 0;; ++depth) {
        auto groups = pack(level, leaf);
        // A level that fits one page becomes the root, which ends the climb; a small index is thus
        // a lone leaf.
        if (groups.size() == 1) {
            IndexPage p;
            p.type = leaf ? kIndexLeafPage : kIndexNodePage;
            p.owner = tdef_;
            p.entries = std::move(groups[0]);
            out[root_] = std::move(p);
            break;
        }
        std::vector<uint32_t> numbers;
        // All numbers are taken before any page is built, because each page links to the one after
        // it.
        for (size_t i = 0; i < groups.size(); ++i) numbers.push_back(takePage());
        (leaf ? newLeaves : newNodes).insert((leaf ? newLeaves : newNodes).end(), numbers.begin(), numbers.end());
        std::vector<IndexEntry> parents;
        for (size_t i = 0; i < groups.size(); ++i) {
            IndexPage p;
            p.type = leaf ? kIndexLeafPage : kIndexNodePage;
            p.owner = tdef_;
            p.prev = i > 0 ? numbers[i - 1] : 0;
            p.next = i + 1 < groups.size() ? numbers[i + 1] : 0;
            // The parent's entry is a copy of the child's last entry plus the child's page number.
            // It must be copied before the group is moved into the page.
            IndexEntry up = groups[i].back();
            up.child = numbers[i];
            parents.push_back(std::move(up));
            p.entries = std::move(groups[i]);
            out[numbers[i]] = std::move(p);
        }
        level = std::move(parents);
        leaf = false;
        // Stops a tree whose levels do not shrink, as when each entry fills a page. No index page
        // has been written yet at this point.
        if (depth > 30) throw Error(ErrorCode::Full, "index tree too deep");
    }
    for (auto& [number, page] : out) {
        // A page whose content is what it already holds is left alone, so
        // an append rewrites only the last leaf and the pages above it.
        auto was = stored_.find(number);
        if (was != stored_.end() && samePage(was->second, page)) continue;
        pages_.writePage(number, encodeIndexPage(page, layout_));
    }
    stored_ = std::move(out);
    for (size_t i = nextReuse; i < reuse.size(); ++i) pool.release(reuse[i]);
    // What we wrote is the index now.
    oldLeaves_ = newLeaves;
    oldNodes_ = newNodes;
}

// Tells whether key can go at the very end without splitting a page, and keeps the pages walked
// for append(). It drops the list in memory, so store() must come first if add() or remove()
// changed anything. False means the caller has to take the general way.
bool IndexWriter::canAppend(const Bytes& key) {
    rightEdge_.clear();
    if (loaded_) {
        // A writer kept across inserts has stored its tree, so the pages hold
        // it: forget the copy in memory and walk only the right edge again.
        entries_.clear();
        oldLeaves_.clear();
        oldNodes_.clear();
        stored_.clear();
        loaded_ = false;
    }
    const size_t capacity = layout_.pageSize - layout_.firstEntryOffset;
    uint32_t number = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 32 || number == 0 || number >= pages_.pageCount()) return false;
        IndexPage page = decodeIndexPage(pages_.readPage(number), layout_);
        bool leaf = page.leaf();
        uint32_t child = leaf || page.entries.empty() ? 0 : page.entries.back().child;
        rightEdge_.push_back({number, std::move(page)});
        if (leaf) break;
        if (child == 0) return false;
        for (const auto& [seen, p] : rightEdge_)
            if (seen == child) return false;
        number = child;
    }
    const IndexPage& leaf = rightEdge_.back().second;
    if (leaf.next != 0) return false;  // tail pages follow: the slow path knows them
    // The key must be strictly greater: an equal one may belong earlier by its row address.
    if (!leaf.entries.empty() && compareKeys(leaf.entries.back().key, key) >= 0) return false;
    if (leaf.entries.empty() && rightEdge_.size() > 1) return false;
    // Every page on the edge must hold the longer entry.
    for (const auto& [n, p] : rightEdge_) {
        size_t used = 0;
        for (const IndexEntry& e : p.entries) used += entrySize(e, p.leaf());
        // A leaf gains the key plus 4 bytes, 16 for a 12-byte key. A node has its last key
        // replaced, so it grows by the difference: 3 bytes when 12 replace 9, and 0 when the new
        // key is shorter.
        size_t grow = p.leaf() ? key.size() + 4 : (key.size() > p.entries.back().key.size() ? key.size() - p.entries.back().key.size() : 0);
        if (used + grow > capacity) return false;
    }
    rightEdgeKey_ = key;
    return true;
}

// Needs a canAppend() that returned true for this same key just before, and uses it up: the next
// append needs its own check.
void IndexWriter::append(IndexEntry entry) {
    if (rightEdge_.empty() || entry.key != rightEdgeKey_) throw Error(ErrorCode::Corrupt, "index append without a check");
    entry.child = 0;
    // Every page is encoded before the first is written, so a failure in encoding leaves the
    // file's pages as they were.
    std::vector<std::pair<uint32_t, PageBytes>> images;
    for (size_t i = rightEdge_.size(); i-- > 0;) {
        IndexPage& p = rightEdge_[i].second;
        if (p.leaf()) {
            p.entries.push_back(entry);
        } else {
            // A parent entry repeats the last entry of its child.
            IndexEntry& last = p.entries.back();
            last.key = entry.key;
            last.dataPage = entry.dataPage;
            last.dataRow = entry.dataRow;
        }
        images.push_back({rightEdge_[i].first, encodeIndexPage(p, layout_)});
    }
    for (const auto& [n, bytes] : images) pages_.writePage(n, bytes);
    rightEdge_.clear();
}

}  // namespace jet
