#include "table/index_writer.h"

#include <algorithm>
#include <map>
#include <set>

#include "table/index_reader.h"

namespace jet {
namespace {

int comparePointer(const IndexEntry& a, const IndexEntry& b) {
    if (a.dataPage != b.dataPage) return a.dataPage < b.dataPage ? -1 : 1;
    if (a.dataRow != b.dataRow) return a.dataRow < b.dataRow ? -1 : 1;
    return 0;
}

bool samePage(const IndexPage& a, const IndexPage& b) {
    return a.type == b.type && a.owner == b.owner && a.prev == b.prev && a.next == b.next && a.tail == b.tail &&
           a.entries == b.entries;
}

}  // namespace

// A page of the right edge as the append path keeps it: decoded, and the
// bytes last written. When those bytes are exactly what encodeIndexPage makes
// of the entries, an entry added at the end or a last entry replaced by one of
// the same length is patched in place instead of laying the page out again.
struct IndexWriter::EdgePage {
    uint32_t number = 0;
    IndexPage page;
    Bytes image;
    bool encoded = false;  // image == encodeIndexPage(page)
    size_t used = 0;       // entry bytes before prefix compression (what decides "full")
    size_t prefix = 0;     // shared prefix of image
    size_t lastStart = 0;  // where the last entry's bytes begin
    size_t end = 0;        // just past the last entry
    // What changed in image since it was last written: all of it, or only
    // these stretches (offset, length), which alone are then written.
    bool wholeChanged = false;
    std::vector<std::pair<size_t, size_t>> stretches;
    void changed(size_t offset, size_t length) {
        if (!wholeChanged) stretches.emplace_back(offset, length);
    }
    void changedWhole() {
        wholeChanged = true;
        stretches.clear();
    }
    void write(PageSpace& pages) {
        if (wholeChanged)
            pages.writePage(number, image);
        else
            for (auto [offset, length] : stretches)
                pages.patchPage(number, offset, std::span<const uint8_t>(image).subspan(offset, length));
        wholeChanged = false;
        stretches.clear();
    }
};

bool entryLess(const IndexEntry& a, const IndexEntry& b) {
    int c = compareKeys(a.key, b.key);
    if (c != 0) return c < 0;
    return comparePointer(a, b) < 0;
}

IndexWriter::IndexWriter(PageSpace& pages, uint32_t rootPage, uint32_t tdefPage)
    : pages_(pages), root_(rootPage), tdef_(tdefPage), layout_(IndexPageLayout::forVersion(4)) {}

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
    std::set<uint32_t> seen{root_};
    uint32_t lastLeafNext = 0;
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > 32) throw Error(ErrorCode::Corrupt, "index tree too deep");
        std::vector<uint32_t> below;
        for (uint32_t number : level) {
            IndexPage page = decodeIndexPage(pages_.readPage(number), layout_);
            stored_[number] = page;
            if (page.leaf()) {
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
    if (!std::is_sorted(entries_.begin(), entries_.end(), entryLess))
        std::sort(entries_.begin(), entries_.end(), entryLess);
    loaded_ = true;
}

const std::vector<IndexEntry>& IndexWriter::entries() {
    load();
    return entries_;
}

std::vector<IndexEntry> IndexWriter::entriesWithKey(const Bytes& key) {
    std::vector<IndexEntry> found;
    if (loaded_) {
        IndexEntry probe;
        probe.key = key;
        for (auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, entryLess);
             it != entries_.end() && it->key == key; ++it)
            found.push_back(*it);
        return found;
    }
    // Descended by key, so a check before each insert reads a few pages, not the tree.
    for (auto& [e, leaf] : storedWithKey(key)) found.push_back(std::move(e));
    return found;
}

void IndexWriter::add(IndexEntry entry) {
    load();
    entry.child = 0;
    auto it = std::upper_bound(entries_.begin(), entries_.end(), entry, entryLess);
    entries_.insert(it, std::move(entry));
}

namespace {

bool pointsAt(const IndexEntry& e, RowId row) { return e.dataPage == row.page && e.dataRow == row.row; }

// How far from where our key would go an entry of another writer's key for
// the same row is looked for before the whole index is: such keys differ
// from ours only past their first letters, so they sort close by.
constexpr size_t kNeighbourhood = 64;

}  // namespace

