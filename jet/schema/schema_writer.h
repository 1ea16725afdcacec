// Tables as the write side makes and drops them, with their catalog rows,
// and the checks every new object passes. All of it goes through a
// PageSpace, so a new file is built in memory and an open file is changed
// inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string>

#include "format/page_space.h"
#include "jet/error.h"
#include "jet/schema.h"

namespace jet {

// InvalidName (with the reason) for a name Jet refuses as a table, query or
// column name: empty, longer than 64 characters, a leading space, a control
// character, or one of . ! ` [ ]
void checkObjectName(const std::u16string& name, const char* what = "table");

// ReadOnly for a Jet 3 file: we write Jet 4 only.
void checkWritableFormat(PageSpace& pages);

// Now as Jet stores dates (days since 1899-12-30, local time).
double jetNow();

// The catalog's name index says whether an object of that name exists.
bool objectExists(PageSpace& pages, const std::u16string& name);

uint32_t createTable(PageSpace& pages, const TableSpec& layout, double now);
void dropTable(PageSpace& pages, const std::u16string& name);

}  // namespace jet
