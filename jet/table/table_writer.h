// A row change and every structure that changes with it: the data page, the
// table's usage maps, the row count and Counter in the definition, every
// index of the table, and long values. Works on a PageSpace, so the same
// code fills a new file in memory and changes an open one inside a
// transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "format/data_page.h"
#include "format/index_page.h"
#include "format/page_space.h"
#include "format/table_def.h"
#include "format/usage_map.h"
#include "jet/error.h"
#include "jet/value.h"
#include "table/index_writer.h"
#include "table/key_shape.h"
#include "table/page_allocator.h"

namespace jet {

class TableWriter {
public:
    TableWriter(PageSpace& pages, uint32_t tdefPage);

    const TableDef& layout() const { return layout_; }
    uint32_t tdefPage() const { return tdef_; }
    const Format& format() const { return fmt_; }

    // Null in a Counter column takes the next number. Range for a value that
    // does not fit, Constraint for a duplicate key or a null key; in both
    // cases nothing is written.
    RowId insert(std::vector<Value> row);
    // old: the row's current values (decoded by the caller).
    void update(RowId id, const std::vector<Value>& old, const std::vector<std::pair<size_t, Value>>& changes);
    void remove(RowId id, const std::vector<Value>& old);

    // The bytes of a stored row, following an overflow pointer. NotFound for
    // a deleted or missing row.
    std::vector<uint8_t> rowBytes(RowId id);

private:
    struct Target {
        RowId id;
        bool overflow = false;
        RowId stored;  // where the bytes are
    };
    Target locate(RowId id);
    void checkKeys(const std::vector<Value>& row, std::optional<RowId> self, const std::vector<bool>* onlyChanged,
                   const std::vector<bool>* knownUnique = nullptr);
    std::vector<uint8_t> encode(const std::vector<Value>& row,
                                const std::vector<std::optional<std::vector<uint8_t>>>* kept = nullptr);
    // On a page with room, or a new page.
    RowId place(const std::vector<uint8_t>& bytes, RowKind kind = RowKind::Live);
    void loadPageMaps();
    void storeMap(std::optional<UsageMap>& map, RowPointer row);
    // On the newest page the map of pages with room lists that takes it;
    // pages that turn out full are added to full.
    std::optional<RowId> placeOnPageWithRoom(const std::vector<uint8_t>& bytes, RowKind kind,
                                             std::vector<uint32_t>& full);
    // The row added to the page rows went to last, kept as hotImage_, or to
    // a stored page, which becomes that page; nullopt when it does not fit.
    // appended: by EditableDataPage::appendTo, which changed only a few bytes.
    std::optional<uint16_t> addToHotPage(const std::vector<uint8_t>& bytes, RowKind kind, bool& appended);
    std::optional<uint16_t> addToStoredPage(uint32_t number, const PageBytes& stored, const std::vector<uint8_t>& bytes,
                                            RowKind kind);
    // On a page taken for it, added to the map of the table's pages.
    RowId placeOnNewPage(const std::vector<uint8_t>& bytes, RowKind kind);
    void freeLongValues(std::span<const uint8_t> rowBytes, const std::vector<bool>* keep = nullptr);
    RowPointer longValueMapOf(uint16_t columnNumber) const;  // 0: the column has none
    void saveDefinition();
    // After an insert: the counts in the definition, patched into the page
    // the last full save wrote when they lie there.
    void saveCounts();
    // Caches that only hold while inserts are all this writer does.
    void forgetInsertState();
    bool holdsMaps(uint32_t page) const;  // a row of one of the table's usage maps lies there
    // Which values of a row make the key of real index `real`, and that key.
    const IndexKeyShape& shapeOf(size_t real);
    Bytes keyOf(size_t real, const std::vector<Value>& row);
    // The key other writers store for the row where ligatures are
    // concerned (empty for an index without text); may equal ours.
    Bytes otherWritersKeyOf(size_t real, const std::vector<Value>& row);
    // Takes every entry of real index `real` for the row out (in memory);
    // old: the row's values. Returns how many went.
    size_t takeEntriesOf(size_t real, RowId id, const std::vector<Value>& old);
    IndexPagePool poolFor(RowPointer usageMap);
    // Adds a page to the map whose row is at map (0: none), or removes it.
    void editMap(RowPointer map, uint32_t page, bool add);
    // One writer per real index, kept while this TableWriter lives: its
    // entries stay in step with what it stored.
    IndexWriter& indexWriter(size_t real);

    PageSpace& pages_;
    const Format& fmt_;
    PageAllocator alloc_;
    uint32_t tdef_;
    TableDef layout_;
    std::map<size_t, std::unique_ptr<IndexWriter>> indexWriters_;
    // The table's maps of the pages it owns and of those with room, as
    // stored; read once per writer (a damaged map refuses the first insert).
    std::optional<UsageMap> owned_, room_;
    // The data page rows went to last, as written: the next row is added to
    // it in place instead of decoding the page again.
    uint32_t hotPage_ = 0;
    PageBytes hotImage_;
    std::set<uint32_t> notOurs_;  // pages the room map lists that are not this table's data pages
    // The first definition page as the last full save wrote it.
    std::optional<PageBytes> definitionImage_;
    std::vector<IndexKeyShape> shapes_;  // per real index, made on first use
    std::vector<IndexKeyShape> otherShapes_;  // the same with ligatures as one letter
};

}  // namespace jet
