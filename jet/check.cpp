/*
 * Examines a database for structural damage and returns what it finds as a list of problems, each
 * either damage or a mere note. run reads the global map of free pages first, because later checks
 * ask it whether a page is in use. It then takes each local table in turn: its usage maps, the
 * data pages they list, its rows, and its indexes, which are compared with those rows. Steps run
 * inside guard, which turns an Error into an entry in the list, so that one broken structure does
 * not end the whole check.
 */
#include "jet/check.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "jet/data_page.h"
#include "jet/database_impl.h"
#include "jet/table_index.h"
#include "jet/table_state.h"
#include "jet/usage_map.h"

namespace jet {

namespace {

struct RowIdHash {
    // Puts the page above the 16 bits of the row number, so different rows give different inputs
    // to the hash: page 5, row 3 gives 327683.
    size_t operator()(const RowId& r) const { return std::hash<uint64_t>()(uint64_t(r.page) << 16 | r.row); }
};

// Holds the state of a single run. It keeps references to the database and its pager, so the
// database must outlive it.
class Checker {
public:
    explicit Checker(const DatabaseImpl& db) : db_(db), fmt_(db.format()), pager_(db.pager()) {}

    std::vector<Problem> run() {
        pageCount_ = pager_.pageCount();
        guard("header", [&] { checkFileSize(); });
        guard("global usage map (page 1)", [&] { readGlobalMap(); });
        std::vector<CatalogEntry> catalog;
        // If the catalog cannot be read, the list stays empty: no table is checked, but the page
        // types still are.
        guard("catalog", [&] { catalog = db_.catalog(); });
        for (const auto& e : catalog) {
            if (e.kind != ObjectKind::Table && e.kind != ObjectKind::SystemTable) continue;
            guard("table " + toUtf8(e.name), [&] { checkTable(e); });
        }
        guard("pages", [&] { checkPageTypes(); });
        // Moves the list out of the object, which is why checkDatabase makes a new Checker for
        // each call.
        return std::move(problems_);
    }

private:
    const DatabaseImpl& db_;
    const Format& fmt_;
    const Pager& pager_;
    uint32_t pageCount_ = 0;
    std::vector<Problem> problems_;
    std::set<uint32_t> freePages_;
    // While this is false every page counts as in use, so an unreadable map is not mistaken for
    // one without free pages.
    bool haveFreeMap_ = false;
    // The place being checked, put in front of each message; guard sets and restores it.
    std::string where_;

    void damage(const std::string& text) { problems_.push_back({true, where_ + ": " + text}); }
    void note(const std::string& text) { problems_.push_back({false, where_ + ": " + text}); }

    // Runs one step under its own label and records an Error it throws. Calls nest: inside "table
    // Orders" the caller passes where_ + ", rows", messages read "table Orders, rows: ...", and
    // the old label returns afterwards. Exceptions of other types pass through.
    template <typename F>
    void guard(const std::string& where, F&& body) {
        std::string saved = where_;
        where_ = where;
        try {
            body();
        } catch (const Error& e) {
            // A feature this code does not support says nothing about the state of the file, so it
            // becomes a note rather than damage.
            if (e.code() == ErrorCode::Unsupported)
                note(std::string("not checked: ") + e.what());
            else
                damage(e.what());
        }
        where_ = saved;
    }

    bool isFree(uint32_t page) const { return haveFreeMap_ && freePages_.count(page) > 0; }

    void checkFileSize() {
        // A remainder points to a partial page at the end: 10000 bytes with pages of 4096 leave
        // 1808 over.
        uint64_t size = pager_.file().size();
        if (size % fmt_.pageSize != 0)
            note("file size " + std::to_string(size) + " is not a whole number of pages");
    }

    // Page 1 holds the map of free pages in its first row.
    void readGlobalMap() {
        // The smallest database has the header on page 0, this map on page 1 and the catalog's
        // definition on page 2.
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
        // Set only once the map has been parsed and copied; an Error before this leaves the flag
        // false.
        haveFreeMap_ = true;
    }

    // Pages in use must be of a known kind; free pages may hold anything.
    void checkPageTypes() {
        // Page 0 is the file header and carries no page type, so the loop begins at 1.
        for (uint32_t n = 1; n < pageCount_; ++n) {
            if (isFree(n)) continue;
            uint8_t type = pager_.page(n)->type();
            if (type < 0x01 || type > 0x05)
                damage("page " + std::to_string(n) + " is in use but has unknown type " + std::to_string(type));
        }
    }

