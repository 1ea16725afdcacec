// Running a plan: filters evaluated over base rows, then the rows in the
// plan's order. Works over any RowSource; jet tables are one kind.
#pragma once

#include <optional>
#include <vector>

#include "jet/database.h"
#include "sql/ast.h"
#include "sql/plan.h"

namespace sql {

// Three-valued truth of a filter over a base row: nullopt is unknown (null).
std::optional<bool> evaluate(const Expr& e, const Plan& plan, const std::vector<jet::Value>& row,
                             const std::vector<jet::Value>& parameters);
jet::Value evaluateValue(const Expr& e, const Plan* plan, const std::vector<jet::Value>& row,
                         const std::vector<jet::Value>& parameters);

// LIKE: % any run, _ one character, [abc] [a-z] [!abc] a set of one character.
// Characters compare as "=" compares text: case ignored, accents kept.
// Throws sql::Error for a pattern with an unclosed "[".
bool likeMatches(const std::u16string& value, const std::u16string& pattern);

// The matching rows of a plan, in order: a scan with the filters, then a
// stable sort on the ORDER BY keys (ties keep the physical order). Only the
// row ids and the key values are held.
std::vector<jet::RowId> run(const Plan& plan, const std::vector<jet::Value>& parameters);

}  // namespace sql
