// What the statement tests ask of every access path: the rows a scan gives,
// in its order, or the scan's error where the scan fails.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sql/access_path.h"
#include "sql/error.h"
#include "sql/eval.h"

inline void expectSameAsScan(const sql::Plan& plan, const sql::AccessPath& path, const std::vector<jet::Value>& params)
{
    std::vector<jet::RowId> scanned;
    bool scanThrew = false;
    try {
        scanned = sql::run(plan, sql::AccessPath{}, params);
    } catch (const sql::Error&) {
        scanThrew = true;
    }
    if (scanThrew)
        EXPECT_THROW(sql::run(plan, path, params), sql::Error);
    else
        EXPECT_EQ(sql::run(plan, path, params), scanned);
}
