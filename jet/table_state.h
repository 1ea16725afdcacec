// The inside of Table and Cursor, shared by the read, index and write code.
#pragma once

#include <memory>
#include <vector>

#include "jet/database.h"
#include "jet/database_impl.h"
#include "jet/table_def.h"

namespace jet {

struct Table::State {
    std::shared_ptr<DatabaseImpl> db;
    CatalogEntry entry;
    std::shared_ptr<const TableDef> def;
    std::vector<Column> columns;  // def->columns in public form, same order
    std::vector<Index> indexes;
};

// A cursor is a row source; the table scan and the index walk each derive one.
struct Cursor::State {
    virtual ~State() = default;
    virtual bool next() = 0;  // fills values and rowId
    // Each next() reads its pages in one consistent view of the file.
    const Pager* pager = nullptr;
    std::vector<Value> values;
    RowId rowId;
};

// Engine files build and open up the public objects through here.
struct EngineAccess {
    using TableState = Table::State;
    using CursorState = Cursor::State;
    static Table makeTable(std::shared_ptr<Table::State> s) { return Table(std::move(s)); }
    static Cursor makeCursor(std::unique_ptr<Cursor::State> s) { return Cursor(std::move(s)); }
    static Cursor makeCursor(std::unique_ptr<Cursor::State> s, const Pager& pager) {
        s->pager = &pager;
        return Cursor(std::move(s));
    }
    static Database makeDatabase(std::shared_ptr<DatabaseImpl> impl) { return Database(std::move(impl)); }
    static const std::shared_ptr<Table::State>& state(const Table& t) { return t.s_; }
    static const std::shared_ptr<DatabaseImpl>& impl(const Database& d) { return d.impl_; }
};

// Physical-order scan of a table by its definition (also reads the system tables).
Cursor scanTable(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<const TableDef> def);

using TableState = EngineAccess::TableState;
using CursorState = EngineAccess::CursorState;

}  // namespace jet
