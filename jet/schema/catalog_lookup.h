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

// The MSysObjects row that names an object in the Tables container.
std::optional<RowId> findCatalogRow(PageSpace& pages, const TableDef& catalog, const std::u16string& name);

// A stored catalog row. Its long values are not read: no writer needs them.
CatalogRow readCatalogRow(TableWriter& catalog, RowId where);

}  // namespace jet
