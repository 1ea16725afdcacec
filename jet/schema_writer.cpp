/*
 * Creates and drops user tables by changing pages through a PageSpace, and holds the name check
 * and clock used for catalog rows. Creation turns the spec into a layout, checking as it goes,
 * then writes the table's pages and finally a catalog row whose id is the definition page number.
 * Dropping runs the other way: the catalog row leads to the definition, the definition leads to
 * the maps, and the maps lead to the pages to free. A drop has to read all of these before it
 * removes the map rows that describe them.
 */
#include "jet/schema_writer.h"

#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "jet/byte_writer.h"
#include "jet/catalog_writer.h"
#include "jet/data_page.h"
#include "jet/index_writer.h"
#include "jet/long_value.h"
#include "jet/row.h"
#include "jet/table_layout.h"
#include "jet/table_writer.h"
#include "jet/text.h"
#include "jet/usage_map.h"

namespace jet {

void checkObjectName(const std::u16string& name, const char* what) {
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorCode::InvalidName, std::string("invalid ") + what + " name \"" + toUtf8(name) + "\": " + why);
    };
    // refuse always throws, so the later tests can rely on this one: name[0] is read only when
    // there is a first character.
    if (name.empty()) refuse("the name is empty");
    // The size counts UTF-16 units, so a character stored as a surrogate pair uses up two of the
    // 64.
    if (name.size() > 64) refuse("longer than 64 characters");
    if (name[0] == u' ') refuse("it starts with a space");
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) refuse("it contains a control character");
        if (c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
            refuse(std::string("it contains the character ") + char(c));
    }
}

double jetNow() {
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to the civil date, then the time of day.
    int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and days becomes 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + doe - 719468;  // days since 1970-01-01
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // 25569 is the number of days from 1899-12-30 to 1970-01-01, so noon on 1970-01-01 comes out
    // as 25569.5.
    return double(days + 25569) + seconds / 86400.0;
}


bool objectExists(PageSpace& pages, const std::u16string& name) {
    TableLayout catalog = parseTableLayout(readDefinitionChain(pages, kCatalogPage));
    return findCatalogRow(pages, catalog, name).has_value();
}