    // Puts together the state a table scan needs straight from the catalog entry, so system tables
    // are opened in the same way as user tables. The columns keep the order of the definition.
    std::shared_ptr<TableState> openTable(const CatalogEntry& e) {
        auto s = std::make_shared<TableState>();
        s->db = std::const_pointer_cast<DatabaseImpl>(db_.shared_from_this());
        s->entry = e;
        s->def = db_.tableDef(e.definitionPage);
        for (const ColumnDef& c : s->def->columns) s->columns.push_back(c.column);
        s->indexes = s->def->publicIndexes();
        return s;
    }

    void checkTable(const CatalogEntry& e) {
        // Pages 0 and 1 are the header and the global map, so no table definition can lie there.
        if (e.definitionPage < 2 || e.definitionPage >= pageCount_) {
            damage("definition page " + std::to_string(e.definitionPage) + " is outside the file");
            return;
        }
        auto state = openTable(e);
        const TableDef& def = *state->def;

        // Filled by the first guard and read by the second, so it has to live outside both.
        std::set<uint32_t> mapped;
        guard(where_ + ", usage map", [&] {
            UsageMap used = UsageMap::read(pager_, fmt_, def.usedPages);
            // All pages are recorded before any is checked, so an Error on one of them does not
            // make the free-space map look wrong.
            mapped.insert(used.pages().begin(), used.pages().end());
            for (uint32_t n : used.pages()) checkMappedPage(n, e.definitionPage);
        });
        guard(where_ + ", free-space map", [&] {
            UsageMap room = UsageMap::read(pager_, fmt_, def.freePages);
            for (uint32_t n : room.pages())
                if (!mapped.count(n))
                    note("free-space map lists page " + std::to_string(n) + " that the usage map does not");
        });

        // Rows as the table scan sees them (long values included).
        std::vector<std::pair<RowId, std::vector<Value>>> rows;
        // Stays false when the scan stops with an Error. Rows read so far are kept, but the row
        // count is not judged, nor are index entries called missing or stray.
        bool complete = false;
        guard(where_ + ", rows", [&] {
            Cursor c = EngineAccess::makeTable(state).scan();
            while (c.next()) rows.emplace_back(c.rowId(), c.values());
            complete = true;
        });
        if (complete && rows.size() != def.rowCount)
            note("the definition counts " + std::to_string(def.rowCount) + " rows, the table holds " +
                 std::to_string(rows.size()));

        // Each index has its own guard, so a broken one does not keep the others from being
        // checked.
        for (size_t i = 0; i < def.realIndexes.size(); ++i) {
            guard(where_ + ", index " + indexName(def, i),
                  [&] { checkIndex(e, def, def.realIndexes[i], rows, complete); });
        }
    }

    // Several logical indexes can share one real index; their names are then joined, as in
    // "PrimaryKey/OrderId". A real index without a name is shown by position, as in "#2".
    static std::string indexName(const TableDef& def, size_t real) {
        std::string names;
        for (const auto& li : def.logicalIndexes)
            if (li.realIndex == real) names += (names.empty() ? "" : "/") + toUtf8(li.name);
        return names.empty() ? "#" + std::to_string(real) : names;
    }

    // The tests go from the outside in: the page must exist, hold data and belong to this table
    // before its rows are looked at. For a page that is free, a wrong type or owner passes
    // silently; a page of this table marked free is damage, since it could be handed out again.
    void checkMappedPage(uint32_t n, uint32_t tdef) {
        if (n >= pageCount_) {
            damage("usage map lists page " + std::to_string(n) + " beyond the file end");
            return;
        }
        PageRef p = pager_.page(n);
        if (p->type() != uint8_t(PageType::Data)) {
            // Access leaves pages of dropped data in the map; harmless while free.
            if (isFree(n)) return;
            note("usage map lists page " + std::to_string(n) + " of type " + std::to_string(p->type()));
            return;
        }
        DataPage dp(p->data(), fmt_, n);
        if (dp.tdefPage() != tdef) {
            if (!isFree(n))
                note("usage map lists page " + std::to_string(n) + " of another table (" +
                     std::to_string(dp.tdefPage()) + ")");
            return;
        }
        if (isFree(n)) damage("data page " + std::to_string(n) + " is marked free in the global usage map");
        checkDataPage(dp);
    }

