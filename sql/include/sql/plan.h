// Planning a SELECT: its names resolved, through stored queries, to the
// columns of one base table, with the filters and sort keys of every level.
// The plan says what is read and in which order; how the rows are found is
// decided here too (a scan of the base table, so far). eval.h runs a plan.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "jet/database.h"
#include "sql/ast.h"

namespace sql {

// An index of a base table as the planner weighs it.
struct SourceIndex {
    QString name;
    std::vector<int> columns;  // base columns, in key order
    bool ascending = true;     // the leading column's direction
    bool ignoresNulls = false; // rows with a null key are not in it
    bool unique = false;
    bool primaryKey = false;
    bool letters = false;      // searchable by letters (jet::Table::searchableByLetters)
};

// Keys of a text index whose letters start with bytes from low to high, each
// compared over its own length (as jet::Table::scanIndexLetters takes them).
struct LetterStretch {
    jet::Bytes low, high;
    bool operator==(const LetterStretch&) const = default;
};

using RowVisitor = std::function<void(jet::RowId, const std::vector<jet::Value>&)>;

// The rows of one base table.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const std::vector<jet::Column>& columns() const = 0;
    // Calls visit for every row in physical order.
    virtual void scan(const RowVisitor& visit) const = 0;
    // The same where only the columns listed need their values (the others
    // may be Null); a source that cannot leave them out gives them all.
    virtual void scanColumns(const std::vector<size_t>& columns, const RowVisitor& visit) const
    {
        (void)columns;
        scan(visit);
    }
    virtual std::vector<jet::Value> read(jet::RowId) const = 0;
    // Sources without indexes need not say more.
    virtual std::vector<SourceIndex> indexes() const { return {}; }
    // Calls visit for the rows whose leading column of indexes()[index] lies
    // in the range (both ends absent: every row the index holds), in key order.
    virtual void scanIndex(size_t index, const std::optional<jet::KeyBound>& low,
                           const std::optional<jet::KeyBound>& high, const RowVisitor& visit) const;
    // The rows of the entries scanIndex visits, in key order, those of equal
    // keys in physical order, found without reading a row.
    virtual std::vector<jet::RowId> rowIdsInIndexOrder(size_t index, const std::optional<jet::KeyBound>& low,
                                                       const std::optional<jet::KeyBound>& high) const;
    // Calls visit once for every row in one of the stretches of an index
    // whose SourceIndex::letters is set, in no particular order.
    virtual void scanIndexLetters(size_t index, const std::vector<LetterStretch>& stretches,
                                  const RowVisitor& visit) const;
};

// Resolves a FROM name: a base table, or the saved SELECT text of a stored query.
class Catalog {
public:
    virtual ~Catalog() = default;
    struct Entry {
        std::shared_ptr<const RowSource> table;  // set for a table
        QString tableName;                       // the table's own name
        std::optional<QString> querySql;         // set for a stored select query
    };
    // Throws sql::Error when no table or query has that name.
    virtual Entry lookup(const QString& name) const = 0;
};

struct ResultColumn {
    QString name;       // as the result names it
    int baseColumn;     // index into the base table's columns
};

// A SELECT bound to its base table: every name resolved to a base column.
struct Plan {
    std::shared_ptr<const RowSource> table;
    QString tableName;
    std::vector<ResultColumn> columns;
    std::vector<const Expr*> filters;            // all must hold (each query level adds one)
    std::vector<std::pair<int, bool>> orderBy;   // base column, ascending; outer levels first
    // Column references of the filters, resolved: Expr* -> base column.
    std::vector<std::pair<const Expr*, int>> columnOf;
    std::vector<std::shared_ptr<const Statement>> keepAlive;  // parsed stored queries
    int columnFor(const Expr* e) const;
};

// Throws sql::Error for an unknown table, query or column, a stored query
// beyond the language, or a cycle of stored queries.
Plan plan(const Select& select, const Catalog& catalog);
// The plan of a write's WHERE over one base table (never a stored query).
Plan planTable(const QString& table, const Expr* where, const Catalog& catalog);

}  // namespace sql
