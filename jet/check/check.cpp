#include "check/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "database/database_impl.h"
#include "database/table_state.h"
#include "format/data_page.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/usage_map.h"
#include "table/index_reader.h"
#include "table/key_shape.h"

namespace jet {

namespace {

struct RowIdHash {
    size_t operator()(const RowId& r) const { return std::hash<uint64_t>()(uint64_t(r.page) << 16 | r.row); }
};

// What an index should hold for each live row.
struct RowKey {
    Bytes key;             // empty when keys cannot be computed
    Bytes otherKey;        // the key with ligatures as one letter, where it differs
    bool indexed = true;   // false: an ignore-nulls index leaves the row out
    bool anyNull = false;  // some key column is null (unique indexes admit repeats)
};
struct Expected {
    IndexKeyShape shape;
    IndexKeyShape otherShape;  // ligatures as one letter
    std::string error;  // the definition names a column the table lacks
    std::unordered_map<RowId, RowKey, RowIdHash> rows;
};

class Checker {
public:
    explicit Checker(const DatabaseImpl& db) : db_(db), fmt_(db.format()), pager_(db.pager()) {}

    std::vector<Problem> run() {
        pageCount_ = pager_.pageCount();
        guard("header", [&] { checkFileSize(); });
        guard("global usage map (page 1)", [&] { readGlobalMap(); });
        std::vector<CatalogEntry> catalog;
        bool haveCatalog = false;
        guard("catalog", [&] {
            catalog = db_.catalog();
            haveCatalog = true;
        });
        for (const auto& e : catalog) {
            if (e.kind != ObjectKind::Table && e.kind != ObjectKind::SystemTable) continue;
            guard("table " + toUtf8(e.name), [&] { checkTable(e); });
        }
        // Without the catalog no page has a known owner: the damage is said.
        if (haveCatalog) guard("pages", [&] { checkOwners(); });
        return std::move(problems_);
    }

private:
    const DatabaseImpl& db_;
    const Format& fmt_;
    const Pager& pager_;
    uint32_t pageCount_ = 0;
    std::vector<Problem> problems_;
    std::set<uint32_t> freePages_;
    bool haveFreeMap_ = false;
    std::string where_;
    std::map<uint32_t, std::string> claims_;  // page -> the structure that owns it

    // Every page belongs to one structure at most; one that is used must not
    // be marked free either.
    void claim(uint32_t page, const std::string& owner) {
        auto [it, fresh] = claims_.emplace(page, owner);
        if (!fresh && it->second != owner)
            damage("page " + std::to_string(page) + " is used by " + it->second + " and by " + owner);
        else if (fresh && isFree(page))
            damage("page " + std::to_string(page) + " of " + owner + " is marked free in the global usage map");
    }

    void damage(const std::string& text) { problems_.push_back({true, where_ + ": " + text}); }
    void note(const std::string& text) { problems_.push_back({false, where_ + ": " + text}); }

    template <typename F>
    void guard(const std::string& where, F&& body) {
        std::string saved = where_;
        where_ = where;
        try {
            body();
        } catch (const Error& e) {
            if (e.code() == ErrorCode::Unsupported)
                note(std::string("not checked: ") + e.what());
            else
                damage(e.what());
        }
        where_ = saved;
    }

    bool isFree(uint32_t page) const { return haveFreeMap_ && freePages_.count(page) > 0; }

    void checkFileSize() {
        uint64_t size = pager_.file().size();
        if (size % fmt_.pageSize != 0)
            note("file size " + std::to_string(size) + " is not a whole number of pages");
    }

    // Page 1 holds the map of free pages in its first row.
    void readGlobalMap() {
        if (pageCount_ < 3) {
            damage("file too short for a database (" + std::to_string(pageCount_) + " pages)");
            return;
        }
        PageRef p = pager_.page(1);
        DataPage dp(p->data(), fmt_, 1);
        if (dp.rowCount() == 0) {
            damage("no usage map row");
            return;
        }
        RowSlot slot = dp.row(0);
        UsageMap map = UsageMap::parse(pager_, fmt_, slot.bytes);
        freePages_.insert(map.pages().begin(), map.pages().end());
        haveFreeMap_ = true;
        for (uint32_t n : {0u, 1u})
            if (isFree(n)) damage("page " + std::to_string(n) + " is marked free");
        for (uint32_t n : bitmapPages(slot.bytes)) {
            if (isFree(n)) damage("page " + std::to_string(n) + " holds the map's own bits but is marked free");
            claims_.emplace(n, "the global usage map (its bits)");
        }
    }

