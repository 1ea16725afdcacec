// The statement language over the engine: a table as a RowSource, the
// database catalog as a Catalog. Engine errors come out as sql::Error.
#pragma once

#include <vector>

#include "jet/database.h"
#include "sql/error.h"
#include "sql/plan.h"

namespace sql {

class JetTableSource : public RowSource {
public:
    JetTableSource(const jet::Database& database, jet::Table table);
    const std::vector<jet::Column>& columns() const override { return columns_; }
    void scan(const RowVisitor& visit) const override;
    void scanColumns(const std::vector<size_t>& columns, const RowVisitor& visit) const override;
    std::vector<jet::Value> read(jet::RowId id) const override;
    std::vector<SourceIndex> indexes() const override;
    std::vector<jet::RowId> rowIdsInIndexOrder(size_t index, const std::optional<jet::KeyBound>& low,
                                               const std::optional<jet::KeyBound>& high) const override;
    void scanIndex(size_t index, const std::optional<jet::KeyBound>& low, const std::optional<jet::KeyBound>& high,
                   const RowVisitor& visit) const override;
    void scanIndexLetters(size_t index, const std::vector<LetterStretch>& stretches,
                          const RowVisitor& visit) const override;
    jet::Table& table() { return table_; }

private:
    const jet::Database& database_;  // the connection's; scans run only while it is connected
    mutable jet::Table table_;
    std::vector<jet::Column> columns_;
};

class JetCatalog : public Catalog {
public:
    explicit JetCatalog(const jet::Database& database);  // takes a snapshot of the catalog
    Entry lookup(const QString& name) const override;

private:
    const jet::Database& database_;  // the connection's; scans run only while it is connected
    std::vector<jet::CatalogEntry> entries_;
};

// Runs body, turning an engine error into sql::Error.
template <typename F>
auto engineCall(F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const jet::Error& e) {
        throw fromJet(e);
    }
}

}  // namespace sql
