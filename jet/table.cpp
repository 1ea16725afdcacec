#include <string>

#include "jet/data_page.h"
#include "jet/row.h"
#include "jet/table_state.h"
#include "jet/usage_map.h"

namespace jet {

namespace {

std::string pageText(uint32_t page) { return "page " + std::to_string(page); }

// The row a slot stands for: itself, or (for a lookup slot) the row it points to.
// The target must be a row of the same table and not a pointer again.
std::span<const uint8_t> resolveRow(const DatabaseImpl& db, const TableDef& def, const DataPage& dp,
                                    const RowSlot& slot, PageRef& hold) {
    if (!slot.lookup) return slot.bytes;
    RowPointer target = dp.lookupTarget(slot);
    hold = db.pager().page(target.page);
    DataPage tp(hold->data(), db.format(), target.page);
    if (tp.tdefPage() != def.firstPage)
        throwCorrupt("overflow row points to " + pageText(target.page) + " of another table");
    RowSlot t = tp.row(target.row);
    if (t.lookup) throwCorrupt("overflow row points to another overflow pointer");
    if (t.bytes.empty()) throwCorrupt("overflow row points to an empty row on " + pageText(target.page));
    return t.bytes;
}

class TableScan final : public CursorState {
public:
    TableScan(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<const TableDef> def)
        : db_(std::move(db)), def_(std::move(def)),
          pages_(UsageMap::read(db_->pager(), db_->format(), def_->usedPages).pages()),
          ctx_{db_->pager(), db_->format(), db_->charset()} {}

