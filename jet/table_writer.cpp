/*
 * Carries one row change at a time from checked values to stored pages. An insert or update
 * validates the values and tests the keys, then encodes the row (which already writes its
 * long-value pages), puts the bytes on a data page, brings the indexes in step and saves the
 * definition last. A delete takes out the index entries first, then the long values, then the
 * row's slots. The methods share layout_, the definition in memory, and alloc_, which hands out
 * and takes back pages. Inserts keep the usage maps, the last data page and a definition image
 * between calls; update and remove drop these before they touch a page.
 */
#include "jet/table_writer.h"

#include <algorithm>

#include "jet/byte_writer.h"
#include "jet/data_page_writer.h"
#include "jet/format.h"
#include "jet/index_key.h"
#include "jet/index_writer.h"
#include "jet/row_encode.h"
#include "jet/usage_map_writer.h"

namespace jet {
namespace {

// A page stays in the table's "pages with room" map while a typical row
// still fits.
constexpr size_t kRoomThreshold = 64;
// The top two bits of a long value's length word tell where its data is: this one means in the row
// itself, the next one a single row on a long-value page. With neither set the data is a chain of
// pieces.
constexpr uint32_t kLongValueInline = 0x80000000u;
constexpr uint32_t kLongValueSingle = 0x40000000u;

// A row pointer packs the page above an 8-bit row number: page 5, row 3 is 5 * 256 + 3 = 1283.
RowId rowIdOf(uint32_t pointer) { return {pointer >> 8, uint16_t(pointer & 0xFF)}; }
uint32_t pointerOf(RowId id) { return id.page << 8 | id.row; }

// Index definitions name columns by stored number, while rows and layout_.columns go by position.
// The two part ways when numbers have gaps: with columns numbered 0, 2 and 3, number 2 is at
// position 1.
size_t positionOf(const TableDef& t, uint16_t columnNumber) {
    int at = t.columnByNumber(columnNumber);
    if (at < 0) throw Error(ErrorCode::Corrupt, "index on a missing column");
    return size_t(at);
}

// Gives makeKey the type, direction, sort order and scale of each key part, in key order. The
// values passed along with it must come in that same order.
std::vector<KeyColumn> keyColumns(const TableDef& t, const RealIndexDef& ix) {
    std::vector<KeyColumn> out;
    for (const RealIndexDef::Part& ic : ix.columns) {
        const ColumnDef* c = &t.columns[positionOf(t, ic.columnNumber)];
        KeyColumn k;
        k.type = c->type;
        k.ascending = ic.ascending;
        k.sortOrder = textSortOrderFor(4, c->sortOrder(), c->sortVersion());
        k.scale = c->scale();
        out.push_back(k);
    }
    return out;
}

// A partly null key is treated differently by the two null tests. For (null, 5) this one is true,
// so the key is not checked for duplicates, while keyAllNull is false, so an index that ignores
// nulls still gets an entry.
bool keyHasNull(const TableDef& t, const RealIndexDef& ix, const std::vector<Value>& row) {
    for (const RealIndexDef::Part& ic : ix.columns)
        if (isNull(row[positionOf(t, ic.columnNumber)])) return true;
    return false;
}

// Decides whether an index that ignores nulls leaves a row out. Insert, update and remove must all
// ask the same question, or one would look for an entry another never made.
bool keyAllNull(const TableDef& t, const RealIndexDef& ix, const std::vector<Value>& row) {
    for (const RealIndexDef::Part& ic : ix.columns)
        if (!isNull(row[positionOf(t, ic.columnNumber)])) return false;
    return true;
}

// column is a position in the row, not a stored column number.
bool indexedBy(const TableDef& t, const RealIndexDef& ix, size_t column) {
    for (const RealIndexDef::Part& ic : ix.columns)
        if (positionOf(t, ic.columnNumber) == column) return true;
    return false;
}

// Several logical indexes can share a real one; the first one found gives the name for the error
// text. A real index without any is shown by its position, such as #2.
std::string indexName(const TableDef& t, size_t real) {
    for (const LogicalIndexDef& l : t.logicalIndexes)
        if (l.realIndex == real) return toUtf8(l.name);
    return "#" + std::to_string(real);
}

}  // namespace

// Works without a TableWriter and builds the key columns anew on each call. It must give the same
// bytes as keyOf, which keeps them ready.
Bytes indexKeyOf(const TableDef& t, const RealIndexDef& ix, const std::vector<Value>& row) {
    std::vector<KeyColumn> cols = keyColumns(t, ix);
    std::vector<Value> values;
    for (const RealIndexDef::Part& ic : ix.columns) values.push_back(row[positionOf(t, ic.columnNumber)]);
    return makeKey(cols, values);
}

TableWriter::TableWriter(PageSpace& pages, uint32_t tdefPage) : pages_(pages), alloc_(pages), tdef_(tdefPage) {
    // A table object that outlived its table (dropped since) finds its page freed.
    if (tdef_ < 2 || tdef_ >= pages_.pageCount() || pages_.readPage(tdef_)[0] != 0x02)
        throw Error(ErrorCode::NotFound, "the table no longer exists");
    layout_ = readTableDef(pages_, tdef_);
}

// Writes the whole definition chain. The image kept for saveCounts is dropped first, since it no
// longer matches what is stored afterwards.
void TableWriter::saveDefinition() {
    definitionImage_.reset();
    // Each real index takes the table's row count, also one that leaves out null keys.
    for (RealIndexDef& ix : layout_.realIndexes) ix.rowCount = layout_.rowCount;
    // The chain may take pages while it is written; pages it no longer needs come back as spare
    // and are released only once the new chain is in place.
    std::vector<uint32_t> spare = writeTableDef(pages_, layout_, [this] { return alloc_.allocate(); });
    for (uint32_t p : spare) alloc_.release(p);
}

// The first insert after the image was dropped makes a full save and reads the first page back;
// later inserts patch the counts into that copy and write one page.
void TableWriter::saveCounts() {
    const DefinitionCounts at = definitionCountOffsets(layout_, Format::jet4());
    if (!definitionImage_ || at.end > definitionImage_->size()) {
        saveDefinition();
        // The image is kept only when all the counts lie on the first page. Otherwise it stays
        // unset and each insert makes a full save.
        if (at.end <= pages_.pageSize()) definitionImage_ = pages_.readPage(tdef_);
        return;
    }
    // An insert changes nothing else there, so the bytes are what a full save
    // would write.
    PageBytes& page = *definitionImage_;
    storeU32(page, at.rowCount, layout_.rowCount);
    storeU32(page, at.autoNumber, layout_.autoNumber);
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        layout_.realIndexes[i].rowCount = layout_.rowCount;
        // The counts of the real indexes lie a fixed step apart: if the first were at 100 and the
        // step 12, that of index 2 would be at 124.
        storeU32(page, at.realIndexRowCount + i * at.realIndexStride, layout_.rowCount);
    }
    pages_.writePage(tdef_, page);
}

