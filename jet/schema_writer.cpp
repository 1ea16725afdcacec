#include "jet/schema_writer.h"

#include <bit>
#include <chrono>
#include <map>
#include <cmath>
#include <ctime>
#include <set>

#include "jet/byte_writer.h"
#include "jet/data_page_writer.h"
#include "jet/header.h"
#include "jet/index_key.h"
#include "jet/index_writer.h"
#include "jet/pager.h"
#include "jet/row_encode.h"
#include "jet/table_layout.h"
#include "jet/table_writer.h"
#include "jet/usage_map_writer.h"

namespace jet {
namespace {

constexpr uint32_t kCatalogPage = 2;
constexpr int32_t kContainerRootId = 0x0F000000;
constexpr int32_t kDatabasesContainerId = 0x0F000002;
constexpr int32_t kRelationshipsContainerId = 0x0F000003;
constexpr int32_t kDatabaseObjectId = 0x10000000;
constexpr uint32_t kSystemObjectFlag = 0x80000000u;
constexpr uint16_t kGeneralSortOrder = 0x0409;
constexpr uint16_t kCodePage1252 = 1252;

// Owner and permission SIDs. Jet writes the security ids of its built-in
// accounts; these are the ones a blank Jet 4 database made by the engine
// itself carries (the owner of the system objects, the Admin user, the
// Users group).
const Bytes kEngineSid{0x65, 0x89};
const Bytes kAdminSid{0x64, 0x8B};
const Bytes kUsersSid{0x65, 0x8B};
const Bytes kAdminsSid{0x65, 0x8E};

// ---- describing the tables -------------------------------------------------

struct ColumnDesc {
    const char16_t* name;
    ColumnType type;
    uint16_t length;  // bytes
};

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

// Column numbers in order; fixed offsets and variable slots follow them.
void assignRowPlaces(TableLayout& t) {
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

struct IndexDesc {
    std::u16string name;
    std::vector<uint16_t> columns;
    uint8_t flags;
    uint8_t kind;  // 1 primary key
};

// Writes a new table's definition, usage maps and empty index roots; returns
// the definition page. Nothing is put into the catalog here.
uint32_t writeNewTable(PageSpace& pages, PageAllocator& alloc, TableLayout t, const std::vector<IndexDesc>& indexes) {
    const uint32_t ps = pages.pageSize();
    uint32_t tdef = alloc.allocate();
    uint32_t mapPage = alloc.allocate();
    // Everything that lists pages of this table lives in rows of its own map page.
    DataPageWriter maps(ps, 0);
    auto addMap = [&](const std::set<uint32_t>& listed) {
        auto slot = maps.insert(UsageMapWriter::inlineRow(listed));
        if (!slot) throw Error(ErrorCode::Range, "too many indexes and long-value columns for one table");
        return mapPage << 8 | *slot;
    };
    t.usedPagesMap = addMap({});
    t.freePagesMap = addMap({});
    t.realIndexes.clear();
    t.logicalIndexes.clear();
    for (size_t i = 0; i < indexes.size(); ++i) {
        const IndexDesc& d = indexes[i];
        RealIndexLayout r;
        for (uint16_t c : d.columns) r.columns.push_back({c, true});
        r.flags = d.flags;
        r.rootPage = alloc.allocate();
        pages.writePage(r.rootPage, IndexWriter::emptyRoot(ps, tdef));
        r.usageMap = addMap({r.rootPage});
        t.realIndexes.push_back(r);
        LogicalIndexLayout l;
        l.name = d.name;
        l.number = uint32_t(i);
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
    pages.writePage(mapPage, maps.image());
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

// ---- catalog rows ------------------------------------------------------------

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
    row[7] = int32_t(flags);
    return row;
}

// The MSysObjects row that names an object, through the catalog's name index.
std::optional<RowId> findCatalogRow(PageSpace& pages, const TableLayout& catalog, const std::u16string& name) {
    const RealIndexLayout* byName = nullptr;
    for (const LogicalIndexLayout& l : catalog.logicalIndexes)
        if (l.name == u"ParentIdName") byName = &catalog.realIndexes.at(l.realIndex);
    if (!byName) throw Error(ErrorCode::Corrupt, "the catalog has no name index");
    std::vector<Value> probe(catalog.columns.size(), Null{});
    probe[1] = int32_t(kTablesContainerId);
    probe[2] = name;
    Bytes key = indexKeyOf(catalog, *byName, probe);
    IndexWriter w(pages, byName->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries())
        if (e.key == key) return RowId{e.dataPage, e.dataRow};
    return std::nullopt;
}

std::u16string storedText(std::span<const uint8_t> b) {
    std::u16string s;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bool one = true;
        for (size_t i = 2; i < b.size();) {
            if (b[i] == 0) {
                one = !one;
                ++i;
            } else if (one) {
                s.push_back(char16_t(b[i++]));
            } else if (i + 1 < b.size()) {
                s.push_back(char16_t(b[i] | b[i + 1] << 8));
                i += 2;
            } else {
                break;
            }
        }
        return s;
    }
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(char16_t(b[i] | b[i + 1] << 8));
    return s;
}

int32_t storedLong(std::span<const uint8_t> row, const ColumnLayout& c) {
    auto f = storedFixedField(row, c);
    if (!f || f->size() < 4) return 0;
    return int32_t(loadU32(*f, 0));
}

void checkWritableFormat(PageSpace& pages) {
    PageBytes header = pages.readPage(0);
    if (header.size() < 0x18 || header[0x14] == 0)
        throw Error(ErrorCode::ReadOnly, "Jet 3 databases are read-only here");
}

}  // namespace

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

double jetNow() {
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to the civil date, then the time of day.
    int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + doe - 719468;  // days since 1970-01-01
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return double(days + 25569) + seconds / 86400.0;
}

PageBytes newHeaderPage(double creationDate) {
    PageBytes p(4096, 0);
    const char magic[] = "Standard Jet DB";
    p[1] = 0x01;
    std::copy(magic, magic + 16, p.begin() + 4);
    storeU32(p, 0x14, 1);  // Jet 4
    // Fields of the masked region that every Jet 4 file we have seen shares.
    const uint8_t fixed[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                             0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::copy(std::begin(fixed), std::end(fixed), p.begin() + 0x18);
    storeU16(p, 0x3C, kCodePage1252);
    storeU32(p, 0x3E, 0);  // database key 0: pages are not encoded
    // No password: the field holds only its mask, the whole days of the
    // creation date repeated.
    uint32_t mask = uint32_t(int32_t(creationDate));
    for (size_t i = 0; i < 40; i += 4) storeU32(p, 0x42 + i, mask);
    storeU32(p, 0x6E, kGeneralSortOrder);
    uint64_t date = std::bit_cast<uint64_t>(creationDate);
    storeU32(p, 0x72, uint32_t(date));
    storeU32(p, 0x76, uint32_t(date >> 32));
    storeU32(p, 0x98, 0x0654);
    const char engine[] = "4.0";
    std::copy(engine, engine + 4, p.begin() + 0x9C);
    p[0xE00] = 0x01;
    p[0xE01] = 0x01;
    for (size_t i = 0xE02; i + 1 < p.size(); i += 2) p[i + 1] = 0x01;
    uint8_t keyBytes[4];
    storeU32(keyBytes, 0, headerMaskKey);
    rc4Apply(keyBytes, std::span<uint8_t>(p).subspan(0x18, 128));
    return p;
}

void buildEmptyDatabase(PageSpace& pages, double now) {
    if (pages.pageCount() != 0) throw Error(ErrorCode::Exists, "the page space is not empty");
    if (pages.pageSize() != 4096) throw Error(ErrorCode::Unsupported, "new databases use 4 KB pages");
    pages.appendPage();
    pages.writePage(0, newHeaderPage(now));
    // Page 1: the global usage map (a set bit marks a free page; pages past
    // the end of the file count as free) and a second, empty map.
    uint32_t one = pages.appendPage();
    DataPageWriter global(4096, 1);
    std::set<uint32_t> free;
    for (uint32_t p = 2; p < 64 * 8; ++p) free.insert(p);
    global.insert(UsageMapWriter::inlineRow(free));
    global.insert(UsageMapWriter::inlineRow({}));
    pages.writePage(one, global.image());

    PageAllocator alloc(pages);
    TableLayout objects = systemTable({{u"Id", ColumnType::Long, 4},
                                       {u"ParentId", ColumnType::Long, 4},
                                       {u"Name", ColumnType::Text, 510},
                                       {u"Type", ColumnType::Integer, 2},
                                       {u"DateCreate", ColumnType::DateTime, 8},
                                       {u"DateUpdate", ColumnType::DateTime, 8},
                                       {u"Owner", ColumnType::Binary, 510},
                                       {u"Flags", ColumnType::Long, 4},
                                       {u"Database", ColumnType::Memo, 0},
                                       {u"Connect", ColumnType::Memo, 0},
                                       {u"ForeignName", ColumnType::Text, 510},
                                       {u"RmtInfoShort", ColumnType::Binary, 510},
                                       {u"RmtInfoLong", ColumnType::OLE, 0},
                                       {u"Lv", ColumnType::OLE, 0},
                                       {u"LvProp", ColumnType::OLE, 0},
                                       {u"LvModule", ColumnType::OLE, 0},
                                       {u"LvExtra", ColumnType::OLE, 0}});
    uint32_t objectsPage = writeNewTable(pages, alloc, objects,
                                         {{u"ParentIdName", {1, 2}, kIndexAlways | kIndexUnique, 0},
                                          {u"Id", {0}, kIndexAlways | kIndexUnique, 1}});
    if (objectsPage != kCatalogPage) throw Error(ErrorCode::Corrupt, "the catalog must start at page 2");
    // The Id index is the catalog's primary key but comes second, as in Jet's files.
    {
        TableLayout t = parseTableLayout(readDefinitionChain(pages, objectsPage));
        t.logicalIndexes[0].number = 0;
        t.logicalIndexes[1].number = 1;
        writeDefinitionChain(pages, objectsPage, t, [&] { return alloc.allocate(); });
    }
    uint32_t acesPage = writeNewTable(pages, alloc,
                                      systemTable({{u"ObjectId", ColumnType::Long, 4},
                                                   {u"SID", ColumnType::Binary, 510},
                                                   {u"ACM", ColumnType::Long, 4},
                                                   {u"FInheritable", ColumnType::Boolean, 1}}),
                                      {{u"ObjectId", {0}, kIndexAlways | kIndexRequired, 0}});
    uint32_t queriesPage = writeNewTable(pages, alloc,
                                         systemTable({{u"ObjectId", ColumnType::Long, 4},
                                                      {u"Attribute", ColumnType::Byte, 1},
                                                      {u"Order", ColumnType::Binary, 510},
                                                      {u"Name1", ColumnType::Text, 510},
                                                      {u"Name2", ColumnType::Text, 510},
                                                      {u"Expression", ColumnType::Memo, 0},
                                                      {u"Flag", ColumnType::Integer, 2},
                                                      {u"LvExtra", ColumnType::Long, 4}}),
                                         {{u"ObjectIdAttribute", {0, 1, 2}, kIndexAlways | kIndexUnique, 1}});
    uint32_t relationsPage = writeNewTable(pages, alloc,
                                           systemTable({{u"szRelationship", ColumnType::Text, 510},
                                                        {u"grbit", ColumnType::Long, 4},
                                                        {u"ccolumn", ColumnType::Long, 4},
                                                        {u"icolumn", ColumnType::Long, 4},
                                                        {u"szObject", ColumnType::Text, 510},
                                                        {u"szColumn", ColumnType::Text, 510},
                                                        {u"szReferencedObject", ColumnType::Text, 510},
                                                        {u"szReferencedColumn", ColumnType::Text, 510}}),
                                           {{u"szRelationship", {0}, kIndexAlways | kIndexIgnoreNulls, 0},
                                            {u"szObject", {4}, kIndexAlways | kIndexIgnoreNulls, 0},
                                            {u"szReferencedObject", {6}, kIndexAlways | kIndexIgnoreNulls, 0}});

    TableWriter catalog(pages, objectsPage);
    auto sys = kSystemObjectFlag;
    catalog.insert(catalogRow(kTablesContainerId, kContainerRootId, u"Tables", 3, now, kEngineSid, sys));
    catalog.insert(catalogRow(kDatabasesContainerId, kContainerRootId, u"Databases", 3, now, kEngineSid, sys));
    catalog.insert(catalogRow(kRelationshipsContainerId, kContainerRootId, u"Relationships", 3, now, kEngineSid, sys));
    catalog.insert(catalogRow(kDatabaseObjectId, kDatabasesContainerId, u"MSysDb", 2, now, kAdminSid, sys));
    catalog.insert(catalogRow(int32_t(objectsPage), kTablesContainerId, u"MSysObjects", 1, now, kEngineSid, sys));
    catalog.insert(catalogRow(int32_t(acesPage), kTablesContainerId, u"MSysACEs", 1, now, kEngineSid, sys));
    catalog.insert(catalogRow(int32_t(queriesPage), kTablesContainerId, u"MSysQueries", 1, now, kEngineSid, sys));
    catalog.insert(
        catalogRow(int32_t(relationsPage), kTablesContainerId, u"MSysRelationships", 1, now, kEngineSid, sys));

    // Permissions as Jet grants them on a new database: the system tables
    // and containers to Admin and the groups.
    struct Ace {
        int32_t object;
        const Bytes* sid;
        int32_t rights;
        bool inheritable;
    };
    const int32_t o = int32_t(objectsPage), a = int32_t(acesPage), q = int32_t(queriesPage),
                  r = int32_t(relationsPage);
    const Ace aces[] = {
        {o, &kAdminSid, 393216, false},
        {a, &kAdminSid, 393216, false},
        {q, &kAdminSid, 393216, false},
        {r, &kAdminSid, 917504, false},
        {kTablesContainerId, &kAdminsSid, 983294, true},
        {kTablesContainerId, &kAdminSid, 393217, false},
        {kRelationshipsContainerId, &kAdminsSid, 983294, true},
        {kRelationshipsContainerId, &kAdminSid, 393217, false},
        {kDatabasesContainerId, &kAdminSid, 393216, false},
        {kDatabaseObjectId, &kAdminSid, 393230, false},
        {kDatabaseObjectId, &kUsersSid, 14, false},
        {q, &kUsersSid, 20, false},
        {r, &kUsersSid, 20, false},
        {o, &kUsersSid, 20, false},
        {kTablesContainerId, &kUsersSid, 1048319, true},
        {kRelationshipsContainerId, &kUsersSid, 1048575, true},
    };
    TableWriter acl(pages, acesPage);
    for (const Ace& ace : aces) acl.insert({ace.object, *ace.sid, ace.rights, ace.inheritable});
}

bool objectExists(PageSpace& pages, const std::u16string& name) {
    TableLayout catalog = parseTableLayout(readDefinitionChain(pages, kCatalogPage));
    return findCatalogRow(pages, catalog, name).has_value();
}

uint32_t createTable(PageSpace& pages, const TableSpec& spec, double now) {
    checkWritableFormat(pages);
    checkObjectName(spec.name);
    if (spec.columns.empty()) throw Error(ErrorCode::Range, "a table needs at least one column");
    if (spec.columns.size() > 255) throw Error(ErrorCode::Range, "a table has at most 255 columns");
    TableLayout t;
    t.tableType = kTableUser;
    std::set<std::u16string> seen;
    for (size_t i = 0; i < spec.columns.size(); ++i) {
        const ColumnSpec& cs = spec.columns[i];
        checkObjectName(cs.name, "column");
        std::u16string folded;
        for (char16_t c : cs.name) folded.push_back(c < 0x80 ? char16_t(std::tolower(c)) : c);
        if (!seen.insert(folded).second)
            throw Error(ErrorCode::Exists, "column " + toUtf8(cs.name) + " appears twice");
        uint16_t length = 0;
        switch (cs.type) {
        case ColumnType::Text:
            if (cs.length < 1 || cs.length > 255)
                throw Error(ErrorCode::Range, "text column " + toUtf8(cs.name) + " needs a length of 1 to 255");
            length = uint16_t(cs.length * 2);
            break;
        case ColumnType::Binary:
            if (cs.length < 1 || cs.length > 255)
                throw Error(ErrorCode::Range, "binary column " + toUtf8(cs.name) + " needs a length of 1 to 255");
            length = cs.length;
            break;
        case ColumnType::Numeric:
        case ColumnType::Complex:
            throw Error(ErrorCode::Unsupported, "column " + toUtf8(cs.name) + ": this type cannot be created");
        default: break;
        }
        ColumnLayout c = makeColumn(cs.name, cs.type, length, uint16_t(i), false);
        if (cs.autoNumber) {
            if (cs.type == ColumnType::Long)
                c.flags |= kColumnAutoLong;
            else
                throw Error(ErrorCode::Unsupported, "only Long columns can be Counters");
        }
        t.columns.push_back(c);
    }
    assignRowPlaces(t);
    std::vector<IndexDesc> indexes;
    if (!spec.primaryKey.empty()) {
        IndexDesc pk{u"PrimaryKey", {}, kIndexAlways | kIndexUnique | kIndexRequired, 1};
        for (const std::u16string& name : spec.primaryKey) {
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
    if (objectExists(pages, spec.name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(spec.name) + " exists already");
    PageAllocator alloc(pages);
    uint32_t tdef = writeNewTable(pages, alloc, t, indexes);
    TableWriter catalog(pages, kCatalogPage);
    catalog.insert(catalogRow(int32_t(tdef), kTablesContainerId, spec.name, kObjectTypeTable, now, kAdminSid, 0));
    return tdef;
}

void dropTable(PageSpace& pages, const std::u16string& name) {
    checkWritableFormat(pages);
    TableWriter catalog(pages, kCatalogPage);
    const TableLayout& cat = catalog.layout();
    auto where = findCatalogRow(pages, cat, name);
    if (!where) throw Error(ErrorCode::NotFound, "no table named " + toUtf8(name));
    std::vector<uint8_t> row = catalog.rowBytes(*where);
    const ColumnLayout* idCol = cat.columnByNumber(0);
    const ColumnLayout* parentCol = cat.columnByNumber(1);
    const ColumnLayout* nameCol = cat.columnByNumber(2);
    const ColumnLayout* typeCol = cat.columnByNumber(3);
    const ColumnLayout* flagsCol = cat.columnByNumber(7);
    if (!idCol || !parentCol || !nameCol || !typeCol || !flagsCol) throw Error(ErrorCode::Corrupt, "catalog columns");
    auto typeField = storedFixedField(row, *typeCol);
    int16_t type = typeField ? int16_t(loadU16(*typeField, 0)) : 0;
    uint32_t flags = uint32_t(storedLong(row, *flagsCol));
    if (type != kObjectTypeTable) throw Error(ErrorCode::NotFound, toUtf8(name) + " is not a table");
    if (flags & 0x80000002u) throw Error(ErrorCode::InvalidName, toUtf8(name) + " is a system table");
    uint32_t tdef = uint32_t(storedLong(row, *idCol)) & 0x00FFFFFF;
    auto storedName = storedVariableField(row, nameCol->varIndex, nameCol->number);

    // Every page the table owns goes back to the free list.
    PageAllocator alloc(pages);
    std::vector<uint32_t> chain;
    TableLayout t = parseTableLayout(readDefinitionChain(pages, tdef, &chain));
    std::set<uint32_t> release(chain.begin(), chain.end());
    std::set<uint32_t> mapRows{t.usedPagesMap, t.freePagesMap};
    auto listed = [&](uint32_t map) {
        if (map == 0) return;
        mapRows.insert(map);
        UsageMapWriter m = UsageMapWriter::load(pages, map);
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
    UsageMapWriter owned = UsageMapWriter::load(pages, t.usedPagesMap);
    for (uint32_t p : owned.pages()) {
        if (p >= pages.pageCount()) continue;
        PageBytes bytes = pages.readPage(p);
        if (bytes[0] != 0x01 || loadU32(bytes, 4) != tdef) continue;
        DataPageWriter dp = DataPageWriter::parse(bytes);
        for (size_t s = 0; s < dp.slotCount(); ++s) {
            const auto& slot = dp.slot(s);
            if (slot.flags & (kRowDeleted | kRowOverflow)) continue;
            for (const ColumnLayout& c : t.columns) {
                if (!c.isLongValue()) continue;
                auto f = storedVariableField(slot.bytes, c.varIndex, c.number);
                if (!f || f->size() < 12) continue;
                uint32_t head = loadU32(*f, 0);
                if (head & 0x80000000u) continue;
                uint32_t ptr = loadU32(*f, 4);
                for (int guard = 0; ptr != 0 && guard < 1 << 20; ++guard) {
                    uint32_t page = ptr >> 8;
                    if (page < 2 || page >= pages.pageCount() || !release.insert(page).second) break;
                    if (head & 0x40000000u) break;
                    DataPageWriter lv = DataPageWriter::parse(pages.readPage(page));
                    uint16_t r = uint16_t(ptr & 0xFF);
                    if (r >= lv.slotCount() || lv.slot(r).bytes.size() < 4) break;
                    ptr = loadU32(lv.slot(r).bytes, 0);
                }
            }
        }
    }
    // The map rows: a map page used only by this table is released whole,
    // a shared one loses just these rows.
    std::map<uint32_t, std::vector<uint16_t>> rowsByPage;
    for (uint32_t m : mapRows)
        if (m) rowsByPage[m >> 8].push_back(uint16_t(m & 0xFF));
    for (auto& [page, rows] : rowsByPage) {
        DataPageWriter dp = DataPageWriter::parse(pages.readPage(page));
        for (uint16_t r : rows)
            if (r < dp.slotCount()) dp.remove(r);
        bool empty = true;
        for (size_t s = 0; s < dp.slotCount(); ++s)
            if (!(dp.slot(s).flags & kRowDeleted)) empty = false;
        if (empty)
            release.insert(page);
        else
            pages.writePage(page, dp.image());
    }

    std::vector<Value> old(cat.columns.size(), Null{});
    old[0] = storedLong(row, *idCol);
    old[1] = storedLong(row, *parentCol);
    old[2] = storedName ? storedText(*storedName) : name;
    catalog.remove(*where, old);
    for (uint32_t p : release)
        if (p >= 3) alloc.release(p);
}

}  // namespace jet

namespace jet {
namespace {

// A stored select split the way Jet keeps it in MSysQueries: one row per
// table, output column, condition and sort key.
struct SelectParts {
    bool star = false, distinct = false;
    std::vector<std::pair<std::u16string, std::u16string>> columns;  // expression, alias
    std::vector<std::pair<std::u16string, std::u16string>> tables;   // name, alias
    std::u16string where;
    std::vector<std::pair<std::u16string, bool>> orderBy;            // expression, descending
};

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

std::u16string trim(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t' || s[a] == u'\r' || s[a] == u'\n')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\r' || s[b - 1] == u'\n' || s[b - 1] == u';')) --b;
    return std::u16string(s.substr(a, b - a));
}

[[noreturn]] void unsupportedQuery(const std::string& why) {
    throw Error(ErrorCode::Unsupported, "stored query: " + why + " (only SELECT ... FROM ... [WHERE ...] [ORDER BY ...])");
}

// Positions of a keyword outside quotes, brackets and parentheses.
std::vector<size_t> keywordAt(const std::u16string& sql, std::u16string_view word) {
    std::vector<size_t> out;
    int depth = 0;
    char16_t quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char16_t c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'"' || c == u'\'') { quote = c; continue; }
        if (c == u'[') { quote = u']'; continue; }
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (depth || i + word.size() > sql.size()) continue;
        bool before = i == 0 || sql[i - 1] == u' ' || sql[i - 1] == u'\n' || sql[i - 1] == u'\t' || sql[i - 1] == u'\r' || sql[i - 1] == u')';
        bool after = i + word.size() == sql.size() || sql[i + word.size()] == u' ' || sql[i + word.size()] == u'\n' ||
                     sql[i + word.size()] == u'\t' || sql[i + word.size()] == u'\r' || sql[i + word.size()] == u'(';
        if (!before || !after) continue;
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = upper(sql[i + k]) == word[k];
        if (same) out.push_back(i);
    }
    return out;
}

std::vector<std::u16string> splitTopLevel(const std::u16string& s) {
    std::vector<std::u16string> parts;
    int depth = 0;
    char16_t quote = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        char16_t c = i < s.size() ? s[i] : u',';
        if (quote) {
            if (c == quote) quote = 0;
            if (i < s.size()) continue;
        }
        if (c == u'"' || c == u'\'') { quote = c; continue; }
        if (c == u'[') { quote = u']'; continue; }
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (c == u',' && depth == 0) {
            parts.push_back(trim(std::u16string_view(s).substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

// "expr AS alias" -> (expr, alias)
std::pair<std::u16string, std::u16string> splitAlias(const std::u16string& item) {
    auto as = keywordAt(item, u"AS");
    if (as.empty()) return {item, u""};
    std::u16string alias = trim(std::u16string_view(item).substr(as.back() + 2));
    if (alias.size() >= 2 && alias.front() == u'[' && alias.back() == u']') alias = alias.substr(1, alias.size() - 2);
    return {trim(std::u16string_view(item).substr(0, as.back())), alias};
}

std::u16string unbracket(const std::u16string& name) {
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') return name.substr(1, name.size() - 2);
    return name;
}

SelectParts parseSelect(const std::u16string& text) {
    std::u16string sql = trim(text);
    auto select = keywordAt(sql, u"SELECT");
    if (select.size() != 1 || select[0] != 0) unsupportedQuery("the text must be one SELECT");
    for (const char16_t* word : {u"JOIN", u"UNION", u"GROUP", u"HAVING", u"INTO", u"TRANSFORM", u"PARAMETERS", u"TOP"})
        if (!keywordAt(sql, word).empty()) unsupportedQuery("it uses " + toUtf8(word));
    auto from = keywordAt(sql, u"FROM");
    if (from.size() != 1) unsupportedQuery("it needs exactly one FROM");
    auto where = keywordAt(sql, u"WHERE");
    auto order = keywordAt(sql, u"ORDER");
    if (where.size() > 1 || order.size() > 1) unsupportedQuery("more than one WHERE or ORDER BY");
    size_t end = sql.size();
    size_t orderAt = order.empty() ? end : order[0];
    size_t whereAt = where.empty() ? orderAt : where[0];
    if (whereAt < from[0] || orderAt < whereAt) unsupportedQuery("its clauses are out of order");
    SelectParts q;
    std::u16string list = trim(std::u16string_view(sql).substr(6, from[0] - 6));
    auto distinct = keywordAt(list, u"DISTINCT");
    if (!distinct.empty() && distinct[0] == 0) {
        q.distinct = true;
        list = trim(std::u16string_view(list).substr(8));
    }
    for (const std::u16string& item : splitTopLevel(list)) {
        if (item.empty()) unsupportedQuery("an empty output column");
        if (item == u"*")
            q.star = true;
        else
            q.columns.push_back(splitAlias(item));
    }
    std::u16string tables = trim(std::u16string_view(sql).substr(from[0] + 4, whereAt - from[0] - 4));
    for (const std::u16string& item : splitTopLevel(tables)) {
        auto [name, alias] = splitAlias(item);
        std::u16string t = unbracket(name);
        if (t.empty()) unsupportedQuery("an empty table name");
        q.tables.push_back({t, alias});
    }
    if (!where.empty()) {
        q.where = trim(std::u16string_view(sql).substr(whereAt + 5, orderAt - whereAt - 5));
        if (q.where.empty()) unsupportedQuery("an empty WHERE");
    }
    if (!order.empty()) {
        std::u16string rest = trim(std::u16string_view(sql).substr(orderAt + 5));
        auto by = keywordAt(rest, u"BY");
        if (by.empty() || by[0] != 0) unsupportedQuery("ORDER without BY");
        for (std::u16string item : splitTopLevel(trim(std::u16string_view(rest).substr(2)))) {
            bool desc = false;
            auto d = keywordAt(item, u"DESC");
            auto a = keywordAt(item, u"ASC");
            if (!d.empty()) {
                desc = true;
                item = trim(std::u16string_view(item).substr(0, d.back()));
            } else if (!a.empty()) {
                item = trim(std::u16string_view(item).substr(0, a.back()));
            }
            if (item.empty()) unsupportedQuery("an empty sort key");
            q.orderBy.push_back({item, desc});
        }
    }
    return q;
}

// The next id of an object that has no definition page: Jet numbers them
// from 0x80000000 up.
int32_t nextObjectId(PageSpace& pages, const TableLayout& catalog) {
    const RealIndexLayout* byId = nullptr;
    for (const LogicalIndexLayout& l : catalog.logicalIndexes)
        if (l.name == u"Id") byId = &catalog.realIndexes.at(l.realIndex);
    uint32_t next = 0x80000000u;
    if (!byId) return int32_t(next);
    IndexWriter w(pages, byId->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries()) {
        if (e.key.size() != 5 || e.key[0] != 0x7F) continue;
        uint32_t v = (uint32_t(e.key[1]) << 24 | uint32_t(e.key[2]) << 16 | uint32_t(e.key[3]) << 8 | e.key[4]) ^ 0x80000000u;
        if ((v & 0x80000000u) && v >= next) next = v + 1;
    }
    if (next == 0) throw Error(ErrorCode::Full, "no object ids are left");
    return int32_t(next);
}

}  // namespace

void createView(PageSpace& pages, const std::u16string& name, const std::u16string& selectSql, double now) {
    checkWritableFormat(pages);
    checkObjectName(name, "query");
    SelectParts q = parseSelect(selectSql);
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
        std::vector<Value> probe(catalog.layout().columns.size(), Null{});
        probe[1] = int32_t(kTablesContainerId);
        probe[2] = std::u16string(u"MSysQueries");
        Bytes key = indexKeyOf(catalog.layout(), *byName, probe);
        IndexWriter w(pages, byName->rootPage, kCatalogPage);
        for (const IndexEntry& e : w.entries())
            if (e.key == key) {
                std::vector<uint8_t> row = catalog.rowBytes({e.dataPage, e.dataRow});
                queriesPage = uint32_t(storedLong(row, *catalog.layout().columnByNumber(0))) & 0x00FFFFFF;
            }
        if (!queriesPage) throw Error(ErrorCode::Corrupt, "the catalog has no MSysQueries");
    }
    TableWriter queries(pages, queriesPage);
    std::map<uint8_t, uint32_t> sequence;
    auto add = [&](uint8_t attribute, Value expression, Value name1, Value name2, Value flag) {
        uint32_t n = ++sequence[attribute];
        Bytes order{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::vector<Value> row(queries.layout().columns.size(), Null{});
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
    auto textOrNull = [](const std::u16string& s) { return s.empty() ? Value(Null{}) : Value(s); };
    add(0, Null{}, Null{}, Null{}, int16_t(0));
    int16_t flags = int16_t((q.star ? 0x01 : 0) | (q.distinct ? 0x02 : 0));
    if (flags) add(3, Null{}, Null{}, Null{}, flags);
    for (const auto& [table, alias] : q.tables) add(5, Null{}, table, textOrNull(alias), Null{});
    for (const auto& [expr, alias] : q.columns) add(6, expr, textOrNull(alias), Null{}, int16_t(0));
    if (!q.where.empty()) add(8, q.where, Null{}, Null{}, Null{});
    for (const auto& [expr, desc] : q.orderBy) add(11, expr, desc ? Value(std::u16string(u"D")) : Value(Null{}), Null{}, Null{});
    add(255, Null{}, Null{}, Null{}, Null{});

    catalog.insert(catalogRow(id, kTablesContainerId, name, kObjectTypeQuery, now, kAdminSid, 0));
}

}  // namespace jet
