/*
 * Refuses a write that would leave null in a column that must hold a value, by throwing before the
 * caller changes the row. An insert passes its whole row to checkRequiredValues; an update first
 * merges its changes into the stored row, then takes the same check. A cascade has only names, so
 * its check asks the catalog. Callers freshen the handle first, because its columns and entry
 * decide the outcome.
 */
#include "database/required_values.h"

#include <algorithm>

#include "format/text.h"
#include "table/table_scan.h"

namespace jet {

// The base is initialised before the members, so the message reads both names before they are
// moved from.
MissingValueError::MissingValueError(std::u16string table, std::u16string column)
    : Error(ErrorCode::Constraint, "table \"" + toUtf8(table) + "\": column \"" + toUtf8(column) +
                                       "\" must have a value (it is required); nothing was written"),
      table_(std::move(table)),
      column_(std::move(column)) {}

namespace {

// A rule we cannot read must not go unenforced.
Error unknownRules(const DatabaseImpl& db, const std::u16string& table) {
    return Error(ErrorCode::Corrupt, db.where() + ": the properties of table \"" + toUtf8(table) +
                                         "\" are damaged, so which of its columns must have a value is unknown; "
                                         "nothing was written");
}

// Counts required counters and Yes/No columns too, which costs an update no more than a needless
// row read.
bool anyRequired(const TableState& s) {
    return std::any_of(s.columns.begin(), s.columns.end(), [](const Column& c) { return !c.nullable; });
}

}  // namespace

void checkRequiredValues(const TableState& s, const std::vector<Value>& row) {
    if (!s.entry.requiredColumns) throw unknownRules(*s.db, s.entry.name);
    const size_t n = std::min(row.size(), s.columns.size());  // a short row is the writer's to refuse
    for (size_t i = 0; i < n; ++i) {
        const Column& c = s.columns[i];
        // A Yes/No column stores no null (its value is a bit of the row).
        if (!c.nullable && !c.autoNumber && c.type != ColumnType::Boolean && isNull(row[i])) throw MissingValueError(s.entry.name, c.name);
    }
}

// Judges the column alone, without looking at whether any row would be changed.
void checkMayBecomeNull(const DatabaseImpl& db, const std::u16string& table, const std::u16string& column) {
    const CatalogEntry* e = db.findTable(table);
    if (!e) return;  // the cascade finds no such table itself
    if (!e->requiredColumns) throw unknownRules(db, table);
    for (const std::u16string& name : *e->requiredColumns)
        if (sameName(name, column)) throw MissingValueError(e->name, column);
}

void checkRequiredAfterUpdate(const TableState& s, RowId id, const std::vector<std::pair<size_t, Value>>& changes) {
    // Unreadable rules must not take this shortcut: they go on to checkRequiredValues, which
    // throws.
    if (s.entry.requiredColumns && !anyRequired(s)) return;
    std::vector<Value> row = readRow(s.db->rowContext(), *s.def, id);
    // With stored {1, "a"} and change {1, null}, the row checked is {1, null}. Untouched columns
    // are checked too, so a null already stored in a required column refuses the update unless the
    // changes fill it.
    for (const auto& [column, value] : changes)
        if (column < row.size()) row[column] = value;
    checkRequiredValues(s, row);
}

}  // namespace jet