    // The 0x05 pages a reference map keeps its bits on, inside the file.
    std::vector<uint32_t> bitmapPages(std::span<const uint8_t> row) const {
        std::vector<uint32_t> out = bitmapPagesNamedIn(row);
        std::erase_if(out, [&](uint32_t n) { return n >= pageCount_; });
        return out;
    }

    // The page holding a usage map's row, and its bitmap pages, are in use.
    void mapInUse(RowPointer ptr, const std::string& owner) {
        if (ptr.page >= pageCount_) {
            damage("usage map row is on page " + std::to_string(ptr.page) + ", beyond the file end");
            return;
        }
        if (isFree(ptr.page))
            damage("page " + std::to_string(ptr.page) + " holds usage maps of " + owner +
                   " but is marked free in the global usage map");
        PageRef p = pager_.page(ptr.page);
        if (p->type() != uint8_t(PageType::Data)) return;  // reported where the map is read
        // Tables may keep their maps' rows on one page together.
        claim(ptr.page, "usage maps");
        DataPage dp(p->data(), fmt_, ptr.page);
        if (ptr.row >= dp.rowCount()) return;
        RowSlot slot = dp.row(ptr.row);
        if (slot.deleted) return;
        for (uint32_t n : bitmapPages(slot.bytes)) claim(n, owner + " (usage map bits)");
    }

    // Every page is free or has one owner. A page with none is what Access
    // leaves until it compacts (blank pages it grew the file by, pages of
    // dropped objects, some with a changed type byte), so it is a note; but a
    // table definition that no catalog row names is a table lost.
    void checkOwners() {
        std::map<int, uint32_t> unowned;  // type (-1: blank) -> pages
        std::vector<uint32_t> lostDefinitions;
        for (uint32_t n = 2; n < pageCount_; ++n) {
            if (isFree(n) || claims_.count(n)) continue;
            PageRef p = pager_.page(n);
            uint8_t type = p->type();
            if (type == uint8_t(PageType::TableDef) && startsDefinition(n)) {
                lostDefinitions.push_back(n);
                continue;
            }
            auto bytes = p->data();
            bool blank = bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
            ++unowned[blank ? -1 : type];
        }
        for (uint32_t n : lostDefinitions)
            damage("page " + std::to_string(n) + " holds a table definition that no catalog row names");
        for (const auto& [type, count] : unowned) {
            if (type < 0)
                note(std::to_string(count) + " blank pages are not marked free in the global usage map");
            else
                note(std::to_string(count) + " pages of type " + std::to_string(type) +
                     " belong to no object and are not marked free in the global usage map");
        }
    }

    // A page that begins a whole definition, not a stray page of an older
    // chain (Access leaves those when a definition is written anew).
    bool startsDefinition(uint32_t n) {
        PageRef p = pager_.page(n);
        uint8_t tableType = p->data()[fmt_.tdefTableTypeOffset];
        if (tableType != kTableUser && tableType != kTableSystem) return false;
        try {
            TableDef def = readTableDef(pager_, fmt_, db_.charset(), n);
            for (uint32_t page : def.pages) claims_.emplace(page, "a lost table definition");
            return true;
        } catch (const Error&) {
            return false;
        }
    }

    std::shared_ptr<TableState> openTable(const CatalogEntry& e) {
        return openTableState(std::const_pointer_cast<DatabaseImpl>(db_.shared_from_this()), e);
    }