// The plans for all real indexes are made on the first call and hold column positions, so the
// columns and indexes in layout_ must not change while the writer lives.
Bytes TableWriter::keyOf(size_t real, const std::vector<Value>& row) {
    if (keyPlans_.empty()) {
        for (const RealIndexDef& ix : layout_.realIndexes) {
            KeyPlan plan;
            plan.columns = keyColumns(layout_, ix);
            for (const RealIndexDef::Part& ic : ix.columns) plan.positions.push_back(positionOf(layout_, ic.columnNumber));
            keyPlans_.push_back(std::move(plan));
        }
    }
    const KeyPlan& plan = keyPlans_.at(real);
    std::vector<Value> values;
    values.reserve(plan.positions.size());
    for (size_t p : plan.positions) values.push_back(row[p]);
    return makeKey(plan.columns, values);
}

// Created on first use and then kept. Every change to an index has to go through this one object,
// or its entries in memory would no longer match the stored tree.
IndexWriter& TableWriter::indexWriter(size_t real) {
    auto& w = indexWriters_[real];
    if (!w) w = std::make_unique<IndexWriter>(pages_, layout_.realIndexes.at(real).rootPage, tdef_);
    return *w;
}

// The returned functions hold this, so the pool must not outlive the writer. A raw map pointer of
// 0 means the index has no map; pages are then allocated and released without being listed.
IndexPagePool TableWriter::poolFor(RowPointer umap) {
    // Pages an index takes or gives up are listed in its own usage map.
    auto edit = [this, map = umap.raw()](uint32_t page, bool add) {
        if (!map) return;
        UsageMapWriter m = UsageMapWriter::load(pages_, map);
        if (add)
            m.add(page);
        else
            m.remove(page);
        // A bitmap page the map itself needs comes straight from alloc_, not from the pool, so it
        // is not listed as a page of the index.
        m.store(pages_, [this] { return alloc_.allocate(); });
    };
    return {[this, edit] {
                uint32_t p = alloc_.allocate();
                edit(p, true);
                return p;
            },
            [this, edit](uint32_t p) {
                // The page leaves the map before it is released, so the map does not list a page
                // that is free for other use.
                edit(p, false);
                alloc_.release(p);
            }};
}

