#include "database/required_values.h"

#include <algorithm>

#include "table/table_scan.h"

namespace jet {

MissingValueError::MissingValueError(std::u16string table, std::u16string column)
    : Error(ErrorCode::Constraint, "table \"" + toUtf8(table) + "\": column \"" + toUtf8(column) +
                                       "\" must have a value (it is required); nothing was written"),
      table_(std::move(table)),
      column_(std::move(column)) {}

namespace {

bool anyRequired(const TableState& s) {
    return std::any_of(s.columns.begin(), s.columns.end(), [](const Column& c) { return !c.nullable; });
}

}  // namespace

void checkRequiredValues(const TableState& s, const std::vector<Value>& row) {
    // A rule we cannot read must not go unenforced.
    if (!s.entry.requiredColumns)
        throw Error(ErrorCode::Corrupt, s.db->where() + ": the properties of table \"" + toUtf8(s.entry.name) +
                                            "\" are damaged, so which of its columns must have a value is unknown; "
                                            "nothing was written");
    const size_t n = std::min(row.size(), s.columns.size());  // a short row is the writer's to refuse
    for (size_t i = 0; i < n; ++i) {
        const Column& c = s.columns[i];
        // A Yes/No column stores no null (its value is a bit of the row).
        if (!c.nullable && !c.autoNumber && c.type != ColumnType::Boolean && isNull(row[i])) throw MissingValueError(s.entry.name, c.name);
    }
}

void checkRequiredAfterUpdate(const TableState& s, RowId id, const std::vector<std::pair<size_t, Value>>& changes) {
    if (s.entry.requiredColumns && !anyRequired(s)) return;
    std::vector<Value> row = readRow(s.db->rowContext(), *s.def, id);
    for (const auto& [column, value] : changes)
        if (column < row.size()) row[column] = value;
    checkRequiredValues(s, row);
}

}  // namespace jet
