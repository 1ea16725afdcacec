// How the rows of a plan are found: a scan of the whole table, or a walk of
// one of its indexes over the range of its leading column that the filters
// bound, which also gives the ORDER BY's order when it is that column's alone,
// a read of an index's entries alone for such an ORDER BY with no filter,
// or, for a LIKE with a literal prefix on a text index, over the stretches of
// its keys that hold every spelling of the prefix (text_search.h). Text
// compared with = or < stays on the scan: the collation passes over
// characters the keys keep (U+200B) and takes characters alike that the keys
// order apart (U+1D41A with "a"), so no range of keys holds every match.
// Every row found still goes through all the filters, so an index only
// narrows the search, except where the index's entries are the answer (an
// order with no filter, or an exact range): the rows are those of a scan,
// in the same order.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "jet/database.h"
#include "sql/plan.h"

namespace sql {

struct AccessPath {
    // IndexLetters: a text index searched for the rows of a LIKE pattern.
    // IndexOrder: every row, in the order of an index's entries, which is
    // the ORDER BY's (the statement has no filter to read rows for).
    enum class Kind { Scan, IndexRange, IndexLetters, IndexOrder };
    Kind kind = Kind::Scan;
    size_t index = 0;       // into the table's indexes()
    int column = -1;        // the index's leading column
    // Column op value terms of the filters that bound the column (the column
    // on the left): they are evaluated when the plan runs.
    std::vector<std::pair<CompareOp, const Expr*>> bounds;
    bool inOrder = false;   // the index gives the ORDER BY's order: no sort
    // IndexRange: the bounds are the whole filter and the column holds whole
    // numbers, so that the key range (exactRange) is the answer, no row read.
    bool exact = false;
    const Expr* pattern = nullptr;  // IndexLetters: the LIKE's pattern
};

AccessPath chooseAccess(const Plan& plan);

// The range of the leading column that holds every row the bounds may keep,
// as the index's keys take it; nullopt when no row can match. Values that a
// key cannot express (text, a missing parameter's null) make it a scan.
struct KeyRange {
    std::optional<jet::KeyBound> low, high;
};
enum class RangeOutcome { Range, Empty, Scan };
RangeOutcome keyRange(const AccessPath& path, const Plan& plan, const std::vector<jet::Value>& parameters,
                      KeyRange& out);
// For an exact path: the keys of exactly the rows the bounds keep, closed at
// both ends, which are whole numbers of the column's type (a low end always,
// so that null keys stay out). Scan when a bound is no plain number.
RangeOutcome exactRange(const AccessPath& path, const Plan& plan, const std::vector<jet::Value>& parameters,
                        KeyRange& out);

// EXPLAIN's line: "SCAN t", "SCAN t USING INDEX i IN ORDER" or
// "SEARCH t USING INDEX i (c = ?)", with " IN ORDER" when no sort follows.
QString explain(const Plan& plan, const AccessPath& path);

}  // namespace sql