// Runs before anything of the row is written, because it refuses by throwing. self is the row
// being updated, whose own entry is no duplicate. Without changedColumns every index is checked;
// with it, only those that have a changed column in their key.
void TableWriter::checkKeys(const std::vector<Value>& row, std::optional<RowId> self,
                            const std::vector<bool>* changedColumns, const std::vector<bool>* knownUnique) {
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (changedColumns) {
            bool touched = false;
            for (size_t c = 0; c < changedColumns->size(); ++c)
                if ((*changedColumns)[c] && indexedBy(layout_, ix, c)) touched = true;
            if (!touched) continue;
        }
        // A primary key refuses nulls even when its real index lacks the required flag, since the
        // logical index says so.
        bool required = ix.flags & kIndexRequired;
        bool primary = false;
        for (const LogicalIndexDef& l : layout_.logicalIndexes)
            if (l.realIndex == i && l.primaryKey()) primary = true;
        if ((required || primary) && keyHasNull(layout_, ix, row))
            throw Error(ErrorCode::Constraint, "index " + indexName(layout_, i) + " does not allow a null key");
        // Nulls do not collide: two rows with the key (null, 5) may both stand in a unique index.
        if (!ix.unique() || keyHasNull(layout_, ix, row)) continue;
        if (knownUnique && (*knownUnique)[i]) continue;  // sorts after every key there is
        Bytes key = keyOf(i, row);
        for (const IndexEntry& e : indexWriter(i).entriesWithKey(key)) {
            // Index entries carry the row's first address, also after the row has moved, so
            // comparing with self works for overflow rows too.
            if (self && e.dataPage == self->page && e.dataRow == self->row) continue;
            throw Error(ErrorCode::Constraint,
                        "duplicate key in unique index " + indexName(layout_, i) + ": nothing was written");
        }
    }
}

