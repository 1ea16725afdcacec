/*
 * Builds the pieces needed to add tables to a database: column layouts, the pages of an empty
 * table, and rows for the system catalog. makeColumn sets up single columns, and assignRowPlaces
 * must follow once they are all in the table, as systemTable does. writeNewTable then allocates
 * pages, fills the maps and index roots, and writes the definition that refers to them. The
 * catalog row is a separate step: catalogRow makes its values, and findCatalogRow looks an object
 * up by name.
 */
#include "jet/catalog_writer.h"

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/schema_writer.h"
#include "jet/index_writer.h"
#include "jet/row.h"
#include "jet/usage_map.h"

namespace jet {

// The given length counts only for types without a fixed size, such as Text and Binary. A Long is
// 4 bytes long whatever the caller passes, and Memo and OLE get 0.
ColumnLayout makeColumn(const std::u16string& name, ColumnType type, uint16_t length, uint16_t number, bool system) {
    ColumnLayout c;
    c.name = name;
    c.type = type;
    c.number = number;
    c.length = length;
    switch (type) {
    case ColumnType::Boolean: c.length = 1; break;
    case ColumnType::Byte: c.length = 1; break;
    case ColumnType::Integer: c.length = 2; break;
    case ColumnType::Long:
    case ColumnType::Single: c.length = 4; break;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime: c.length = 8; break;
    case ColumnType::Guid: c.length = 16; break;
    case ColumnType::Numeric: c.length = 17; break;
    case ColumnType::Memo:
    case ColumnType::OLE: c.length = 0; break;
    default: break;
    }
    bool variable = type == ColumnType::Text || type == ColumnType::Binary || type == ColumnType::Memo ||
                    type == ColumnType::OLE;
    c.flags = uint8_t((variable ? 0 : kColumnFixed) | kColumnUpdatable | (system ? kColumnSystem : 0));
    if (system && type == ColumnType::Binary) c.flags |= 0x20;
    if (type != ColumnType::Numeric) c.sortOrder = kGeneralSortOrder;
    c.compressedUnicode = !system && (type == ColumnType::Text || type == ColumnType::Memo);
    return c;
}

void assignRowPlaces(TableLayout& t) {
    // Fixed and variable columns are counted apart. Long, Text, Boolean, DateTime, Memo give fixed
    // offsets 0, 0 and 4 to the Long, the Boolean and the DateTime, and variable slots 0 and 1 to
    // the Text and the Memo. A Boolean takes no room among the fixed bytes, because Jet keeps its
    // value in the row's null mask.
    uint16_t fixedAt = 0, varAt = 0;
    for (ColumnLayout& c : t.columns) {
        if (c.fixed()) {
            c.varIndex = 0;
            c.fixedOffset = c.type == ColumnType::Boolean ? 0 : fixedAt;
            if (c.type != ColumnType::Boolean) fixedAt = uint16_t(fixedAt + c.length);
        } else {
            c.fixedOffset = 0;
            c.varIndex = varAt++;
        }
    }
    t.maxColumns = uint16_t(t.columns.size());
}

// Takes the layout by value, since it fills in page numbers and map pointers that the caller's
// copy does not get. The columns must already have their places. The returned page number is what
// a catalog entry has to refer to.
uint32_t writeNewTable(PageSpace& pages, PageAllocator& alloc, TableLayout t, const std::vector<IndexDesc>& indexes) {
    const uint32_t ps = pages.pageSize();
    uint32_t tdef = alloc.allocate();
    uint32_t mapPage = alloc.allocate();
    // Everything that lists pages of this table lives in rows of its own map page.
    EditableDataPage maps(pages.format(), 0);
    // Adds one usage map row and returns a pointer to it, with the page above the low 8 bits and
    // the row within them: page 7, row 2 gives 0x702. The rows gather in memory until the page is
    // written below.
    auto addMap = [&](const std::vector<uint32_t>& listed) {
        auto slot = maps.insert(UsageMap::inlineRow(listed));
        if (!slot) throw Error(ErrorCode::Range, "too many indexes and long-value columns for one table");
        return mapPage << 8 | *slot;
    };
    t.usedPagesMap = addMap({});
    t.freePagesMap = addMap({});
    // Indexes and long-value maps are rebuilt from the arguments, so leftovers in the layout
    // passed in cannot reach the new definition.
    t.realIndexes.clear();
    t.logicalIndexes.clear();
    for (size_t i = 0; i < indexes.size(); ++i) {
        const IndexDesc& d = indexes[i];
        RealIndexLayout r;
        for (uint16_t c : d.columns) r.columns.push_back({c, true});
        r.flags = d.flags;
        r.rootPage = alloc.allocate();
        pages.writePage(r.rootPage, IndexWriter::emptyRoot(ps, tdef));
        // The root is in use from the start, so it is listed in the index's own map; the table's
        // maps begin empty.
        r.usageMap = addMap({r.rootPage});
        t.realIndexes.push_back(r);
        LogicalIndexLayout l;
        l.name = d.name;
        l.number = uint32_t(i);
        // Each logical index gets a real index of its own, with the same position in both lists.
        l.realIndex = uint32_t(i);
        l.kind = d.kind;
        t.logicalIndexes.push_back(l);
    }
    t.longValueMaps.clear();
    for (const ColumnLayout& c : t.columns) {
        if (!c.isLongValue()) continue;
        LongValueMaps m;
        m.columnNumber = c.number;
        m.usedMap = addMap({});
        m.freeMap = addMap({});
        t.longValueMaps.push_back(m);
    }
    // Written only after the last addMap, when the page holds the row of every map.
    pages.writePage(mapPage, maps.image());
    // The definition comes last because it stores the map pointers and root pages settled above.
    // It may take further pages; those handed back as spare return to the allocator.
    std::vector<uint32_t> spare = writeDefinitionChain(pages, tdef, t, [&] { return alloc.allocate(); });
    for (uint32_t p : spare) alloc.release(p);
    return tdef;
}

TableLayout systemTable(std::initializer_list<ColumnDesc> columns) {
    TableLayout t;
    t.tableType = kTableSystem;
    uint16_t n = 0;
    for (const ColumnDesc& d : columns) t.columns.push_back(makeColumn(d.name, d.type, d.length, n++, true));
    assignRowPlaces(t);
    return t;
}

// The values follow the catalog's column order, and the remaining 9 of the 17 stay null.
// findCatalogRow relies on the parent at 1 and the name at 2.
std::vector<Value> catalogRow(int32_t id, int32_t parent, const std::u16string& name, int16_t type, double now,
                              const Bytes& owner, uint32_t flags) {
    std::vector<Value> row(17, Null{});
    row[0] = id;
    row[1] = parent;
    row[2] = name;
    row[3] = type;
    row[4] = DateTime{now};
    row[5] = DateTime{now};
    row[6] = owner;
    // Flags are stored as a signed Long with the same bits: 0x80000000 becomes -2147483648, and
    // readCatalog casts it back to unsigned.
    row[7] = int32_t(flags);
    return row;
}

std::optional<RowId> findCatalogRow(PageSpace& pages, const TableLayout& catalog, const std::u16string& name) {
    const RealIndexLayout* byName = nullptr;
    for (const LogicalIndexLayout& l : catalog.logicalIndexes)
        if (l.name == u"ParentIdName") byName = &catalog.realIndexes.at(l.realIndex);
    if (!byName) throw Error(ErrorCode::Corrupt, "the catalog has no name index");
    // Encodes the wanted parent and name as the index would and compares whole keys, so a name
    // matches by the index's rules. The entries are gone through one by one until a key is equal.
    std::vector<Value> probe(catalog.columns.size(), Null{});
    probe[1] = int32_t(kTablesContainerId);
    probe[2] = name;
    Bytes key = indexKeyOf(catalog, *byName, probe);
    IndexWriter w(pages, byName->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries())
        if (e.key == key) return RowId{e.dataPage, e.dataRow};
    return std::nullopt;
}

// A field that is absent or shorter than 4 bytes gives 0, so the result does not tell a missing
// value from a stored zero.
int32_t storedLong(std::span<const uint8_t> row, const Format& fmt, const ColumnLayout& c) {
    auto f = storedFixedField(row, fmt, c);
    if (!f || f->size() < 4) return 0;
    return int32_t(loadU32(*f, 0));
}

void checkWritableFormat(PageSpace& pages) {
    // The byte at 0x14 of the header page is the format version, and 0 means Jet 3. The size test
    // comes first so that a short page is refused rather than read past its end.
    PageBytes header = pages.readPage(0);
    if (header.size() < 0x18 || header[0x14] == 0)
        throw Error(ErrorCode::ReadOnly, "Jet 3 databases are read-only here");
}

}  // namespace jet
