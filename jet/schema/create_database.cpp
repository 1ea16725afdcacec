#include "schema/create_database.h"

#include "format/catalog_row.h"
#include "format/data_page.h"
#include "format/free_page_map.h"
#include "format/header.h"
#include "format/usage_map.h"
#include "schema/new_table.h"
#include "table/table_writer.h"

namespace jet {

void buildEmptyDatabase(PageSpace& pages, double now) {
    if (pages.pageCount() != 0) throw Error(ErrorCode::Exists, "the page space is not empty");
    if (pages.pageSize() != 4096) throw Error(ErrorCode::Unsupported, "new databases use 4 KB pages");
    pages.appendPage();
    pages.writePage(0, newHeaderPage(now));
    // Page 1: the global usage map (a set bit marks a free page; pages past
    // the end of the file count as free) and a second, empty map.
    uint32_t one = pages.appendPage();
    EditableDataPage global(pages.format(), 1);
    global.insert(FreePageMap::inlineRow({}, pages.pageCount()));
    global.insert(UsageMap::inlineRow({}));
    pages.writePage(one, global.image());

    PageAllocator alloc(pages);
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
    uint32_t objectsPage = writeNewTable(pages, alloc, objects,
                                         {{u"ParentIdName", {1, 2}, kIndexAlways | kIndexUnique, 0},
                                          {u"Id", {0}, kIndexAlways | kIndexUnique, kIndexPrimaryKey}});
    if (objectsPage != kCatalogPage) throw Error(ErrorCode::Corrupt, "the catalog must start at page 2");
    // The Id index is the catalog's primary key but comes second, as in Jet's files.
    {
        TableDef t = readTableDef(pages, objectsPage);
        t.logicalIndexes[0].number = 0;
        t.logicalIndexes[1].number = 1;
        writeTableDef(pages, t, [&] { return alloc.allocate(); });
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
                                         {{u"ObjectIdAttribute", {0, 1, 2}, kIndexAlways | kIndexUnique, kIndexPrimaryKey}});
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
    add(int32_t(objectsPage), kTablesContainerId, u"MSysObjects", kObjectTypeTable, kEngineSid);
    add(int32_t(acesPage), kTablesContainerId, u"MSysACEs", kObjectTypeTable, kEngineSid);
    add(int32_t(queriesPage), kTablesContainerId, u"MSysQueries", kObjectTypeTable, kEngineSid);
    add(int32_t(relationsPage), kTablesContainerId, u"MSysRelationships", kObjectTypeTable, kEngineSid);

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
    const AceColumns aceColumns(acl.layout());
    for (const Ace& ace : aces) acl.insert(aceColumns.encode({ace.object, *ace.sid, ace.rights, ace.inheritable}));
}

}  // namespace jet