// encodeRow calls back for a value that needs pages of its own. The callback writes the data and
// returns the 12-byte field for the row: length and flag bits at 0, row pointer at 4, the last
// four bytes zero.
std::vector<uint8_t> TableWriter::encode(const std::vector<Value>& row,
                                         const std::vector<std::optional<std::vector<uint8_t>>>* kept) {
    return encodeRow(layout_, row, [this](const ColumnDef& column, const std::vector<uint8_t>& data) {
        std::array<uint8_t, 12> field{};
        // Long-value pages are listed in the column's own usage map.
        uint32_t columnMap = longValueMapOf(column.number);
        auto allocate = [&] {
            uint32_t p = alloc_.allocate();
            if (columnMap) {
                UsageMapWriter m = UsageMapWriter::load(pages_, columnMap);
                m.add(p);
                m.store(pages_, [this] { return alloc_.allocate(); });
            }
            return p;
        };
        const size_t ps = pages_.pageSize();
        // The most one row can hold on an empty page: what the header and one 2-byte slot entry
        // leave.
        const size_t singleMax = ps - kDataPageHeader - 2;
        if (data.size() <= singleMax) {
            DataPageWriter page = DataPageWriter::longValuePage(uint32_t(ps));
            uint32_t number = allocate();
            uint16_t slot = *page.insert(data);
            pages_.writePage(number, page.image());
            // For 100 bytes stored on page 7, slot 0, the length word is 0x40000064 and the
            // pointer 0x700.
            storeU32(field, 0, uint32_t(data.size()) | kLongValueSingle);
            storeU32(field, 4, number << 8 | slot);
            return field;
        }
        // A chain: each piece starts with the pointer to the next one.
        const size_t chunk = singleMax - 4;
        // Rounds up: if chunk were 4000, a value of 9000 bytes would take (9000 + 3999) / 4000 = 3
        // pieces, the last one of 1000 bytes.
        size_t pieces = (data.size() + chunk - 1) / chunk;
        std::vector<uint32_t> numbers;
        // All pages are taken before the first is written, because each piece needs the page
        // number of the one after it.
        for (size_t i = 0; i < pieces; ++i) numbers.push_back(allocate());
        for (size_t i = 0; i < pieces; ++i) {
            size_t from = i * chunk, to = std::min(data.size(), from + chunk);
            std::vector<uint8_t> piece(4 + to - from);
            // Each piece is the only row on its page, so the pointer is the page number with row
            // 0. A pointer of 0 ends the chain.
            storeU32(piece, 0, i + 1 < pieces ? numbers[i + 1] << 8 : 0);
            std::copy(data.begin() + ptrdiff_t(from), data.begin() + ptrdiff_t(to), piece.begin() + 4);
            DataPageWriter page = DataPageWriter::longValuePage(uint32_t(ps));
            page.insert(piece);
            pages_.writePage(numbers[i], page.image());
        }
        storeU32(field, 0, uint32_t(data.size()));
        storeU32(field, 4, numbers[0] << 8);
        return field;
    }, kept);
}

// Returns 0 for a column without a map; callers then skip the listing of its pages.
uint32_t TableWriter::longValueMapOf(uint16_t columnNumber) const {
    for (const ColumnUsageDef& m : layout_.columnUsage)
        if (m.columnNumber == columnNumber) return m.usedPages.raw();
    return 0;
}

// Works from the row's stored bytes, not its decoded values, because only those hold the pointers.
// keep marks, by column position, values whose pages the row still uses; update passes it, remove
// frees everything.
void TableWriter::freeLongValues(std::span<const uint8_t> row, const std::vector<bool>* keep) {
    for (size_t ci = 0; ci < layout_.columns.size(); ++ci) {
        const ColumnDef& c = layout_.columns[ci];
        if (!c.isLongValue() || (keep && (*keep)[ci])) continue;
        uint32_t columnMap = longValueMapOf(c.number);
        auto field = storedVariableField(row, c.varIndex, c.number);
        // A null or a field too short to hold the 12-byte form has no pages to free.
        if (!field || field->size() < 12) continue;
        uint32_t head = loadU32(*field, 0);
        if (head & kLongValueInline) continue;
        uint32_t pointer = loadU32(*field, 4);
        bool chained = !(head & kLongValueSingle);
        // The walk ends at a zero pointer, at the first thing that does not look like a long
        // value, or after 1 << 20 pieces, so a damaged chain cannot keep it running.
        for (int guard = 0; pointer != 0 && guard < 1 << 20; ++guard) {
            RowId at = rowIdOf(pointer);
            if (at.page >= pages_.pageCount()) break;
            PageBytes bytes = pages_.readPage(at.page);
            if (bytes[0] != 0x01) break;
            DataPageWriter page = DataPageWriter::parse(bytes);
            // A damaged pointer must not free a row of some table.
            if (!page.holdsLongValues()) break;
            if (at.row >= page.slotCount() || page.slot(at.row).flags & kRowDeleted) break;
            // The pointer to the next piece has to be read before the slot is removed, as it lies
            // in the slot's bytes.
            uint32_t next = 0;
            if (chained && page.slot(at.row).bytes.size() >= 4) next = loadU32(page.slot(at.row).bytes, 0);
            page.remove(at.row);
            // Several values can share a page. It is given back only when all its slots are
            // deleted; otherwise it is written back without this piece.
            bool empty = true;
            for (size_t s = 0; s < page.slotCount(); ++s)
                if (!(page.slot(s).flags & kRowDeleted)) empty = false;
            if (empty) {
                if (columnMap) {
                    UsageMapWriter m = UsageMapWriter::load(pages_, columnMap);
                    m.remove(at.page);
                    m.store(pages_, [this] { return alloc_.allocate(); });
                }
                alloc_.release(at.page);
            } else {
                pages_.writePage(at.page, page.image());
            }
            pointer = chained ? next : 0;
        }
    }
}

