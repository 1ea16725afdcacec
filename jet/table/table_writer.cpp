#include "table/table_writer.h"

#include <algorithm>
#include <random>

#include "format/byte_writer.h"
#include "format/data_page.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/usage_map.h"
#include "table/index_writer.h"
#include "table/key_shape.h"

namespace jet {
namespace {

// A page stays in the table's "pages with room" map while a typical row
// still fits.
constexpr size_t kRoomThreshold = 64;

// A changed column is one of the key's columns.
bool keyChanged(const IndexKeyShape& shape, const std::vector<bool>& changed) {
    for (size_t p : shape.positions)
        if (p < changed.size() && changed[p]) return true;
    return false;
}

// A random GUID (version 4), as Access gives a replication ID column that
// an insert leaves null.
Guid newReplicationId() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    Guid g;
    for (size_t k = 0; k < 16; k += 8) {
        const uint64_t bits = random();
        for (size_t b = 0; b < 8; ++b) g.bytes[k + b] = uint8_t(bits >> (8 * b));
    }
    // File order keeps the third group little-endian: its high byte is byte 7.
    g.bytes[7] = uint8_t((g.bytes[7] & 0x0F) | 0x40);
    g.bytes[8] = uint8_t((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

std::string indexName(const TableDef& t, size_t real) {
    for (const LogicalIndexDef& l : t.logicalIndexes)
        if (l.realIndex == real) return toUtf8(l.name);
    return "#" + std::to_string(real);
}

}  // namespace

TableWriter::TableWriter(PageSpace& pages, uint32_t tdefPage)
    : pages_(pages), fmt_(pages.format()), alloc_(pages), tdef_(tdefPage) {
    // A table object that outlived its table (dropped since) finds its page freed.
    if (tdef_ < 2 || tdef_ >= pages_.pageCount() || pages_.readPage(tdef_)[0] != 0x02)
        throw Error(ErrorCode::NotFound, "the table no longer exists");
    layout_ = readTableDef(pages_, tdef_);
}

void TableWriter::saveDefinition() {
    definitionImage_.reset();
    for (RealIndexDef& ix : layout_.realIndexes) ix.rowCount = layout_.rowCount;
    std::vector<uint32_t> spare = writeTableDef(pages_, layout_, [this] { return alloc_.allocate(); });
    for (uint32_t p : spare) alloc_.release(p);
}

void TableWriter::saveCounts() {
    const DefinitionCounts at = definitionCountOffsets(layout_, fmt_);
    if (!definitionImage_ || at.end > definitionImage_->size()) {
        saveDefinition();
        if (at.end <= pages_.pageSize()) definitionImage_ = pages_.readPage(tdef_);
        return;
    }
    // An insert changes nothing else there, so the bytes are what a full save
    // would write; only the stretch that holds the counts is written.
    PageBytes& page = *definitionImage_;
    storeU32(page, at.rowCount, layout_.rowCount);
    storeU32(page, at.autoNumber, layout_.autoNumber);
    size_t from = std::min(at.rowCount, at.autoNumber), to = std::max(at.rowCount, at.autoNumber) + 4;
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        layout_.realIndexes[i].rowCount = layout_.rowCount;
        const size_t count = at.realIndexRowCount + i * at.realIndexStride;
        storeU32(page, count, layout_.rowCount);
        from = std::min(from, count);
        to = std::max(to, count + 4);
    }
    pages_.patchPage(tdef_, from, std::span<const uint8_t>(page).subspan(from, to - from));
}

const IndexKeyShape& TableWriter::shapeOf(size_t real) {
    if (shapes_.empty()) {
        // All at once: a damaged index refuses the first change, whole.
        std::vector<IndexKeyShape> shapes;
        for (const RealIndexDef& ix : layout_.realIndexes) shapes.push_back(keyShape(layout_, ix, fmt_.version));
        shapes_ = std::move(shapes);
    }
    return shapes_.at(real);
}

Bytes TableWriter::keyOf(size_t real, const std::vector<Value>& row) { return rowKey(shapeOf(real), row); }

Bytes TableWriter::otherWritersKeyOf(size_t real, const std::vector<Value>& row) {
    const IndexKeyShape& ours = shapeOf(real);
    if (otherShapes_.empty()) {
        for (const IndexKeyShape& shape : shapes_) {
            IndexKeyShape other = shape;
            for (KeyColumn& c : other.columns) c.ligatureAsOneLetter = true;
            otherShapes_.push_back(std::move(other));
        }
    }
    bool text = false;
    for (const KeyColumn& c : ours.columns) text = text || c.type == ColumnType::Text || c.type == ColumnType::Memo;
    return text ? rowKey(otherShapes_.at(real), row) : Bytes{};
}

IndexWriter& TableWriter::indexWriter(size_t real) {
    auto& w = indexWriters_[real];
    if (!w) w = std::make_unique<IndexWriter>(pages_, layout_.realIndexes.at(real).rootPage, tdef_);
    return *w;
}

void TableWriter::editMap(RowPointer map, uint32_t page, bool add) {
    if (map.none()) return;
    UsageMap m = UsageMap::load(pages_, map);
    if (add)
        m.add(page);
    else
        m.remove(page);
    m.store(pages_, [this] { return alloc_.allocate(); });
}

IndexPagePool TableWriter::poolFor(RowPointer umap) {
    // Pages an index takes or gives up are listed in its own usage map.
    return {[this, umap] {
                uint32_t p = alloc_.allocate();
                editMap(umap, p, true);
                return p;
            },
            [this, umap](uint32_t p) {
                editMap(umap, p, false);
                alloc_.release(p);
            }};
}

void TableWriter::checkKeys(const std::vector<Value>& row, std::optional<RowId> self,
                            const std::vector<bool>* changedColumns, const std::vector<bool>* knownUnique) {
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (changedColumns && !keyChanged(shapeOf(i), *changedColumns)) continue;
        bool required = ix.flags & kIndexRequired;
        bool primary = false;
        for (const LogicalIndexDef& l : layout_.logicalIndexes)
            if (l.realIndex == i && l.primaryKey()) primary = true;
        const bool nullKey = anyKeyColumnNull(shapeOf(i), row);
        if ((required || primary) && nullKey)
            throw Error(ErrorCode::Constraint, "index " + indexName(layout_, i) + " does not allow a null key");
        if (!ix.unique() || nullKey) continue;
        if (knownUnique && (*knownUnique)[i]) continue;  // sorts after every key there is
        // A row another writer indexed counts too, under the key it stored.
        std::vector<Bytes> keys{keyOf(i, row)};
        if (Bytes other = otherWritersKeyOf(i, row); !other.empty() && other != keys[0]) keys.push_back(std::move(other));
        for (const Bytes& key : keys) {
            for (const IndexEntry& e : indexWriter(i).entriesWithKey(key)) {
                if (self && e.dataPage == self->page && e.dataRow == self->row) continue;
                throw Error(ErrorCode::Constraint,
                            "duplicate key in unique index " + indexName(layout_, i) + ": nothing was written");
            }
        }
    }
}

std::vector<uint8_t> TableWriter::encode(const std::vector<Value>& row,
                                         const std::vector<std::optional<std::vector<uint8_t>>>* kept) {
    auto store = [this](const ColumnDef& column, const std::vector<uint8_t>& data) {
        // Long-value pages are listed in the column's own usage map.
        const RowPointer columnMap = longValueMapOf(column.number);
        return writeLongValue(pages_, data, [this, columnMap] {
                   uint32_t p = alloc_.allocate();
                   editMap(columnMap, p, true);
                   return p;
               }).encode();
    };
    return encodeRow(fmt_, layout_, row, store, kept);
}

RowPointer TableWriter::longValueMapOf(uint16_t columnNumber) const {
    for (const ColumnUsageDef& m : layout_.columnUsage)
        if (m.columnNumber == columnNumber) return m.usedPages;
    return {};
}

void TableWriter::freeLongValues(std::span<const uint8_t> row, const std::vector<bool>* keep) {
    for (size_t ci = 0; ci < layout_.columns.size(); ++ci) {
        const ColumnDef& c = layout_.columns[ci];
        if (!c.isLongValue() || (keep && (*keep)[ci])) continue;
        auto field = storedVariableField(row, fmt_, c.varIndex, c.number);
        if (!field) continue;
        const RowPointer columnMap = longValueMapOf(c.number);
        forEachLongValueRow(pages_, *field, [&](RowPointer at, EditableDataPage& page) {
            page.remove(at.row);
            if (!page.empty()) {
                pages_.writePage(at.page, page.image());
                return;
            }
            editMap(columnMap, at.page, false);
            alloc_.release(at.page);
        });
    }
}

RowId TableWriter::place(const std::vector<uint8_t>& bytes, RowKind kind) {
    if (bytes.size() > EditableDataPage::largestRow(fmt_))
        throw Error(ErrorCode::Range, "the row is too long for a page");
    loadPageMaps();
    std::vector<uint32_t> full;
    std::optional<RowId> placed = placeOnPageWithRoom(bytes, kind, full);
    const bool onNewPage = !placed;
    if (onNewPage) placed = placeOnNewPage(bytes, kind);
    // Pages found full leave the map of pages with room; a new page joins it.
    for (uint32_t n : full) room_->remove(n);
    if (onNewPage) room_->add(placed->page);
    if (onNewPage || !full.empty()) storeMap(room_, layout_.freePages);
    return *placed;
}

void TableWriter::loadPageMaps() {
    // The map of every page the table owns grows with it: a writer checks it
    // once (a damaged map refuses the insert) and reads it again only to add
    // a page. Only this writer changes it while the writer lives; the same
    // holds for the map of pages with room and the page rows went to last.
    if (!owned_) owned_ = UsageMap::load(pages_, layout_.usedPages);
    if (!room_) room_ = UsageMap::load(pages_, layout_.freePages);
}

void TableWriter::storeMap(std::optional<UsageMap>& map, RowPointer row) {
    // Storing a map rewrites only its own row; a map that took new bitmap
    // pages is read again, so that it knows them next time.
    bool grew = false;
    map->store(pages_, [this, &grew] {
        grew = true;
        return alloc_.allocate();
    });
    if (grew) map = UsageMap::load(pages_, row);
}

std::optional<RowId> TableWriter::placeOnPageWithRoom(const std::vector<uint8_t>& bytes, RowKind kind,
                                                      std::vector<uint32_t>& full) {
    // A page that cannot take a new row of this table has no room for the
    // rows it gets: it leaves the map, so no later insert reads it again. (A
    // row an update moves may be much longer than most: it teaches nothing.)
    const bool learn = kind == RowKind::Live;
    // Newest first.
    for (auto it = room_->pages().rbegin(); it != room_->pages().rend(); ++it) {
        uint32_t number = *it;
        if (number >= pages_.pageCount() || notOurs_.count(number)) continue;
        std::optional<uint16_t> slot;
        bool appended = false;  // by the quick form: only its stretches changed
        if (number == hotPage_ && !hotImage_.empty()) {
            slot = addToHotPage(bytes, kind, appended);
        } else {
            PageBytes stored = pages_.readPage(number);
            if (!DataPage::belongsTo(stored, fmt_, tdef_)) {
                notOurs_.insert(number);
                continue;
            }
            slot = addToStoredPage(number, stored, bytes, kind);
        }
        if (!slot) {
            if (learn) full.push_back(number);
            continue;
        }
        if (appended) {
            for (auto [offset, length] : EditableDataPage::appendedStretches(hotImage_, fmt_, *slot, bytes.size()))
                pages_.patchPage(number, offset, std::span<const uint8_t>(hotImage_).subspan(offset, length));
        } else {
            pages_.writePage(number, hotImage_);
        }
        if (EditableDataPage::freeForNewRowOf(hotImage_, fmt_) < kRoomThreshold) full.push_back(number);
        return RowId{number, *slot};
    }
    return std::nullopt;
}

std::optional<uint16_t> TableWriter::addToHotPage(const std::vector<uint8_t>& bytes, RowKind kind, bool& appended) {
    if (auto slot = EditableDataPage::appendTo(hotImage_, fmt_, bytes, kind)) {
        appended = true;
        return slot;
    }
    // The quick form refuses an emptied slot too: let insert decide.
    EditableDataPage page = EditableDataPage::parse(hotImage_, fmt_, hotPage_);
    auto slot = page.insert(bytes, kind);
    if (slot) hotImage_ = page.image();
    return slot;
}

std::optional<uint16_t> TableWriter::addToStoredPage(uint32_t number, const PageBytes& stored,
                                                     const std::vector<uint8_t>& bytes, RowKind kind) {
    EditableDataPage page = EditableDataPage::parse(stored, fmt_, number);
    auto slot = page.insert(bytes, kind);
    if (!slot) return std::nullopt;
    hotImage_ = page.image();
    // A page that also holds usage maps changes when they are stored: it is
    // never kept.
    hotPage_ = holdsMaps(number) ? 0 : number;
    return slot;
}

RowId TableWriter::placeOnNewPage(const std::vector<uint8_t>& bytes, RowKind kind) {
    uint32_t number = alloc_.allocate();
    EditableDataPage page(fmt_, tdef_);
    uint16_t slot = *page.insert(bytes, kind);
    hotPage_ = number;
    hotImage_ = page.image();
    pages_.writePage(number, hotImage_);
    owned_->add(number);
    storeMap(owned_, layout_.usedPages);
    return {number, slot};
}

bool TableWriter::holdsMaps(uint32_t page) const {
    for (RowPointer map : layout_.usageMaps())
        if (map.page == page) return true;
    return false;
}

void TableWriter::forgetInsertState() {
    owned_.reset();
    room_.reset();
    hotPage_ = 0;
    hotImage_.clear();
    notOurs_.clear();
    definitionImage_.reset();
}

RowId TableWriter::insert(std::vector<Value> row) {
    if (row.size() != layout_.columns.size())
        throw Error(ErrorCode::Range, "a row needs one value per column (" + std::to_string(layout_.columns.size()) + ")");
    uint32_t counter = layout_.autoNumber;
    for (size_t i = 0; i < row.size(); ++i) {
        const ColumnDef& c = layout_.columns[i];
        if (c.autoGuid() && c.type == ColumnType::Guid && isNull(row[i])) row[i] = newReplicationId();
        if (!c.autoLong()) continue;
        if (isNull(row[i])) {
            if (counter >= uint32_t(INT32_MAX)) throw Error(ErrorCode::Full, "the Counter has run out of numbers");
            row[i] = int32_t(++counter);
        } else if (auto v = std::get_if<int32_t>(&row[i]); v && *v > 0 && uint32_t(*v) > counter) {
            counter = uint32_t(*v);  // an explicit number moves the Counter on; numbers are never reused
        }
    }
    prepareRow(layout_, row);
    // Keys that go after every key of their index (a new Counter value) are
    // appended to the last leaf; only the other indexes are read whole.
    std::vector<Bytes> keys;
    std::vector<bool> appends;
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        keys.push_back(keyOf(i, row));
        appends.push_back(!anyKeyColumnNull(shapeOf(i), row) && indexWriter(i).canAppend(keys.back()));
    }
    checkKeys(row, std::nullopt, nullptr, &appends);
    std::vector<uint8_t> bytes = encode(row);
    RowId id = place(bytes);
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (ix.ignoreNulls() && allKeyColumnsNull(shapeOf(i), row)) continue;
        IndexWriter& w = indexWriter(i);
        IndexEntry e;
        e.key = keys[i];
        e.dataPage = id.page;
        e.dataRow = uint8_t(id.row);
        if (appends[i]) {
            w.append(std::move(e), poolFor(ix.usedPages));
            continue;
        }
        if (w.insertInPlace(e, poolFor(ix.usedPages))) continue;
        w.add(std::move(e));
        w.store(poolFor(ix.usedPages));
    }
    layout_.rowCount += 1;
    layout_.autoNumber = counter;
    saveCounts();
    return id;
}

