// Stored select queries as the write side makes them: the rows Access keeps
// of a simple select in MSysQueries, and the query's catalog row.
#pragma once

#include <string>

#include "format/page_space.h"
#include "jet/schema.h"

namespace jet {

// Unsupported for a query the rows cannot hold; Exists when the name is taken.
void createView(PageSpace& pages, const std::u16string& name, const ViewSpec& query, double now);

}  // namespace jet
