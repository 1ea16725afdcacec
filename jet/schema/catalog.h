// The catalog as readers list it: MSysObjects (definition at page 2), and
// saved queries rebuilt as SQL from MSysQueries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "format/row.h"
#include "format/table_def.h"
#include "jet/schema.h"

namespace jet {

// Every MSysObjects row we can name, in physical order.
std::vector<CatalogEntry> readCatalog(const RowContext& ctx, std::shared_ptr<const TableDef> catalog);

// Fills sql and queryHasParameters of query entries from MSysQueries, whose
// definition definitionAt reads from its page.
using DefinitionReader = std::function<std::shared_ptr<const TableDef>(uint32_t page)>;
void readQueries(const RowContext& ctx, const DefinitionReader& definitionAt, std::vector<CatalogEntry>& entries);

}  // namespace jet
