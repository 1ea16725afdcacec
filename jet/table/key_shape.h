// A table's real indexes seen through its definition: which row values make
// an entry's key and how to compute that key. Shared by the index walk, the
// integrity check and the writers.
#pragma once

#include <vector>

#include "format/index_key.h"
#include "format/table_def.h"

namespace jet {

struct IndexKeyShape {
    std::vector<KeyColumn> columns;   // in key order
    std::vector<size_t> positions;    // each key column's position in TableDef::columns
    bool computable = true;           // false if some column's key cannot be computed
};

// Throws Corrupt if the index names a column the table does not have.
IndexKeyShape keyShape(const TableDef& def, const RealIndexDef& index, int jetVersion);

// The key of a row (values in TableDef::columns order).
Bytes rowKey(const IndexKeyShape& shape, const std::vector<Value>& row);

// True if every key column of the row is null (ignore-nulls indexes leave such rows out).
bool allKeyColumnsNull(const IndexKeyShape& shape, const std::vector<Value>& row);
// True if some key column of the row is null (a null key is no duplicate).
bool anyKeyColumnNull(const IndexKeyShape& shape, const std::vector<Value>& row);

}  // namespace jet