// Tries the listed pages first and takes a new one only when none accepts the row. flags go into
// the slot: 0 for a normal row, kRowDeleted for one that update moves and that is reached through
// a pointer.
RowId TableWriter::place(const std::vector<uint8_t>& bytes, uint16_t flags) {
    // Since a longer row is refused here, the insert into an empty page further down can count on
    // getting a slot.
    if (bytes.size() > pages_.pageSize() - kDataPageHeader - 2)
        throw Error(ErrorCode::Range, "the row is too long for a page");
    // The map of every page the table owns grows with it: a writer checks it
    // once (a damaged map refuses the insert) and reads it again only to add
    // a page. Only this writer changes it while the writer lives; the same
    // holds for the map of pages with room and the page rows went to last.
    if (!owned_) owned_ = UsageMapWriter::load(pages_, layout_.usedPages.raw());
    if (!room_) room_ = UsageMapWriter::load(pages_, layout_.freePages.raw());
    // Storing a map rewrites only its own row; a map that took new bitmap
    // pages is read again, so that it knows them next time.
    auto store = [this](std::optional<UsageMapWriter>& map, uint32_t row) {
        bool grew = false;
        map->store(pages_, [this, &grew] {
            grew = true;
            return alloc_.allocate();
        });
        if (grew) map = UsageMapWriter::load(pages_, row);
    };
    // A page that cannot take a new row of this table has no room for the
    // rows it gets: it leaves the map, so no later insert reads it again. (A
    // row an update moves may be much longer than most: it teaches nothing.)
    const bool learn = flags == 0;
    // Pages to drop are collected and taken off the map after the loop, because the loop walks the
    // map's own list.
    std::vector<uint32_t> full;
    std::optional<RowId> placed;
    // Try the pages the table says have room, newest first.
    for (auto it = room_->pages().rbegin(); it != room_->pages().rend() && !placed; ++it) {
        uint32_t number = *it;
        // The map may list pages past the end of the file or pages of something else; they are
        // passed over, and notOurs_ saves reading the latter again.
        if (number >= pages_.pageCount() || notOurs_.count(number)) continue;
        if (number != hotPage_ || hotImage_.empty()) {
            PageBytes old = pages_.readPage(number);
            if (old[0] != 0x01 || loadU32(old, 4) != tdef_) {
                notOurs_.insert(number);
                continue;
            }
            DataPageWriter page = DataPageWriter::parse(old);
            auto slot = page.insert(bytes, flags);
            if (!slot) {
                if (learn) full.push_back(number);
                continue;
            }
            hotImage_ = page.image();
            placed = RowId{number, *slot};
            pages_.writePage(number, hotImage_);
            // A page that also holds usage maps changes when they are stored:
            // it is never kept.
            hotPage_ = holdsMaps(number) ? 0 : number;
            // The row has been placed, but the page may be nearly full now: with 63 bytes left it
            // leaves the map, with 64 it stays.
            if (DataPageWriter::freeForNewRowOf(hotImage_) < kRoomThreshold) full.push_back(number);
            continue;
        } else if (auto slot = DataPageWriter::appendTo(hotImage_, bytes, flags)) {
            // The common case for a run of inserts: the row went straight into the kept image,
            // with no page read or decoded.
            placed = RowId{number, *slot};
        } else {
            // The quick form refuses an emptied slot too: let insert decide.
            DataPageWriter page = DataPageWriter::parse(hotImage_);
            auto again = page.insert(bytes, flags);
            if (!again) {
                if (learn) full.push_back(number);
                continue;
            }
            hotImage_ = page.image();
            placed = RowId{number, *again};
        }
        pages_.writePage(number, hotImage_);
        if (DataPageWriter::freeForNewRowOf(hotImage_) < kRoomThreshold) full.push_back(number);
    }
    if (placed) {
        if (!full.empty()) {
            for (uint32_t n : full) room_->remove(n);
            store(room_, layout_.freePages.raw());
        }
        return *placed;
    }
    // No listed page took the row. The new page goes on both maps and becomes the hot page, so the
    // next insert finds it without a read.
    uint32_t number = alloc_.allocate();
    DataPageWriter page(pages_.pageSize(), tdef_);
    uint16_t slot = *page.insert(bytes, flags);
    hotPage_ = number;
    hotImage_ = page.image();
    pages_.writePage(number, hotImage_);
    owned_->add(number);
    store(owned_, layout_.usedPages.raw());
    for (uint32_t n : full) room_->remove(n);
    room_->add(number);
    store(room_, layout_.freePages.raw());
    return {number, slot};
}

