#include "database/relationship_rules.h"

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "database/required_values.h"
#include "format/catalog_row.h"
#include "format/relationship_row.h"
#include "format/text.h"
#include "table/index_reader.h"
#include "table/key_shape.h"
#include "table/table_scan.h"
#include "table/table_writer.h"

namespace jet {

namespace {

// Cascades that run deeper than this are taken for a cycle of relationships.
constexpr int kMaxCascadeDepth = 64;

std::string quoted(const std::u16string& name) { return "\"" + toUtf8(name) + "\""; }

bool applies(const Relationship& r) { return r.enforced && !(r.flags & kRelationInherited); }

bool names(const Relationship& r, const std::u16string& table) {
    return sameName(r.table, table) || sameName(r.referencedTable, table);
}

enum class Role { Referencing, Referenced, Either };

// Whether a rule asks anything of a change to the table in that role: an
// insert only refers, a delete is only referred to.
bool anyApplies(const DatabaseImpl& db, const std::u16string& table, Role role) {
    for (const Relationship& r : db.relationships()) {
        if (!applies(r)) continue;
        if (role != Role::Referenced && sameName(r.table, table)) return true;
        if (role != Role::Referencing && sameName(r.referencedTable, table)) return true;
    }
    return false;
}

// Integers of another width are the same number: a key of Integer values
// can refer to Long ones.
Value asColumnType(ColumnType type, const Value& v) {
    std::optional<int64_t> whole;
    if (auto p = std::get_if<uint8_t>(&v)) whole = *p;
    if (auto p = std::get_if<int16_t>(&v)) whole = *p;
    if (auto p = std::get_if<int32_t>(&v)) whole = *p;
    if (!whole) return v;
    switch (type) {
    case ColumnType::Byte:
        if (*whole >= 0 && *whole <= 255) return uint8_t(*whole);
        break;
    case ColumnType::Integer:
        if (*whole >= INT16_MIN && *whole <= INT16_MAX) return int16_t(*whole);
        break;
    case ColumnType::Long:
        return int32_t(*whole);
    default:
        break;
    }
    return v;
}

KeyColumn keyColumnOf(const ColumnDef& c) {
    KeyColumn kc;
    kc.type = c.type;
    kc.scale = c.scale();
    if (isTextType(c.type)) kc.sortOrder = textSortOrderFor(4, c.sortOrder(), c.sortVersion());
    return kc;
}

// Two values of a key are the same when Jet's index would file them under
// one key (text as the sort order compares it); values it cannot key are
// compared as they are.
bool sameValue(const KeyColumn& kc, const Value& a, const Value& b) {
    if (isNull(a) || isNull(b)) return false;
    Value x = asColumnType(kc.type, a), y = asColumnType(kc.type, b);
    if (keyable(kc)) {
        try {
            Bytes ka, kb;
            appendKey(ka, kc, x);
            appendKey(kb, kc, y);
            return ka == kb;
        } catch (const Error&) {
        }
    }
    return x == y;
}

}  // namespace

// One side of a relationship as the write finds it.
struct RuleSide {
    std::u16string table;
    uint32_t page = 0;
    std::vector<size_t> columns;  // positions in the definition's columns, in the relationship's order
};

// An enforced relationship resolved against the file.
struct RuleLink {
    const Relationship* rel = nullptr;
    RuleSide child, parent;
    std::vector<KeyColumn> compare;  // how the key's values compare: as the referenced columns key them
};


// Links by table name: resolving them reads the catalog and definitions,
// too much to do again for every row of a bulk insert.
struct DatabaseImpl::RuleCache {
    std::deque<std::pair<std::u16string, std::vector<RuleLink>>> links;  // a deque: references stay valid as it grows
};

namespace {

struct Match {
    RowId id;
    std::vector<Value> values;
};

class Enforcer {
public:
    Enforcer(DatabaseImpl& db, PageSpace& pages) : db_(db), pages_(pages) {}

    void insert(const std::u16string& table, const std::vector<Value>& row) {
        for (const RuleLink& link : links(table)) {
            if (!sameName(link.child.table, table)) continue;
            requireReferenced(link, keyOf(row, link.child.columns), "add");
        }
    }

