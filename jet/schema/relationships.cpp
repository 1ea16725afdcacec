/*
 * Gathers the rows of MSysRelationships into relationships and then looks up the index that stands
 * for each on either side. A first pass over the table checks each row, finds or starts its
 * relationship by name and puts the column pair at its index, while a parallel list of flags notes
 * which pairs have come. Only after the scan can a second pass tell whether pairs are lacking, and
 * it then fills in the index names from the definitions of both tables.
 */
#include "schema/relationships.h"

#include <algorithm>
#include <string>

#include "format/relationship_row.h"
#include "format/text.h"
#include "table/table_scan.h"

namespace jet {

namespace {

// Jet's limit on the fields of one relationship.
constexpr int32_t kMaxRelationshipColumns = 32;

// Linked tables are passed over by kind even when the name fits. The pointer leads into the
// caller's catalog vector.
const CatalogEntry* localTable(const std::vector<CatalogEntry>& catalog, const std::u16string& name) {
    for (const CatalogEntry& e : catalog)
        if ((e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable) && sameName(e.name, name)) return &e;
    return nullptr;
}

// The size test comes first because std::equal with three iterators would read past the end of a
// shorter b. Order counts: (A, B) is not (B, A).
bool sameNames(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameName);
}

// The name of the foreign-key index of def whose columns are `columns` and
// which points at the table defined at otherPage; empty if none.
std::u16string foreignKeyIndex(const TableDef& def, uint32_t otherPage, const std::vector<std::u16string>& columns) {
    for (const LogicalIndexDef& li : def.logicalIndexes) {
        // Works for either side: the caller passes the page of the opposite table and the columns
        // of this one. The range test guards the access to realIndexes below.
        if (!li.foreignKey() || li.relTablePage != otherPage || li.realIndex >= def.realIndexes.size()) continue;
        std::vector<std::u16string> names;
        for (const RealIndexDef::Part& part : def.realIndexes[li.realIndex].columns) {
            int at = def.columnByNumber(part.columnNumber);
            if (at >= 0) names.push_back(def.columns[size_t(at)].name);
        }
        if (sameNames(names, columns)) return li.name;
    }
    return {};
}

// Takes what the rows of a relationship share. columnCount must have been checked before, as a
// negative count would turn into a huge size here; the column lists get their full length now and
// are filled by index later.
Relationship startFrom(const RelationshipRow& r) {
    Relationship rel;
    rel.name = r.name;
    rel.table = r.table;
    rel.referencedTable = r.referencedTable;
    rel.flags = r.flags;
    rel.enforced = !(r.flags & kRelationNotEnforced);
    rel.cascadeUpdates = r.flags & kRelationCascadeUpdates;
    rel.cascadeDeletes = r.flags & kRelationCascadeDeletes;
    rel.cascadeToNull = r.flags & kRelationCascadeToNull;
    rel.oneToOne = r.flags & kRelationOneToOne;
    rel.columns.resize(size_t(r.columnCount));
    rel.referencedColumns.resize(size_t(r.columnCount));
    return rel;
}

}  // namespace

std::vector<Relationship> readRelationships(const RowContext& ctx, const DefinitionReader& definitionAt,
                                            const std::vector<CatalogEntry>& catalog) {
    const CatalogEntry* sys = localTable(catalog, u"MSysRelationships");
    if (!sys) return {};
    auto def = definitionAt(sys->definitionPage);
    // Built before def is moved into the scan below, after which def can no longer be
    // dereferenced.
    const RelationshipColumns columns(*def);
    std::vector<Relationship> out;
    std::vector<std::vector<bool>> seen;  // per relationship: which column pairs its rows gave
    TableScan scan(ctx, std::move(def));
    std::vector<Value> values;
    RowId at;
    while (scan.next(values, at)) {
        RelationshipRow r = columns.decode(values);
        const std::string what = "MSysRelationships: relationship \"" + toUtf8(r.name) + "\"";
        if (r.name.empty() || r.table.empty() || r.referencedTable.empty() || r.column.empty() ||
            r.referencedColumn.empty())
            throw Error(ErrorCode::Corrupt, what + " has a row without a name, table or column");
        // With a count of 2 the indexes 0 and 1 pass. These bounds protect the resize in startFrom
        // and the accesses by columnIndex further down.
        if (r.columnCount < 1 || r.columnCount > kMaxRelationshipColumns || r.columnIndex < 0 ||
            r.columnIndex >= r.columnCount)
            throw Error(ErrorCode::Corrupt, what + " has a row with column " + std::to_string(r.columnIndex) +
                                                " of " + std::to_string(r.columnCount));
        // Rows are matched by name over the whole list, so those of one relationship need not lie
        // together or come in column order.
        auto it = std::find_if(out.begin(), out.end(), [&](const Relationship& x) { return sameName(x.name, r.name); });
        if (it == out.end()) {
            out.push_back(startFrom(r));
            seen.emplace_back(size_t(r.columnCount), false);
            // push_back may move the elements, so the iterator is taken anew.
            it = out.end() - 1;
        }
        std::vector<bool>& got = seen[size_t(it - out.begin())];
        // Passes of itself for the row that started the relationship; later rows must repeat its
        // flags, count and tables.
        if (it->flags != r.flags || it->columns.size() != size_t(r.columnCount) || !sameName(it->table, r.table) ||
            !sameName(it->referencedTable, r.referencedTable))
            throw Error(ErrorCode::Corrupt, what + " has rows that disagree");
        if (got[size_t(r.columnIndex)])
            throw Error(ErrorCode::Corrupt, what + " names column " + std::to_string(r.columnIndex) + " twice");
        got[size_t(r.columnIndex)] = true;
        it->columns[size_t(r.columnIndex)] = r.column;
        it->referencedColumns[size_t(r.columnIndex)] = r.referencedColumn;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // A relationship of two columns with just the row for column 0 has the flags true, false
        // and is refused here.
        if (std::find(seen[i].begin(), seen[i].end(), false) != seen[i].end())
            throw Error(ErrorCode::Corrupt,
                        "MSysRelationships: relationship \"" + toUtf8(out[i].name) + "\" lacks one of its columns");
        const CatalogEntry* child = localTable(catalog, out[i].table);
        const CatalogEntry* parent = localTable(catalog, out[i].referencedTable);
        // Both index names then stay empty and the relationship is still returned.
        if (!child || !parent) continue;  // linked or missing tables keep no index here
        // The same search runs from both ends, with the pages exchanged and the columns of the
        // side searched. A side without a fitting index gets an empty name.
        out[i].index = foreignKeyIndex(*definitionAt(child->definitionPage), parent->definitionPage, out[i].columns);
        out[i].referencedIndex =
            foreignKeyIndex(*definitionAt(parent->definitionPage), child->definitionPage, out[i].referencedColumns);
    }
    return out;
}

}  // namespace jet