uint32_t createTable(PageSpace& pages, const TableSpec& layout, double now) {
    checkWritableFormat(pages);
    checkObjectName(layout.name);
    if (layout.columns.empty()) throw Error(ErrorCode::Range, "a table needs at least one column");
    if (layout.columns.size() > 255) throw Error(ErrorCode::Range, "a table has at most 255 columns");
    TableLayout t;
    t.tableType = kTableUser;
    std::set<std::u16string> seen;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const ColumnSpec& cs = layout.columns[i];
        checkObjectName(cs.name, "column");
        std::u16string folded;
        // ASCII letters are lowered before the look-up, so ID and Id count as the same column;
        // other characters are compared as they are.
        for (char16_t c : cs.name) folded.push_back(c < 0x80 ? char16_t(std::tolower(c)) : c);
        if (!seen.insert(folded).second)
            throw Error(ErrorCode::Exists, "column " + toUtf8(cs.name) + " appears twice");
        uint16_t length = 0;
        switch (cs.type) {
        case ColumnType::Text:
            if (cs.length < 1 || cs.length > 255)
                throw Error(ErrorCode::Range, "text column " + toUtf8(cs.name) + " needs a length of 1 to 255");
            // The spec counts characters but the layout takes bytes, two per character: a length
            // of 255 becomes 510.
            length = uint16_t(cs.length * 2);
            break;
        case ColumnType::Binary:
            if (cs.length < 1 || cs.length > 255)
                throw Error(ErrorCode::Range, "binary column " + toUtf8(cs.name) + " needs a length of 1 to 255");
            length = cs.length;
            break;
        case ColumnType::Numeric:
            if (cs.precision < 1 || cs.precision > 28 || cs.scale > cs.precision)
                throw Error(ErrorCode::Range, "decimal column " + toUtf8(cs.name) +
                                                  " needs a precision of 1 to 28 and a scale of 0 to its precision");
            break;
        case ColumnType::Complex:
            throw Error(ErrorCode::Unsupported, "column " + toUtf8(cs.name) + ": this type cannot be created");
        default: break;
        }
        // The position in the spec becomes the column number, which the primary key below refers
        // to.
        ColumnLayout c = makeColumn(cs.name, cs.type, length, uint16_t(i), false);
        if (cs.type == ColumnType::Numeric) {
            c.precision = cs.precision;
            c.scale = cs.scale;
        }
        if (cs.autoNumber) {
            if (cs.type == ColumnType::Long)
                c.flags |= kColumnAutoLong;
            else
                throw Error(ErrorCode::Unsupported, "only Long columns can be Counters");
        }
        t.columns.push_back(c);
    }
    // This needs the complete column list, so it runs after the loop.
    assignRowPlaces(t);
    std::vector<IndexDesc> indexes;
    if (!layout.primaryKey.empty()) {
        IndexDesc pk{u"PrimaryKey", {}, kIndexAlways | kIndexUnique | kIndexRequired, 1};
        for (const std::u16string& name : layout.primaryKey) {
            bool found = false;
            for (const ColumnLayout& c : t.columns) {
                if (c.name != name) continue;
                if (c.isLongValue()) throw Error(ErrorCode::Range, "a memo or OLE column cannot be a key");
                pk.columns.push_back(c.number);
                found = true;
            }
            if (!found) throw Error(ErrorCode::NotFound, "primary key column " + toUtf8(name) + " is not in the table");
        }
        if (pk.columns.size() > 10) throw Error(ErrorCode::Range, "a key has at most 10 columns");
        indexes.push_back(pk);
    }
    // The last refusal before the table's pages are written; a name clash found later would leave
    // a table that no catalog row points to.
    if (objectExists(pages, layout.name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(layout.name) + " exists already");
    PageAllocator alloc(pages);
    // The definition page number returned here becomes the object id in the catalog row, so the
    // pages have to be written first. dropTable finds the table again from that id.
    uint32_t tdef = writeNewTable(pages, alloc, t, indexes);
    TableWriter catalog(pages, kCatalogPage);
    catalog.insert(catalogRow(int32_t(tdef), kTablesContainerId, layout.name, kObjectTypeTable, now, kAdminSid, 0));
    return tdef;
}

