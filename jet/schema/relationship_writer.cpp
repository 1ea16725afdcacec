/*
 * Adds the foreign keys of a table being created in two phases. planForeignKeys resolves names to
 * column numbers and definition pages and refuses what cannot be linked, writing nothing itself;
 * createTable turns the plans into index descriptions and writes the new table with them.
 * writeRelationships then takes the new definition page and the logical numbers of those indexes
 * and adds the other half: an index entry in the referenced definition, a catalog row and the
 * MSysRelationships rows. The plans carry page and index numbers between the phases, so the
 * referenced definitions must not be changed in between.
 */
#include "schema/relationship_writer.h"

#include <algorithm>
#include <map>

#include "format/catalog_row.h"
#include "format/relationship_row.h"
#include "format/text.h"
#include "schema/catalog_lookup.h"
#include "schema/new_table.h"
#include "schema/schema_writer.h"
#include "table/page_allocator.h"
#include "table/table_writer.h"

namespace jet {

namespace {

// Jet's limits: indexes per table, columns per index.
constexpr size_t kMaxIndexes = 32;
// The message in numbersOf spells out this 10, so the two change together.
constexpr size_t kMaxKeyColumns = 10;

std::string quoted(const std::u16string& name) { return "\"" + toUtf8(name) + "\""; }

// The pointer leads into def.columns and holds as long as def lives unchanged. A missing name
// gives nullptr, which numbersOf turns into NotFound.
const ColumnDef* columnNamed(const TableDef& def, const std::u16string& name) {
    for (const ColumnDef& c : def.columns)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// columnByNumber gives a position in def.columns, negative for an unknown number; a column's
// stored number must not be used as a position directly.
const ColumnDef& columnNumbered(const TableDef& def, uint16_t number) {
    int at = def.columnByNumber(number);
    if (at < 0) throw Error(ErrorCode::Corrupt, "an index names a column the table does not have");
    return def.columns[size_t(at)];
}

// The stored column numbers of the named columns; NotFound for a missing one.
std::vector<uint16_t> numbersOf(const TableDef& def, const std::vector<std::u16string>& names,
                                const std::u16string& table) {
    if (names.empty() || names.size() > kMaxKeyColumns)
        throw Error(ErrorCode::Range, "a foreign key has 1 to 10 columns");
    std::vector<uint16_t> out;
    for (const std::u16string& n : names) {
        const ColumnDef* c = columnNamed(def, n);
        if (!c) throw Error(ErrorCode::NotFound, "table " + quoted(table) + " has no column " + quoted(n));
        // Compared by stored number, so two spellings that sameName takes for one column count as
        // a repeat too.
        if (std::find(out.begin(), out.end(), c->number) != out.end())
            throw Error(ErrorCode::Range, "column " + quoted(n) + " appears twice in a foreign key");
        out.push_back(c->number);
    }
    return out;
}

// Keeps the order of the parts, on which both uses depend: uniqueIndexOn compares whole lists, and
// planForeignKeys pairs a primary key's columns with the new table's by position.
std::vector<uint16_t> partsOf(const RealIndexDef& ix) {
    std::vector<uint16_t> out;
    for (const RealIndexDef::Part& p : ix.columns) out.push_back(p.columnNumber);
    return out;
}

// The referenced table's unique index on exactly those columns, its primary
// key's first; nullopt when it has none.
std::optional<uint32_t> uniqueIndexOn(const TableDef& def, const std::vector<uint16_t>& columns) {
    std::optional<uint32_t> found;
    for (const LogicalIndexDef& li : def.logicalIndexes) {
        if (li.realIndex >= def.realIndexes.size()) continue;
        const RealIndexDef& ix = def.realIndexes[li.realIndex];
        // The lists must agree in order as well: an index on columns 2, 1 does not serve a key
        // that refers to 1, 2.
        if (!ix.unique() || partsOf(ix) != columns) continue;
        if (li.primaryKey()) return li.realIndex;
        // The first match is held back while the search goes on, because a primary key on the same
        // columns may still come later in the list.
        if (!found) found = li.realIndex;
    }
    return found;
}

std::vector<uint16_t> primaryKeyOf(const TableDef& def, const std::u16string& table) {
    for (const LogicalIndexDef& li : def.logicalIndexes)
        if (li.primaryKey() && li.realIndex < def.realIndexes.size()) return partsOf(def.realIndexes[li.realIndex]);
    throw Error(ErrorCode::Constraint, "table " + quoted(table) + " has no primary key for a foreign key to refer to");
}

// One past the highest number in use rather than the count, since the numbers may have gaps: 0 and
// 3 give 4, where the count would give 2. A table without indexes gives 0.
uint32_t nextLogicalNumber(const TableDef& def) {
    uint32_t next = 0;
    for (const LogicalIndexDef& li : def.logicalIndexes) next = std::max(next, li.number + 1);
    return next;
}

}  // namespace

// Takes the keys in the order of the layout and throws at the first that fails, before createTable
// has written a page. The result has one entry per key in the same order, which lets
// writeRelationships match its logicalNumbers by position.
std::vector<PlannedForeignKey> planForeignKeys(PageSpace& pages, const TableSpec& layout, const TableDef& table) {
    std::vector<PlannedForeignKey> out;
    if (layout.foreignKeys.empty()) return out;
    TableWriter catalog(pages, kCatalogPage);
    std::map<uint32_t, uint32_t> gained;  // per referenced table: the indexes it gains
    for (const ForeignKeySpec& fk : layout.foreignKeys) {
        PlannedForeignKey p;
        p.key = fk;
        // Customers referred to by Orders gives "CustomersOrders". A made-up name passes the same
        // check as a given one, so two table names of 40 characters make one of 80 and are
        // refused.
        if (p.key.name.empty()) p.key.name = fk.referencedTable + layout.name;
        checkObjectName(p.key.name, "relationship");
        // Keys planned earlier in this call are not in the catalog yet, so the lookup below could
        // not find a clash among them.
        for (const PlannedForeignKey& q : out)
            if (sameName(q.key.name, p.key.name))
                throw Error(ErrorCode::Exists, "relationship " + quoted(p.key.name) + " is named twice");
        if (findCatalogRow(pages, catalog.layout(), p.key.name, kRelationshipsContainerId))
            throw Error(ErrorCode::Exists, "a relationship named " + quoted(p.key.name) + " exists already");

        p.columns = numbersOf(table, fk.columns, layout.name);
        auto where = findCatalogRow(pages, catalog.layout(), fk.referencedTable);
        if (!where) throw Error(ErrorCode::NotFound, "a foreign key refers to " + quoted(fk.referencedTable) +
                                                         ", which is no table of this database");
        const CatalogRow row = readCatalogRow(catalog, *where);
        if (row.type != kObjectTypeTable || row.systemObject())
            throw Error(ErrorCode::Constraint, "a foreign key can only refer to a user table, not " + quoted(row.name));
        const TableDef referenced = readTableDef(pages, row.definitionPage());
        // An empty list of referenced columns stands for the primary key, in the order of its
        // index parts.
        std::vector<uint16_t> target = fk.referencedColumns.empty()
                                           ? primaryKeyOf(referenced, row.name)
                                           : numbersOf(referenced, fk.referencedColumns, row.name);
        // The sizes can differ in both cases above: one column that refers to a two-column primary
        // key ends here. The loop below indexes both lists by the same i and relies on this check.
        if (target.size() != p.columns.size())
            throw Error(ErrorCode::Constraint, "relationship " + quoted(p.key.name) + ": " +
                                                   std::to_string(p.columns.size()) + " columns refer to " +
                                                   std::to_string(target.size()));
        // The caller's spellings are replaced by those the definitions store, and an implied
        // primary key gets its names. p.key is a copy, so clearing it leaves fk and the layout as
        // they were.
        p.key.columns.clear();
        p.key.referencedColumns.clear();
        for (size_t i = 0; i < target.size(); ++i) {
            const ColumnDef& mine = columnNumbered(table, p.columns[i]);
            const ColumnDef& theirs = columnNumbered(referenced, target[i]);
            // The types are equal once the first test passes, so testing one side for a long value
            // covers both.
            if (mine.type != theirs.type || mine.isLongValue())
                throw Error(ErrorCode::Constraint, "relationship " + quoted(p.key.name) + ": column " +
                                                       quoted(mine.name) + " is not of the type of " +
                                                       quoted(theirs.name) + " in " + quoted(row.name));
            p.key.columns.push_back(mine.name);
            p.key.referencedColumns.push_back(theirs.name);
        }
        auto unique = uniqueIndexOn(referenced, target);
        if (!unique)
            throw Error(ErrorCode::Constraint, "relationship " + quoted(p.key.name) + ": table " + quoted(row.name) +
                                                   " has no unique index on the columns it refers to");
        // Starts at 0 for a table met for the first time. It is a reference, so the increment
        // below is seen by later keys to the same table.
        uint32_t& more = gained[row.definitionPage()];
        // The definition read from the file lacks the indexes planned so far, hence more. With 30
        // indexes stored, two keys fit (31, 32) and a third is refused.
        if (referenced.logicalIndexes.size() + more + 1 > kMaxIndexes)
            throw Error(ErrorCode::Range, "table " + quoted(row.name) + " has no room for another index");
        p.key.referencedTable = row.name;
        p.referencedPage = row.definitionPage();
        p.referencedRealIndex = *unique;
        // With stored numbers up to 1, the first key to this table gets 2 and the second 3.
        // Without the count both would get 2.
        p.referencedLogicalNumber = nextLogicalNumber(referenced) + more++;
        out.push_back(std::move(p));
    }
    return out;
}

// logicalNumbers runs parallel to planned and must have an entry for each plan. The definitions
// are updated first, then the catalog rows and last the column rows are inserted.
void writeRelationships(PageSpace& pages, const std::u16string& table, uint32_t tablePage,
                        const std::vector<PlannedForeignKey>& planned, const std::vector<uint32_t>& logicalNumbers,
                        double now) {
    if (planned.empty()) return;
    PageAllocator alloc(pages);
    for (size_t i = 0; i < planned.size(); ++i) {
        const PlannedForeignKey& p = planned[i];
        // Read again in each turn: when two keys refer to one table, the second must start from
        // the definition that already holds the first one's index, or writing it back would lose
        // that index.
        TableDef referenced = readTableDef(pages, p.referencedPage);
        // Number 2 gives the name ".rC".
        LogicalIndexDef li;
        // Access names the referenced side's index after its number.
        li.name = u".r" + std::u16string(1, char16_t(u'A' + p.referencedLogicalNumber));
        li.number = p.referencedLogicalNumber;
        // The entry points at the unique index found in planning, so no new real index or root
        // page is made on this side.
        li.realIndex = p.referencedRealIndex;
        li.type = kIndexForeignKey;
        li.relTableType = 1;  // this side is referred to
        // The two sides name each other: createTable puts referencedLogicalNumber into the new
        // table's relIndex, and this side gets the number of the new table's index.
        li.relIndex = int32_t(logicalNumbers[i]);
        li.relTablePage = tablePage;
        li.cascadeUpdates = p.key.cascadeUpdates;
        li.cascadeDeletes = p.key.cascadeDeletes;
        referenced.logicalIndexes.push_back(li);
        sortLogicalIndexes(referenced);
        // The longer definition may need more pages, which the callback supplies; pages that
        // writeTableDef hands back go to the allocator again.
        for (uint32_t spare : writeTableDef(pages, referenced, [&] { return alloc.allocate(); })) alloc.release(spare);
    }

    uint32_t relationshipsPage = 0;
    {
        TableWriter catalog(pages, kCatalogPage);
        auto where = findCatalogRow(pages, catalog.layout(), u"MSysRelationships");
        if (!where) throw Error(ErrorCode::Corrupt, "the catalog has no MSysRelationships");
        relationshipsPage = readCatalogRow(catalog, *where).definitionPage();
        const CatalogColumns columns(catalog.layout());
        for (const PlannedForeignKey& p : planned) {
            // The id is asked for inside the loop, after the row before it has been inserted, so
            // that row can count towards the next id.
            CatalogRow row = userObjectRow(nextObjectId(pages, catalog.layout()), p.key.name,
                                           kObjectTypeRelationship, now);
            row.parentId = kRelationshipsContainerId;
            row.owner.clear();
            catalog.insert(columns.encode(row));
        }
    }
    TableWriter rows(pages, relationshipsPage);
    const RelationshipColumns columns(rows.layout());
    for (const PlannedForeignKey& p : planned) {
        const uint32_t flags = (p.key.cascadeUpdates ? kRelationCascadeUpdates : 0) |
                               (p.key.cascadeDeletes ? kRelationCascadeDeletes : 0);
        // A key of two columns gives two rows, with columnIndex 0 and 1 and columnCount 2 in both.
        // readRelationships refuses a relationship whose rows leave a gap or disagree in count or
        // flags.
        for (size_t i = 0; i < p.key.columns.size(); ++i)
            rows.insert(columns.encode({.name = p.key.name,
                                        .flags = flags,
                                        .columnCount = int32_t(p.key.columns.size()),
                                        .columnIndex = int32_t(i),
                                        .table = table,
                                        .column = p.key.columns[i],
                                        .referencedTable = p.key.referencedTable,
                                        .referencedColumn = p.key.referencedColumns[i]}));
    }
}

}  // namespace jet
