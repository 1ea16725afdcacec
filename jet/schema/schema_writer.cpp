/*
 * Creates and drops tables in a Jet 4 file, keeping definition, catalog and relationships in step.
 * createTable checks the layout and plans its foreign keys before it writes, then writes the
 * table, its catalog row and the relationships in that order, since the later steps need the
 * definition page. dropTable goes the other way: it collects the pages the table owns while its
 * usage maps can still be read, removes the map rows and the catalog row, and releases the pages
 * last.
 */
#include "schema/schema_writer.h"

#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "format/byte_writer.h"
#include "format/data_page.h"
#include "format/long_value.h"
#include "format/property_blob.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/usage_map.h"
#include "schema/catalog_lookup.h"
#include "schema/new_table.h"
#include "schema/relationship_writer.h"
#include "table/table_writer.h"

namespace jet {

// Throws at the first rule broken. The order matters at the start: the test for emptiness protects
// the look at name[0]. The length is counted in UTF-16 units, so a character outside the basic
// plane counts as two.
void checkObjectName(const std::u16string& name, const char* what) {
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorCode::InvalidName, std::string("invalid ") + what + " name \"" + toUtf8(name) + "\": " + why);
    };
    if (name.empty()) refuse("the name is empty");
    if (name.size() > 64) refuse("longer than 64 characters");
    if (name[0] == u' ') refuse("it starts with a space");
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) refuse("it contains a control character");
        if (c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
            refuse(std::string("it contains the character ") + char(c));
    }
}

// The date as days since 1899-12-30 with the time of day as the fraction, in local time. Noon on
// 2000-01-01 is 36526.5: 10957 days since 1970-01-01, plus 25569, plus 43200 / 86400.
double jetNow() {
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to the civil date, then the time of day.
    int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    // January and February count as months of the year before, which puts a leap day at the end of
    // the counted year. 2000-01-01 goes on as a day of 1999.
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    // Days since 1 March: March gives (0 + 2) / 5 = 0, and 1 January gives (153 * 10 + 2) / 5 =
    // 306.
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days. For 2000-01-01 era is 4 and doe 146037, so 584388 +
    // 146037 - 719468 = 10957.
    long days = long(era) * 146097 + doe - 719468;  // days since 1970-01-01
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return double(days + 25569) + seconds / 86400.0;
}


void checkWritableFormat(PageSpace& pages) {
    const size_t versionAt = Format::jet4().versionOffset;  // the same place in both versions
    PageBytes header = pages.readPage(0);
    // A header too short to hold the version byte is refused like a zero byte, and the size test
    // keeps the access in range.
    if (header.size() <= versionAt || header[versionAt] == 0)
        throw Error(ErrorCode::ReadOnly, "Jet 3 databases are read-only here");
}

bool objectExists(PageSpace& pages, const std::u16string& name) {
    TableDef catalog = readTableDef(pages, kCatalogPage);
    return findCatalogRow(pages, catalog, name).has_value();
}

