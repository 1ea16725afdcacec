// The relationships of a database: the rows of MSysRelationships made whole
// (one relationship from its rows, columns in order) and matched with the
// foreign-key indexes the tables' definitions keep for them.
#pragma once

#include <vector>

#include "format/row.h"
#include "jet/schema.h"
#include "schema/catalog.h"

namespace jet {

// Empty for a file without MSysRelationships. Corrupt for rows that do not
// make whole relationships (a column pair missing or twice, rows of one
// relationship that disagree).
std::vector<Relationship> readRelationships(const RowContext& ctx, const DefinitionReader& definitionAt,
                                            const std::vector<CatalogEntry>& catalog);

}  // namespace jet