std::vector<std::pair<IndexEntry, uint32_t>> IndexWriter::storedWithKey(const Bytes& key) {
    PageBytes held;
    IndexReader reader(
        [&](uint32_t n) -> std::span<const uint8_t> {
            held = pages_.readPage(n);
            return held;
        },
        4, root_, pages_.pageCount());
    std::vector<std::pair<IndexEntry, uint32_t>> found;
    for (IndexReader::Iterator it = reader.seek(key); it.next() && it.entry().key == key;)
        found.emplace_back(it.entry(), it.pageNumber());
    return found;
}

uint32_t IndexWriter::leafHolding(const Bytes& key, RowId row) {
    for (const auto& [e, leaf] : storedWithKey(key))
        if (pointsAt(e, row)) return leaf;
    return 0;
}

bool IndexWriter::removeInLeaf(const Bytes& key, RowId row) {
    const uint32_t number = leafHolding(key, row);
    if (number == 0) return false;
    IndexPage page = decodeIndexPage(pages_.readPage(number), layout_);
    auto it = std::find_if(page.entries.begin(), page.entries.end(),
                           [&](const IndexEntry& e) { return e.key == key && pointsAt(e, row); });
    if (it == page.entries.end()) return false;
    // The entry above the leaf may now be larger than its last key: Jet
    // leaves it so after deletes too, and it still bounds the leaf.
    if (page.entries.size() == 1 && number != root_) return false;
    page.entries.erase(it);
    Bytes image;
    try {
        image = encodeIndexPage(page, layout_);
    } catch (const Error& e) {
        if (e.code() != ErrorCode::Full) throw;
        return false;  // packed tighter than we pack: laid out again
    }
    pages_.writePage(number, image);
    edgeValid_ = false;  // the page may lie on the right edge
    edge_.clear();
    return true;
}

bool IndexWriter::holds(const Bytes& key, RowId row) {
    if (!loaded_) return leafHolding(key, row) != 0;
    IndexEntry probe;
    probe.key = key;
    probe.dataPage = row.page;
    probe.dataRow = uint8_t(row.row);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, entryLess);
    return it != entries_.end() && it->key == key && pointsAt(*it, row);
}

size_t IndexWriter::removeRow(const Bytes& key, RowId row) {
    if (!loaded_ && removeInLeaf(key, row)) return 1;
    load();
    IndexEntry probe;
    probe.key = key;
    probe.dataPage = row.page;
    probe.dataRow = uint8_t(row.row);
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), probe, entryLess);
    if (at != entries_.end() && at->key == key && pointsAt(*at, row)) {
        entries_.erase(at);
        return 1;
    }
    const size_t here = size_t(at - entries_.begin());
    const size_t from = here > kNeighbourhood ? here - kNeighbourhood : 0;
    const size_t to = std::min(entries_.size(), here + kNeighbourhood);
    auto near = std::find_if(entries_.begin() + long(from), entries_.begin() + long(to),
                             [&](const IndexEntry& e) { return pointsAt(e, row); });
    if (near != entries_.begin() + long(to)) {
        entries_.erase(near);
        return 1;
    }
    // Not where any key like ours would be: every entry for the row goes,
    // wherever it lies.
    return removeRow(row);
}

size_t IndexWriter::removeRow(RowId row) {
    load();
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const IndexEntry& e) { return pointsAt(e, row); });
    return before - entries_.size();
}

std::optional<Bytes> IndexWriter::encodedIfFits(const IndexPage& page) const {
    // Full as the layout counts it (entries before prefix compression), so
    // that laying the tree out again never needs more pages than it has.
    size_t used = 0;
    for (const IndexEntry& e : page.entries) used += entrySize(e, page.leaf());
    if (used > layout_.pageSize - layout_.firstEntryOffset) return std::nullopt;
    try {
        return encodeIndexPage(page, layout_);
    } catch (const Error& e) {
        if (e.code() != ErrorCode::Full) throw;
        return std::nullopt;
    }
}