    // cause: the relationship whose cascade makes this change (its own
    // check would look for a key that the referenced row takes only later).
    void update(const std::u16string& table, uint32_t page, RowId id, const std::vector<Value>& old,
                const std::vector<Value>& now, const Relationship* cause, int depth) {
        if (depth > kMaxCascadeDepth) throw cycle();
        for (const RuleLink& link : links(table)) {
            if (sameName(link.child.table, table) && link.rel != cause) {
                std::vector<Value> key = keyOf(now, link.child.columns);
                if (!sameKey(link, keyOf(old, link.child.columns), key)) requireReferenced(link, key, "change");
            }
            if (!sameName(link.parent.table, table)) continue;
            std::vector<Value> oldKey = keyOf(old, link.parent.columns);
            std::vector<Value> newKey = keyOf(now, link.parent.columns);
            if (sameKey(link, oldKey, newKey)) continue;
            std::vector<Match> related = referencing(link, oldKey, page, id);
            if (related.empty()) continue;
            if (!link.rel->cascadeUpdates)
                throw Error(ErrorCode::Constraint, "cannot change the key of a row of " + quoted(link.parent.table) +
                                                       ": relationship " + quoted(link.rel->name) +
                                                       " has related rows in " + quoted(link.child.table));
            for (const Match& m : related) setKey(link, m.id, newKey, depth);
        }
    }

    void remove(const std::u16string& table, uint32_t page, RowId id, const std::vector<Value>& old, int depth) {
        if (depth > kMaxCascadeDepth) throw cycle();
        removing_.insert({page, id});
        for (const RuleLink& link : links(table)) {
            if (!sameName(link.parent.table, table)) continue;
            std::vector<Match> related = referencing(link, keyOf(old, link.parent.columns), page, id);
            if (related.empty()) continue;
            if (link.rel->cascadeDeletes) {
                for (const Match& m : related) removeRow(link.child, m.id, depth + 1);
            } else if (link.rel->cascadeToNull) {
                std::vector<Value> nulls(link.child.columns.size(), Null{});
                const std::shared_ptr<const TableDef> child = definition(link.child.page);
                for (size_t c : link.child.columns) checkMayBecomeNull(db_, link.child.table, child->columns.at(c).name);
                for (const Match& m : related) setKey(link, m.id, nulls, depth);
            } else {
                throw Error(ErrorCode::Constraint, "cannot delete a row of " + quoted(link.parent.table) +
                                                       ": relationship " + quoted(link.rel->name) +
                                                       " has related rows in " + quoted(link.child.table));
            }
        }
    }

private:
    static Error cycle() {
        return Error(ErrorCode::Constraint, "the relationships cascade through more than " +
                                                std::to_string(kMaxCascadeDepth) + " tables");
    }

    std::shared_ptr<const TableDef> definition(uint32_t page) {
        auto it = defs_.find(page);
        if (it == defs_.end()) it = defs_.emplace(page, std::make_shared<const TableDef>(readTableDef(pages_, page))).first;
        return it->second;
    }

    RuleSide side(const Relationship& r, const std::u16string& table, const std::vector<std::u16string>& columns,
              bool& local) {
        RuleSide s;
        s.table = table;
        const CatalogEntry* e = db_.findTable(table);
        if (!e || e->kind == ObjectKind::LinkedTable) {
            local = false;
            return s;
        }
        s.page = e->definitionPage;
        ColumnsByName byName(*definition(s.page));
        for (const std::u16string& c : columns) {
            int at = byName.at(c);
            if (at < 0)
                throw Error(ErrorCode::Corrupt, "relationship " + quoted(r.name) + " names column " + quoted(c) +
                                                    " that table " + quoted(table) + " does not have");
            s.columns.push_back(size_t(at));
        }
        return s;
    }

    const std::vector<RuleLink>& links(const std::u16string& table) {
        if (!db_.ruleCache) db_.ruleCache = std::make_shared<DatabaseImpl::RuleCache>();
        rules_ = db_.ruleCache;  // kept alive while this change runs
        auto& links_ = rules_->links;
        for (auto& [name, list] : links_)
            if (sameName(name, table)) return list;
        std::vector<RuleLink> list;
        for (const Relationship& r : db_.relationships()) {
            if (!applies(r) || !names(r, table)) continue;
            RuleLink link;
            link.rel = &r;
            bool local = true;
            link.child = side(r, r.table, r.columns, local);
            link.parent = side(r, r.referencedTable, r.referencedColumns, local);
            if (!local) continue;  // a linked table's rows live elsewhere
            const TableDef& parent = *definition(link.parent.page);
            for (size_t c : link.parent.columns) link.compare.push_back(keyColumnOf(parent.columns[c]));
            list.push_back(std::move(link));
        }
        links_.emplace_back(table, std::move(list));
        return links_.back().second;
    }