    bool next() override {
        while (true) {
            if (!page_) {
                if (pageIndex_ >= pages_.size()) return false;
                uint32_t n = pages_[pageIndex_++];
                PageRef p = db_->pager().page(n);
                if (p->type() != uint8_t(PageType::Data)) continue;  // index or long-value pages of the table
                DataPage dp(p->data(), db_->format(), n);
                if (dp.tdefPage() != def_->firstPage) continue;
                page_ = std::move(p);
                dataPage_.emplace(dp);
                row_ = 0;
            }
            if (row_ >= dataPage_->rowCount()) {
                page_.reset();
                dataPage_.reset();
                continue;
            }
            uint16_t i = row_++;
            RowSlot slot = dataPage_->row(i);
            if (slot.deleted) continue;
            PageRef hold;
            auto bytes = resolveRow(*db_, *def_, *dataPage_, slot, hold);
            decodeRow(ctx_, *def_, bytes, values);
            rowId = {page_->number, i};
            return true;
        }
    }

private:
    std::shared_ptr<DatabaseImpl> db_;
    std::shared_ptr<const TableDef> def_;
    std::vector<uint32_t> pages_;
    RowContext ctx_;
    size_t pageIndex_ = 0;
    PageRef page_;
    std::optional<DataPage> dataPage_;
    uint16_t row_ = 0;
};

}  // namespace

Cursor::Cursor(std::unique_ptr<State> s) : s_(std::move(s)) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;
bool Cursor::next() {
    if (!s_->pager) return s_->next();
    // The cursor holds no lock between rows (a reader that stops half-way
    // must not hold writers off); instead each row checks that the file is
    // still in the state the first one came from. Its page list, the page it
    // is on and the rows it returned all belong to that state, and another
    // process's change may have moved rows from where it has yet to go to
    // where it has been.
    Pager::ReadScope scope(*s_->pager);
    if (s_->pager->generation() != s_->generation)
        throw Error(ErrorCode::Locked, s_->pager->file().path() +
                                           ": the table changed while it was being read (another program saved "
                                           "a change, or one made here was undone); read it again");
    return s_->next();
}
const std::vector<Value>& Cursor::values() const { return s_->values; }
RowId Cursor::rowId() const { return s_->rowId; }

Table::Table(std::shared_ptr<State> s) : s_(std::move(s)) {}

std::shared_ptr<TableState> openTableState(std::shared_ptr<DatabaseImpl> db, CatalogEntry entry) {
    auto s = std::make_shared<TableState>();
    s->version = db->pager().version();
    s->def = db->tableDef(entry.definitionPage);
    s->entry = std::move(entry);
    s->db = std::move(db);
    for (const ColumnDef& c : s->def->columns) s->columns.push_back(c.publicColumn());
    s->indexes = s->def->publicIndexes();
    return s;
}

void freshen(TableState& s) {
    const Pager& pager = s.db->pager();
    if (s.version == pager.version()) return;
    const uint64_t version = pager.version();
    const CatalogEntry* e = s.db->findTable(s.entry.name);
    if (!e || e->kind == ObjectKind::LinkedTable)
        throw Error(ErrorCode::NotFound, s.db->where() + ": the table \"" + toUtf8(s.entry.name) +
                                             "\" no longer exists (it was dropped)");
    CatalogEntry entry = *e;
    std::shared_ptr<const TableDef> def = s.db->tableDef(entry.definitionPage);
    std::vector<Column> columns;
    for (const ColumnDef& c : def->columns) columns.push_back(c.publicColumn());
    std::vector<Index> indexes = def->publicIndexes();
    // Most changes only add rows: the layout callers hold stays as it is.
    if (columns != s.columns) {
        s.retiredColumns.push_back(std::move(s.columns));
        s.columns = std::move(columns);
    }
    if (indexes != s.indexes) {
        s.retiredIndexes.push_back(std::move(s.indexes));
        s.indexes = std::move(indexes);
    }
    s.entry = std::move(entry);
    s.def = std::move(def);
    s.version = version;
}

namespace {
// The handle's state, brought up to the file as the open scope sees it.
const TableState& fresh(const std::shared_ptr<TableState>& s) {
    freshen(*s);
    return *s;
}
}  // namespace

const std::u16string& Table::name() const { return s_->entry.name; }

const std::vector<Column>& Table::columns() const {
    Pager::ReadScope scope(s_->db->pager());
    return fresh(s_).columns;
}

const std::vector<Index>& Table::indexes() const {
    Pager::ReadScope scope(s_->db->pager());
    return fresh(s_).indexes;
}

uint32_t Table::storedRowCount() const {
    Pager::ReadScope scope(s_->db->pager());
    return fresh(s_).def->rowCount;
}

int Table::columnIndex(const std::u16string& name) const {
    const std::vector<Column>& columns = this->columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i].name, name)) return int(i);
    return -1;
}

Cursor Table::scan() const {
    // The page list and the definition come from the state the rows will.
    Pager::ReadScope scope(s_->db->pager());
    return scanTable(s_->db, fresh(s_).def);
}

Cursor scanTable(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<const TableDef> def) {
    const Pager& pager = db->pager();
    Pager::ReadScope scope(pager);
    return EngineAccess::makeCursor(std::make_unique<TableScan>(std::move(db), std::move(def)), pager);
}

std::vector<Value> Table::read(RowId id) const {
    const DatabaseImpl& db = *s_->db;
    Pager::ReadScope scope(db.pager());
    const TableState& s = fresh(s_);
    PageRef p = db.pager().page(id.page);
    if (p->type() != uint8_t(PageType::Data))
        throw Error(ErrorCode::NotFound, "no row at " + pageText(id.page) + " (not a data page)");
    DataPage dp(p->data(), db.format(), id.page);
    if (dp.tdefPage() != s.def->firstPage || id.row >= dp.rowCount())
        throw Error(ErrorCode::NotFound, "no row " + std::to_string(id.row) + " on " + pageText(id.page));
    RowSlot slot = dp.row(id.row);
    if (slot.deleted) throw Error(ErrorCode::NotFound, "the row was deleted");
    PageRef hold;
    auto bytes = resolveRow(db, *s.def, dp, slot, hold);
    std::vector<Value> out;
    decodeRow(RowContext{db.pager(), db.format(), db.charset()}, *s.def, bytes, out);
    return out;
}

}  // namespace jet