void dropTable(PageSpace& pages, const std::u16string& name) {
    checkWritableFormat(pages);
    TableWriter catalog(pages, kCatalogPage);
    const TableLayout& cat = catalog.layout();
    auto where = findCatalogRow(pages, cat, name);
    if (!where) throw Error(ErrorCode::NotFound, "no table named " + toUtf8(name));
    // A copy of the row is taken now because its id, parent and name are still needed when the row
    // is removed at the end.
    std::vector<uint8_t> row = catalog.rowBytes(*where);
    const ColumnLayout* idCol = cat.columnByNumber(0);
    const ColumnLayout* parentCol = cat.columnByNumber(1);
    const ColumnLayout* nameCol = cat.columnByNumber(2);
    const ColumnLayout* typeCol = cat.columnByNumber(3);
    const ColumnLayout* flagsCol = cat.columnByNumber(7);
    if (!idCol || !parentCol || !nameCol || !typeCol || !flagsCol) throw Error(ErrorCode::Corrupt, "catalog columns");
    auto typeField = storedFixedField(row, pages.format(), *typeCol);
    // A row without a stored type counts as type 0 and is then refused as not being a table.
    int16_t type = typeField ? int16_t(loadU16(*typeField, 0)) : 0;
    uint32_t flags = uint32_t(storedLong(row, pages.format(), *flagsCol));
    if (type != kObjectTypeTable) throw Error(ErrorCode::NotFound, toUtf8(name) + " is not a table");
    if (flags & 0x80000002u) throw Error(ErrorCode::InvalidName, toUtf8(name) + " is a system table");
    uint32_t tdef = uint32_t(storedLong(row, pages.format(), *idCol)) & 0x00FFFFFF;
    auto storedName = storedVariableField(row, pages.format(), nameCol->varIndex, nameCol->number);

    // Every page the table owns goes back to the free list.
    PageAllocator alloc(pages);
    std::vector<uint32_t> chain;
    TableLayout t = parseTableLayout(readDefinitionChain(pages, tdef, &chain));
    // A set, because one page can be reached in several ways, for instance as an index root and
    // through that index's map, but must be released only once.
    std::set<uint32_t> release(chain.begin(), chain.end());
    std::set<uint32_t> mapRows{t.usedPagesMap, t.freePagesMap};
    // Notes the map's own row for removal and collects the pages it lists. Map 0 means there is
    // none, and page numbers past the end of the file are skipped.
    auto listed = [&](uint32_t map) {
        if (map == 0) return;
        mapRows.insert(map);
        UsageMap m = UsageMap::load(pages, map);
        for (uint32_t p : m.pages())
            if (p < pages.pageCount()) release.insert(p);
    };
    listed(t.usedPagesMap);
    for (const RealIndexLayout& ix : t.realIndexes) {
        listed(ix.usageMap);
        release.insert(ix.rootPage);
    }
    for (const LongValueMaps& m : t.longValueMaps) {
        listed(m.usedMap);
        mapRows.insert(m.freeMap);
    }
    // Long values of rows are on pages the column maps may not list.
    UsageMap owned = UsageMap::load(pages, t.usedPagesMap);
    for (uint32_t p : owned.pages()) {
        if (p >= pages.pageCount()) continue;
        PageBytes bytes = pages.readPage(p);
        if (!DataPage::belongsTo(bytes, pages.format(), tdef)) continue;
        EditableDataPage dp = EditableDataPage::parse(bytes, pages.format(), p);
        for (size_t s = 0; s < dp.slotCount(); ++s) {
            const auto& slot = dp.slot(s);
            // A lookup slot holds a pointer instead of row data. The row it points to is on a page
            // of the same table and is handled there.
            if (!dp.hasRow(s) || slot.lookup) continue;
            for (const ColumnLayout& c : t.columns) {
                if (!c.isLongValue()) continue;
                auto f = storedVariableField(slot.bytes, pages.format(), c.varIndex, c.number);
                if (!f) continue;
                forEachLongValueRow(pages, *f, [&](RowPointer at, EditableDataPage&) { release.insert(at.page); });
            }
        }
    }
    // The map rows: a map page used only by this table is released whole,
    // a shared one loses just these rows. A map too wide to be inline keeps
    // its bits on pages of its own, which go too.
    std::map<uint32_t, std::vector<uint16_t>> rowsByPage;
    for (uint32_t m : mapRows) {
        if (!m) continue;
        // A map reference packs the page number above an 8-bit row number: 0x1203 is row 3 on page
        // 0x12. Grouping by page lets each map page be parsed and written once, even when it holds
        // several of the table's maps.
        rowsByPage[m >> 8].push_back(uint16_t(m & 0xFF));
        // The bitmap pages must be collected before the next loop, which removes the rows they are
        // found through.
        for (uint32_t p : UsageMap::load(pages, m).bitmapPages())
            if (p < pages.pageCount()) release.insert(p);
    }
    for (auto& [page, rows] : rowsByPage) {
        EditableDataPage dp = EditableDataPage::parse(pages.readPage(page), pages.format(), page);
        for (uint16_t r : rows)
            if (r < dp.slotCount()) dp.remove(r);
        if (dp.empty())
            release.insert(page);
        else
            pages.writePage(page, dp.image());
    }

    // Only id, parent and name are handed over as old values; the rest stay Null. The name is
    // taken from the row as stored, since the caller's spelling may differ, and the argument
    // serves only when the row has no name field.
    std::vector<Value> old(cat.columns.size(), Null{});
    old[0] = storedLong(row, pages.format(), *idCol);
    old[1] = storedLong(row, pages.format(), *parentCol);
    old[2] = storedName ? decodeJet4Text(*storedName) : name;
    catalog.remove(*where, old);
    // Freeing comes last, after everything that reads these pages. Pages 0 to 2 are held back
    // whatever the maps list; page 0 is the file header and page 1 the global usage map.
    for (uint32_t p : release)
        if (p >= 3) alloc.release(p);
}


}  // namespace jet
