// Stored select queries: the rows Access keeps of a simple select in
// MSysQueries, and the query's catalog row.
#include <map>

#include "jet/catalog_writer.h"
#include "jet/index_writer.h"
#include "jet/schema_writer.h"
#include "jet/table_writer.h"

namespace jet {
namespace {

// The message always ends with the supported form of a query, so callers pass only the specific
// reason.
[[noreturn]] void unsupportedQuery(const std::string& why) {
    throw Error(ErrorCode::Unsupported, "stored query: " + why + " (only SELECT ... FROM ... [WHERE ...] [ORDER BY ...])");
}

// What the rows need of a query; the rest the statement language checked.
void checkView(const ViewSpec& q) {
    if (q.tables.empty()) unsupportedQuery("it needs a table");
    for (const auto& table : q.tables)
        if (table.first.empty()) unsupportedQuery("an empty table name");
    // A star query may leave the column list empty; without the star there would be nothing to
    // output.
    if (!q.star && q.columns.empty()) unsupportedQuery("it needs an output column");
    for (const auto& column : q.columns)
        if (column.first.empty()) unsupportedQuery("an empty output column");
    for (const auto& key : q.orderBy)
        if (key.first.empty()) unsupportedQuery("an empty sort key");
}

// The next id of an object that has no definition page: Jet numbers them
// from 0x80000000 up.
int32_t nextObjectId(PageSpace& pages, const TableLayout& catalog) {
    // The highest id in use is read from the catalog's Id index instead of from the rows. If there
    // is no such index, numbering starts at 0x80000000 without a look at existing ids.
    const RealIndexLayout* byId = nullptr;
    for (const LogicalIndexLayout& l : catalog.logicalIndexes)
        if (l.name == u"Id") byId = &catalog.realIndexes.at(l.realIndex);
    uint32_t next = 0x80000000u;
    if (!byId) return int32_t(next);
    IndexWriter w(pages, byId->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries()) {
        if (e.key.size() != 5 || e.key[0] != 0x7F) continue;
        // The key holds the id big-endian with its sign bit flipped, so that signed values sort as
        // bytes. The key 7F 00 00 00 05 gives 0x00000005 ^ 0x80000000 = 0x80000005, and next
        // becomes 0x80000006.
        uint32_t v = (uint32_t(e.key[1]) << 24 | uint32_t(e.key[2]) << 16 | uint32_t(e.key[3]) << 8 | e.key[4]) ^ 0x80000000u;
        // Ids without the top bit are passed over: tables use their definition page number as id,
        // and those do not take part in this numbering.
        if ((v & 0x80000000u) && v >= next) next = v + 1;
    }
    // An entry with id 0xFFFFFFFF makes v + 1 wrap round to 0, which is how a used-up range shows.
    if (next == 0) throw Error(ErrorCode::Full, "no object ids are left");
    return int32_t(next);
}


}  // namespace

// All checks on the name and the query come before the first insert. The id is fixed next, since
// every MSysQueries row and the closing catalog row must carry the same one.
void createView(PageSpace& pages, const std::u16string& name, const ViewSpec& q, double now) {
    checkWritableFormat(pages);
    checkObjectName(name, "query");
    checkView(q);
    if (objectExists(pages, name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(name) + " exists already");
    TableWriter catalog(pages, kCatalogPage);
    int32_t id = nextObjectId(pages, catalog.layout());

    // MSysQueries rows; Order numbers the rows of one attribute (big-endian).
    TableLayout queriesLayout;
    uint32_t queriesPage = 0;
    {
        const RealIndexLayout* byName = nullptr;
        for (const LogicalIndexLayout& l : catalog.layout().logicalIndexes)
            if (l.name == u"ParentIdName") byName = &catalog.layout().realIndexes.at(l.realIndex);
        // MSysQueries is found by its index key: a row with only parent and name filled in is
        // encoded the way the index would, and the result is compared byte for byte with the
        // entries.
        std::vector<Value> probe(catalog.layout().columns.size(), Null{});
        probe[1] = int32_t(kTablesContainerId);
        probe[2] = std::u16string(u"MSysQueries");
        Bytes key = indexKeyOf(catalog.layout(), *byName, probe);
        IndexWriter w(pages, byName->rootPage, kCatalogPage);
        for (const IndexEntry& e : w.entries())
            if (e.key == key) {
                std::vector<uint8_t> row = catalog.rowBytes({e.dataPage, e.dataRow});
                // The low 24 bits of the catalog id are the table's definition page. Page 0 is
                // never a definition, so 0 can stand for not found in the test below.
                queriesPage = uint32_t(storedLong(row, *catalog.layout().columnByNumber(0))) & 0x00FFFFFF;
            }
        if (!queriesPage) throw Error(ErrorCode::Corrupt, "the catalog has no MSysQueries");
    }
    TableWriter queries(pages, queriesPage);
    std::map<uint8_t, uint32_t> sequence;
    auto add = [&](uint8_t attribute, Value expression, Value name1, Value name2, Value flag) {
        // Counting starts at 1 separately for each attribute: the third output column gets 00 00
        // 00 03 however many tables came before it.
        uint32_t n = ++sequence[attribute];
        Bytes order{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::vector<Value> row(queries.layout().columns.size(), Null{});
        // Columns are matched by name, so their position in MSysQueries does not matter. Those
        // that are not set stay Null.
        auto set = [&](const char16_t* column, const Value& v) {
            for (size_t i = 0; i < queries.layout().columns.size(); ++i)
                if (queries.layout().columns[i].name == column) row[i] = v;
        };
        set(u"ObjectId", id);
        set(u"Attribute", attribute);
        set(u"Order", order);
        set(u"Expression", expression);
        set(u"Name1", name1);
        set(u"Name2", name2);
        set(u"Flag", flag);
        queries.insert(row);
    };
    // A missing alias is stored as Null, not as an empty text.
    auto textOrNull = [](const std::u16string& s) { return s.empty() ? Value(Null{}) : Value(s); };
    add(0, Null{}, Null{}, Null{}, int16_t(0));
    int16_t flags = int16_t((q.star ? 0x01 : 0) | (q.distinct ? 0x02 : 0));
    // The row exists only when there is an option to record: DISTINCT alone gives 2, DISTINCT with
    // a star gives 3, and neither gives no row.
    if (flags) add(3, Null{}, Null{}, Null{}, flags);
    for (const auto& [table, alias] : q.tables) add(5, Null{}, table, textOrNull(alias), Null{});
    for (const auto& [expr, alias] : q.columns) add(6, expr, textOrNull(alias), Null{}, int16_t(0));
    if (!q.where.empty()) add(8, q.where, Null{}, Null{}, Null{});
    // Only a descending key is marked, with D in Name1; an ascending one has Null there.
    for (const auto& [expr, desc] : q.orderBy) add(11, expr, desc ? Value(std::u16string(u"D")) : Value(Null{}), Null{}, Null{});
    add(255, Null{}, Null{}, Null{}, Null{});

    // The catalog row makes the query visible under its name, so it follows the rows that it
    // stands for.
    catalog.insert(catalogRow(id, kTablesContainerId, name, kObjectTypeQuery, now, kAdminSid, 0));
}


}  // namespace jet
