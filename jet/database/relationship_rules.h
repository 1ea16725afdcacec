// Referential integrity of the enforced relationships around one row change,
// inside that change's write: a referencing key names a row of the
// referenced table, and a referenced row keeps its key and stays while rows
// refer to it, unless the relationship cascades the change to them.
// Cascades are made here, on the same pages and before the caller's own
// change, so the whole write lands or none of it. A refusal is a Constraint
// error naming the relationship and both tables. Relationships that do not
// enforce integrity, or whose tables are linked, are left alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "database/table_state.h"
#include "format/page_space.h"

namespace jet {

// Before `row` is added to the table of s (its definition as this write finds it).
void enforceInsert(TableState& s, PageSpace& pages, const std::vector<Value>& row);
// Before the row at id takes `changes`.
void enforceUpdate(TableState& s, PageSpace& pages, RowId id, const std::vector<std::pair<size_t, Value>>& changes);
// Before the row at id is deleted.
void enforceRemove(TableState& s, PageSpace& pages, RowId id);
// Before a table is dropped: refused while an enforced relationship names it.
void enforceDrop(DatabaseImpl& db, const std::u16string& table);

}  // namespace jet
