/*
 * Serves the tables and the catalog of the SQL layer from a Jet database. The scans open a cursor
 * on the engine's table inside one consistent read and pass each row's id and values to the
 * caller's visitor, so the visitor runs while that read is held. A name is looked up in the list
 * of objects read when the catalog is built, and gives either a table source ready to scan or the
 * stored SQL text of a query.
 */
#include "sql/jet_source.h"

#include "sql/error.h"

namespace sql {

// columns_ is filled by asking table_, since the parameter has been moved from by then. Members
// are initialized in the order of their declaration, so table_ has to be declared before columns_
// in the class.
JetTableSource::JetTableSource(const jet::Database& database, jet::Table table)
    : database_(database), table_(std::move(table)), columns_(engineCall([&] { return table_.columns(); }))
{
}

void JetTableSource::scan(const RowVisitor& visit) const
{
    // One view of the file for the whole scan: rows of one state, one lock.
    engineCall([&] {
        database_.readConsistently([&] {
            jet::Cursor cursor = table_.scan();
            while (cursor.next())
                visit(cursor.rowId(), cursor.values());
        });
    });
}

void JetTableSource::scanColumns(const std::vector<size_t>& columns, const RowVisitor& visit) const
{
    engineCall([&] {
        database_.readConsistently([&] {
            jet::Cursor cursor = table_.scan(columns);
            while (cursor.next())
                visit(cursor.rowId(), cursor.values());
        });
    });
}

std::vector<jet::Value> JetTableSource::read(jet::RowId id) const
{
    return engineCall([&] { return table_.read(id); });
}

std::vector<SourceIndex> JetTableSource::indexes() const
{
    std::vector<SourceIndex> out;
    for (const jet::Index& index : engineCall([&] { return table_.indexes(); })) {
        SourceIndex s;
        s.name = QString::fromStdU16String(index.name);
        for (const auto& c : index.columns)
            s.columns.push_back(int(c.column));
        // Only the first column's direction is kept; an index without columns counts as ascending.
        s.ascending = index.columns.empty() || index.columns[0].ascending;
        s.ignoresNulls = index.ignoreNulls;
        s.unique = index.unique || index.primaryKey;
        s.primaryKey = index.primaryKey;
        // The size of out is still the number of the index at hand, the number the engine knows it
        // by, so this has to run before the push_back and the loop may not skip an index.
        s.letters = engineCall([&] { return table_.searchableByLetters(out.size()); });
        out.push_back(std::move(s));
    }
    return out;
}

void JetTableSource::scanIndex(size_t index, const std::optional<jet::KeyBound>& low,
                               const std::optional<jet::KeyBound>& high, const RowVisitor& visit) const
{
    engineCall([&] {
        database_.readConsistently([&] {
            jet::Cursor cursor = low || high ? table_.scanIndex(index, low, high) : table_.scanIndex(index);
            while (cursor.next())
                visit(cursor.rowId(), cursor.values());
        });
    });
}

std::vector<jet::RowId> JetTableSource::rowIdsInIndexOrder(size_t index, const std::optional<jet::KeyBound>& low,
                                                           const std::optional<jet::KeyBound>& high) const
{
    return engineCall([&] {
        return low || high ? table_.rowIdsInIndexOrder(index, low, high) : table_.rowIdsInIndexOrder(index);
    });
}

// Rows come stretch by stretch in the order given. A row that lies in two stretches is visited
// twice, and an empty list visits nothing.
void JetTableSource::scanIndexLetters(size_t index, const std::vector<LetterStretch>& stretches,
                                      const RowVisitor& visit) const
{
    // One state of the file for every stretch, as for a single walk.
    engineCall([&] {
        database_.readConsistently([&] {
            for (const LetterStretch& s : stretches)
                for (jet::Cursor cursor = table_.scanIndexLetters(index, s.low, s.high); cursor.next();)
                    visit(cursor.rowId(), cursor.values());
        });
    });
}

JetCatalog::JetCatalog(const jet::Database& database)
    : database_(database), entries_(engineCall([&] { return database.catalog(); }))
{
}

Catalog::Entry JetCatalog::lookup(const QString& name) const
{
    for (const auto& e : entries_) {
        // Names match without regard to case, and the stored spelling is what goes on from here: a
        // lookup of "orders" can return the tableName "Orders".
        if (QString::fromStdU16String(e.name).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        switch (e.kind) {
        case jet::ObjectKind::Table:
        case jet::ObjectKind::SystemTable: {
            Entry out;
            out.table = std::make_shared<JetTableSource>(database_, engineCall([&] { return database_.table(e.name); }));
            out.tableName = QString::fromStdU16String(e.name);
            return out;
        }
        case jet::ObjectKind::Query:
            // Only a query of type 0 with stored text is given back. Another query ends the lookup
            // with an error rather than letting it go on to later entries.
            if (e.queryType == 0 && e.sql) {
                Entry out;
                out.querySql = QString::fromStdU16String(*e.sql);
                return out;
            }
            throw Error(QStringLiteral("Запрос «%1» не является запросом на выборку, который можно открыть").arg(name),
                        jet::ErrorCode::Unsupported);
        case jet::ObjectKind::LinkedTable:
            throw Error(QStringLiteral("Таблица «%1» связана с другой базой данных; такие таблицы не открываются").arg(name),
                        jet::ErrorCode::Unsupported);
        case jet::ObjectKind::Other: continue;
        }
    }
    throw Error(QStringLiteral("Не удаётся найти входную таблицу или запрос «%1»").arg(name), jet::ErrorCode::NotFound);
}

}  // namespace sql
