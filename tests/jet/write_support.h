// Helpers of the write-side tests: temporary folders, the files we build,
// and mdbtools as an independent reader of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_util.h"
#include "format/page_space.h"
#include "support/programs.h"

namespace jet::testing {

// The program's group table: the layout every timetable group has.
inline TableSpec groupSpec(const std::u16string& name) {
    TableSpec layout;
    layout.name = name;
    // Rows are given by position in this order; readBack and expectMdbExport take the id from
    // position 4, so a new column must not shift it.
    layout.columns = {{u"NameDis", ColumnType::Text, 50},
                    {u"Prepod", ColumnType::Text, 20},
                    {u"WeekDay", ColumnType::Text, 15},
                    {u"DisTime", ColumnType::DateTime},
                    {u"id", ColumnType::Long, 0, true}};
    layout.primaryKey = {u"id"};
    return layout;
}

inline void writeImage(const MemoryPages& pages, const std::string& path) { writeFile(path, pages.image()); }

using test_support::CsvField;
using test_support::CsvRecord;
using test_support::haveMdbtools;
using test_support::mdbExport;
using test_support::mdbTables;
using test_support::run;

}  // namespace jet::testing