bool IndexWriter::insertInPlace(IndexEntry entry, const IndexPagePool& pool) {
    dropLoaded();  // the whole-tree copy, if read, is what the pages hold, and goes stale now
    entry.child = 0;
    // Down from the root to the leaf: at each level the first child whose
    // last entry is not below the new one, or the last child, whose entry
    // then becomes the new one (the new entry ends the index). Tail pages
    // past the last child are left to the slow path.
    struct Step {
        uint32_t number;
        IndexPage page;
        size_t childAt = 0;
        bool raised = false;   // the entry for the child now repeats the new entry
        bool changed = false;  // to be written
    };
    std::vector<Step> path;
    std::set<uint32_t> seen;
    for (uint32_t number = root_;;) {
        if (number == 0 || number >= pages_.pageCount() || !seen.insert(number).second || path.size() > 32)
            throw Error(ErrorCode::Corrupt, "index page points to a bad child page");
        Step step{number, decodeIndexPage(pages_.readPage(number), layout_)};
        if (step.page.leaf()) {
            if (!path.empty() && path.back().raised && step.page.next != 0) return false;
            path.push_back(std::move(step));
            break;
        }
        auto& entries = step.page.entries;
        if (entries.empty()) return false;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return !entryLess(e, entry); });
        if (it == entries.end()) {
            if (step.page.tail != 0) return false;
            it = std::prev(entries.end());
            step.raised = step.changed = true;
            const uint32_t child = it->child;
            *it = entry;
            it->child = child;
        }
        step.childAt = size_t(it - entries.begin());
        number = it->child;
        path.push_back(std::move(step));
    }
    Step& leaf = path.back();
    leaf.changed = true;
    leaf.page.entries.insert(std::upper_bound(leaf.page.entries.begin(), leaf.page.entries.end(), entry, entryLess),
                             entry);

    // Up from the leaf, each page that no longer fits splits: its first half
    // moves to a new page before it, so the entry above for the page (its
    // last entry) stays right and the parent only gains an entry for the new
    // page, which may make the parent split in turn. A full root keeps its
    // number: both halves move to new pages and the root becomes the level
    // above them.
    std::vector<uint32_t> fresh;  // pages taken from the pool, given back if nothing is written
    std::vector<std::pair<uint32_t, IndexPage>> others;  // new halves and relinked neighbours
    auto giveUp = [&] {
        for (uint32_t n : fresh) pool.release(n);
        return false;
    };
    auto takePage = [&] {
        fresh.push_back(pool.allocate());
        return fresh.back();
    };
    auto fits = [&](const IndexPage& page) { return encodedIfFits(page).has_value(); };
    auto firstHalf = [](IndexPage& page) {
        IndexPage left = page;
        const long half = long(page.entries.size() / 2);
        left.entries.assign(page.entries.begin(), page.entries.begin() + half);
        page.entries.erase(page.entries.begin(), page.entries.begin() + half);
        return left;
    };
    for (size_t level = path.size(); level-- > 0;) {
        Step& s = path[level];
        if (!s.changed || fits(s.page)) continue;
        // Tail pages hang off the right end of a level: left to the slow path.
        if (s.page.entries.size() < 2 || s.page.tail != 0) return giveUp();
        if (level == 0) {
            const uint32_t leftNumber = takePage(), rightNumber = takePage();
            IndexPage left = firstHalf(s.page), right = s.page;
            left.next = rightNumber;
            right.prev = leftNumber;
            IndexEntry toLeft = left.entries.back(), toRight = right.entries.back();
            toLeft.child = leftNumber;
            toRight.child = rightNumber;
            s.page.type = kIndexNodePage;
            s.page.prev = s.page.next = 0;
            s.page.entries = {toLeft, toRight};
            others.emplace_back(leftNumber, std::move(left));
            others.emplace_back(rightNumber, std::move(right));
            continue;
        }
        Step& parent = path[level - 1];
        const uint32_t leftNumber = takePage();
        IndexPage left = firstHalf(s.page);
        left.next = s.number;
        s.page.prev = leftNumber;
        IndexEntry up = left.entries.back();
        up.child = leftNumber;
        parent.page.entries.insert(parent.page.entries.begin() + long(parent.childAt), up);
        parent.changed = true;
        if (left.prev != 0) {
            if (left.prev >= pages_.pageCount() || left.prev == s.number)
                throw Error(ErrorCode::Corrupt, "index page chain points to a bad page");
            IndexPage before = decodeIndexPage(pages_.readPage(left.prev), layout_);
            before.next = leftNumber;
            others.emplace_back(left.prev, std::move(before));
        }
        others.emplace_back(leftNumber, std::move(left));
    }

    // Every page is encoded before any is written.
    std::vector<std::pair<uint32_t, Bytes>> images;
    auto encode = [&](uint32_t number, const IndexPage& page) {
        std::optional<Bytes> image = encodedIfFits(page);
        if (image) images.emplace_back(number, std::move(*image));
        return image.has_value();
    };
    for (const Step& s : path)
        if (s.changed && !encode(s.number, s.page)) return giveUp();
    for (const auto& [number, page] : others)
        if (!encode(number, page)) return giveUp();
    for (const auto& [number, image] : images) pages_.writePage(number, image);
    // The right edge as the writer keeps it stays good unless one of its
    // pages was written: keys in no order mostly land elsewhere, and reading
    // the edge again for each would cost as much as the insert.
    const bool edgeWritten = std::any_of(images.begin(), images.end(), [&](const auto& written) {
        return std::any_of(edge_.begin(), edge_.end(), [&](const EdgePage& e) { return e.number == written.first; });
    });
    if (edgeWritten) {
        edgeValid_ = false;
        edge_.clear();
    }
    return true;
}

