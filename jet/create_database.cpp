// A new Jet 4 database from nothing: the header page, the global usage map,
// the system tables with their indexes, catalog rows and permissions.
#include <bit>
#include <set>

#include "jet/byte_writer.h"
#include "jet/catalog_row.h"
#include "jet/data_page.h"
#include "jet/free_page_map.h"
#include "jet/header.h"
#include "jet/new_table.h"
#include "jet/pager.h"
#include "jet/schema_writer.h"
#include "jet/table_writer.h"
#include "jet/usage_map.h"

namespace jet {
namespace {
// Lays out a fresh page space in a fixed order, because the page numbers themselves carry meaning:
// the header goes to page 0, the usage maps to page 1, and the first table written has to start at
// page 2. The page where each table's definition starts then serves as that table's id in the
// catalog and permission rows, so all four tables are created before the first row is inserted. A
// single creation time runs through the header and the catalog rows.
constexpr uint16_t kCodePage1252 = 1252;
}  // namespace

// Fills the fields in plain form first and masks a 128-byte stretch at the end, so offsets 0x18 to
// 0x97 differ on disk from the values stored here, while the bytes before and after stay readable.
PageBytes newHeaderPage(double creationDate) {
    PageBytes p(4096, 0);
    const char magic[] = "Standard Jet DB";
    p[1] = 0x01;
    // Sixteen bytes are the 15 characters plus the terminating null; they end at 0x13, right
    // before the version field.
    std::copy(magic, magic + 16, p.begin() + 4);
    storeU32(p, 0x14, 1);  // Jet 4
    // Fields of the masked region that every Jet 4 file we have seen shares.
    const uint8_t fixed[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                             0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::copy(std::begin(fixed), std::end(fixed), p.begin() + 0x18);
    storeU16(p, 0x3C, kCodePage1252);
    // Zero is the value before masking; the bytes that reach the disk are the mask's own.
    storeU32(p, 0x3E, 0);  // database key 0: pages are not encoded
    // No password: the field holds only its mask, the whole days of the
    // creation date repeated.
    uint32_t mask = uint32_t(int32_t(creationDate));
    // Ten copies fill 0x42 to 0x69. A date of 45000.75 gives 45000 in each. Going through int32_t
    // first keeps dates before day zero defined: -1.5 becomes -1 and then wraps to 0xFFFFFFFF.
    for (size_t i = 0; i < 40; i += 4) storeU32(p, 0x42 + i, mask);
    storeU32(p, 0x6E, kGeneralSortOrder);
    // The date is stored as the raw bits of the double, low half first. It comes from the same
    // argument as the password mask, so the whole days in the two agree.
    uint64_t date = std::bit_cast<uint64_t>(creationDate);
    storeU32(p, 0x72, uint32_t(date));
    storeU32(p, 0x76, uint32_t(date >> 32));
    // First offset past the masked stretch (0x18 + 128 = 0x98), so this and what follows stay in
    // plain form.
    storeU32(p, 0x98, 0x0654);
    const char engine[] = "4.0";
    std::copy(engine, engine + 4, p.begin() + 0x9C);
    p[0xE00] = 0x01;
    p[0xE01] = 0x01;
    // Sets the odd offsets from 0xE03 to 0xFFF and leaves the even ones zero.
    for (size_t i = 0xE02; i + 1 < p.size(); i += 2) p[i + 1] = 0x01;
    uint8_t keyBytes[4];
    storeU32(keyBytes, 0, headerMaskKey);
    // Has to follow every store into 0x18 to 0x97, since a later one would land unmasked. RC4 is
    // its own inverse, so applying the same key to the same range gives the plain fields back.
    rc4Apply(keyBytes, std::span<uint8_t>(p).subspan(0x18, 128));
    return p;
}

// Expects an empty page space with 4096-byte pages. Both checks run before the first append, so a
// refused page space is left as it was.
void buildEmptyDatabase(PageSpace& pages, double now) {
    if (pages.pageCount() != 0) throw Error(ErrorCode::Exists, "the page space is not empty");
    if (pages.pageSize() != 4096) throw Error(ErrorCode::Unsupported, "new databases use 4 KB pages");
    pages.appendPage();
    pages.writePage(0, newHeaderPage(now));
    // Page 1: the global usage map (a set bit marks a free page; pages past
    // the end of the file count as free) and a second, empty map.
    uint32_t one = pages.appendPage();
    EditableDataPage global(pages.format(), 1);
    // The page count is 2 by now, so neither the header nor this page falls in the range past the
    // end that counts as free. This row must go in first: the global map is read from row 0 of
    // page 1.
    global.insert(FreePageMap::inlineRow({}, pages.pageCount()));
    global.insert(UsageMap::inlineRow({}));
    pages.writePage(one, global.image());

    PageAllocator alloc(pages);
    // Column order matters, because the index lists below name columns by zero-based position: {1,
    // 2} is ParentId and Name. Text sizes are in bytes, so 510 means 255 two-byte characters.
    TableDef objects = systemTable({{u"Id", ColumnType::Long, 4},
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
    // Has to be the first table written, while pages 0 and 1 are the only ones taken.
    uint32_t objectsPage = writeNewTable(pages, alloc, objects,
                                         {{u"ParentIdName", {1, 2}, kIndexAlways | kIndexUnique, 0},
                                          {u"Id", {0}, kIndexAlways | kIndexUnique, kIndexPrimaryKey}});
    if (objectsPage != kCatalogPage) throw Error(ErrorCode::Corrupt, "the catalog must start at page 2");
    // The Id index is the catalog's primary key but comes second, as in Jet's files.
    {
        // Only the index numbers change: the definition is read back, edited and written again
        // whole, before the catalog holds any row. The callback lets the writer draw further pages
        // from the same allocator.
        TableDef t = readTableDef(pages, objectsPage);
        t.logicalIndexes[0].number = 0;
        t.logicalIndexes[1].number = 1;
        writeTableDef(pages, t, [&] { return alloc.allocate(); });
    }
    // The index is not unique because one object can have several entries; MSysObjects gets one
    // for Admin and one for Users below.
    uint32_t acesPage = writeNewTable(pages, alloc,
                                      systemTable({{u"ObjectId", ColumnType::Long, 4},
                                                   {u"SID", ColumnType::Binary, 510},
                                                   {u"ACM", ColumnType::Long, 4},
                                                   {u"FInheritable", ColumnType::Boolean, 1}}),
                                      {{u"ObjectId", {0}, kIndexAlways | kIndexRequired, 0}});
    // The key spans three columns, so rows of one object may share an Attribute as long as their
    // Order differs. The table starts without rows.
    uint32_t queriesPage = writeNewTable(pages, alloc,
                                         systemTable({{u"ObjectId", ColumnType::Long, 4},
                                                      {u"Attribute", ColumnType::Byte, 1},
                                                      {u"Order", ColumnType::Binary, 510},
                                                      {u"Name1", ColumnType::Text, 510},
                                                      {u"Name2", ColumnType::Text, 510},
                                                      {u"Expression", ColumnType::Memo, 0},
                                                      {u"Flag", ColumnType::Integer, 2},
                                                      {u"LvExtra", ColumnType::Long, 4}}),
                                         {{u"ObjectIdAttribute", {0, 1, 2}, kIndexAlways | kIndexUnique, kIndexPrimaryKey}});
    // None of the three indexes is unique, so several rows can carry the same relationship name.
    // They index positions 0, 4 and 6, and rows whose key is null are left out of them.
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
    const CatalogColumns columns(catalog.layout());
    // Each row gets the same creation and update time and the system flag; only id, parent, name,
    // type and owner vary.
    auto add = [&](int32_t id, int32_t parent, const char16_t* name, int16_t type, const Bytes& owner) {
        catalog.insert(columns.encode({.id = id,
                                       .parentId = parent,
                                       .name = name,
                                       .type = type,
                                       .dateCreate = now,
                                       .dateUpdate = now,
                                       .owner = owner,
                                       .flags = kSystemObjectFlag}));
    };
    add(kTablesContainerId, kContainerRootId, u"Tables", kObjectTypeContainer, kEngineSid);
    add(kDatabasesContainerId, kContainerRootId, u"Databases", kObjectTypeContainer, kEngineSid);
    add(kRelationshipsContainerId, kContainerRootId, u"Relationships", kObjectTypeContainer, kEngineSid);
    add(kDatabaseObjectId, kDatabasesContainerId, u"MSysDb", kObjectTypeDatabase, kAdminSid);
    // A table's id is the page its definition starts on, so this row gets id 2; the permission
    // rows refer to the tables by the same numbers.
    add(int32_t(objectsPage), kTablesContainerId, u"MSysObjects", kObjectTypeTable, kEngineSid);
    add(int32_t(acesPage), kTablesContainerId, u"MSysACEs", kObjectTypeTable, kEngineSid);
    add(int32_t(queriesPage), kTablesContainerId, u"MSysQueries", kObjectTypeTable, kEngineSid);
    add(int32_t(relationsPage), kTablesContainerId, u"MSysRelationships", kObjectTypeTable, kEngineSid);

    // Permissions as Jet grants them on a new database: the system tables
    // and containers to Admin and the groups.
    struct Ace {
        int32_t object;
        // Points at a shared constant, which is copied from only when the row is encoded.
        const Bytes* sid;
        int32_t rights;
        bool inheritable;
    };
    // Page numbers are unsigned, but object ids are signed 32-bit values, hence the casts.
    const int32_t o = int32_t(objectsPage), a = int32_t(acesPage), q = int32_t(queriesPage),
                  r = int32_t(relationsPage);
    // Each of the eight objects in the catalog has at least one entry here. Only entries on the
    // Tables and Relationships containers are inheritable.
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
    const AceColumns aceColumns(acl.layout());
    // The values are passed by position, so their order has to match what encode expects: object,
    // SID, rights, inheritable.
    for (const Ace& ace : aces) acl.insert(aceColumns.encode({ace.object, *ace.sid, ace.rights, ace.inheritable}));
}


}  // namespace jet
