/*
 * Lists the objects of a database from its system catalog and turns the stored parts of select
 * queries back into SQL text. readCatalog scans the catalog table and gives each named row a kind.
 * readQueries needs that list: it finds MSysQueries in it, groups that table's rows by object id,
 * sorts each group and matches it to a query entry. selectSql then sorts the rows of one query
 * into clauses, and fromClause nests its joins. Columns are found by name, and an absent optional
 * column reads as empty or zero.
 */
#include "jet/catalog.h"

#include <algorithm>
#include <map>

#include "jet/table_state.h"

namespace jet {

namespace {

// MSysObjects.Type values.
constexpr int typeTable = 1;
constexpr int typeLinkedOdbc = 4;
constexpr int typeQuery = 5;
constexpr int typeLinked = 6;
// Either bit is enough to make a table a system table: flags of 0x80000000 and flags of 0x00000002
// both match.
constexpr uint32_t systemFlags = 0x80000002;

// Gives a scan an owning pointer to a database held by reference. The database must already be
// owned by a shared_ptr, or shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<DatabaseImpl> shared(const DatabaseImpl& db) {
    return std::const_pointer_cast<DatabaseImpl>(db.shared_from_this());
}

// Column positions by name, so the readers do not depend on column order.
struct Columns {
    // Held by reference, so the table definition must outlive this object; the callers keep it
    // alive in their own def pointer.
    const TableDef& def;
    // Returns -1 for an absent column. The readers below accept that index, so callers test only
    // the columns they cannot do without.
    int at(const char16_t* name) const {
        for (size_t i = 0; i < def.columns.size(); ++i)
            if (sameName(def.columns[i].column.name, name)) return int(i);
        return -1;
    }
};

// An absent column, a null and a value of another type all give an empty string; the caller cannot
// tell them apart.
std::u16string text(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto s = std::get_if<std::u16string>(&row[i])) return *s;
    return {};
}

// Widens the stored integer types and Boolean to one type, so callers need not know the column's
// width. Anything else, null included, gives 0.
int64_t integer(const std::vector<Value>& row, int i) {
    if (i < 0) return 0;
    const Value& v = row[i];
    if (auto p = std::get_if<uint8_t>(&v)) return *p;
    if (auto p = std::get_if<int16_t>(&v)) return *p;
    if (auto p = std::get_if<int32_t>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p;
    return 0;
}

Bytes bytes(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto p = std::get_if<Bytes>(&row[i])) return *p;
    return {};
}

}  // namespace

