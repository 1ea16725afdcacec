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

// A value as comparisons take it as a number (booleans are -1 and 0, as in
// the database); nullopt for text, bytes and GUIDs.
std::optional<double> asNumber(const jet::Value& v);

// LIKE: % any run, _ one character, [abc] [a-z] [!abc] a set of one character.
// Characters compare as "=" compares text: case ignored, accents kept.
// Throws sql::Error for a pattern with an unclosed "[".
bool likeMatches(const std::u16string& value, const std::u16string& pattern);

// The matching rows of a plan, in order: the filters over the rows found,
// then a stable sort on the ORDER BY keys (ties keep the physical order). Only
// the row ids and the key values are held.
// The rows are found as chooseAccess says (access_path.h); the second form
// takes the path given, so that tests can set a scan beside it.
std::vector<jet::RowId> run(const Plan& plan, const std::vector<jet::Value>& parameters);
struct AccessPath;
std::vector<jet::RowId> run(const Plan& plan, const AccessPath& path, const std::vector<jet::Value>& parameters);

}  // namespace sql
