// The door's row writes: Table::insert, update and remove, each one
// transaction (see transaction.h). Inserts inside an enclosing transaction
// keep their table writers from one row to the next.
#include <map>
#include <memory>

#include "database/relationship_rules.h"
#include "database/required_values.h"
#include "database/table_state.h"
#include "database/transaction.h"
#include "format/row.h"
#include "table/table_writer.h"

namespace jet {
namespace {

std::vector<Value> decodeStored(const DatabaseImpl& db, const TableDef& def, std::span<const uint8_t> bytes) {
    std::vector<Value> out;
    decodeRow(db.rowContext(), def, bytes, out);
    return out;
}

// After a write through the handle: it stands at the state the write made.
void refresh(TableState& s) {
    s.db->forgetTableDef(s.entry.definitionPage);
    s.def = s.db->tableDef(s.entry.definitionPage);
    s.version = s.db->pager().version();
}

// After an insert by a kept writer, whose first insert has refreshed the
// definition already: the writer's definition is what the file now holds, so
// the handle takes a copy instead of decoding the definition again. The copy
// it took last time, held by no one else, is overwritten in place: a bulk
// insert would otherwise make and free a whole definition a row.
void refreshCounts(TableState& s, const TableDef& written, std::shared_ptr<TableDef>& copy) {
    if (copy && s.def == copy && copy.use_count() == 2) {
        *copy = written;
    } else {
        copy = std::make_shared<TableDef>(written);
        s.def = copy;
    }
    s.version = s.db->pager().version();  // our own write: nothing to read again
}

}  // namespace

// Inside an enclosing transaction, consecutive inserts reuse one writer per
// table (its decoded definition and index pages) instead of decoding them
// again per row. The writer is only trusted while nothing else has written
// and nothing has been rolled back since it was made.
struct DatabaseImpl::InsertCache {
    explicit InsertCache(DatabaseImpl& db, uint64_t generation) : space(db), generation(generation) {}
    PagerSpace space;
    uint64_t generation;
    std::map<uint32_t, std::unique_ptr<TableWriter>> writers;
    std::map<uint32_t, std::shared_ptr<TableDef>> copies;  // the definition each writer last gave a handle
};

RowId Table::insert(const std::vector<Value>& row) {
    DatabaseImpl& db = *s_->db;
    checkWritable(db);
    Pager& pager = db.pager();
    if (!pager.inWrite()) {  // a transaction of its own: nothing to keep
        RowId id;
        withWrite(db, [&](PagerSpace& pages) {
            freshen(*s_);  // the table as this write finds it, or NotFound
            checkRequiredValues(*s_, row);
            enforceInsert(*s_, pages, row);
            TableWriter w(pages, s_->entry.definitionPage);
            id = w.insert(row);
        });
        refresh(*s_);
        return id;
    }
    pager.beginWrite();
    try {
        freshen(*s_);
        auto& cache = db.insertCache;
        if (cache && cache->generation != pager.generation()) cache.reset();
        if (!cache) cache = std::make_shared<DatabaseImpl::InsertCache>(db, pager.generation());
        checkRequiredValues(*s_, row);
        enforceInsert(*s_, cache->space, row);
        auto& writer = cache->writers[s_->entry.definitionPage];
        const bool fresh = !writer;
        if (fresh) writer = std::make_unique<TableWriter>(cache->space, s_->entry.definitionPage);
        RowId id = writer->insert(row);
        pager.commit();
        cache->space.forgetChanged();
        if (fresh || s_->def->realIndexes.size() != writer->layout().realIndexes.size())
            refresh(*s_);
        else
            refreshCounts(*s_, writer->layout(), cache->copies[s_->entry.definitionPage]);
        return id;
    } catch (...) {
        // A writer that failed half-way no longer matches the pages.
        if (db.insertCache) db.insertCache->space.forgetChanged();
        db.dropInsertCache();
        pager.rollback();
        db.forgetCatalog();
        throw;
    }
}

void Table::update(RowId id, const std::vector<std::pair<size_t, Value>>& changes) {
    withWrite(*s_->db, [&](PagerSpace& pages) {
        freshen(*s_);
        checkRequiredAfterUpdate(*s_, id, changes);
        enforceUpdate(*s_, pages, id, changes);
        TableWriter w(pages, s_->entry.definitionPage);
        std::vector<Value> old = decodeStored(*s_->db, *s_->def, w.rowBytes(id));
        w.update(id, old, changes);
    });
    refresh(*s_);
}

void Table::remove(RowId id) {
    withWrite(*s_->db, [&](PagerSpace& pages) {
        freshen(*s_);
        enforceRemove(*s_, pages, id);
        TableWriter w(pages, s_->entry.definitionPage);
        std::vector<Value> old = decodeStored(*s_->db, *s_->def, w.rowBytes(id));
        w.remove(id, old);
    });
    refresh(*s_);
}

}  // namespace jet