// A raw value of 0 stands for no map and must not count as a map on page 0.
bool TableWriter::holdsMaps(uint32_t page) const {
    auto on = [page](RowPointer map) { return map.raw() != 0 && map.page == page; };
    if (on(layout_.usedPages) || on(layout_.freePages)) return true;
    for (const RealIndexDef& ix : layout_.realIndexes)
        if (on(ix.usedPages)) return true;
    for (const ColumnUsageDef& m : layout_.columnUsage)
        if (on(m.usedPages) || on(m.freePages)) return true;
    return false;
}

// Update and remove load and store maps and pages by themselves, which would leave these copies
// behind. They call this first, so that the next place reads everything again.
void TableWriter::forgetInsertState() {
    owned_.reset();
    room_.reset();
    hotPage_ = 0;
    hotImage_.clear();
    notOurs_.clear();
    definitionImage_.reset();
}

// Everything that can be refused by value or key is tested before encode, since encode already
// writes long-value pages. The Counter is worked out in a local and reaches layout_ only at the
// end, so a refused row uses up no number.
RowId TableWriter::insert(std::vector<Value> row) {
    if (row.size() != layout_.columns.size())
        throw Error(ErrorCode::Range, "a row needs one value per column (" + std::to_string(layout_.columns.size()) + ")");
    uint32_t counter = layout_.autoNumber;
    for (size_t i = 0; i < row.size(); ++i) {
        const ColumnDef& c = layout_.columns[i];
        if (!c.autoLong()) continue;
        if (isNull(row[i])) {
            if (counter >= uint32_t(INT32_MAX)) throw Error(ErrorCode::Full, "the Counter has run out of numbers");
            // With the Counter at 7, a null becomes 8. An explicit 20 moves it to 20, so the next
            // null gets 21; an explicit 3 is stored as given and leaves it alone.
            row[i] = int32_t(++counter);
        } else if (auto v = std::get_if<int32_t>(&row[i]); v && *v > 0 && uint32_t(*v) > counter) {
            counter = uint32_t(*v);  // an explicit number moves the Counter on; numbers are never reused
        }
    }
    validateRow(layout_, row);
    // Keys that go after every key of their index (a new Counter value) are
    // appended to the last leaf; only the other indexes are read whole.
    std::vector<Bytes> keys;
    // Runs parallel to the real indexes and is used twice: checkKeys skips the duplicate search
    // for these keys, and the index step below appends them. A key with a null always takes the
    // ordinary way.
    std::vector<bool> appends;
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        keys.push_back(keyOf(i, row));
        appends.push_back(!keyHasNull(layout_, layout_.realIndexes[i], row) && indexWriter(i).canAppend(keys.back()));
    }
    checkKeys(row, std::nullopt, nullptr, &appends);
    std::vector<uint8_t> bytes = encode(row);
    RowId id = place(bytes);
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        // Remove and update make the same test, so they do not look for an entry that was left out
        // here.
        if (ix.ignoreNulls() && keyAllNull(layout_, ix, row)) continue;
        IndexWriter& w = indexWriter(i);
        IndexEntry e;
        e.key = keys[i];
        e.dataPage = id.page;
        e.dataRow = uint8_t(id.row);
        if (appends[i]) {
            w.append(std::move(e), poolFor(ix.usedPages));
            continue;
        }
        w.add(std::move(e));
        w.store(poolFor(ix.usedPages));
    }
    layout_.rowCount += 1;
    layout_.autoNumber = counter;
    saveCounts();
    return id;
}