void IndexWriter::store(const IndexPagePool& pool) {
    if (!loaded_) return;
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
        std::vector<std::vector<IndexEntry>> groups(1);
        size_t used = 0;
        for (const IndexEntry& e : list) {
            size_t s = entrySize(e, leaf);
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
        if (groups.size() == 1) {
            IndexPage p;
            p.type = leaf ? kIndexLeafPage : kIndexNodePage;
            p.owner = tdef_;
            p.entries = std::move(groups[0]);
            out[root_] = std::move(p);
            break;
        }
        std::vector<uint32_t> numbers;
        for (size_t i = 0; i < groups.size(); ++i) numbers.push_back(takePage());
        (leaf ? newLeaves : newNodes).insert((leaf ? newLeaves : newNodes).end(), numbers.begin(), numbers.end());
        std::vector<IndexEntry> parents;
        for (size_t i = 0; i < groups.size(); ++i) {
            IndexPage p;
            p.type = leaf ? kIndexLeafPage : kIndexNodePage;
            p.owner = tdef_;
            p.prev = i > 0 ? numbers[i - 1] : 0;
            p.next = i + 1 < groups.size() ? numbers[i + 1] : 0;
            IndexEntry up = groups[i].back();
            up.child = numbers[i];
            parents.push_back(std::move(up));
            p.entries = std::move(groups[i]);
            out[numbers[i]] = std::move(p);
        }
        level = std::move(parents);
        leaf = false;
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
    edgeValid_ = false;
    edge_.clear();
}

namespace {

size_t sharedLength(const Bytes& a, const Bytes& b) {
    size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

void put32le(Bytes& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = uint8_t(v >> (8 * i));
}

// Marks an entry boundary in the bitmap.
void markBoundary(Bytes& image, const IndexPageLayout& L, size_t at) {
    size_t bit = at - L.firstEntryOffset;
    image[L.bitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
}

// Writes an entry's stored bytes (its key without the first skip bytes, the
// row pointer, the child pointer on intermediate pages) at `at`; returns the
// offset after them.
size_t putEntry(Bytes& image, size_t at, const IndexEntry& e, size_t skip, bool leaf) {
    std::copy(e.key.begin() + long(skip), e.key.end(), image.begin() + long(at));
    at += e.key.size() - skip;
    image[at++] = uint8_t(e.dataPage >> 16);
    image[at++] = uint8_t(e.dataPage >> 8);
    image[at++] = uint8_t(e.dataPage);
    image[at++] = e.dataRow;
    if (!leaf)
        for (int s = 24; s >= 0; s -= 8) image[at++] = uint8_t(e.child >> s);
    return at;
}

void encodeAll(IndexWriter::EdgePage& p, const IndexPageLayout& L) {
    p.image = encodeIndexPage(p.page, L);
    p.changedWhole();
    const auto& es = p.page.entries;
    p.prefix = es.size() > 1 ? size_t(p.image[L.prefixOffset] | p.image[L.prefixOffset + 1] << 8) : 0;
    p.end = L.pageSize - size_t(p.image[2] | p.image[3] << 8);
    p.lastStart = es.empty() ? L.firstEntryOffset : p.end - (entrySize(es.back(), p.page.leaf()) - (es.size() > 1 ? p.prefix : 0));
    p.encoded = true;
}

// Adds e after the last entry.
void addLast(IndexWriter::EdgePage& p, const IndexEntry& e, const IndexPageLayout& L) {
    const bool leaf = p.page.leaf();
    auto& es = p.page.entries;
    // The shared prefix stays what it was when the new key still starts with
    // it (keys only grow, so the first and the new last share no more than
    // the first and the old last did).
    bool inPlace = p.encoded && es.size() >= 2 && e.key.size() >= p.prefix &&
                   sharedLength(es.front().key, e.key) >= p.prefix;
    size_t grows = entrySize(e, leaf) - p.prefix;
    if (inPlace && p.end + grows <= L.pageSize && p.end + grows - L.firstEntryOffset < size_t(L.bitmapSize()) * 8) {
        es.push_back(e);
        if (leaf) es.back().child = 0;
        p.used += entrySize(e, leaf);
        // The bit that ended the data now starts the new entry.
        size_t at = putEntry(p.image, p.end, es.back(), p.prefix, leaf);
        markBoundary(p.image, L, at);
        p.image[2] = uint8_t((L.pageSize - at) & 0xFF);
        p.image[3] = uint8_t((L.pageSize - at) >> 8);
        p.changed(2, 2);
        p.changed(L.bitmapOffset + (at - L.firstEntryOffset) / 8, 1);
        p.changed(p.end, at - p.end);
        p.lastStart = p.end;
        p.end = at;
        return;
    }
    es.push_back(e);
    if (leaf) es.back().child = 0;
    p.used += entrySize(e, leaf);
    encodeAll(p, L);
}

// The last entry takes the key and row of e (its child stays).
void replaceLast(IndexWriter::EdgePage& p, const IndexEntry& e, const IndexPageLayout& L) {
    const bool leaf = p.page.leaf();
    IndexEntry& last = p.page.entries.back();
    const size_t oldKey = last.key.size();
    p.used = p.used - oldKey + e.key.size();
    last.key = e.key;
    last.dataPage = e.dataPage;
    last.dataRow = e.dataRow;
    const auto& es = p.page.entries;
    if (p.encoded && es.size() >= 2 && e.key.size() == oldKey && sharedLength(es.front().key, e.key) >= p.prefix) {
        const size_t end = putEntry(p.image, p.lastStart, last, p.prefix, leaf);  // same length: the bitmap stands
        p.changed(p.lastStart, end - p.lastStart);
        return;
    }
    encodeAll(p, L);
}

void setNext(IndexWriter::EdgePage& p, uint32_t next, const IndexPageLayout& L) {
    p.page.next = next;
    put32le(p.image, L.nextOffset, next);
    p.changed(L.nextOffset, 4);
}

// A new page of the right edge, after prev, that holds only e.
IndexWriter::EdgePage startedWith(const IndexEntry& e, uint32_t number, uint32_t prev, uint8_t type, uint32_t owner,
                                  const IndexPageLayout& L) {
    IndexWriter::EdgePage p;
    p.number = number;
    p.page.type = type;
    p.page.owner = owner;
    p.page.prev = prev;
    p.page.entries.push_back(e);
    if (p.page.leaf()) p.page.entries.back().child = 0;
    p.used = entrySize(e, p.page.leaf());
    encodeAll(p, L);
    return p;
}

}  // namespace

IndexWriter::~IndexWriter() = default;

void IndexWriter::dropLoaded() {
    entries_.clear();
    oldLeaves_.clear();
    oldNodes_.clear();
    stored_.clear();
    loaded_ = false;
}

bool IndexWriter::loadEdge() {
    edge_.clear();
    uint32_t number = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 32 || number == 0 || number >= pages_.pageCount()) return false;
        EdgePage p;
        p.number = number;
        p.image = pages_.readPage(number);
        p.page = decodeIndexPage(p.image, layout_);
        for (const IndexEntry& e : p.page.entries) p.used += entrySize(e, p.page.leaf());
        try {
            // Pages this writer laid out (now or earlier) can be patched in
            // place; another writer's are laid out again when they change.
            EdgePage probe = p;
            encodeAll(probe, layout_);
            if (probe.image == p.image) p = std::move(probe);
            p.wholeChanged = false;  // as stored
        } catch (const Error&) {
        }
        bool leaf = p.page.leaf();
        uint32_t child = leaf || p.page.entries.empty() ? 0 : p.page.entries.back().child;
        edge_.push_back(std::move(p));
        if (leaf) break;
        if (child == 0) return false;
        for (const EdgePage& seen : edge_)
            if (seen.number == child) return false;
        number = child;
    }
    edgeValid_ = true;
    return true;
}

bool IndexWriter::canAppend(const Bytes& key) {
    checkedKey_.clear();
    if (!edgeValid_ && !loadEdge()) {
        edge_.clear();
        return false;
    }
    const size_t capacity = layout_.pageSize - layout_.firstEntryOffset;
    const EdgePage& leaf = edge_.back();
    if (leaf.page.next != 0) return false;  // tail pages follow: the slow path knows them
    if (!leaf.page.entries.empty() && compareKeys(leaf.page.entries.back().key, key) >= 0) return false;
    if (leaf.page.entries.empty() && edge_.size() > 1) return false;
    // Pages above the leaf at least take the new key as their last one; a
    // page packed tighter than we pack (another writer's) is laid out again
    // by the slow path first.
    for (size_t i = 0; i + 1 < edge_.size(); ++i) {
        const EdgePage& p = edge_[i];
        if (p.page.entries.empty()) return false;
        size_t last = p.page.entries.back().key.size();
        size_t grow = key.size() > last ? key.size() - last : 0;
        if (p.used + grow > capacity) return false;
    }
    checkedKey_ = key;
    return true;
}

void IndexWriter::append(IndexEntry entry, const IndexPagePool& pool) {
    if (!edgeValid_ || checkedKey_.empty() || entry.key != checkedKey_)
        throw Error(ErrorCode::Corrupt, "index append without a check");
    checkedKey_.clear();
    dropLoaded();  // the whole-tree copy no longer matches the pages
    entry.child = 0;
    const size_t capacity = layout_.pageSize - layout_.firstEntryOffset;
    try {
        // The entry goes into the leaf; a full page instead gets a new right
        // neighbour holding only the entry, whose parent then takes an entry
        // for it, and so on up.
        std::vector<size_t> written;
        IndexEntry carry = entry;
        size_t level = edge_.size() - 1;
        for (;;) {
            EdgePage& p = edge_[level];
            if (p.used + entrySize(carry, p.page.leaf()) <= capacity) {
                addLast(p, carry, layout_);
                written.push_back(level);
                break;
            }
            if (level == 0) {
                splitRoot(carry, pool);
                for (size_t i = 0; i < edge_.size(); ++i) written.push_back(i);
                level = 0;
                break;
            }
            uint32_t fresh = pool.allocate();
            setNext(p, fresh, layout_);
            pages_.writePage(p.number, p.image);
            p = startedWith(carry, fresh, p.number, p.page.type, tdef_, layout_);
            written.push_back(level);
            carry.child = fresh;
            --level;
        }
        // Every page above the one that took an entry now ends with the new key.
        for (size_t i = level; i-- > 0;) {
            replaceLast(edge_[i], entry, layout_);
            written.push_back(i);
        }
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        for (size_t i : written) edge_[i].write(pages_);
    } catch (...) {
        // What is in memory may be half-changed: read the edge again next time.
        edgeValid_ = false;
        edge_.clear();
        throw;
    }
}

// The root is full. Its page number is fixed (the definition holds it), so
// its content moves to a new page, a second new page takes the entry, and the
// root becomes an intermediate page over the two.
void IndexWriter::splitRoot(const IndexEntry& carry, const IndexPagePool& pool) {
    EdgePage& root = edge_.front();
    uint32_t moved = pool.allocate();
    uint32_t fresh = pool.allocate();

    EdgePage left = root;
    left.number = moved;
    setNext(left, fresh, layout_);
    pages_.writePage(left.number, left.image);

    EdgePage right = startedWith(carry, fresh, moved, root.page.type, tdef_, layout_);

    EdgePage top;
    top.number = root_;
    top.page.type = kIndexNodePage;
    top.page.owner = tdef_;
    IndexEntry toLeft = left.page.entries.back();
    toLeft.child = moved;
    IndexEntry toRight = carry;
    toRight.child = fresh;
    top.page.entries = {toLeft, toRight};
    top.used = entrySize(toLeft, false) + entrySize(toRight, false);
    encodeAll(top, layout_);

    std::vector<EdgePage> edge;
    edge.push_back(std::move(top));
    edge.push_back(std::move(right));
    for (size_t i = 1; i < edge_.size(); ++i) edge.push_back(std::move(edge_[i]));
    edge_ = std::move(edge);
}

}  // namespace jet
