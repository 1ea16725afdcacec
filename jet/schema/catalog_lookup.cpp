#include "schema/catalog_lookup.h"

#include "format/column_value.h"
#include "format/index_key.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/text.h"
#include "table/index_writer.h"
#include "table/key_shape.h"
#include "table/table_writer.h"

namespace jet {
namespace {

// The values of a stored row's fixed, text and binary columns; long values
// stay null.
std::vector<Value> storedValues(const TableDef& def, const Format& fmt, std::span<const uint8_t> row) {
    static const Charset unused;  // Jet 4 text is UCS-2
    std::vector<Value> out(def.columns.size(), Null{});
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if (c.isLongValue()) continue;
        auto field = c.fixed() ? storedFixedField(row, fmt, c) : storedVariableField(row, fmt, c.varIndex, c.number);
        if (c.type == ColumnType::Boolean)
            out[i] = field.has_value();
        else if (field)
            decodeFieldValue(c, *field, 4, unused, out[i]);
    }
    return out;
}

}  // namespace

std::optional<RowId> findCatalogRow(PageSpace& pages, const TableDef& catalog, const std::u16string& name,
                                    int32_t container) {
    const RealIndexDef* byName = nullptr;
    for (const LogicalIndexDef& l : catalog.logicalIndexes)
        if (l.name == u"ParentIdName") byName = &catalog.realIndexes.at(l.realIndex);
    if (!byName) throw Error(ErrorCode::Corrupt, "the catalog has no name index");
    CatalogRow probe;
    probe.parentId = container;
    probe.name = name;
    Bytes key = rowKey(keyShape(catalog, *byName, pages.format().version), CatalogColumns(catalog).encode(probe));
    IndexWriter w(pages, byName->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries())
        if (e.key == key) return RowId{e.dataPage, e.dataRow};
    return std::nullopt;
}

int32_t nextObjectId(PageSpace& pages, const TableDef& catalog) {
    const RealIndexDef* byId = nullptr;
    for (const LogicalIndexDef& l : catalog.logicalIndexes)
        if (l.name == u"Id") byId = &catalog.realIndexes.at(l.realIndex);
    uint32_t next = 0x80000000u;
    if (!byId) return int32_t(next);
    IndexWriter w(pages, byId->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries()) {
        // Ids without a page are the negative ones; the index is ascending, as Jet makes it.
        std::optional<int32_t> id = decodeLongKey(e.key);
        if (id && *id < 0 && uint32_t(*id) >= next) next = uint32_t(*id) + 1;
    }
    if (next == 0) throw Error(ErrorCode::Full, "no object ids are left");
    return int32_t(next);
}

CatalogRow readCatalogRow(TableWriter& catalog, RowId where) {
    return CatalogColumns(catalog.layout()).decode(storedValues(catalog.layout(), catalog.format(), catalog.rowBytes(where)));
}

}  // namespace jet
