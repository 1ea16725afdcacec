/*
 * Resolves an index's column numbers against the table definition once, into a shape whose columns
 * and positions run in parallel, so that building a row's key or testing it for nulls needs only
 * the shape and the row.
 */
#include "table/key_shape.h"

#include <string>

namespace jet {

IndexKeyShape keyShape(const TableDef& def, const RealIndexDef& index, int jetVersion) {
    IndexKeyShape shape;
    for (const auto& part : index.columns) {
        int at = def.columnByNumber(part.columnNumber);
        if (at < 0) throw Error(ErrorCode::Corrupt, "index names column " + std::to_string(part.columnNumber) +
                                                        " that the table does not have");
        const ColumnDef& col = def.columns[size_t(at)];
        KeyColumn kc;
        kc.type = col.type;
        kc.ascending = part.ascending;
        kc.scale = col.scale();
        if (isTextType(kc.type)) kc.sortOrder = textSortOrderFor(jetVersion, col.sortOrder(), col.sortVersion());
        // One column without a computable key marks the whole shape, yet the loop goes on, so
        // positions stays complete for the null tests.
        if (!keyable(kc)) shape.computable = false;
        shape.columns.push_back(kc);
        shape.positions.push_back(size_t(at));
    }
    return shape;
}

Bytes rowKey(const IndexKeyShape& shape, const std::vector<Value>& row) {
    Bytes out;
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        size_t p = shape.positions[i];
        if (p >= row.size()) throw Error(ErrorCode::Range, "index key: row has too few values");
        appendKey(out, shape.columns[i], row[p]);
    }
    return out;
}

// A position past the end of the row counts as null here but not in anyKeyColumnNull; rowKey
// throws for it.
bool allKeyColumnsNull(const IndexKeyShape& shape, const std::vector<Value>& row) {
    for (size_t p : shape.positions)
        if (p < row.size() && !isNull(row[p])) return false;
    return true;
}

bool anyKeyColumnNull(const IndexKeyShape& shape, const std::vector<Value>& row) {
    for (size_t p : shape.positions)
        if (p < row.size() && isNull(row[p])) return true;
    return false;
}

}  // namespace jet
