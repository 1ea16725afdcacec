// The rule of columns that must have a value (Column::nullable false, kept
// as the column's Required property): a write that would leave one null is
// refused before anything is written. Counters and replication IDs left null
// get their value from the engine, and a Yes/No column stores no null, so
// they pass.
#pragma once

#include <utility>
#include <vector>

#include "database/table_state.h"

namespace jet {

// MissingValueError for the first required column that row leaves null.
void checkRequiredValues(const TableState& s, const std::vector<Value>& row);
// A cascade that sets column of table to null (a deleted referenced row):
// MissingValueError when the column must have a value.
void checkMayBecomeNull(const DatabaseImpl& db, const std::u16string& table, const std::u16string& column);
// The same for the row at id once changes are made to it.
void checkRequiredAfterUpdate(const TableState& s, RowId id, const std::vector<std::pair<size_t, Value>>& changes);

}  // namespace jet