size_t TableWriter::takeEntriesOf(size_t real, RowId id, const std::vector<Value>& old) {
    IndexWriter& w = indexWriter(real);
    // A row the index leaves out has no entry of ours; another writer's, if
    // any, has the null key.
    if (layout_.realIndexes[real].ignoreNulls() && allKeyColumnsNull(shapeOf(real), old)) {
        const Bytes key = keyOf(real, old);
        return w.holds(key, id) ? w.removeRow(key, id) : 0;
    }
    // A sort order we have no codes for still lets a row go: by its pointer.
    if (!shapeOf(real).computable) return w.removeRow(id);
    return w.removeRow(keyOf(real, old), id);
}

TableWriter::Target TableWriter::locate(RowId id) {
    if (id.page < 2 || id.page >= pages_.pageCount()) throw Error(ErrorCode::NotFound, "no row at that address");
    PageBytes bytes = pages_.readPage(id.page);
    if (!DataPage::belongsTo(bytes, fmt_, tdef_)) throw Error(ErrorCode::NotFound, "no row of this table there");
    EditableDataPage page = EditableDataPage::parse(bytes, fmt_, id.page);
    if (!page.hasRow(id.row)) throw Error(ErrorCode::NotFound, "the row was deleted");
    Target t{id, false, id};
    if (page.slot(id.row).lookup) {
        RowPointer moved = page.lookupTarget(id.row);
        t.overflow = true;
        t.stored = {moved.page, moved.row};
        if (t.stored.page >= pages_.pageCount()) throw Error(ErrorCode::Corrupt, "overflow pointer out of the file");
    }
    return t;
}

