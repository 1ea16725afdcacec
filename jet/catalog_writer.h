// Pieces the schema writers share: the catalog's fixed ids and owners, the
// layout of new columns and tables, and catalog rows found through the
// name index. Internal to the write side.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/page_space.h"
#include "jet/table_def.h"
#include "jet/table_writer.h"

namespace jet {

inline constexpr uint32_t kCatalogPage = 2;
inline constexpr int32_t kContainerRootId = 0x0F000000;
inline constexpr int32_t kDatabasesContainerId = 0x0F000002;
inline constexpr int32_t kRelationshipsContainerId = 0x0F000003;
inline constexpr int32_t kDatabaseObjectId = 0x10000000;
inline constexpr uint32_t kSystemObjectFlag = 0x80000000u;

// Owner and permission SIDs. Jet writes the security ids of its built-in
// accounts; these are the ones a blank Jet 4 database made by the engine
// itself carries (the owner of the system objects, the Admin user, the
// Users and Admins groups).
inline const Bytes kEngineSid{0x65, 0x89};
inline const Bytes kAdminSid{0x64, 0x8B};
inline const Bytes kUsersSid{0x65, 0x8B};
inline const Bytes kAdminsSid{0x65, 0x8E};

struct ColumnDesc {
    const char16_t* name;
    ColumnType type;
    uint16_t length;  // bytes
};

ColumnDef makeColumn(const std::u16string& name, ColumnType type, uint16_t length, uint16_t number, bool system);
// Column numbers in order; fixed offsets and variable slots follow them.
void assignRowPlaces(TableDef& t);
TableDef systemTable(std::initializer_list<ColumnDesc> columns);

struct IndexDesc {
    std::u16string name;
    std::vector<uint16_t> columns;
    uint8_t flags;
    uint8_t kind;  // 1 primary key
};

// Writes a new table's definition, usage maps and empty index roots; returns
// the definition page. Nothing is put into the catalog here.
uint32_t writeNewTable(PageSpace& pages, PageAllocator& alloc, TableDef t, const std::vector<IndexDesc>& indexes);

std::vector<Value> catalogRow(int32_t id, int32_t parent, const std::u16string& name, int16_t type, double now,
                              const Bytes& owner, uint32_t flags);
// The MSysObjects row that names an object in the Tables container, through
// the catalog's name index.
std::optional<RowId> findCatalogRow(PageSpace& pages, const TableDef& catalog, const std::u16string& name);

// Values read straight from a stored row (the catalog's own columns).
std::u16string storedText(std::span<const uint8_t> bytes);
int32_t storedLong(std::span<const uint8_t> row, const ColumnDef& column);

// ReadOnly for a Jet 3 file: we write Jet 4 only.
void checkWritableFormat(PageSpace& pages);

}  // namespace jet
