// Rows of the system tables as the engine reads and writes them: MSysObjects
// (the catalog: one row per table, query, container and link), MSysQueries
// (the parts of a stored query) and MSysACEs (permissions). Each row is
// decoded from, and encoded to, the values of one row of its table, with the
// columns found by name: files differ in the order of system columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/error.h"
#include "jet/value.h"

namespace jet {

struct TableDef;

// The catalog's definition is always here.
inline constexpr uint32_t kCatalogPage = 2;

// MSysObjects.Type
inline constexpr int16_t kObjectTypeTable = 1;
inline constexpr int16_t kObjectTypeDatabase = 2;
inline constexpr int16_t kObjectTypeContainer = 3;
inline constexpr int16_t kObjectTypeLinkedOdbc = 4;
inline constexpr int16_t kObjectTypeQuery = 5;
inline constexpr int16_t kObjectTypeLinked = 6;
inline constexpr int16_t kObjectTypeRelationship = 8;

// Ids of the catalog's own rows.
inline constexpr int32_t kContainerRootId = 0x0F000000;
inline constexpr int32_t kTablesContainerId = 0x0F000001;
inline constexpr int32_t kDatabasesContainerId = 0x0F000002;
inline constexpr int32_t kRelationshipsContainerId = 0x0F000003;
inline constexpr int32_t kDatabaseObjectId = 0x10000000;

// MSysObjects.Flags: Jet marks its own objects with the high bit; Access
// marks some with 0x2 instead.
inline constexpr uint32_t kSystemObjectFlag = 0x80000000u;
inline constexpr uint32_t kSystemObjectFlags = 0x80000002u;

// Owner and permission SIDs. Jet writes the security ids of its built-in
// accounts; these are the ones a blank Jet 4 database made by the engine
// itself carries (the owner of the system objects, the Admin user, the
// Users and Admins groups).
inline const Bytes kEngineSid{0x65, 0x89};
inline const Bytes kAdminSid{0x64, 0x8B};
inline const Bytes kUsersSid{0x65, 0x8B};
inline const Bytes kAdminsSid{0x65, 0x8E};

// Where a system table's columns are in its rows, by name (while def lives).
class ColumnsByName {
public:
    explicit ColumnsByName(const TableDef& def) : def_(def) {}
    int at(std::u16string_view name) const;  // -1 when the table has no such column
    size_t width() const;

private:
    const TableDef& def_;
};

struct CatalogRow {
    int32_t id = 0;        // a table's definition page in the low three bytes
    int32_t parentId = 0;  // the container
    std::u16string name{};
    int16_t type = 0;
    double dateCreate = 0, dateUpdate = 0;  // days since 1899-12-30
    Bytes owner{};
    uint32_t flags = 0;
    std::u16string database{};     // linked tables: the file
    std::u16string foreignName{};  // linked tables: the table there
    Bytes properties{};            // LvProp: the object's properties (format/property_blob.h); empty: none

    uint32_t definitionPage() const { return uint32_t(id) & 0x00FFFFFF; }
    bool systemObject() const { return flags & kSystemObjectFlags; }
};

// The row of a table or query a user makes: in the Tables container, owned
// by Admin, created and updated now.
CatalogRow userObjectRow(int32_t id, const std::u16string& name, int16_t type, double now);

// The catalog's own columns. Corrupt when it lacks Id, Name or Type.
class CatalogColumns {
public:
    explicit CatalogColumns(const TableDef& catalog);
    CatalogRow decode(const std::vector<Value>& row) const;
    // A whole row (the columns it does not name are null).
    std::vector<Value> encode(const CatalogRow& row) const;

private:
    size_t width_;
    int id_, parentId_, name_, type_, dateCreate_, dateUpdate_, owner_, flags_, database_, foreignName_, properties_;
};

// MSysQueries.Attribute: what a row of a stored query holds.
enum class QueryAttribute : uint8_t {
    Start = 0,
    Type = 1,
    Parameter = 2,
    Flag = 3,
    Table = 5,
    Column = 6,
    Join = 7,
    Where = 8,
    GroupBy = 9,
    Having = 10,
    OrderBy = 11,
    End = 255,
};

struct QueryRow {
    int32_t objectId = 0;  // the query's catalog id
    QueryAttribute attribute = QueryAttribute::Start;
    std::u16string expression{}, name1{}, name2{};  // empty: null
    std::optional<int16_t> flag{};
    Bytes order{};  // orders the rows of one attribute (big-endian)
};

// The columns of MSysQueries. Rows of a table without ObjectId and
// Attribute (not a layout we know) are Corrupt to decode or encode.
class QueryColumns {
public:
    explicit QueryColumns(const TableDef& queries);
    bool complete() const { return objectId_ >= 0 && attribute_ >= 0; }
    QueryRow decode(const std::vector<Value>& row) const;
    std::vector<Value> encode(const QueryRow& row) const;

private:
    size_t width_;
    int objectId_, attribute_, expression_, name1_, name2_, flag_, order_;
};

struct AceRow {
    int32_t objectId = 0;
    Bytes sid{};
    int32_t rights = 0;  // the access mask
    bool inheritable = false;
};

// The columns of MSysACEs. Corrupt when it lacks ObjectId or SID.
class AceColumns {
public:
    explicit AceColumns(const TableDef& aces);
    AceRow decode(const std::vector<Value>& row) const;
    std::vector<Value> encode(const AceRow& row) const;

private:
    size_t width_;
    int objectId_, sid_, rights_, inheritable_;
};

}  // namespace jet