    void checkTable(const CatalogEntry& e) {
        if (e.definitionPage < 2 || e.definitionPage >= pageCount_) {
            damage("definition page " + std::to_string(e.definitionPage) + " is outside the file");
            return;
        }
        const std::string name = "table " + toUtf8(e.name);
        claim(e.definitionPage, name + " (definition)");  // even when the rest cannot be read
        if (!e.requiredColumns) damage(name + ": its properties are damaged, so it takes no writes");
        auto state = openTable(e);
        const TableDef& def = *state->def;
        for (uint32_t n : def.pages) claim(n, name + " (definition)");
        for (RowPointer map : def.usageMaps()) mapInUse(map, name);

        std::set<uint32_t> mapped;
        std::vector<uint32_t> dataPages;
        guard(where_ + ", usage map", [&] {
            UsageMap used = UsageMap::read(pager_, fmt_, def.usedPages);
            mapped.insert(used.pages().begin(), used.pages().end());
            for (uint32_t n : used.pages()) {
                if (!checkMappedPage(n, e.definitionPage)) continue;
                claim(n, name + " (data)");
                dataPages.push_back(n);
            }
        });
        guard(where_ + ", long values", [&] { claimLongValues(def, dataPages, name + " (long values)"); });
        // Long-value columns keep maps of their own pages.
        for (const ColumnUsageDef& cu : def.columnUsage) {
            guard(where_ + ", long-value map of column " + std::to_string(cu.columnNumber), [&] {
                UsageMap used = UsageMap::read(pager_, fmt_, cu.usedPages);
                for (uint32_t n : used.pages()) {
                    if (n >= pageCount_) {
                        damage("map lists page " + std::to_string(n) + " beyond the file end");
                        continue;
                    }
                    PageRef p = pager_.page(n);
                    if (p->type() == uint8_t(PageType::Data) && DataPage(p->data(), fmt_, n).isLongValuePage())
                        claim(n, name + " (long values)");
                    else if (!isFree(n))
                        note("map lists page " + std::to_string(n) + " which holds no long values");
                }
            });
        }
        guard(where_ + ", free-space map", [&] {
            UsageMap room = UsageMap::read(pager_, fmt_, def.freePages);
            for (uint32_t n : room.pages())
                if (!mapped.count(n))
                    note("free-space map lists page " + std::to_string(n) + " that the usage map does not");
        });

        // Rows as the table scan sees them (long values included), kept as
        // the key each index should hold for them.
        std::vector<Expected> expected(def.realIndexes.size());
        for (size_t i = 0; i < def.realIndexes.size(); ++i) {
            try {
                expected[i].shape = keyShape(def, def.realIndexes[i], fmt_.version);
                expected[i].otherShape = expected[i].shape;
                for (auto& col : expected[i].otherShape.columns) col.ligatureAsOneLetter = true;
            } catch (const Error& err) {
                expected[i].error = err.what();
            }
        }
        size_t rowCount = 0;
        bool complete = false;
        guard(where_ + ", rows", [&] {
            Cursor c = EngineAccess::makeTable(state).scan();
            while (c.next()) {
                ++rowCount;
                for (size_t i = 0; i < expected.size(); ++i) {
                    Expected& x = expected[i];
                    if (!x.error.empty()) continue;
                    RowKey k;
                    k.indexed = !(def.realIndexes[i].ignoreNulls() && allKeyColumnsNull(x.shape, c.values()));
                    k.anyNull = anyKeyColumnNull(x.shape, c.values());
                    if (x.shape.computable && k.indexed) {
                        k.key = rowKey(x.shape, c.values());
                        Bytes other = rowKey(x.otherShape, c.values());
                        if (other != k.key) k.otherKey = std::move(other);
                    }
                    x.rows.emplace(c.rowId(), std::move(k));
                }
            }
            complete = true;
        });
        if (complete && rowCount != def.rowCount)
            note("the definition counts " + std::to_string(def.rowCount) + " rows, the table holds " +
                 std::to_string(rowCount));

        for (size_t i = 0; i < def.realIndexes.size(); ++i) {
            guard(where_ + ", index " + indexName(def, i), [&] {
                if (!expected[i].error.empty()) throw Error(ErrorCode::Corrupt, expected[i].error);
                checkIndex(e, def.realIndexes[i], expected[i], complete);
            });
        }
    }

