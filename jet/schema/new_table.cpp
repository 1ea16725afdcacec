#include "schema/new_table.h"

#include <algorithm>

#include "format/data_page.h"
#include "format/usage_map.h"
#include "table/index_writer.h"

namespace jet {

ColumnDef makeColumn(const std::u16string& name, ColumnType type, uint16_t length, uint16_t number, bool system) {
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.number = number;
    c.rowNumber = number;
    c.entryIndex = number;
    const bool variable = type == ColumnType::Text || type == ColumnType::Binary || isLongValueType(type);
    c.length = isLongValueType(type) ? 0 : type == ColumnType::Boolean ? 1 : fixedSizeOf(type, length);
    c.flags = uint8_t((variable ? 0 : kColumnFixed) | kColumnUpdatable | (system ? kColumnSystem : 0));
    if (system && type == ColumnType::Binary) c.flags |= 0x20;  // as Jet marks the system tables' binary columns
    if (type != ColumnType::Numeric) c.misc = kGeneralSortOrder;
    if (!system && isTextType(type)) c.miscFlags = kColumnCompressedUnicode;
    return c;
}

void assignRowPlaces(TableDef& t) {
    uint16_t fixedAt = 0, varAt = 0;
    for (ColumnDef& c : t.columns) {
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
    t.varColumnCount = varAt;
}

void sortLogicalIndexes(TableDef& t) {
    // Letters compare without case; '.' sorts first, as in Access's own lists.
    auto keyOf = [](std::u16string name) {
        for (char16_t& c : name)
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        return name;
    };
    std::stable_sort(t.logicalIndexes.begin(), t.logicalIndexes.end(),
                     [&](const LogicalIndexDef& a, const LogicalIndexDef& b) { return keyOf(a.name) < keyOf(b.name); });
}

uint32_t writeNewTable(PageSpace& pages, PageAllocator& alloc, TableDef t, const std::vector<IndexDesc>& indexes) {
    const uint32_t ps = pages.pageSize();
    uint32_t tdef = alloc.allocate();
    uint32_t mapPage = alloc.allocate();
    // Everything that lists pages of this table lives in rows of its own map page.
    EditableDataPage maps(pages.format(), 0);
    auto addMap = [&](const std::vector<uint32_t>& listed) {
        auto slot = maps.insert(UsageMap::inlineRow(listed));
        if (!slot) throw Error(ErrorCode::Range, "too many indexes and long-value columns for one table");
        return RowPointer{mapPage, uint8_t(*slot)};
    };
    t.usedPages = addMap({});
    t.freePages = addMap({});
    t.realIndexes.clear();
    t.logicalIndexes.clear();
    for (size_t i = 0; i < indexes.size(); ++i) {
        const IndexDesc& d = indexes[i];
        RealIndexDef r;
        for (uint16_t c : d.columns) r.columns.push_back({c, true});
        r.flags = d.flags;
        r.rootPage = alloc.allocate();
        pages.writePage(r.rootPage, IndexWriter::emptyRoot(ps, tdef));
        r.usedPages = addMap({r.rootPage});
        t.realIndexes.push_back(r);
        LogicalIndexDef l;
        l.name = d.name;
        l.number = uint32_t(i);
        l.realIndex = uint32_t(i);
        l.type = d.type;
        l.relTableType = d.relTableType;
        l.relIndex = d.relIndex;
        l.relTablePage = d.relTablePage;
        l.cascadeUpdates = d.cascadeUpdates;
        l.cascadeDeletes = d.cascadeDeletes;
        t.logicalIndexes.push_back(l);
    }
    sortLogicalIndexes(t);
    t.columnUsage.clear();
    for (const ColumnDef& c : t.columns) {
        if (!c.isLongValue()) continue;
        ColumnUsageDef m;
        m.columnNumber = c.number;
        m.usedPages = addMap({});
        m.freePages = addMap({});
        t.columnUsage.push_back(m);
    }
    pages.writePage(mapPage, maps.image());
    t.firstPage = tdef;
    std::vector<uint32_t> spare = writeTableDef(pages, t, [&] { return alloc.allocate(); });
    for (uint32_t p : spare) alloc.release(p);
    return tdef;
}

TableDef systemTable(std::initializer_list<ColumnDesc> columns) {
    TableDef t;
    t.tableType = kTableSystem;
    uint16_t n = 0;
    for (const ColumnDesc& d : columns) t.columns.push_back(makeColumn(d.name, d.type, d.length, n++, true));
    assignRowPlaces(t);
    return t;
}

}  // namespace jet