    // Rows must lie inside the page without overlapping; lookup rows must
    // point at a row of the same table.
    void checkDataPage(const DataPage& dp) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint16_t i = 0; i < dp.rowCount(); ++i) {
            RowSlot s = dp.row(i);
            // Deleted slots are left out of the overlap test as well as the lookup test.
            if (s.deleted) continue;
            ranges.emplace_back(s.start, s.end);
            if (s.lookup) {
                RowPointer t = dp.lookupTarget(s);
                std::string from = "row " + std::to_string(dp.number()) + ":" + std::to_string(i);
                // The target page number comes from the file, so it is tested before the pager is
                // asked for that page.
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
                // The moved row sits in a slot flagged deleted (so scans pass it by); it must still have bytes.
                if (t.row >= target.rowCount() || target.row(t.row).bytes.empty())
                    damage(from + " points at a missing or deleted row " + std::to_string(t.page) + ":" +
                           std::to_string(t.row));
            }
        }
        // Once sorted by start, each range need only be compared with the one before it: 100-200
        // followed by 150-180 is reported, while 100-200 followed by 200-260 is fine, as the end
        // is exclusive.
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i)
            if (ranges[i].first < ranges[i - 1].second)
                damage("rows overlap on page " + std::to_string(dp.number()));
    }

    // Checks one index from two sides. checkTree goes down from the root, then the iterator walks
    // the leaves in key order while each entry is compared with the rows the scan found.
    // Afterwards, rows without an entry and leaves the walk did not meet are reported.
    void checkIndex(const CatalogEntry& e, const TableDef& def, const RealIndexDef& index,
                    const std::vector<std::pair<RowId, std::vector<Value>>>& rows, bool rowsComplete) {
        IndexReader reader = indexReader(db_, index);
        if (index.firstPage < 2 || index.firstPage >= pageCount_) {
            damage("root page " + std::to_string(index.firstPage) + " is outside the file");
            return;
        }
        IndexKeyShape shape = keyShape(def, index, fmt_.version);
        // Without computable keys the expected keys are left empty and not compared, but order,
        // duplicates and missing rows are still checked.
        if (!shape.computable) note("keys not verified: a column's sort order or type is not supported");

        std::set<uint32_t> treeLeaves = checkTree(reader, e.definitionPage);

        std::unordered_map<RowId, Bytes, RowIdHash> expected;  // live row -> its key
        std::unordered_map<RowId, int, RowIdHash> seen;
        if (rowsComplete) {
            for (const auto& [id, values] : rows) {
                // Such an index leaves out rows whose key columns are all null, so they must not
                // count as missing later.
                if (index.ignoreNulls() && allKeyColumnsNull(shape, values)) continue;
                expected[id] = shape.computable ? rowKey(shape, values) : Bytes{};
            }
        }
        std::unordered_map<RowId, size_t, RowIdHash> live;  // row -> position in rows
        for (size_t i = 0; i < rows.size(); ++i) live[rows[i].first] = i;
        std::set<uint32_t> chain;

        IndexReader::Iterator it = reader.begin();
        Bytes prevKey;
        RowId prevRow{};
        bool first = true;
        size_t entries = 0, reported = 0;
        // All kinds of entry damage in this index share one limit of 20 messages, so a badly
        // broken index does not flood the list.
        auto limited = [&](const std::string& text) {
            if (reported++ < 20) damage(text);
        };
        while (it.next()) {
            const IndexEntry& en = it.entry();
            ++entries;
            RowId id = en.rowId();
            std::string at = "entry on page " + std::to_string(it.pageNumber()) + " for row " +
                             std::to_string(id.page) + ":" + std::to_string(id.row);
            if (!first) {
                // Entries are sorted by key and then by row id, so equal keys need rising row ids.
                // The first entry has nothing before it to be compared with.
                int c = compareKeys(prevKey, en.key);
                if (c > 0 || (c == 0 && !(prevRow < id))) limited(at + " is out of order");
                // Unique indexes still admit any number of keys with a null part.
                auto row = live.find(id);
                if (c == 0 && index.unique() && row != live.end() && !anyKeyColumnNull(shape, rows[row->second].second))
                    limited(at + " repeats a unique key");
            }
            chain.insert(it.pageNumber());
            first = false;
            prevKey = en.key;
            prevRow = id;
            // With only part of the rows known, an entry without a match proves nothing. Order and
            // chain are still followed above.
            if (!rowsComplete) continue;
            if (!live.count(id)) {
                limited(at + " points at no live row");
                continue;
            }
            // Counts the entry and tests the count at once; the same map tells below which rows
            // had no entry at all.
            if (++seen[id] > 1) limited(at + " is a second entry for the row");
            auto want = expected.find(id);
            if (want == expected.end()) {
                note(at + ": the index ignores nulls but holds this all-null row");
                continue;
            }
            if (shape.computable && want->second != en.key) limited(at + " holds a key that differs from the row's");
        }
        if (!rowsComplete) return;
        size_t missing = 0;
        for (const auto& [id, key] : expected)
            if (!seen.count(id)) ++missing;
        if (missing) damage(std::to_string(missing) + " rows have no entry in the index");
        // chain holds only leaves on which the walk met an entry. A leaf that the tree reaches but
        // the walk did not would be found by a search from the root and missed by a scan in order.
        for (uint32_t leaf : treeLeaves) {
            // An empty index is one empty leaf: the walk meets no entry on it.
            if (chain.count(leaf) || (entries == 0 && leaf == index.firstPage)) continue;
            damage("leaf page " + std::to_string(leaf) + " is in the tree but not in the leaf chain");
        }
        (void)entries;
    }

    // Looks only at the columns that make up the key. A position beyond the end of the row is
    // passed over and does not count as null.
    static bool anyKeyColumnNull(const IndexKeyShape& shape, const std::vector<Value>& row) {
        for (size_t p : shape.positions)
            if (p < row.size() && isNull(row[p])) return true;
        return false;
    }

    // Walks the tree from the root: every intermediate entry must repeat the
    // last entry of its child, children must be index pages of this table,
    // and no page may be reached twice. Returns the leaves it reached.
    std::set<uint32_t> checkTree(const IndexReader& reader, uint32_t tdef) {
        // visited also ends the walk on damaged files: a child pointer leading back to an earlier
        // page is reported instead of followed forever.
        std::set<uint32_t> visited, leaves;
        struct Item {
            uint32_t page;
            int depth;
            std::optional<IndexEntry> parentEntry;
        };
        std::vector<Item> stack{{reader.root(), 0, std::nullopt}};
        while (!stack.empty()) {
            Item item = std::move(stack.back());
            stack.pop_back();
            std::string at = "page " + std::to_string(item.page);
            if (!visited.insert(item.page).second) {
                damage(at + " is reached twice in the index tree");
                continue;
            }
            // The root has depth 0. The limit cuts off long false chains of pages, which the test
            // for repeated pages would not catch.
            if (item.depth > 32) {
                damage(at + " lies deeper than any real index tree");
                continue;
            }
            IndexPage p = reader.page(item.page);
            if (p.owner != tdef)
                damage(at + " belongs to table definition " + std::to_string(p.owner) + ", not " + std::to_string(tdef));
            // The root has no parent entry, so it may be empty, as in an index without rows; any
            // other page must end with what its parent repeats.
            if (item.parentEntry) {
                if (p.entries.empty()) {
                    damage(at + " is empty but has a parent entry");
                } else {
                    const IndexEntry& last = p.entries.back();
                    if (last.key != item.parentEntry->key || last.rowId() != item.parentEntry->rowId())
                        damage(at + ": its parent's entry does not match its last entry");
                }
            }
            if (p.leaf()) {
                leaves.insert(item.page);
                continue;
            }
            // The stack gives back the last item first, so pushing the children in reverse visits
            // them from left to right, and damage is reported in key order.
            for (auto it = p.entries.rbegin(); it != p.entries.rend(); ++it) {
                IndexEntry parent = *it;
                parent.child = 0;
                stack.push_back({it->child, item.depth + 1, parent});
            }
        }
        return leaves;
    }
};

}  // namespace

std::vector<Problem> checkDatabase(const DatabaseImpl& db) { return Checker(db).run(); }

// The public way in; it returns the problems found, and an empty list means that none of the
// checks above found anything.
std::vector<Problem> Database::check() const { return checkDatabase(*impl_); }

}  // namespace jet
