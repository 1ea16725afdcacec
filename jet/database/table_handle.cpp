// The handles of the door: Table follows its table by name through the
// catalog, Cursor hands out rows in one state of the file.
#include <string>

#include "database/recent_texts.h"
#include "database/table_state.h"
#include "format/text.h"
#include "table/table_scan.h"

namespace jet {

namespace {

// Rows in physical order, in the state of the file the cursor began in.
class TableCursor final : public CursorState {
public:
    TableCursor(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<const TableDef> def, std::vector<bool> wanted = {},
                TextCells text = TextCells::Values, ScanShare share = {})
        : db_(std::move(db)), def_(def), scan_(db_->rowContext(), std::move(def), std::move(wanted), share),
          utf8_(text == TextCells::Utf8) {}
    bool next() override { return scan_.next(values, rowId, utf8_ ? &texts_ : nullptr); }
    size_t stretch() const override { return scan_.stretch(); }

    bool appendText(size_t column, std::string& out) const override {
        if (!utf8_) return CursorState::appendText(column, out);
        if (column >= def_->columns.size() ||
            (def_->columns[column].type != ColumnType::Text && def_->columns[column].type != ColumnType::Memo))
            throw Error(ErrorCode::Range, db_->where() + ": column " + std::to_string(column) + " is not text");
        if (column >= texts_.size() || !texts_[column].present) return false;
        if (recent_.size() < texts_.size()) recent_.resize(texts_.size());
        const int version = db_->format().version;
        const Charset& charset = db_->charset();
        recent_[column].append(texts_[column].bytes, out, [&](std::span<const uint8_t> bytes, std::string& to) {
            appendTextUtf8(bytes, version, charset, to);
        });
        return true;
    }

private:
    std::shared_ptr<DatabaseImpl> db_;  // keeps the pager the scan reads through
    std::shared_ptr<const TableDef> def_;
    TableScan scan_;
    bool utf8_;
    std::vector<StoredText> texts_;  // the current row's, with TextCells::Utf8
    mutable std::vector<RecentTexts> recent_;  // one a column
};

// The definition's columns as the door shows them, with the rule the catalog
// keeps of which must have a value.
std::vector<Column> publicColumns(const TableDef& def, const CatalogEntry& entry) {
    std::vector<Column> out;
    for (const ColumnDef& c : def.columns) {
        Column column = c.publicColumn();
        if (entry.requiredColumns)
            for (const std::u16string& name : *entry.requiredColumns)
                if (sameName(name, c.name)) column.nullable = false;
        out.push_back(std::move(column));
    }
    return out;
}

}  // namespace

bool CursorState::appendText(size_t, std::string&) const {
    throw Error(ErrorCode::Unsupported, "this cursor gives text in its values");
}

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
bool Cursor::appendText(size_t column, std::string& out) const { return s_->appendText(column, out); }
size_t Cursor::stretch() const { return s_->stretch(); }
RowId Cursor::rowId() const { return s_->rowId; }

Table::Table(std::shared_ptr<State> s) : s_(std::move(s)) {}

std::shared_ptr<TableState> openTableState(std::shared_ptr<DatabaseImpl> db, CatalogEntry entry) {
    auto s = std::make_shared<TableState>();
    s->version = db->pager().version();
    s->def = db->tableDef(entry.definitionPage);
    s->columns = publicColumns(*s->def, entry);
    s->entry = std::move(entry);
    s->db = std::move(db);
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
    std::vector<Column> columns = publicColumns(*def, entry);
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
    const Pager& pager = s_->db->pager();
    Pager::ReadScope scope(pager);
    return EngineAccess::makeCursor(std::make_unique<TableCursor>(s_->db, fresh(s_).def), pager);
}

Cursor Table::scan(TextCells text) const {
    const Pager& pager = s_->db->pager();
    Pager::ReadScope scope(pager);
    return EngineAccess::makeCursor(std::make_unique<TableCursor>(s_->db, fresh(s_).def, std::vector<bool>{}, text),
                                    pager);
}

Cursor Table::scan(TextCells text, ScanShare share) const {
    if (share.parts == 0 || share.part >= share.parts)
        throw Error(ErrorCode::Range, s_->db->where() + ": no share " + std::to_string(share.part) + " of " +
                                          std::to_string(share.parts) + " in a scan");
    const Pager& pager = s_->db->pager();
    Pager::ReadScope scope(pager);
    return EngineAccess::makeCursor(
        std::make_unique<TableCursor>(s_->db, fresh(s_).def, std::vector<bool>{}, text, share), pager);
}

Cursor Table::scan(const std::vector<size_t>& columns) const {
    const Pager& pager = s_->db->pager();
    Pager::ReadScope scope(pager);
    const TableState& state = fresh(s_);
    std::vector<bool> wanted(state.columns.size(), false);
    for (const size_t c : columns) {
        if (c >= wanted.size())
            throw Error(ErrorCode::Range, s_->db->where() + ": the table has no column " + std::to_string(c));
        wanted[c] = true;
    }
    return EngineAccess::makeCursor(std::make_unique<TableCursor>(s_->db, state.def, std::move(wanted)), pager);
}

std::vector<Value> Table::read(RowId id) const {
    const DatabaseImpl& db = *s_->db;
    Pager::ReadScope scope(db.pager());
    return readRow(db.rowContext(), *fresh(s_).def, id);
}

}  // namespace jet
