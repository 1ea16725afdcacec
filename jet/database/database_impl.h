// What an open database holds: its file and pager, the format and text of
// its version, and the definitions and catalog decoded from it. Shared by the
// door's handles and the integrity check.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/header.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/text.h"
#include "jet/database.h"
#include "pager/pager.h"

namespace jet {

class DatabaseImpl : public std::enable_shared_from_this<DatabaseImpl> {
public:
    DatabaseImpl(std::string path, File file, const OpenOptions& options);

    const std::string& path() const { return path_; }
    const Format& format() const { return *fmt_; }
    const Header& header() const { return header_; }
    Pager& pager() const { return *pager_; }
    const Charset& charset() const { return charset_; }
    const OpenOptions& options() const { return options_; }
    bool readOnly() const { return options_.mode == OpenMode::ReadOnly; }
    RowContext rowContext() const { return {*pager_, *fmt_, charset_}; }

    // Definitions are read once and kept (they are small).
    std::shared_ptr<const TableDef> tableDef(uint32_t page) const;
    void forgetTableDef(uint32_t page) const;  // after a writer changed it

    // Every entry; saved queries with their SQL.
    const std::vector<CatalogEntry>& catalog() const;
    void forgetCatalog() const;
    // The catalog entry of a local table by name (case-insensitive), or nullptr.
    const CatalogEntry* findTable(const std::u16string& name) const;

    // Every relationship of MSysRelationships (relationships.cpp), as the
    // integrity rules read them; kept until another process commits or a
    // change here rolls back, or a write to MSysRelationships drops them.
    const std::vector<Relationship>& relationships() const;
    // The enforced ones resolved against the tables they name
    // (relationship_rules.cpp); dropped with them, and by every table
    // created or dropped.
    struct RuleCache;
    mutable std::shared_ptr<RuleCache> ruleCache;
    void forgetRelationships() const {
        relationships_.reset();
        ruleCache.reset();
    }

    // Error text prefix: the file name.
    std::string where() const { return path_; }

    // Table writers kept between the inserts of one enclosing transaction
    // (table_writes.cpp); dropped when that transaction ends or anything else
    // is written.
    struct InsertCache;
    std::shared_ptr<InsertCache> insertCache;
    void dropInsertCache() { insertCache.reset(); }

private:
    void noticeChanges() const;  // drops decoded caches when the pager's generation moved

    std::string path_;
    OpenOptions options_;
    Header header_;
    const Format* fmt_ = nullptr;
    std::unique_ptr<Pager> pager_;
    Charset charset_;
    mutable std::mutex mutex_;
    mutable std::map<uint32_t, std::shared_ptr<const TableDef>> defs_;
    const std::vector<CatalogEntry>& entries() const;  // the catalog without reading MSysQueries
    mutable std::optional<std::vector<CatalogEntry>> catalog_;
    mutable bool queriesRead_ = false;
    mutable std::optional<std::vector<Relationship>> relationships_;
    mutable uint64_t generation_ = 0;
};

}  // namespace jet
