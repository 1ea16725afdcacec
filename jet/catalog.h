// The system catalog: MSysObjects (definition at page 2), and saved queries
// rebuilt from MSysQueries.
#pragma once

#include <vector>

#include "jet/database.h"

namespace jet {

class DatabaseImpl;

// Every MSysObjects row we can name, in physical order.
std::vector<CatalogEntry> readCatalog(const DatabaseImpl& db);

// Fills sql and queryHasParameters of query entries from MSysQueries.
void readQueries(const DatabaseImpl& db, std::vector<CatalogEntry>& entries);

}  // namespace jet
