// Running a SELECT: name resolution (through stored queries), filtering and
// ordering. Works over any RowSource; jet tables are one kind.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "jet/database.h"
#include "sql/ast.h"

namespace sql {

// The rows of one base table.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const std::vector<jet::Column>& columns() const = 0;
    // Calls visit for every row in physical order.
    virtual void scan(const std::function<void(jet::RowId, const std::vector<jet::Value>&)>& visit) const = 0;
    virtual std::vector<jet::Value> read(jet::RowId) const = 0;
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

// Three-valued truth of a filter over a base row: nullopt is unknown (null).
std::optional<bool> evaluate(const Expr& e, const Plan& plan, const std::vector<jet::Value>& row,
                             const std::vector<jet::Value>& parameters);
jet::Value evaluateValue(const Expr& e, const Plan* plan, const std::vector<jet::Value>& row,
                         const std::vector<jet::Value>& parameters);

// LIKE: % any run, _ one character, [abc] [a-z] [!abc] a set of one character.
// Characters compare as "=" compares text: case ignored, accents kept.
// Throws sql::Error for a pattern with an unclosed "[".
bool likeMatches(const std::u16string& value, const std::u16string& pattern);

// The matching rows of a plan, in order: a scan with the filters, then a
// stable sort on the ORDER BY keys (ties keep the physical order). Only the
// row ids and the key values are held.
std::vector<jet::RowId> run(const Plan& plan, const std::vector<jet::Value>& parameters);

}  // namespace sql