    // The pages every memo and OLE value of the table's rows runs through.
    // Broken chains are reported by the row scan; here the walk just stops.
    void claimLongValues(const TableDef& def, const std::vector<uint32_t>& dataPages, const std::string& owner) {
        std::vector<const ColumnDef*> longColumns;
        for (const ColumnDef& c : def.columns)
            if (c.isLongValue() && !c.fixed()) longColumns.push_back(&c);
        if (longColumns.empty()) return;
        RowLayout layout;
        for (uint32_t n : dataPages) {
            PageRef p = pager_.page(n);
            DataPage dp(p->data(), fmt_, n);
            for (uint16_t i = 0; i < dp.rowCount(); ++i) {
                RowSlot slot = dp.row(i);
                if (slot.deleted) continue;
                PageRef hold;
                std::span<const uint8_t> row = slot.bytes;
                if (slot.lookup) {
                    // Overflow rows are walked where they point; odd targets are reported with the page.
                    RowPointer t = dp.lookupTarget(slot);
                    if (t.page >= pageCount_) continue;
                    hold = pager_.page(t.page);
                    if (hold->type() != uint8_t(PageType::Data)) continue;
                    DataPage tp(hold->data(), fmt_, t.page);
                    if (tp.tdefPage() != def.firstPage || t.row >= tp.rowCount()) continue;
                    RowSlot ts = tp.row(t.row);
                    if (ts.lookup) continue;
                    row = ts.bytes;
                }
                parseRowLayout(row, fmt_, def.varColumnCount > 0, layout);
                for (const ColumnDef* c : longColumns) {
                    if (!layout.columnPresent(c->number) || size_t(c->varIndex) + 1 >= layout.varOffsets.size())
                        continue;
                    uint32_t from = layout.varOffsets[c->varIndex], to = layout.varOffsets[c->varIndex + 1];
                    if (from > to || to > row.size() || to - from < LongValueField::kSize) continue;
                    claimChain(LongValueField::parse(row.subspan(from, to - from)), owner);
                }
            }
        }
    }

    void claimChain(const LongValueField& field, const std::string& owner) {
        if (field.kind == kLongValueInline) return;
        LongValueChain chain(field);
        while (chain.next() && !chain.loops()) {
            RowPointer at = *chain.next();
            if (at.page >= pageCount_) return;
            PageRef p = pager_.page(at.page);
            if (p->type() != uint8_t(PageType::Data)) return;
            DataPage dp(p->data(), fmt_, at.page);
            if (!dp.isLongValuePage() || at.row >= dp.rowCount()) return;
            RowSlot slot = dp.row(at.row);
            if (slot.deleted) return;
            claim(at.page, owner);
            if (!chain.take(slot.bytes)) return;
        }
    }

    static std::string indexName(const TableDef& def, size_t real) {
        std::string names;
        for (const auto& li : def.logicalIndexes)
            if (li.realIndex == real) names += (names.empty() ? "" : "/") + toUtf8(li.name);
        return names.empty() ? "#" + std::to_string(real) : names;
    }

    // True if the page is a data page of this table (then checked).
    bool checkMappedPage(uint32_t n, uint32_t tdef) {
        if (n >= pageCount_) {
            damage("usage map lists page " + std::to_string(n) + " beyond the file end");
            return false;
        }
        PageRef p = pager_.page(n);
        if (p->type() != uint8_t(PageType::Data)) {
            // Access leaves pages of dropped data in the map; harmless while free.
            if (isFree(n)) return false;
            note("usage map lists page " + std::to_string(n) + " of type " + std::to_string(p->type()));
            return false;
        }
        DataPage dp(p->data(), fmt_, n);
        if (dp.tdefPage() != tdef) {
            if (!isFree(n))
                note("usage map lists page " + std::to_string(n) + " of another table (" +
                     std::to_string(dp.tdefPage()) + ")");
            return false;
        }
        checkDataPage(dp);
        return true;
    }