    static std::vector<Value> keyOf(const std::vector<Value>& row, const std::vector<size_t>& columns) {
        std::vector<Value> key;
        for (size_t c : columns) key.push_back(c < row.size() ? row[c] : Value(Null{}));
        return key;
    }

    static bool hasNull(const std::vector<Value>& key) {
        for (const Value& v : key)
            if (isNull(v)) return true;
        return false;
    }

    static bool sameKey(const RuleLink& link, const std::vector<Value>& a, const std::vector<Value>& b) {
        if (hasNull(a) || hasNull(b)) return hasNull(a) && hasNull(b) && a == b;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameValue(link.compare[i], a[i], b[i])) return false;
        return true;
    }

    // A key with a null in it refers to nothing, as in Jet.
    void requireReferenced(const RuleLink& link, const std::vector<Value>& key, const char* verb) {
        if (hasNull(key)) return;
        if (!rows(link.parent, key, link, 1, {}).empty()) return;
        throw Error(ErrorCode::Constraint, std::string("cannot ") + verb + " a row of " + quoted(link.child.table) +
                                               ": relationship " + quoted(link.rel->name) +
                                               " requires a related row in " + quoted(link.parent.table));
    }

    // The rows that refer to a key of the row at (page, id), which itself does
    // not count, nor do rows this cascade is deleting.
    std::vector<Match> referencing(const RuleLink& link, const std::vector<Value>& key, uint32_t page, RowId id) {
        if (hasNull(key)) return {};
        std::set<std::pair<uint32_t, RowId>> skip = removing_;
        skip.insert({page, id});
        return rows(link.child, key, link, SIZE_MAX, skip);
    }

    // Rows of one side whose columns hold key: through an index that starts
    // with those columns when the table has one, else by a scan.
    std::vector<Match> rows(const RuleSide& side, const std::vector<Value>& key, const RuleLink& link, size_t limit,
                            const std::set<std::pair<uint32_t, RowId>>& skip) {
        auto def = definition(side.page);
        RowContext ctx = db_.rowContext();
        std::vector<Match> out;
        auto consider = [&](RowId id, std::vector<Value> values) {
            if (skip.count({side.page, id})) return;
            for (size_t i = 0; i < key.size(); ++i)
                if (!sameValue(link.compare[i], values[side.columns[i]], key[i])) return;
            out.push_back({id, std::move(values)});
        };
        if (auto prefix = indexPrefix(*def, side, key)) {
            IndexReader reader = indexReader(db_.pager(), 4, def->realIndexes[prefix->first]);
            IndexReader::Iterator it = reader.seek(prefix->second);
            while (out.size() < limit && it.next() && keyStartsWith(it.entry().key, prefix->second))
                consider(it.entry().rowId(), readRow(ctx, *def, it.entry().rowId()));
            return out;
        }
        TableScan scan(ctx, def);
        std::vector<Value> values;
        RowId at;
        while (out.size() < limit && scan.next(values, at)) consider(at, values);
        return out;
    }

    // The real index whose leading columns are the side's columns (in any
    // order), with the key bytes of `key` in it; nullopt when there is none
    // whose keys we can compute.
    static std::optional<std::pair<size_t, Bytes>> indexPrefix(const TableDef& def, const RuleSide& side,
                                                               const std::vector<Value>& key) {
        for (size_t real = 0; real < def.realIndexes.size(); ++real) {
            if (def.realIndexes[real].columns.size() < side.columns.size()) continue;
            IndexKeyShape shape = keyShape(def, def.realIndexes[real], 4);
            Bytes prefix;
            bool usable = true;
            for (size_t i = 0; i < side.columns.size() && usable; ++i) {
                size_t j = 0;
                while (j < side.columns.size() && side.columns[j] != shape.positions[i]) ++j;
                usable = j < side.columns.size() && keyable(shape.columns[i]);
                if (!usable) break;
                try {
                    appendKey(prefix, shape.columns[i], asColumnType(shape.columns[i].type, key[j]));
                } catch (const Error&) {
                    usable = false;
                }
            }
            if (usable) return std::make_pair(real, std::move(prefix));
        }
        return std::nullopt;
    }