// Turns a row id into the place of its bytes. The page must be a data page that names this table
// as owner. A moved row's own slot is marked deleted, so asking for it directly gives NotFound; it
// is reached only through its first slot.
TableWriter::Target TableWriter::locate(RowId id) {
    if (id.page < 2 || id.page >= pages_.pageCount()) throw Error(ErrorCode::NotFound, "no row at that address");
    PageBytes bytes = pages_.readPage(id.page);
    if (bytes[0] != 0x01 || loadU32(bytes, 4) != tdef_) throw Error(ErrorCode::NotFound, "no row of this table there");
    DataPageWriter page = DataPageWriter::parse(bytes);
    if (id.row >= page.slotCount() || page.slot(id.row).flags & kRowDeleted)
        throw Error(ErrorCode::NotFound, "the row was deleted");
    Target t{id, false, id};
    if (page.slot(id.row).flags & kRowOverflow) {
        const auto& p = page.slot(id.row).bytes;
        if (p.size() < 4) throw Error(ErrorCode::Corrupt, "overflow pointer too short");
        t.overflow = true;
        // One step is enough: when a moved row moves again, update rewrites the pointer in the
        // first slot instead of adding another.
        t.stored = rowIdOf(loadU32(p, 0));
        if (t.stored.page >= pages_.pageCount()) throw Error(ErrorCode::Corrupt, "overflow pointer out of the file");
    }
    return t;
}

std::vector<uint8_t> TableWriter::rowBytes(RowId id) {
    Target t = locate(id);
    DataPageWriter page = DataPageWriter::parse(pages_.readPage(t.stored.page));
    // The deleted flag is no sign here, because a moved row carries it while in use. Only a
    // missing slot or one without bytes counts as lost.
    if (t.stored.row >= page.slotCount() || page.slot(t.stored.row).bytes.empty())
        throw Error(ErrorCode::Corrupt, "overflow row missing");
    return page.slot(t.stored.row).bytes;
}

// old must hold the row's stored values, since the index entries are found by the keys made from
// them.
void TableWriter::remove(RowId id, const std::vector<Value>& old) {
    if (old.size() != layout_.columns.size()) throw Error(ErrorCode::Range, "old row has the wrong number of values");
    forgetInsertState();
    Target t = locate(id);
    // Copied before any slot is touched; freeLongValues needs the pointers in it.
    std::vector<uint8_t> stored = rowBytes(id);
    auto allocate = [this] { return alloc_.allocate(); };
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (ix.ignoreNulls() && keyAllNull(layout_, ix, old)) continue;
        IndexWriter& w = indexWriter(i);
        if (w.remove(keyOf(i, old), id)) w.store(poolFor(ix.usedPages));
    }
    freeLongValues(stored);
    std::vector<RowId> slots{id};
    if (t.overflow) slots.push_back(t.stored);
    // Each round reads the page and the map again, so the second slot sees what the first one
    // changed, even when both lie on the same page.
    for (RowId s : slots) {
        DataPageWriter page = DataPageWriter::parse(pages_.readPage(s.page));
        page.remove(s.row);
        pages_.writePage(s.page, page.image());
        UsageMapWriter room = UsageMapWriter::load(pages_, layout_.freePages.raw());
        if (!room.contains(s.page) && page.freeForNewRow() >= kRoomThreshold) {
            room.add(s.page);
            room.store(pages_, allocate);
        }
    }
    // The stored count can be too low; it stops at 0 instead of wrapping round. The Counter stays,
    // so a deleted number is not handed out again.
    if (layout_.rowCount > 0) layout_.rowCount -= 1;
    saveDefinition();
}

