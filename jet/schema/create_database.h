// A new Jet 4 database from nothing, built in a page space.
#pragma once

#include "format/page_space.h"

namespace jet {

// Fills an empty page space with a new Jet 4 database: header, global usage
// map, the system tables with their indexes, catalog rows and permissions.
void buildEmptyDatabase(PageSpace& pages, double creationDate);

}  // namespace jet