    std::vector<Value> stored(TableWriter& w, RowId id) {
        std::vector<Value> values;
        decodeRow(db_.rowContext(), w.layout(), w.rowBytes(id), values);
        return values;
    }

    // A referencing row takes a new key (a cascaded key change, or nulls).
    void setKey(const RuleLink& link, RowId id, const std::vector<Value>& key, int depth) {
        std::vector<Value> old, now;
        {
            TableWriter probe(pages_, link.child.page);
            old = stored(probe, id);
        }
        now = old;
        const TableDef& child = *definition(link.child.page);
        std::vector<std::pair<size_t, Value>> changes;
        for (size_t i = 0; i < key.size(); ++i) {
            size_t c = link.child.columns[i];
            now[c] = isNull(key[i]) ? key[i] : asColumnType(child.columns[c].type, key[i]);
            changes.emplace_back(c, now[c]);
        }
        update(link.child.table, link.child.page, id, old, now, link.rel, depth + 1);
        TableWriter w(pages_, link.child.page);
        w.update(id, stored(w, id), changes);
        defs_.erase(link.child.page);
    }

    void removeRow(const RuleSide& side, RowId id, int depth) {
        if (removing_.count({side.page, id})) return;
        std::vector<Value> old;
        {
            TableWriter probe(pages_, side.page);
            old = stored(probe, id);
        }
        remove(side.table, side.page, id, old, depth);
        TableWriter w(pages_, side.page);
        w.remove(id, stored(w, id));
        defs_.erase(side.page);
    }

    DatabaseImpl& db_;
    PageSpace& pages_;
    std::map<uint32_t, std::shared_ptr<const TableDef>> defs_;  // as this write has them
    std::shared_ptr<DatabaseImpl::RuleCache> rules_;
    std::set<std::pair<uint32_t, RowId>> removing_;
};

// The row's values as stored now.
std::vector<Value> currentRow(TableState& s, RowId id) { return readRow(s.db->rowContext(), *s.def, id); }

// A write to MSysRelationships itself changes the rules; none apply to it.
bool forgetIfRelationshipsTable(const TableState& s) {
    if (!sameName(s.entry.name, u"MSysRelationships")) return false;
    s.db->forgetRelationships();
    return true;
}

}  // namespace

void enforceInsert(TableState& s, PageSpace& pages, const std::vector<Value>& row) {
    if (forgetIfRelationshipsTable(s)) return;
    if (!anyApplies(*s.db, s.entry.name, Role::Referencing)) return;
    Enforcer(*s.db, pages).insert(s.entry.name, row);
}

void enforceUpdate(TableState& s, PageSpace& pages, RowId id, const std::vector<std::pair<size_t, Value>>& changes) {
    if (forgetIfRelationshipsTable(s)) return;
    if (!anyApplies(*s.db, s.entry.name, Role::Either)) return;
    std::vector<Value> old = currentRow(s, id);
    std::vector<Value> now = old;
    for (const auto& [column, value] : changes)
        if (column < now.size()) now[column] = value;
    Enforcer(*s.db, pages).update(s.entry.name, s.entry.definitionPage, id, old, now, nullptr, 0);
}

void enforceRemove(TableState& s, PageSpace& pages, RowId id) {
    if (forgetIfRelationshipsTable(s)) return;
    if (!anyApplies(*s.db, s.entry.name, Role::Referenced)) return;
    Enforcer(*s.db, pages).remove(s.entry.name, s.entry.definitionPage, id, currentRow(s, id), 0);
}

void enforceDrop(DatabaseImpl& db, const std::u16string& table) {
    for (const Relationship& r : db.relationships())
        if (applies(r) && names(r, table))
            throw Error(ErrorCode::Constraint, "cannot drop table " + quoted(table) + ": it is part of relationship " +
                                                   quoted(r.name) + " (between " + quoted(r.table) + " and " +
                                                   quoted(r.referencedTable) + ")");
}

}  // namespace jet
