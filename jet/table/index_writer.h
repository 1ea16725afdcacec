// Changes to one real index: an entry added or taken out, and the tree laid
// out again over the index's own pages. Leaves are filled from the front, so
// appending at the end (a Counter key) rewrites only the last leaf and the
// pages above it; pages whose bytes did not change are not written.
//
// Appends at the end of the index (a Counter key) take a path of their own
// that never reads the whole tree: the pages of the right edge stay decoded
// in the writer, a full last leaf is split by starting a new right-most leaf,
// and full pages above split the same way up to the root. A writer trusts its
// copy of the edge while it lives, so only one writer may change an index at
// a time.
//
// The trees written here list every child page in its parent and leave the
// tail field 0. Access (and other writers) keep the right-most leaf out of
// its parent, as a tail page reached through the parent's tail field and the
// leaf chain; such a tree is laid out again by store before the first append.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "format/index_page.h"
#include "format/page_space.h"

namespace jet {

struct IndexPagePool {
    std::function<uint32_t()> allocate;      // a new page for the index
    std::function<void(uint32_t)> release;   // a page the index no longer needs
};

class IndexWriter {
public:
    IndexWriter(PageSpace& pages, uint32_t rootPage, uint32_t tdefPage);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // The leaf entries in key order (reads the whole tree).
    const std::vector<IndexEntry>& entries();

    // The entries whose key is exactly key.
    std::vector<IndexEntry> entriesWithKey(const Bytes& key);
    void add(IndexEntry entry);
    // True if the index holds exactly this key for the row.
    bool holds(const Bytes& key, RowId row);
    // Takes out every entry that points at row and returns how many. The
    // key is where to look first: another writer may have stored a key for
    // the row that differs from ours, so entries near it are tried next, and
    // the whole index last, rather than leave an entry behind.
    size_t removeRow(const Bytes& key, RowId row);
    // The same for a row whose key we cannot compute: the whole index is walked.
    size_t removeRow(RowId row);

    // Puts an entry into the leaf it belongs in, without reading the rest of
    // the tree: a full page is split in two and its parent takes an entry for
    // the new half, up to the root, which then gains a level. False, with
    // nothing written, where that does not do (the entry would go among tail
    // pages, or a page is packed tighter than we lay pages out); the caller
    // then adds the entry and lays the tree out again.
    bool insertInPlace(IndexEntry entry, const IndexPagePool& pool);

    // Writes the tree back; pages used by the index are reported to pool.
    // Nothing to do when the entries were never read whole: a removal that
    // found its entry by the key wrote its leaf at once.
    void store(const IndexPagePool& pool);

    // The common case of a Counter key: the new key sorts after every key of
    // the index. canAppend reads only the pages on the right edge of the tree
    // (once per writer); append then writes only them, and the pages a split
    // starts, which it takes from pool. A key equal to the last one never
    // qualifies, so an appended key is also unique.
    bool canAppend(const Bytes& key);
    void append(IndexEntry entry, const IndexPagePool& pool);  // after canAppend(entry.key)

    // The bytes of an empty index root (a leaf without entries).
    static PageBytes emptyRoot(uint32_t pageSize, uint32_t tdefPage);

    struct EdgePage;  // one page of the right edge (index_writer.cpp)

private:
    void load();
    void dropLoaded();
    // Where the tree, descended by key, keeps the entry of exactly that key
    // and row (without reading the rest of the tree); 0 if nowhere.
    uint32_t leafHolding(const Bytes& key, RowId row);
    // The entries of exactly that key as the pages hold them, each with its leaf.
    std::vector<std::pair<IndexEntry, uint32_t>> storedWithKey(const Bytes& key);
    // Takes that entry out of its leaf in place; false when it is not there
    // or its leaf would be left empty (the tree is then laid out again).
    bool removeInLeaf(const Bytes& key, RowId row);
    bool loadEdge();
    // The encoded page, or nothing when its entries do not fit as store packs them.
    std::optional<Bytes> encodedIfFits(const IndexPage& page) const;
    void splitRoot(const IndexEntry& carry, const IndexPagePool& pool);
    PageSpace& pages_;
    uint32_t root_;
    uint32_t tdef_;
    IndexPageLayout layout_;
    bool loaded_ = false;
    std::vector<IndexEntry> entries_;
    std::vector<uint32_t> oldLeaves_;  // leaf pages in chain order
    std::vector<uint32_t> oldNodes_;   // intermediate pages other than the root
    std::map<uint32_t, IndexPage> stored_;  // what each page of the index holds now
    std::vector<EdgePage> edge_;  // the right edge, root first; valid while edgeValid_
    bool edgeValid_ = false;
    Bytes checkedKey_;  // the key canAppend last accepted
};

// Entry order: key bytes, then the row pointer.
bool entryLess(const IndexEntry& a, const IndexEntry& b);

}  // namespace jet
