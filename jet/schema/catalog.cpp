#include "schema/catalog.h"

#include <algorithm>
#include <map>

#include "format/catalog_row.h"
#include "format/property_blob.h"
#include "format/text.h"
#include "table/table_scan.h"

namespace jet {

std::vector<CatalogEntry> readCatalog(const RowContext& ctx, std::shared_ptr<const TableDef> catalog) {
    const CatalogColumns columns(*catalog);
    std::vector<CatalogEntry> out;
    TableScan scan(ctx, std::move(catalog));
    std::vector<Value> values;
    RowId at;
    bool listsItself = false;
    while (scan.next(values, at)) {
        CatalogRow row = columns.decode(values);
        // Every object Jet makes has a name: a row without one is bytes a
        // torn write left, and skipping it would hide a table.
        if (row.name.empty())
            throwCorrupt("the system catalog's row " + std::to_string(at.page) + ":" + std::to_string(at.row) +
                         " has no name");
        if (row.type == kObjectTypeTable && row.definitionPage() == kCatalogPage) listsItself = true;
        CatalogEntry e;
        e.name = std::move(row.name);
        e.id = row.id;
        e.flags = row.flags;
        e.system = row.systemObject();
        switch (row.type) {
            case kObjectTypeTable:
                e.kind = e.system ? ObjectKind::SystemTable : ObjectKind::Table;
                e.definitionPage = row.definitionPage();
                if (!row.properties.empty()) {
                    try {
                        e.requiredColumns = requiredColumns(decodeProperties(row.properties, ctx.fmt.version, ctx.charset));
                    } catch (const Error&) {
                        e.requiredColumns.reset();
                    }
                }
                break;
            case kObjectTypeLinked:
            case kObjectTypeLinkedOdbc:
                e.kind = ObjectKind::LinkedTable;
                e.linkedDatabase = std::move(row.database);
                e.foreignName = std::move(row.foreignName);
                break;
            case kObjectTypeQuery: e.kind = ObjectKind::Query; break;
            default: e.kind = ObjectKind::Other; break;
        }
        out.push_back(std::move(e));
    }
    // A catalog that cannot read its own row has lost rows; an empty list
    // would show a sound-looking empty database.
    if (!listsItself) throwCorrupt("the system catalog does not list itself: its rows are damaged or missing");
    return out;
}

namespace {

using Attr = QueryAttribute;

int64_t flagOf(const QueryRow& r) { return r.flag.value_or(0); }

std::u16string bracket(const std::u16string& name) {
    // A plain identifier stays as it is; anything else goes in brackets.
    bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
    for (char16_t ch : name)
        if (!((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'))
            plain = false;
    return plain ? name : u"[" + name + u"]";
}

std::u16string join(const std::vector<std::u16string>& parts, const std::u16string& sep) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : u"") + parts[i];
    return out;
}

std::u16string parenthesized(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size() + 2);
    out += u'(';
    out += s;
    out += u')';
    return out;
}

// FROM with Access's nesting of joins: each join takes the two items holding
// its tables and makes one item of them, "(A JOIN B ON ..) JOIN C ON ..".
std::optional<std::u16string> fromClause(const std::vector<const QueryRow*>& tables,
                                         const std::vector<const QueryRow*>& joins) {
    struct Item {
        std::u16string sql;
        std::vector<std::u16string> names;
        bool join = false;
    };
    std::vector<Item> items;
    for (const QueryRow* t : tables)
        items.push_back({bracket(t->name1) + (t->name2.empty() ? u"" : u" AS " + bracket(t->name2)),
                         {t->name2.empty() ? t->name1 : t->name2}});
    auto holding = [&](const std::u16string& name) {
        for (size_t i = 0; i < items.size(); ++i)
            for (const auto& n : items[i].names)
                if (sameName(n, name)) return int(i);
        return -1;
    };
    for (size_t j = 0; j < joins.size();) {
        // Rows joining the same pair the same way are one join with several conditions.
        const QueryRow& first = *joins[j];
        std::vector<std::u16string> conditions;
        for (; j < joins.size() && joins[j]->name1 == first.name1 && joins[j]->name2 == first.name2 &&
               flagOf(*joins[j]) == flagOf(first);
             ++j)
            conditions.push_back(joins[j]->expression);
        int l = holding(first.name1), r = holding(first.name2);
        if (l < 0 || r < 0 || l == r) return std::nullopt;
        std::u16string on = conditions.size() == 1 ? conditions[0] : parenthesized(join(conditions, u") AND ("));
        const int64_t how = flagOf(first);
        const char16_t* kind = how == 2 ? u" LEFT JOIN " : how == 3 ? u" RIGHT JOIN " : u" INNER JOIN ";
        auto side = [&](const Item& it) { return it.join ? parenthesized(it.sql) : it.sql; };
        Item merged{side(items[size_t(l)]) + kind + side(items[size_t(r)]) + u" ON " + on, items[size_t(l)].names, true};
        merged.names.insert(merged.names.end(), items[size_t(r)].names.begin(), items[size_t(r)].names.end());
        items.erase(items.begin() + std::max(l, r));
        items.erase(items.begin() + std::min(l, r));
        items.push_back(std::move(merged));
    }
    std::vector<std::u16string> parts;
    for (const Item& it : items) parts.push_back(it.sql);
    return join(parts, u", ");
}

// A SELECT we can write back as SQL (not unions, crosstabs or action queries).
std::optional<std::u16string> selectSql(const std::vector<QueryRow>& rows) {
    int64_t flags = 0;
    std::vector<std::u16string> columns, where, groupBy, having, orderBy;
    std::vector<const QueryRow*> tables, joins;
    for (const QueryRow& r : rows) {
        switch (r.attribute) {
            case Attr::Flag: flags = flagOf(r); break;
            case Attr::Table: tables.push_back(&r); break;
            case Attr::Column: columns.push_back(r.expression + (r.name1.empty() ? u"" : u" AS " + bracket(r.name1))); break;
            case Attr::Join: joins.push_back(&r); break;
            case Attr::Where: where.push_back(r.expression); break;
            case Attr::GroupBy: groupBy.push_back(r.expression); break;
            case Attr::Having: having.push_back(r.expression); break;
            case Attr::OrderBy:
                orderBy.push_back(r.expression + ((r.name1 == u"D" || r.name1 == u"d") ? u" DESC" : u""));
                break;
            default: break;
        }
    }
    if (flags & 0x01) columns.insert(columns.begin(), u"*");
    // TOP and PERCENT keep their figure elsewhere; such queries stay without SQL.
    if (columns.empty() || tables.empty() || (flags & 0x30)) return std::nullopt;
    std::optional<std::u16string> from = fromClause(tables, joins);
    if (!from) return std::nullopt;
    std::u16string sql = u"SELECT ";
    if (flags & 0x02) sql += u"DISTINCT ";
    if (flags & 0x08) sql += u"DISTINCTROW ";
    sql += join(columns, u", ") + u" FROM " + *from;
    if (!where.empty()) sql += u" WHERE " + join(where, u" AND ");
    if (!groupBy.empty()) sql += u" GROUP BY " + join(groupBy, u", ");
    if (!having.empty()) sql += u" HAVING " + join(having, u" AND ");
    if (!orderBy.empty()) sql += u" ORDER BY " + join(orderBy, u", ");
    return sql;
}

}  // namespace

void readQueries(const RowContext& ctx, const DefinitionReader& definitionAt, std::vector<CatalogEntry>& entries) {
    const CatalogEntry* sys = nullptr;
    for (const CatalogEntry& e : entries)
        if (e.kind == ObjectKind::SystemTable && sameName(e.name, u"MSysQueries")) sys = &e;
    bool anyQuery = std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.kind == ObjectKind::Query; });
    if (!sys || !anyQuery) return;
    auto def = definitionAt(sys->definitionPage);
    const QueryColumns columns(*def);
    if (!columns.complete()) return;  // not a layout we know: queries stay without SQL
    std::map<int32_t, std::vector<QueryRow>> byObject;
    TableScan scan(ctx, std::move(def));
    std::vector<Value> values;
    RowId at;
    while (scan.next(values, at)) {
        QueryRow q = columns.decode(values);
        byObject[q.objectId].push_back(std::move(q));
    }
    for (CatalogEntry& e : entries) {
        if (e.kind != ObjectKind::Query) continue;
        auto it = byObject.find(e.id);
        if (it == byObject.end()) continue;
        auto& rows = it->second;
        std::stable_sort(rows.begin(), rows.end(), [](const QueryRow& a, const QueryRow& b) {
            return a.attribute != b.attribute ? a.attribute < b.attribute : a.order < b.order;
        });
        bool hasColumns = false;
        for (const QueryRow& r : rows) {
            // Type codes 1 select, 2 make-table, 3 append, 4 update, 5 delete,
            // 6 crosstab, 7 data definition, 8 pass-through, 9 union; we count from 0.
            if (r.attribute == Attr::Type) e.queryType = int(flagOf(r)) - 1;
            if (r.attribute == Attr::Parameter) e.queryHasParameters = true;
            if (r.attribute == Attr::Column) hasColumns = true;
            if (r.attribute == Attr::Flag && (flagOf(r) & 0x01)) hasColumns = true;  // SELECT *
        }
        if (e.queryType < 0 && hasColumns) e.queryType = 0;
        if (e.queryType == 0) e.sql = selectSql(rows);
    }
}

}  // namespace jet