    // Rows must lie inside the page without overlapping; lookup rows must
    // point at a row of the same table.
    void checkDataPage(const DataPage& dp) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint16_t i = 0; i < dp.rowCount(); ++i) {
            RowSlot s = dp.row(i);
            if (s.deleted) continue;
            ranges.emplace_back(s.start, s.end);
            if (s.lookup) {
                RowPointer t = dp.lookupTarget(s);
                std::string from = "row " + std::to_string(dp.number()) + ":" + std::to_string(i);
                if (t.page == 0 || t.page >= pageCount_) {
                    damage(from + " points at page " + std::to_string(t.page) + " outside the file");
                    continue;
                }
                PageRef tp = pager_.page(t.page);
                if (tp->type() != uint8_t(PageType::Data)) {
                    damage(from + " points at page " + std::to_string(t.page) + " which is not a data page");
                    continue;
                }
                DataPage target(tp->data(), fmt_, t.page);
                if (target.tdefPage() != dp.tdefPage()) damage(from + " points at a row of another table");
                std::string to = " row " + std::to_string(t.page) + ":" + std::to_string(t.row);
                if (t.row >= target.rowCount()) {
                    damage(from + " points at missing" + to);
                    continue;
                }
                // The row a lookup row points at is flagged deleted so that
                // scans skip it; deleted and lookup together mean really deleted.
                RowSlot ts = target.row(t.row);
                if (ts.deleted && ts.lookup)
                    damage(from + " points at deleted" + to);
                else if (!ts.deleted)
                    note(from + " points at" + to + ", which scans also see as a row of its own");
            }
        }
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i)
            if (ranges[i].first < ranges[i - 1].second)
                damage("rows overlap on page " + std::to_string(dp.number()));
    }

    void checkIndex(const CatalogEntry& e, const RealIndexDef& index, const Expected& x, bool rowsComplete) {
        if (index.rootPage < 2 || index.rootPage >= pageCount_) {
            damage("root page " + std::to_string(index.rootPage) + " is outside the file");
            return;
        }
        IndexReader reader = indexReader(pager_, fmt_.version, index);
        const IndexKeyShape& shape = x.shape;
        if (!shape.computable) note("keys not verified: a column's sort order or type is not supported");

        std::set<uint32_t> treeLeaves = checkTree(reader, e.definitionPage);

        std::unordered_map<RowId, int, RowIdHash> seen;
        IndexReader::Iterator it = reader.begin();
        Bytes prevKey;
        RowId prevRow{};
        bool first = true;
        size_t reported = 0, ligatureKeys = 0;
        auto limited = [&](const std::string& text) {
            if (reported++ < 20) damage(text);
        };
        while (it.next()) {
            const IndexEntry& en = it.entry();
            RowId id = en.rowId();
            std::string at = "entry on page " + std::to_string(it.pageNumber()) + " for row " +
                             std::to_string(id.page) + ":" + std::to_string(id.row);
            auto row = x.rows.find(id);
            if (!first) {
                int c = compareKeys(prevKey, en.key);
                if (c > 0 || (c == 0 && !(prevRow < id))) limited(at + " is out of order");
                // Unique indexes still admit any number of keys with a null part.
                if (c == 0 && index.unique() && row != x.rows.end() && !row->second.anyNull)
                    limited(at + " repeats a unique key");
            }
            first = false;
            prevKey = en.key;
            prevRow = id;
            if (!rowsComplete) continue;
            if (row == x.rows.end()) {
                limited(at + " points at no live row");
                continue;
            }
            if (++seen[id] > 1) limited(at + " is a second entry for the row");
            if (!row->second.indexed) {
                note(at + ": the index ignores nulls but holds this all-null row");
                continue;
            }
            if (shape.computable && row->second.key != en.key) {
                if (!row->second.otherKey.empty() && row->second.otherKey == en.key)
                    ++ligatureKeys;
                else
                    limited(at + " holds a key that differs from the row's");
            }
        }
        if (ligatureKeys)
            note(std::to_string(ligatureKeys) +
                 " entries count a ligature as one letter, as some other writers do (Access counts its letters)");
        std::set<uint32_t> chain(it.visitedPages().begin(), it.visitedPages().end());
        for (uint32_t n : chain)
            if (!treeLeaves.count(n)) checkFreeSpace(reader.page(n), n);  // tail pages
        const std::string owner = where_;
        for (uint32_t n : chain) claim(n, owner);
        for (uint32_t leaf : treeLeaves)
            if (!chain.count(leaf)) damage("leaf page " + std::to_string(leaf) + " is in the tree but not in the leaf chain");
        if (!rowsComplete) return;
        size_t missing = 0;
        for (const auto& [id, k] : x.rows)
            if (k.indexed && !seen.count(id)) ++missing;
        if (missing) damage(std::to_string(missing) + " rows have no entry in the index");
    }

    // A writer trusts the stored free space to know where the entries end.
    void checkFreeSpace(const IndexPage& p, uint32_t number) {
        if (p.freeSpace != fmt_.pageSize - p.dataEnd)
            damage("page " + std::to_string(number) + " records " + std::to_string(p.freeSpace) +
                   " free bytes, its entries leave " + std::to_string(fmt_.pageSize - p.dataEnd));
    }

    static int compareEntries(const IndexEntry& a, const IndexEntry& b) {
        int c = compareKeys(a.key, b.key);
        if (c != 0) return c;
        return a.rowId() < b.rowId() ? -1 : a.rowId() == b.rowId() ? 0 : 1;
    }

    // Walks the tree from the root: an intermediate entry bounds its child
    // from above (it is normally the child's last entry; after deletes it may
    // be larger) and the entry before it bounds the child from below.
    // Children must be index pages of this table, reached once each. Returns
    // the leaves it reached.
    std::set<uint32_t> checkTree(const IndexReader& reader, uint32_t tdef) {
        std::set<uint32_t> visited, leaves;
        struct Item {
            uint32_t page;
            int depth;
            std::optional<IndexEntry> upper, lower;
        };
        std::vector<Item> stack{{reader.root(), 0, std::nullopt, std::nullopt}};
        size_t stale = 0;
        while (!stack.empty()) {
            Item item = std::move(stack.back());
            stack.pop_back();
            std::string at = "page " + std::to_string(item.page);
            if (!visited.insert(item.page).second) {
                damage(at + " is reached twice in the index tree");
                continue;
            }
            if (item.depth > 32) {
                damage(at + " lies deeper than any real index tree");
                continue;
            }
            IndexPage p = reader.page(item.page);
            if (!p.leaf()) claim(item.page, where_);
            checkFreeSpace(p, item.page);
            if (p.owner != tdef)
                damage(at + " belongs to table definition " + std::to_string(p.owner) + ", not " + std::to_string(tdef));
            if (item.upper) {
                if (p.entries.empty()) {
                    damage(at + " is empty but has a parent entry");
                } else {
                    int c = compareEntries(p.entries.back(), *item.upper);
                    if (c > 0) damage(at + " holds entries beyond its parent's entry");
                    if (c < 0) ++stale;
                    if (item.lower && compareEntries(p.entries.front(), *item.lower) <= 0)
                        damage(at + " holds entries before its parent's previous entry");
                }
            }
            if (p.leaf()) {
                leaves.insert(item.page);
                continue;
            }
            for (size_t i = p.entries.size(); i-- > 0;) {
                std::optional<IndexEntry> lower = i > 0 ? std::optional(p.entries[i - 1]) : item.lower;
                stack.push_back({p.entries[i].child, item.depth + 1, p.entries[i], lower});
            }
        }
        if (stale)
            note(std::to_string(stale) + " intermediate entries are larger than their child's last entry (left by deletes)");
        return leaves;
    }
};

}  // namespace

std::vector<Problem> checkDatabase(const DatabaseImpl& db) { return Checker(db).run(); }

std::vector<Problem> Database::check() const {
    // One state of the file throughout: a change saved half-way would show as
    // damage that is not there.
    Pager::ReadScope scope(impl_->pager());
    return checkDatabase(*impl_);
}

}  // namespace jet