std::vector<uint8_t> TableWriter::rowBytes(RowId id) {
    Target t = locate(id);
    EditableDataPage page = EditableDataPage::parse(pages_.readPage(t.stored.page), fmt_, t.stored.page);
    if (t.stored.row >= page.slotCount() || page.slot(t.stored.row).bytes.empty())
        throw Error(ErrorCode::Corrupt, "overflow row missing");
    return page.slot(t.stored.row).bytes;
}

void TableWriter::remove(RowId id, const std::vector<Value>& old) {
    if (old.size() != layout_.columns.size()) throw Error(ErrorCode::Range, "old row has the wrong number of values");
    forgetInsertState();
    Target t = locate(id);
    std::vector<uint8_t> stored = rowBytes(id);
    auto allocate = [this] { return alloc_.allocate(); };
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (takeEntriesOf(i, id, old)) indexWriter(i).store(poolFor(ix.usedPages));
    }
    freeLongValues(stored);
    std::vector<RowId> slots{id};
    if (t.overflow) slots.push_back(t.stored);
    for (RowId s : slots) {
        EditableDataPage page = EditableDataPage::parse(pages_.readPage(s.page), fmt_, s.page);
        page.remove(s.row);
        pages_.writePage(s.page, page.image());
        UsageMap room = UsageMap::load(pages_, layout_.freePages);
        if (!room.contains(s.page) && page.freeForNewRow() >= kRoomThreshold) {
            room.add(s.page);
            room.store(pages_, allocate);
        }
    }
    if (layout_.rowCount > 0) layout_.rowCount -= 1;
    saveDefinition();
}