std::vector<CatalogEntry> readCatalog(const DatabaseImpl& db) {
    auto def = db.tableDef(catalogTdefPage);
    Columns cols{*def};
    int cId = cols.at(u"Id"), cName = cols.at(u"Name"), cType = cols.at(u"Type"), cFlags = cols.at(u"Flags"),
        cDatabase = cols.at(u"Database"), cForeign = cols.at(u"ForeignName");
    // These three columns decide what an entry is. Flags, Database and ForeignName may be absent
    // and then read as 0 or empty text.
    if (cId < 0 || cName < 0 || cType < 0)
        throw Error(ErrorCode::Corrupt, "the system catalog lacks its Id, Name or Type column");
    std::vector<CatalogEntry> out;
    Cursor c = scanTable(shared(db), def);
    while (c.next()) {
        const auto& row = c.values();
        CatalogEntry e;
        e.name = text(row, cName);
        // A name that is null or not text also arrives here as empty, so such rows are dropped
        // before their type is looked at.
        if (e.name.empty()) continue;
        e.id = int32_t(integer(row, cId));
        e.flags = uint32_t(integer(row, cFlags));
        // Only the low 16 bits count, taken as signed: a stored 0x00010001 is type 1, and 0x8000
        // turns negative and ends up as Other.
        int type = int(int16_t(integer(row, cType)));
        switch (type) {
            case typeTable:
                e.kind = (e.flags & systemFlags) ? ObjectKind::SystemTable : ObjectKind::Table;
                // The low 24 bits of the id are the page number: id 0x01000123 gives page 0x123.
                // The cast to unsigned comes first so that negative ids mask cleanly.
                e.definitionPage = uint32_t(e.id) & 0x00FFFFFF;
                break;
            case typeLinked:
            case typeLinkedOdbc:
                e.kind = ObjectKind::LinkedTable;
                e.linkedDatabase = text(row, cDatabase);
                e.foreignName = text(row, cForeign);
                break;
            case typeQuery: e.kind = ObjectKind::Query; break;
            default: e.kind = ObjectKind::Other; break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

// MSysQueries.Attribute values.
enum Attr : int { Start = 0, Type = 1, Parameter = 2, Flag = 3, Table = 5, Column = 6, Join = 7, Where = 8, GroupBy = 9, Having = 10,
            OrderBy = 11 };

// One MSysQueries row. What its fields mean depends on attribute: name1 is the alias of a Column,
// the source of a Table, the left side of a Join and the sort direction of an OrderBy; flag is a
// type code, a join kind or a set of option bits.
struct QueryRow {
    int attribute = 0;
    std::u16string expression, name1, name2;
    int64_t flag = 0;
    Bytes order;
};

// Only ASCII letters, digits and the underscore count as plain. "Order Details" becomes [Order
// Details], and "2ndHalf" becomes [2ndHalf] because of its leading digit.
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

// FROM with Access's nesting of joins: each join takes the two items holding
// its tables and makes one item of them, "(A JOIN B ON ..) JOIN C ON ..".
std::optional<std::u16string> fromClause(const std::vector<const QueryRow*>& tables,
                                         const std::vector<const QueryRow*>& joins) {
    // A piece of the FROM clause: a single table, or joins already merged. names lists the tables
    // a later join can find in it, and join tells whether the piece needs parentheses when it is
    // joined again.
    struct Item {
        std::u16string sql;
        std::vector<std::u16string> names;
        bool join = false;
    };
    std::vector<Item> items;
    // A table with an alias is known to the joins by that alias only, so the alias takes the place
    // of the name in names.
    for (const QueryRow* t : tables)
        items.push_back({bracket(t->name1) + (t->name2.empty() ? u"" : u" AS " + bracket(t->name2)),
                         {t->name2.empty() ? t->name1 : t->name2}});
    // Finds the item that holds a table, or -1. The index is good only until items is changed.
    auto holding = [&](const std::u16string& name) {
        for (size_t i = 0; i < items.size(); ++i)
            for (const auto& n : items[i].names)
                if (sameName(n, name)) return int(i);
        return -1;
    };
    // The inner loop moves j. The first row of a group matches itself, so each pass uses up at
    // least one row.
    for (size_t j = 0; j < joins.size();) {
        // Rows joining the same pair the same way are one join with several conditions.
        const QueryRow& first = *joins[j];
        std::vector<std::u16string> conditions;
        for (; j < joins.size() && joins[j]->name1 == first.name1 && joins[j]->name2 == first.name2 &&
               joins[j]->flag == first.flag;
             ++j)
            conditions.push_back(joins[j]->expression);
        int l = holding(first.name1), r = holding(first.name2);
        // Gives up when a table is unknown or both sides already sit in one item. With joins A-B,
        // B-C and A-C, the third finds A and C in the same item, which this nesting cannot
        // express.
        if (l < 0 || r < 0 || l == r) return std::nullopt;
        // A single condition goes in as it is; two conditions a and b become "(a) AND (b)", so an
        // OR inside one of them keeps its meaning.
        std::u16string on =
            conditions.size() == 1 ? conditions[0] : std::u16string(u"(").append(join(conditions, u") AND (")).append(u")");
        const char16_t* kind = first.flag == 2 ? u" LEFT JOIN " : first.flag == 3 ? u" RIGHT JOIN " : u" INNER JOIN ";
        auto side = [&](const Item& it) { return it.join ? u"(" + it.sql + u")" : it.sql; };
        // With tables A, B, C and joins A-B and B-C, the first pass leaves the items C and "A
        // INNER JOIN B ON x". The second puts parentheses round the latter and joins C to it. The
        // names of both sides are carried over so that later joins can find them.
        Item merged{side(items[size_t(l)]) + kind + side(items[size_t(r)]) + u" ON " + on, items[size_t(l)].names, true};
        merged.names.insert(merged.names.end(), items[size_t(r)].names.begin(), items[size_t(r)].names.end());
        // The higher index goes first; erasing the lower one first would shift the other item
        // down. merged already holds copies of what it needs from both.
        items.erase(items.begin() + std::max(l, r));
        items.erase(items.begin() + std::min(l, r));
        items.push_back(std::move(merged));
    }
    // Tables that no join touched remain as items of their own and are listed with commas, as is
    // any separate group of joins.
    std::vector<std::u16string> parts;
    for (const Item& it : items) parts.push_back(it.sql);
    return join(parts, u", ");
}

// A SELECT we can write back as SQL (not unions, crosstabs or action queries).
std::optional<std::u16string> selectSql(const std::vector<QueryRow>& rows) {
    int64_t flags = 0;
    std::vector<std::u16string> columns, where, groupBy, having, orderBy;
    // These point into rows, which must stay unchanged until fromClause is done. Each list keeps
    // the order of rows, so the caller has to sort them first.
    std::vector<const QueryRow*> tables, joins;
    for (const QueryRow& r : rows) {
        switch (r.attribute) {
            case Flag: flags = r.flag; break;
            case Table: tables.push_back(&r); break;
            case Column: columns.push_back(r.expression + (r.name1.empty() ? u"" : u" AS " + bracket(r.name1))); break;
            case Join: joins.push_back(&r); break;
            case Where: where.push_back(r.expression); break;
            case GroupBy: groupBy.push_back(r.expression); break;
            case Having: having.push_back(r.expression); break;
            case OrderBy:
                // Only a name1 of D or d means descending; anything else leaves the default
                // ascending order.
                orderBy.push_back(r.expression + ((r.name1 == u"D" || r.name1 == u"d") ? u" DESC" : u""));
                break;
            default: break;
        }
    }
    // The star is a flag, not a Column row. It is put in front, so a query with the flag and a
    // column x reads "SELECT *, x".
    if (flags & 0x01) columns.insert(columns.begin(), u"*");
    // TOP and PERCENT keep their figure elsewhere; such queries stay without SQL.
    if (columns.empty() || tables.empty() || (flags & 0x30)) return std::nullopt;
    std::optional<std::u16string> from = fromClause(tables, joins);
    if (!from) return std::nullopt;
    // Clauses are added in the order SQL requires. Flags 0x03, the table Orders and the condition
    // x>1 give "SELECT DISTINCT * FROM Orders WHERE x>1".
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

void readQueries(const DatabaseImpl& db, std::vector<CatalogEntry>& entries) {
    // Points into entries, so the vector must not grow or shrink while this is in use; the code
    // below changes entries only in place.
    const CatalogEntry* sys = nullptr;
    for (const CatalogEntry& e : entries)
        if (e.kind == ObjectKind::SystemTable && sameName(e.name, u"MSysQueries")) sys = &e;
    bool anyQuery = std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.kind == ObjectKind::Query; });
    // Without saved queries or the table that describes them, the scan is skipped and the entries
    // stay as they were.
    if (!sys || !anyQuery) return;
    auto def = db.tableDef(sys->definitionPage);
    Columns cols{*def};
    int cAttr = cols.at(u"Attribute"), cExpr = cols.at(u"Expression"), cFlag = cols.at(u"Flag"),
        cName1 = cols.at(u"Name1"), cName2 = cols.at(u"Name2"), cObject = cols.at(u"ObjectId"),
        cOrder = cols.at(u"Order");
    if (cAttr < 0 || cObject < 0) return;  // not a layout we know: queries stay without SQL
    std::map<int32_t, std::vector<QueryRow>> byObject;
    Cursor c = scanTable(shared(db), def);
    while (c.next()) {
        const auto& row = c.values();
        QueryRow q;
        q.attribute = int(integer(row, cAttr));
        q.expression = text(row, cExpr);
        q.name1 = text(row, cName1);
        q.name2 = text(row, cName2);
        q.flag = integer(row, cFlag);
        q.order = bytes(row, cOrder);
        // The object id is narrowed just as readCatalog narrows Id, so the lookup by e.id below
        // matches.
        byObject[int32_t(integer(row, cObject))].push_back(std::move(q));
    }
    for (CatalogEntry& e : entries) {
        if (e.kind != ObjectKind::Query) continue;
        auto it = byObject.find(e.id);
        if (it == byObject.end()) continue;
        auto& rows = it->second;
        // selectSql relies on this order for its lists, and fromClause needs the rows of one join
        // next to each other. Rows equal in both fields stay in scan order.
        std::stable_sort(rows.begin(), rows.end(), [](const QueryRow& a, const QueryRow& b) {
            return a.attribute != b.attribute ? a.attribute < b.attribute : a.order < b.order;
        });
        bool hasColumns = false;
        for (const QueryRow& r : rows) {
            // Type codes 1 select, 2 make-table, 3 append, 4 update, 5 delete,
            // 6 crosstab, 7 data definition, 8 pass-through, 9 union; we count from 0.
            if (r.attribute == Type) e.queryType = int(r.flag) - 1;
            if (r.attribute == Parameter) e.queryHasParameters = true;
            if (r.attribute == Attr::Column) hasColumns = true;
            if (r.attribute == Attr::Flag && (r.flag & 0x01)) hasColumns = true;  // SELECT *
        }
        // A stored type code of 0 arrives here as -1. A query without a usable code but with
        // output columns is taken for a select.
        if (e.queryType < 0 && hasColumns) e.queryType = 0;
        if (e.queryType == 0) e.sql = selectSql(rows);
    }
}

}  // namespace jet
