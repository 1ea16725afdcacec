/*
 * Stores a simple select as a set of rows in MSysQueries plus one row in the catalog. createView
 * makes its refusals first (file format, object name, query shape, name already taken), so none of
 * them leaves a row behind. It then takes an object id, reaches the MSysQueries table through that
 * table's own catalog row, and inserts the parts of the query from a Start row to an End row,
 * stamped with the id. The catalog row that ties the name to the same id goes in last.
 */
#include "schema/stored_query.h"

#include <map>

#include "format/index_key.h"
#include "schema/catalog_lookup.h"
#include "schema/schema_writer.h"
#include "table/index_writer.h"
#include "table/table_writer.h"

namespace jet {
namespace {

[[noreturn]] void unsupportedQuery(const std::string& why) {
    throw Error(ErrorCode::Unsupported, "stored query: " + why + " (only SELECT ... FROM ... [WHERE ...] [ORDER BY ...])");
}

// What the rows need of a query; the rest the statement language checked.
void checkView(const ViewSpec& q) {
    if (q.tables.empty()) unsupportedQuery("it needs a table");
    for (const auto& table : q.tables)
        if (table.first.empty()) unsupportedQuery("an empty table name");
    if (!q.star && q.columns.empty()) unsupportedQuery("it needs an output column");
    for (const auto& column : q.columns)
        if (column.first.empty()) unsupportedQuery("an empty output column");
    for (const auto& key : q.orderBy)
        if (key.first.empty()) unsupportedQuery("an empty sort key");
}

}  // namespace

void createView(PageSpace& pages, const std::u16string& name, const ViewSpec& q, double now) {
    checkWritableFormat(pages);
    checkObjectName(name, "query");
    checkView(q);
    if (objectExists(pages, name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(name) + " exists already");
    TableWriter catalog(pages, kCatalogPage);
    const int32_t id = nextObjectId(pages, catalog.layout());
    auto queriesRow = findCatalogRow(pages, catalog.layout(), u"MSysQueries");
    if (!queriesRow) throw Error(ErrorCode::Corrupt, "the catalog has no MSysQueries");
    TableWriter queries(pages, readCatalogRow(catalog, *queriesRow).definitionPage());
    const QueryColumns columns(queries.layout());

    // Order numbers the rows of one attribute (big-endian).
    std::map<QueryAttribute, uint32_t> sequence;
    // Callers fill in only what differs between parts; the id and the order are set here. The
    // count is kept per attribute and starts at 1, so two tables get the orders 00 00 00 01 and 00
    // 00 00 02, and the first output column begins again at 00 00 00 01.
    auto add = [&](QueryRow row) {
        uint32_t n = ++sequence[row.attribute];
        row.objectId = id;
        row.order = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        queries.insert(columns.encode(row));
    };
    using A = QueryAttribute;
    add({.attribute = A::Start, .flag = 0});
    // SELECT DISTINCT * gives 0x01 | 0x02 = 3. With neither option the value is 0 and no Flag row
    // is written.
    int16_t flags = int16_t((q.star ? 0x01 : 0) | (q.distinct ? 0x02 : 0));
    if (flags) add({.attribute = A::Flag, .flag = flags});
    for (const auto& [table, alias] : q.tables) add({.attribute = A::Table, .name1 = table, .name2 = alias});
    for (const auto& [expr, alias] : q.columns)
        add({.attribute = A::Column, .expression = expr, .name1 = alias, .flag = 0});
    if (!q.where.empty()) add({.attribute = A::Where, .expression = q.where});
    for (const auto& [expr, desc] : q.orderBy)
        add({.attribute = A::OrderBy, .expression = expr, .name1 = desc ? u"D" : u""});
    add({.attribute = A::End});

    catalog.insert(CatalogColumns(catalog.layout()).encode(userObjectRow(id, name, kObjectTypeQuery, now)));
}

}  // namespace jet