void TableWriter::update(RowId id, const std::vector<Value>& old, const std::vector<std::pair<size_t, Value>>& changes) {
    if (old.size() != layout_.columns.size()) throw Error(ErrorCode::Range, "old row has the wrong number of values");
    forgetInsertState();
    std::vector<Value> row = old;
    std::vector<bool> changed(row.size(), false);
    for (const auto& [column, value] : changes) {
        if (column >= row.size()) throw Error(ErrorCode::NotFound, "no column " + std::to_string(column));
        if (layout_.columns[column].autoLong() && value != old[column])
            throw Error(ErrorCode::Constraint, "a Counter column cannot be changed");
        row[column] = value;
        changed[column] = true;
    }
    prepareRow(layout_, row);
    // Indexes whose columns keep their values keep their entries (even one
    // another writer keyed otherwise than we would) and need no new check.
    std::vector<bool> differs(row.size(), false);
    for (size_t i = 0; i < row.size(); ++i) differs[i] = changed[i] && row[i] != old[i];
    Target t = locate(id);
    checkKeys(row, id, &differs);
    std::vector<uint8_t> oldBytes = rowBytes(id);
    // Long values the update leaves alone keep their stored field and pages.
    std::vector<std::optional<std::vector<uint8_t>>> kept(row.size());
    std::vector<bool> keep(row.size(), false);
    for (size_t i = 0; i < row.size(); ++i) {
        const ColumnDef& c = layout_.columns[i];
        if (!c.isLongValue() || changed[i]) continue;
        if (auto f = storedVariableField(oldBytes, fmt_, c.varIndex, c.number)) {
            kept[i].emplace(f->begin(), f->end());
            keep[i] = true;
        }
    }
    std::vector<uint8_t> bytes = encode(row, &kept);

    EditableDataPage home = EditableDataPage::parse(pages_.readPage(t.stored.page), fmt_, t.stored.page);
    if (home.replace(t.stored.row, bytes, t.overflow ? RowKind::Moved : RowKind::Live)) {
        pages_.writePage(t.stored.page, home.image());
    } else {
        // It no longer fits where it is: the row moves and its first slot
        // keeps a pointer, so the row id (and every index entry) stays valid.
        if (t.overflow) {
            home.remove(t.stored.row);
            pages_.writePage(t.stored.page, home.image());
        }
        RowId moved = place(bytes, RowKind::Moved);
        EditableDataPage first = EditableDataPage::parse(pages_.readPage(id.page), fmt_, id.page);
        if (!first.pointTo(id.row, {moved.page, uint8_t(moved.row)}))
            throw Error(ErrorCode::Corrupt, "no room for an overflow pointer");
        pages_.writePage(id.page, first.image());
    }
    freeLongValues(oldBytes, &keep);
    for (size_t i = 0; i < layout_.realIndexes.size(); ++i) {
        const RealIndexDef& ix = layout_.realIndexes[i];
        if (!keyChanged(shapeOf(i), differs)) continue;
        const Bytes after = keyOf(i, row);
        const bool indexed = !(ix.ignoreNulls() && allKeyColumnsNull(shapeOf(i), row));
        IndexWriter& w = indexWriter(i);
        if (indexed && after == keyOf(i, old) && w.holds(after, id)) continue;  // the key is what it was
        const size_t gone = takeEntriesOf(i, id, old);
        if (indexed) {
            IndexEntry e;
            e.key = after;
            e.dataPage = id.page;
            e.dataRow = uint8_t(id.row);
            w.add(std::move(e));
        }
        if (gone || indexed) w.store(poolFor(ix.usedPages));
    }
    saveDefinition();
}

}  // namespace jet