// Writes the new row first, frees replaced long values after that and then moves index entries.
// The row id stays the same throughout, whether or not the bytes move.
void TableWriter::update(RowId id, const std::vector<Value>& old, const std::vector<std::pair<size_t, Value>>& changes) {
    if (old.size() != layout_.columns.size()) throw Error(ErrorCode::Range, "old row has the wrong number of values");
    forgetInsertState();
    std::vector<Value> row = old;
    std::vector<bool> changed(row.size(), false);
    for (const auto& [column, value] : changes) {
        if (column >= row.size()) throw Error(ErrorCode::NotFound, "no column " + std::to_string(column));
        // Naming the Counter column is allowed as long as the value is the one it already has.
        if (layout_.columns[column].autoLong() && value != old[column])
            throw Error(ErrorCode::Constraint, "a Counter column cannot be changed");
        row[column] = value;
        changed[column] = true;
    }
    validateRow(layout_, row);
    Target t = locate(id);
    checkKeys(row, id, &changed);
    std::vector<uint8_t> oldBytes = rowBytes(id);
    // Long values the update leaves alone keep their stored field and pages.
    std::vector<std::optional<std::vector<uint8_t>>> kept(row.size());
    std::vector<bool> keep(row.size(), false);
    for (size_t i = 0; i < row.size(); ++i) {
        const ColumnDef& c = layout_.columns[i];
        if (!c.isLongValue() || changed[i]) continue;
        // The stored field is passed on as it is, so an unchanged memo is neither written again
        // nor, thanks to keep, freed below. A value without a stored field goes through encode
        // like any other.
        if (auto f = storedVariableField(oldBytes, c.varIndex, c.number)) {
            kept[i].emplace(f->begin(), f->end());
            keep[i] = true;
        }
    }
    std::vector<uint8_t> bytes = encode(row, &kept);

    DataPageWriter home = DataPageWriter::parse(pages_.readPage(t.stored.page));
    // A moved row stays marked deleted when rewritten in place; without the flag it would answer
    // to a second address of its own.
    if (home.replace(t.stored.row, bytes, t.overflow ? kRowDeleted : 0)) {
        pages_.writePage(t.stored.page, home.image());
    } else {
        // It no longer fits where it is: the row moves and its first slot
        // keeps a pointer, so the row id (and every index entry) stays valid.
        if (t.overflow) {
            home.remove(t.stored.row);
            pages_.writePage(t.stored.page, home.image());
        }
        // The flag also tells place not to judge pages by this row, which may be unusually long.
        RowId moved = place(bytes, kRowDeleted);
        DataPageWriter first = DataPageWriter::parse(pages_.readPage(id.page));
        ByteWriter ptr;
        ptr.u32(pointerOf(moved));
        if (!first.replace(id.row, ptr.bytes(), kRowOverflow))
            throw Error(ErrorCode::Corrupt, "no room for an overflow pointer");
        pages_.writePage(id.page, first.image());
    }
    // Uses the copy made before the page was changed. By now the new values have their own pages,
    // so only the replaced ones go.
    freeLongValues(oldBytes, &keep);
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        bool touched = false;
        for (size_t c = 0; c < changed.size(); ++c)
            if (changed[c] && indexedBy(layout_, ix, c)) touched = true;
        if (!touched) continue;
        // A column may be set to a value that gives the same key; the index is then left as it is.
        Bytes before = keyOf(i, old), after = keyOf(i, row);
        if (before == after) continue;
        IndexWriter& w = indexWriter(i);
        // The two null tests are separate because a key can go from all null to filled or back. In
        // an index that ignores nulls the first only adds an entry and the second only removes
        // one.
        if (!(ix.ignoreNulls() && keyAllNull(layout_, ix, old))) w.remove(before, id);
        if (!(ix.ignoreNulls() && keyAllNull(layout_, ix, row))) {
            IndexEntry e;
            e.key = after;
            e.dataPage = id.page;
            e.dataRow = uint8_t(id.row);
            w.add(std::move(e));
        }
        w.store(poolFor(ix.usedPages));
    }
    saveDefinition();
}

}  // namespace jet
