/*
 * Carries out a parsed statement against a database, or says in one line how its rows would be
 * found. Both entry points build a catalog for the call and dispatch on the type of the
 * statement's body. Writes first resolve their table to a plan; UPDATE and DELETE then collect the
 * matching row ids and change those rows inside one transaction. Engine calls that change
 * something go through engineCall, so their failures surface as sql::Error.
 */
#include "sql/exec.h"

#include <functional>

#include "sql/access_path.h"
#include "sql/error.h"
#include "sql/eval.h"
#include "sql/jet_source.h"
#include "sql/plan.h"
#include "sql/value_convert.h"

namespace sql {

namespace {

Error noColumn(const QString& column, const QString& table)
{
    return Error(QStringLiteral("Столбец «%1» не найден в «%2»").arg(column, table), jet::ErrorCode::NotFound);
}

// Ignores case and returns the first match, or -1 when there is none; callers must test for that
// before casting to size_t.
int columnNamed(const std::vector<jet::Column>& columns, const QString& name)
{
    for (size_t c = 0; c < columns.size(); ++c)
        if (QString::fromStdU16String(columns[c].name).compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

int createTable(const CreateTable& body, jet::Database& database)
{
    jet::TableSpec definition;
    definition.name = body.table.toStdU16String();
    for (const auto& c : body.columns)
        definition.columns.push_back(c.definition);
    // The key comes from the statement's own list, which already merges PRIMARY KEY on a column
    // with the CONSTRAINT form; the per-column primaryKey flag is not consulted here.
    for (const auto& k : body.primaryKey)
        definition.primaryKey.push_back(k.toStdU16String());
    definition.foreignKeys = body.foreignKeys;
    engineCall([&] { database.createTable(definition); });
    return 0;
}

// A view as the engine stores it: each part of the SELECT as the statement wrote it.
jet::ViewSpec viewSpec(const Select& select)
{
    jet::ViewSpec v;
    for (const auto& item : select.items) {
        if (item.text == u"*")
            v.star = true;
        else
            v.columns.emplace_back(item.text.toStdU16String(), item.alias.toStdU16String());
    }
    v.tables.emplace_back(select.from.toStdU16String(), select.fromAlias.toStdU16String());
    v.where = select.whereText.toStdU16String();
    // The stored flag means descending, hence the negation: "ORDER BY a DESC" has ascending false
    // and is stored as (a, true).
    for (const auto& o : select.orderBy)
        v.orderBy.emplace_back(o.text.toStdU16String(), !o.ascending);
    return v;
}

int insert(const Insert& body, jet::Database& database, const Catalog& catalog, const std::vector<jet::Value>& params)
{
    // With no WHERE, the plan serves to resolve the table name and give its columns.
    const Plan target = planTable(body.table, nullptr, catalog);
    const auto& columns = target.table->columns();
    // Starts as one Null per table column, so a column the statement gives no value for is
    // inserted as Null.
    std::vector<jet::Value> row(columns.size(), jet::Null{});
    for (size_t i = 0; i < body.values.size(); ++i) {
        // Without a column list values go by position. With one, the name decides: for a table (a,
        // b, c), "(c, a) VALUES (1, 2)" fills slot 2 with 1 and slot 0 with 2, leaving b Null.
        int column = int(i);
        if (!body.columns.isEmpty()) {
            column = columnNamed(columns, body.columns[qsizetype(i)]);
            if (column < 0)
                throw noColumn(body.columns[qsizetype(i)], body.table);
        } else if (i >= columns.size()) {
            throw Error(QStringLiteral("Значений больше, чем столбцов в «%1»").arg(body.table), jet::ErrorCode::Syntax);
        }
        // There is no existing row to refer to, so the expression gets no plan and an empty row.
        const jet::Value v = evaluateValue(*body.values[i], nullptr, {}, params);
        row[size_t(column)] = columnValue(v, columns[size_t(column)], bytesPerCharacter(database));
    }
    engineCall([&] { database.table(target.tableName.toStdU16String()).insert(row); });
    return 1;
}

int update(const Update& body, jet::Database& database, const Catalog& catalog, const std::vector<jet::Value>& params)
{
    const Plan target = planTable(body.table, body.where.get(), catalog);
    const auto& columns = target.table->columns();
    // The expressions are borrowed from body, which must outlive this list.
    std::vector<std::pair<size_t, const Expr*>> assignments;
    for (const auto& [name, expr] : body.assignments) {
        const int column = columnNamed(columns, name);
        if (column < 0)
            throw noColumn(name, body.table);
        assignments.emplace_back(size_t(column), expr.get());
    }
    // A copy, so that target, which finds the rows, keeps just the column references of its
    // filters.
    Plan scope = target;  // the SET values may name columns too
    // Walks an expression tree and records the base column of each column reference under the
    // node's address, which is how evaluation looks it up. An unknown name throws before the
    // transaction starts.
    std::function<void(const Expr&)> resolve = [&](const Expr& e) {
        if (e.kind == Expr::Kind::Column) {
            int c = -1;
            for (const auto& rc : target.columns)
                if (rc.name.compare(e.name, Qt::CaseInsensitive) == 0)
                    c = rc.baseColumn;
            if (c < 0)
                throw noColumn(e.name, body.table);
            scope.columnOf.emplace_back(&e, c);
        }
        for (const auto& x : e.args)
            resolve(*x);
    };
    for (const auto& a : assignments)
        resolve(*a.second);

    const int bytes = bytesPerCharacter(database);
    int changed = 0;
    engineCall([&] {
        jet::Table table = database.table(target.tableName.toStdU16String());
        // The rows are found inside the transaction: no other writer can
        // change them between the search and the change.
        database.transaction([&] {
            // The id list is complete before the first update, so a row whose new values match the
            // WHERE again is not visited twice.
            const std::vector<jet::RowId> ids = run(target, params);
            for (const jet::RowId id : ids) {
                // Every SET expression reads this copy of the row as it was, and the changes are
                // applied together afterwards. With a = 1 and b = 2, "SET a = b, b = a" gives a =
                // 2 and b = 1.
                const std::vector<jet::Value> row = table.read(id);
                std::vector<std::pair<size_t, jet::Value>> changes;
                for (const auto& [column, expr] : assignments)
                    changes.emplace_back(
                        column, columnValue(evaluateValue(*expr, &scope, row, params), columns[column], bytes));
                table.update(id, changes);
            }
            // Counts rows found, including those whose new values equal the old ones.
            changed = int(ids.size());
        });
    });
    return changed;
}

// A row the statement found may be gone before its turn: a relationship of
// the table with itself cascaded the delete of an earlier row to it.
bool stillThere(const jet::Table& table, jet::RowId id)
{
    try {
        table.read(id);
        return true;
    } catch (const jet::Error& e) {
        // Just a missing row means "gone"; other engine errors go on up and end the delete.
        if (e.code() == jet::ErrorCode::NotFound)
            return false;
        throw;
    }
}

int remove(const Delete& body, jet::Database& database, const Catalog& catalog, const std::vector<jet::Value>& params)
{
    const Plan target = planTable(body.table, body.where.get(), catalog);
    int removed = 0;
    engineCall([&] {
        jet::Table table = database.table(target.tableName.toStdU16String());
        database.transaction([&] {
            const std::vector<jet::RowId> ids = run(target, params);
            for (const jet::RowId id : ids)
                if (stillThere(table, id))
                    table.remove(id);
            // Counts the rows the WHERE matched. If three match and deleting the first cascades to
            // the second, remove is called twice and the result is still 3; cascaded rows that did
            // not match are not counted.
            removed = int(ids.size());
        });
    });
    return removed;
}

}  // namespace

// Plans the statement without running it, so no parameter values are needed. For an UPDATE the
// WHERE alone is planned; its SET names are not checked here.
QString explainStatement(const Statement& statement, const jet::Database& database)
{
    const JetCatalog catalog(database);
    const auto line = [](const Plan& p) { return explain(p, chooseAccess(p)); };
    return std::visit(
        [&](const auto& body) -> QString {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, Select>)
                return line(plan(body, catalog));
            else if constexpr (std::is_same_v<T, Update> || std::is_same_v<T, Delete>)
                return line(planTable(body.table, body.where.get(), catalog));
            else
                throw Error(QStringLiteral("EXPLAIN объясняет только SELECT, UPDATE и DELETE"),
                            jet::ErrorCode::Unsupported);
        },
        statement.body);
}

int execute(const Statement& statement, jet::Database& database, const std::vector<jet::Value>& parameters)
{
    // Refused before the catalog is read, so an EXPLAIN of a write can't change data.
    if (statement.explain)
        throw Error(QStringLiteral("Инструкция EXPLAIN ничего не выполняет"), jet::ErrorCode::Unsupported);
    const JetCatalog catalog(database);
    return std::visit(
        [&](const auto& body) -> int {
            using T = std::decay_t<decltype(body)>;
            // The branches must be if constexpr: the body types have different members, and a
            // plain if would have to compile every branch for each type.
            if constexpr (std::is_same_v<T, Select>) {
                return int(run(plan(body, catalog), parameters).size());
            } else if constexpr (std::is_same_v<T, CreateTable>) {
                return createTable(body, database);
            } else if constexpr (std::is_same_v<T, DropTable>) {
                engineCall([&] { database.dropTable(body.table.toStdU16String()); });
                return 0;
            } else if constexpr (std::is_same_v<T, CreateView>) {
                // The plan is discarded; it is made because planning throws for an unknown table
                // or column, before anything is stored.
                plan(body.select, catalog);  // the view must be one we can open
                engineCall([&] { database.createView(body.view.toStdU16String(), viewSpec(body.select)); });
                return 0;
            } else if constexpr (std::is_same_v<T, Insert>) {
                return insert(body, database, catalog, parameters);
            } else if constexpr (std::is_same_v<T, Update>) {
                return update(body, database, catalog, parameters);
            } else if constexpr (std::is_same_v<T, Delete>) {
                return remove(body, database, catalog, parameters);
            }
        },
        statement.body);
}

}  // namespace sql
