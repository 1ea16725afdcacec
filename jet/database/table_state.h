// The inside of Table and Cursor, shared by the read, index and write code.
#pragma once

#include <memory>
#include <vector>

#include "database/database_impl.h"
#include "format/table_def.h"
#include "jet/database.h"

namespace jet {

// A handle follows its table by name: every read first brings the definition
// up to the state of the file it reads (see freshen).
struct Table::State {
    std::shared_ptr<DatabaseImpl> db;
    CatalogEntry entry;
    std::shared_ptr<const TableDef> def;
    std::vector<Column> columns;  // def->columns in public form, same order
    std::vector<Index> indexes;
    uint64_t version = 0;         // the pager's version the above was read at
    // Columns and indexes a change replaced: callers may still hold references
    // into them. Only grows when the table's layout really changes.
    std::vector<std::vector<Column>> retiredColumns;
    std::vector<std::vector<Index>> retiredIndexes;
};

// A cursor is a row source; the table scan and the index walk each derive one.
struct Cursor::State {
    virtual ~State() = default;
    virtual bool next() = 0;  // fills values and rowId
    // Cursor::appendText: only a scan for TextCells::Utf8 has it.
    virtual bool appendText(size_t column, std::string& out) const;
    virtual size_t stretch() const { return 0; }  // Cursor::stretch
    // Each next() reads its pages in one consistent view of the file, and all
    // of them in the state the cursor began in: generation is the pager's then
    // (this process's own writes are the caller's to order, as with any
    // container changed while it is walked).
    const Pager* pager = nullptr;
    uint64_t generation = 0;
    std::vector<Value> values;
    RowId rowId;
};

// Engine files build and open up the public objects through here.
struct EngineAccess {
    using TableState = Table::State;
    using CursorState = Cursor::State;
    static Table makeTable(std::shared_ptr<Table::State> s) { return Table(std::move(s)); }
    static Cursor makeCursor(std::unique_ptr<Cursor::State> s) { return Cursor(std::move(s)); }
    // Made inside the ReadScope in which the state read what it starts from.
    static Cursor makeCursor(std::unique_ptr<Cursor::State> s, const Pager& pager) {
        s->pager = &pager;
        s->generation = pager.generation();
        return Cursor(std::move(s));
    }
    static Database makeDatabase(std::shared_ptr<DatabaseImpl> impl) { return Database(std::move(impl)); }
    static const std::shared_ptr<Table::State>& state(const Table& t) { return t.s_; }
    static const std::shared_ptr<DatabaseImpl>& impl(const Database& d) { return d.impl_; }
};

using TableState = EngineAccess::TableState;
using CursorState = EngineAccess::CursorState;

// The handle of a table as the file holds it now; call inside a ReadScope.
std::shared_ptr<TableState> openTableState(std::shared_ptr<DatabaseImpl> db, CatalogEntry entry);
// Brings a handle up to the state of the file the caller reads (inside a
// ReadScope or a write): nothing to do while the pager's version stands,
// otherwise the table is looked up again by name and its definition re-read.
// NotFound when the table no longer exists.
void freshen(TableState& s);

}  // namespace jet
