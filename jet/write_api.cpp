// The public writes: each one runs the write side over the open file's pages
// inside one pager transaction, so a write that fails half-way (a duplicate
// key, a value out of range, a full disk) leaves the file as it was.
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "jet/row.h"
#include "jet/schema_writer.h"
#include "jet/table_state.h"
#include "jet/table_writer.h"

namespace jet {
namespace {

// The write side's view of the open file: the pager's pages, inside the
// pager's transaction (which keeps what we write until it commits).
class PagerSpace final : public PageSpace {
public:
    explicit PagerSpace(DatabaseImpl& db) : db_(db) {}

    const Format& format() const override { return db_.format(); }
    uint32_t pageSize() const override { return db_.pager().pageSize(); }
    uint32_t pageCount() const override { return db_.pager().pageCount(); }
    PageBytes readPage(uint32_t n) override {
        if (n >= pageCount()) throw Error(ErrorCode::Corrupt, "page " + std::to_string(n) + " is beyond the end of the file");
        return db_.pager().page(n)->bytes;
    }
    void writePage(uint32_t n, std::span<const uint8_t> bytes) override {
        if (n >= pageCount() || bytes.size() != pageSize()) throw Error(ErrorCode::Corrupt, "page write out of range");
        if (!bytes.empty() && bytes[0] == 0x02) definitions_.insert(n);
        db_.pager().writePage(n, bytes);
    }
    uint32_t appendPage() override {
        if (pageCount() >= 0x00FFFFFF) throw Error(ErrorCode::Full, "the database has reached its largest size");
        return db_.pager().appendPage(PageBytes(pageSize(), 0));
    }
    // Definitions changed by this write are read again next time.
    void forgetChanged() {
        for (uint32_t n : definitions_) db_.forgetTableDef(n);
        db_.forgetCatalog();
    }

private:
    DatabaseImpl& db_;
    std::set<uint32_t> definitions_;
};

void checkWritable(const DatabaseImpl& db) {
    if (db.readOnly()) throw Error(ErrorCode::ReadOnly, db.where() + ": opened read-only");
    if (db.format().version != 4) throw Error(ErrorCode::ReadOnly, db.where() + ": Jet 3 databases are read-only");
}

template <class F>
void withWrite(DatabaseImpl& db, F&& change) {
    checkWritable(db);
    db.dropInsertCache();  // this change may touch what a kept writer holds
    // The writer lock comes first: every page the change reads is then the
    // page it replaces. Inside Database::transaction this joins the outer one.
    Pager& pager = db.pager();
    pager.beginWrite();
    PagerSpace space(db);
    try {
        change(space);
        pager.commit();
    } catch (...) {
        pager.rollback();
        space.forgetChanged();
        throw;
    }
    space.forgetChanged();
}

std::vector<Value> decodeStored(const DatabaseImpl& db, const TableDef& def, std::span<const uint8_t> bytes) {
    std::vector<Value> out;
    decodeRow(RowContext{db.pager(), db.format(), db.charset()}, def, bytes, out);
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
// the handle takes a copy instead of decoding the definition again.
void refreshCounts(TableState& s, const TableDef& written) {
    s.def = std::make_shared<const TableDef>(written);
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
};

RowId Table::insert(const std::vector<Value>& row) {
    DatabaseImpl& db = *s_->db;
    checkWritable(db);
    Pager& pager = db.pager();
    if (!pager.inWrite()) {  // a transaction of its own: nothing to keep
        RowId id;
        withWrite(db, [&](PagerSpace& pages) {
            freshen(*s_);  // the table as this write finds it, or NotFound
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
        auto& writer = cache->writers[s_->entry.definitionPage];
        const bool fresh = !writer;
        if (fresh) writer = std::make_unique<TableWriter>(cache->space, s_->entry.definitionPage);
        RowId id = writer->insert(row);
        pager.commit();
        cache->space.forgetChanged();
        if (fresh || s_->def->realIndexes.size() != writer->layout().realIndexes.size())
            refresh(*s_);
        else
            refreshCounts(*s_, writer->layout());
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
        TableWriter w(pages, s_->entry.definitionPage);
        std::vector<Value> old = decodeStored(*s_->db, *s_->def, w.rowBytes(id));
        w.update(id, old, changes);
    });
    refresh(*s_);
}

void Table::remove(RowId id) {
    withWrite(*s_->db, [&](PagerSpace& pages) {
        freshen(*s_);
        TableWriter w(pages, s_->entry.definitionPage);
        std::vector<Value> old = decodeStored(*s_->db, *s_->def, w.rowBytes(id));
        w.remove(id, old);
    });
    refresh(*s_);
}

Database Database::create(const std::string& path) {
    MemoryPages pages;
    buildEmptyDatabase(pages, jetNow());
    std::vector<uint8_t> image = pages.image();
    // Readers must never see a half-written database under the user's name:
    // the image is complete and on disk before the name points at it.
    if (File::exists(path)) throw Error(ErrorCode::Exists, path + ": the file exists already");
    std::string temporary;
    try {
        File file = File::createTemporaryBeside(path);
        temporary = file.path();
        file.writeAt(0, image);
        file.sync();
        File::moveIntoPlace(temporary, path);
        temporary.clear();
    } catch (...) {
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
        throw;
    }
    try {
        File::syncFolderOf(path);
    } catch (...) {
        // A failure reported is no new file: a retry must not meet Exists.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    OpenOptions options;
    options.mode = OpenMode::SharedReadWrite;
    return open(path, options);
}

void Database::createTable(const TableSpec& layout) {
    withWrite(*impl_, [&](PagerSpace& pages) { jet::createTable(pages, layout, jetNow()); });
}

void Database::dropTable(const std::u16string& name) {
    withWrite(*impl_, [&](PagerSpace& pages) { jet::dropTable(pages, name); });
}

void Database::createView(const std::u16string& name, const ViewSpec& query) {
    withWrite(*impl_, [&](PagerSpace& pages) { jet::createView(pages, name, query, jetNow()); });
}

}  // namespace jet
