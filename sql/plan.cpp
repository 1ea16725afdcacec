/*
 * Folds a parsed SELECT, and the stored queries it reads from, into one flat Plan over a single
 * base table. Planning recurses down to the table and builds back outwards: each level resolves
 * its names against the result columns of the level below, so every column, filter and sort key
 * ends up as a base column number. Filters remain raw pointers into the syntax trees, with
 * columnOf giving the number for each column node. The plan owns the trees of stored queries
 * through keepAlive, but the caller's own expressions must outlive it.
 */
#include "sql/plan.h"

#include "sql/error.h"
#include "sql/parser.h"

namespace sql {

namespace {

constexpr int kMaxQueryDepth = 16;  // stored queries over stored queries; deeper is a cycle

QString q(const QString& s) { return QStringLiteral("«%1»").arg(s); }

// Scope of one query level: result name -> base column.
using Scope = std::vector<ResultColumn>;

// Ignores case, and the first match wins when names repeat. The result is the base table's column
// number, not the position in scope.
int resolve(const Scope& scope, const QString& name, const QString& source)
{
    for (const auto& c : scope)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.baseColumn;
    throw Error(QStringLiteral("Столбец %1 не найден в %2").arg(q(name), q(source)), jet::ErrorCode::NotFound);
}

// Keyed by node address rather than name, since one name can mean different columns at different
// query levels.
void resolveColumns(const Expr& e, const Scope& scope, const QString& source, Plan& plan)
{
    if (e.kind == Expr::Kind::Column)
        plan.columnOf.emplace_back(&e, resolve(scope, e.name, source));
    for (const auto& a : e.args)
        resolveColumns(*a, scope, source, plan);
}

// A base table's columns under their own names.
Scope tableScope(const RowSource& table)
{
    Scope scope;
    const auto& columns = table.columns();
    for (size_t i = 0; i < columns.size(); ++i)
        scope.push_back({QString::fromStdU16String(columns[i].name), int(i)});
    return scope;
}

Plan planAt(const Select& select, const Catalog& catalog, int depth)
{
    // The outermost select has depth 0, so sixteen stored queries may nest under it and a
    // seventeenth throws.
    if (depth > kMaxQueryDepth)
        throw Error(QStringLiteral("Запрос %1 ссылается сам на себя").arg(q(select.from)), jet::ErrorCode::Unsupported);
    Plan plan;
    Scope scope;
    const Catalog::Entry entry = catalog.lookup(select.from);
    if (entry.table) {
        plan.table = entry.table;
        plan.tableName = entry.tableName;
        scope = tableScope(*entry.table);
    } else {
        const QString& text = entry.querySql.value_or(QString());
        std::shared_ptr<Statement> inner;
        try {
            inner = std::make_shared<Statement>(parse(text));
        } catch (const Error& e) {
            throw Error(QStringLiteral("Сохранённый запрос %1 не может быть выполнен: %2").arg(q(select.from), e.text()),
                        e.code());
        }
        const auto* innerSelect = std::get_if<Select>(&inner->body);
        if (!innerSelect)
            throw Error(QStringLiteral("Сохранённый запрос %1 не является запросом на выборку").arg(q(select.from)),
                        jet::ErrorCode::Unsupported);
        if (!inner->parameters.isEmpty())
            throw Error(QStringLiteral("Сохранённому запросу %1 нужны параметры").arg(q(select.from)),
                        jet::ErrorCode::Unsupported);
        plan = planAt(*innerSelect, catalog, depth + 1);
        // Must follow the assignment above, which replaces the whole plan. The inner filters and
        // columnOf point into this statement's nodes.
        plan.keepAlive.push_back(inner);
        // Only names the stored query returns are visible from here on; its filters and sort keys
        // stay in the plan.
        scope = plan.columns;
        plan.columns.clear();
    }

    for (const auto& item : select.items) {
        if (item.column.isEmpty()) {
            plan.columns.insert(plan.columns.end(), scope.begin(), scope.end());
        } else {
            const int base = resolve(scope, item.column, select.from);
            // With b as column 1, a stored SELECT b AS x gives {x, 1}, and SELECT X over it gives
            // {X, 1}.
            plan.columns.push_back({item.alias.isEmpty() ? item.column : item.alias, base});
        }
    }
    // Resolved against scope, not plan.columns, so aliases given at this level are unknown to
    // WHERE and ORDER BY.
    if (select.where) {
        resolveColumns(*select.where, scope, select.from, plan);
        plan.filters.push_back(select.where.get());
    }
    // This level's keys first: sorting by the inner keys, then stably by the
    // outer ones, comes to the same.
    std::vector<std::pair<int, bool>> keys;
    for (const auto& o : select.orderBy)
        keys.emplace_back(resolve(scope, o.column, select.from), o.ascending);
    // An inner ORDER BY a under an outer ORDER BY b gives the keys b, a.
    plan.orderBy.insert(plan.orderBy.begin(), keys.begin(), keys.end());
    return plan;
}

}  // namespace

// Knows only column nodes met in a WHERE during planning; any other node throws, even one with the
// same name.
int Plan::columnFor(const Expr* e) const
{
    for (const auto& [expr, column] : columnOf)
        if (expr == e)
            return column;
    throw Error(QStringLiteral("Столбец %1 не разрешён").arg(q(e->name)), jet::ErrorCode::NotFound);
}

Plan plan(const Select& select, const Catalog& catalog) { return planAt(select, catalog, 0); }

// A null where leaves the plan without filters. All table columns are kept in table order, so
// position and base number agree.
Plan planTable(const QString& table, const Expr* where, const Catalog& catalog)
{
    const Catalog::Entry entry = catalog.lookup(table);
    if (!entry.table)
        throw Error(QStringLiteral("%1 — сохранённый запрос, а не таблица: изменять его строки нельзя").arg(q(table)),
                    jet::ErrorCode::Unsupported);
    Plan plan;
    plan.table = entry.table;
    plan.tableName = entry.tableName;
    const Scope scope = tableScope(*entry.table);
    plan.columns = scope;
    if (where) {
        resolveColumns(*where, scope, table, plan);
        plan.filters.push_back(where);
    }
    return plan;
}

}  // namespace sql

namespace sql {

// Throws without calling the visitor, so a lack of indexes can't pass for an empty result.
void RowSource::scanIndex(size_t, const std::optional<jet::KeyBound>&, const std::optional<jet::KeyBound>&,
                          const RowVisitor&) const
{
    throw Error(QStringLiteral("У этого источника строк нет индексов"), jet::ErrorCode::Unsupported);
}

std::vector<jet::RowId> RowSource::rowIdsInIndexOrder(size_t, const std::optional<jet::KeyBound>&,
                                                      const std::optional<jet::KeyBound>&) const
{
    throw Error(QStringLiteral("У этого источника строк нет индексов"), jet::ErrorCode::Unsupported);
}

void RowSource::scanIndexLetters(size_t, const std::vector<LetterStretch>&, const RowVisitor&) const
{
    throw Error(QStringLiteral("У этого источника строк нет индексов"), jet::ErrorCode::Unsupported);
}

}  // namespace sql