// Returns the definition page of the new table. The checks and the planning of foreign keys come
// before the first write, so a layout refused by them leaves the file as it was.
uint32_t createTable(PageSpace& pages, const TableSpec& layout, double now) {
    checkWritableFormat(pages);
    checkObjectName(layout.name);
    if (layout.columns.empty()) throw Error(ErrorCode::Range, "a table needs at least one column");
    if (layout.columns.size() > 255) throw Error(ErrorCode::Range, "a table has at most 255 columns");
    TableDef t;
    t.tableType = kTableUser;
    std::set<std::u16string> seen;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const ColumnSpec& cs = layout.columns[i];
        checkObjectName(cs.name, "column");
        std::u16string folded;
        // Folds ASCII letters alone, so "ID" and "Id" clash; other characters are compared as they
        // stand. The column itself keeps the spelling given.
        for (char16_t c : cs.name) folded.push_back(c < 0x80 ? char16_t(std::tolower(c)) : c);
        if (!seen.insert(folded).second)
            throw Error(ErrorCode::Exists, "column " + toUtf8(cs.name) + " appears twice");
        uint16_t length = 0;
        switch (cs.type) {
        case ColumnType::Text:
            if (cs.length < 1 || cs.length > 255)
                throw Error(ErrorCode::Range, "text column " + toUtf8(cs.name) + " needs a length of 1 to 255");
            // The limit is in characters but the definition holds bytes, two per UTF-16 unit: a
            // length of 50 is stored as 100, and 255 as 510.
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
        ColumnDef c = makeColumn(cs.name, cs.type, length, uint16_t(i), false);
        if (cs.type == ColumnType::Numeric) {
            // Precision goes into the low byte and scale into the high one: 18 and 4 give 18 + 4 *
            // 256 = 1042.
            c.misc = uint16_t(cs.precision | cs.scale << 8);
        }
        // An unset choice leaves the place that makeColumn gave the type, and a choice equal to it
        // changes nothing, even for the types refused below.
        if (cs.fixed && *cs.fixed != c.fixed()) {
            if (cs.type == ColumnType::Boolean || isLongValueType(cs.type))
                throw Error(ErrorCode::Unsupported, "column " + toUtf8(cs.name) + ": this type has one place in a row");
            c.flags = uint8_t(*cs.fixed ? c.flags | kColumnFixed : c.flags & ~kColumnFixed);
        }
        if (cs.autoNumber) {
            if (cs.type == ColumnType::Long)
                c.flags |= kColumnAutoLong;
            else if (cs.type == ColumnType::Guid)
                c.flags |= kColumnAutoGuid;
            else
                throw Error(ErrorCode::Unsupported, "only Long columns can be Counters, and GUID columns replication IDs");
        }
        t.columns.push_back(c);
    }
    // Must follow the loop: the places in the row depend on the fixed flag, which the loop may
    // still have changed, and the definition is written from them.
    assignRowPlaces(t);
    std::vector<IndexDesc> indexes;
    if (!layout.primaryKey.empty()) {
        IndexDesc pk{u"PrimaryKey", {}, kIndexAlways | kIndexUnique | kIndexRequired, kIndexPrimaryKey};
        for (const std::u16string& name : layout.primaryKey) {
            bool found = false;
            for (const ColumnDef& c : t.columns) {
                if (c.name != name) continue;
                if (c.isLongValue()) throw Error(ErrorCode::Range, "a memo or OLE column cannot be a key");
                // The key's columns follow the order of layout.primaryKey, not that of the table,
                // and this is the order planForeignKeys later sees when another table refers to
                // the key.
                pk.columns.push_back(c.number);
                found = true;
            }
            if (!found) throw Error(ErrorCode::NotFound, "primary key column " + toUtf8(name) + " is not in the table");
        }
        if (pk.columns.size() > 10) throw Error(ErrorCode::Range, "a key has at most 10 columns");
        indexes.push_back(pk);
    }
    if (objectExists(pages, layout.name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(layout.name) + " exists already");
    // Each foreign key gets an index of its own, named after its relationship.
    const std::vector<PlannedForeignKey> foreignKeys = planForeignKeys(pages, layout, t);
    std::vector<uint32_t> foreignKeyNumbers;
    for (const PlannedForeignKey& fk : foreignKeys) {
        // The position in the list is taken as the index's logical number. With a primary key at 0
        // the first foreign key is 1; without one it is 0.
        foreignKeyNumbers.push_back(uint32_t(indexes.size()));
        IndexDesc d{fk.key.name, fk.columns, kIndexAlways, kIndexForeignKey};
        d.relTableType = 2;  // this side refers
        // The number is reserved in the plan but does not exist in the referenced table until
        // writeRelationships adds it, so both steps must work from the same plan.
        d.relIndex = int32_t(fk.referencedLogicalNumber);
        d.relTablePage = fk.referencedPage;
        d.cascadeUpdates = fk.key.cascadeUpdates;
        d.cascadeDeletes = fk.key.cascadeDeletes;
        indexes.push_back(d);
    }
    PageAllocator alloc(pages);
    uint32_t tdef = writeNewTable(pages, alloc, t, indexes);
    {
        TableWriter catalog(pages, kCatalogPage);
        const CatalogColumns columns(catalog.layout());
        // The definition page doubles as the object id, unlike relationship rows, which take
        // theirs from nextObjectId.
        CatalogRow row = userObjectRow(int32_t(tdef), layout.name, kObjectTypeTable, now);
        // Access keeps "must have a value" as the column's Required property.
        std::vector<std::u16string> required;
        for (const ColumnSpec& cs : layout.columns)
            if (!cs.nullable) required.push_back(cs.name);
        // Without a required column the row gets no property blob at all.
        if (!required.empty()) row.properties = encodeProperties(requiredColumnBlocks(required));
        catalog.insert(columns.encode(row));
    }
    writeRelationships(pages, layout.name, tdef, foreignKeys, foreignKeyNumbers, now);
    return tdef;
}

namespace {

// The catalog row of a table a user may drop.
CatalogRow droppableTable(TableWriter& catalog, RowId where, const std::u16string& name) {
    CatalogRow row = readCatalogRow(catalog, where);
    // The catalog lists other kinds of objects under names too; for dropping, one of these counts
    // as a table not found.
    if (row.type != kObjectTypeTable) throw Error(ErrorCode::NotFound, toUtf8(name) + " is not a table");
    if (row.systemObject()) throw Error(ErrorCode::InvalidName, toUtf8(name) + " is a system table");
    return row;
}

// Pages of long values that rows of the table hold: the column maps may not
// list them all.
void addLongValuePages(PageSpace& pages, const TableDef& t, std::set<uint32_t>& owned) {
    for (uint32_t p : UsageMap::load(pages, t.usedPages).pages()) {
        // A map may list numbers past the end of the file, which cannot be read.
        if (p >= pages.pageCount()) continue;
        PageBytes bytes = pages.readPage(p);
        // The map alone is not trusted: a listed page whose owner is not this table is skipped, so
        // its rows are not taken for this table's.
        if (!DataPage::belongsTo(bytes, pages.format(), t.firstPage)) continue;
        EditableDataPage dp = EditableDataPage::parse(bytes, pages.format(), p);
        for (size_t s = 0; s < dp.slotCount(); ++s) {
            if (!dp.hasRow(s) || dp.slot(s).lookup) continue;
            for (const ColumnDef& c : t.columns) {
                if (!c.isLongValue()) continue;
                auto f = storedVariableField(dp.slot(s).bytes, pages.format(), c.varIndex, c.number);
                if (!f) continue;
                // A long value may run over several rows on several pages. The page of each
                // visited row is added, and the set absorbs repeats.
                forEachLongValueRow(pages, *f, [&](RowPointer at, EditableDataPage&) { owned.insert(at.page); });
            }
        }
    }
}

// Every page the table owns: its definition, the pages its maps list (data
// and index pages), its index roots, the pages of its long values, and the
// bitmap pages of maps too wide to be inline.
std::set<uint32_t> pagesOf(PageSpace& pages, const TableDef& t) {
    std::set<uint32_t> owned(t.pages.begin(), t.pages.end());
    auto listedBy = [&](RowPointer map) {
        if (map.none()) return;
        for (uint32_t p : UsageMap::load(pages, map).pages())
            if (p < pages.pageCount()) owned.insert(p);
    };
    listedBy(t.usedPages);
    for (const RealIndexDef& ix : t.realIndexes) {
        listedBy(ix.usedPages);
        owned.insert(ix.rootPage);
    }
    for (const ColumnUsageDef& u : t.columnUsage) listedBy(u.usedPages);
    addLongValuePages(pages, t, owned);
    // These pages hold the maps' own bits and are not among the pages the maps list, so they are
    // collected separately.
    for (RowPointer m : t.usageMaps())
        for (uint32_t p : UsageMap::load(pages, m).bitmapPages())
            if (p < pages.pageCount()) owned.insert(p);
    return owned;
}

// Removes the table's map rows: a map page used only by this table is
// returned whole, a shared one loses just these rows.
std::set<uint32_t> removeMapRows(PageSpace& pages, const TableDef& t) {
    // Grouped by page so that a page holding several of the maps is parsed and written once, with
    // its rows removed together.
    std::map<uint32_t, std::set<uint16_t>> rowsByPage;
    for (RowPointer m : t.usageMaps()) rowsByPage[m.page].insert(m.row);
    std::set<uint32_t> emptied;
    for (auto& [page, rows] : rowsByPage) {
        EditableDataPage dp = EditableDataPage::parse(pages.readPage(page), pages.format(), page);
        for (uint16_t r : rows)
            if (r < dp.slotCount()) dp.remove(r);
        // An emptied page is not written back, since the caller releases it. If rows 0 and 1 of a
        // page are this table's and row 2 is another's, the page stays and is written without the
        // first two.
        if (dp.empty())
            emptied.insert(page);
        else
            pages.writePage(page, dp.image());
    }
    return emptied;
}

}  // namespace

// Refuses system tables and objects that are not tables before it changes a page.
void dropTable(PageSpace& pages, const std::u16string& name) {
    checkWritableFormat(pages);
    TableWriter catalog(pages, kCatalogPage);
    auto where = findCatalogRow(pages, catalog.layout(), name);
    if (!where) throw Error(ErrorCode::NotFound, "no table named " + toUtf8(name));
    const CatalogRow row = droppableTable(catalog, *where, name);
    const TableDef table = readTableDef(pages, row.definitionPage());
    // Has to come before the map rows go, as it loads the maps through them.
    std::set<uint32_t> freed = pagesOf(pages, table);
    freed.merge(removeMapRows(pages, table));
    // The catalog row goes before the pages are released, so no entry is left pointing at pages
    // already free for reuse.
    catalog.remove(*where, CatalogColumns(catalog.layout()).encode(row));
    PageAllocator alloc(pages);
    // Pages 0 to 2 are kept even if a map lists them; page 0 is the file header whose version byte
    // checkWritableFormat reads.
    for (uint32_t p : freed)
        if (p >= 3) alloc.release(p);
}

}  // namespace jet
