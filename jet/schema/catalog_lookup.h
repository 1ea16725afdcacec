// The catalog as the write side reads it: the row of an object found by name
// through the catalog's name index, and decoded from its stored bytes.
#pragma once

#include <optional>
#include <string>

#include "format/catalog_row.h"
#include "format/page_space.h"
#include "jet/error.h"
#include "jet/value.h"

namespace jet {

struct TableDef;
class TableWriter;

// The MSysObjects row that names an object in a container (Tables unless told).
std::optional<RowId> findCatalogRow(PageSpace& pages, const TableDef& catalog, const std::u16string& name,
                                    int32_t container = kTablesContainerId);

// The next id of an object that has no definition page (a query, a
// relationship): Jet numbers them from 0x80000000 up.
int32_t nextObjectId(PageSpace& pages, const TableDef& catalog);

// A stored catalog row. Its long values are not read: no writer needs them.
CatalogRow readCatalogRow(TableWriter& catalog, RowId where);

}  // namespace jet
