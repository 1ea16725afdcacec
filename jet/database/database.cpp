// The open database: its file, header and pager, the definitions and the
// catalog it has decoded (dropped when another process commits), and the
// door's Database over them.
#include "database/database_impl.h"

#include "database/table_state.h"
#include "format/catalog_row.h"
#include "schema/catalog.h"

namespace jet {

namespace {

// Only version 3 files heed jet3Charset or the header's code page; any other version gets
// windows-1252 even if the option is set. Within version 3 the caller's charset wins over the code
// page, and a code page without a known name falls back to windows-1252.
std::string charsetFor(const Header& h, const OpenOptions& o) {
    if (h.version != 3) return "windows-1252";
    if (!o.jet3Charset.empty()) return o.jet3Charset;
    std::string name = Charset::nameForCodePage(h.codePage);
    return name.empty() ? "windows-1252" : name;
}

// Works in two passes because the page size isn't known until the header is recognised: the probe
// gives it, the length is checked against it, and only then is the header read in full. A
// 3000-byte file passes if its pages are 2048 bytes and is refused if they are 4096.
Header readFileHeader(const File& file, const OpenOptions& options) {
    std::vector<uint8_t> first(4096);
    size_t n = file.readSomeAt(0, first);
    // Cut to what was really read, so that the zero fill of the buffer is not parsed as file
    // content.
    first.resize(n);
    if (n == 0) throw Error(ErrorCode::NotDatabase, "the file is empty");
    Header probe = detectHeader(first);
    if (n < probe.pageSize) throw Error(ErrorCode::NotDatabase, "the file is shorter than one page");
    return readHeader(first, options.jet3Charset);
}

}  // namespace

// The initialisers depend on the declaration order in the class: header_ must come before fmt_ and
// charset_, which are derived from it. The header is read straight from the file, before the pager
// takes ownership of it.
DatabaseImpl::DatabaseImpl(std::string path, File file, const OpenOptions& options)
    : path_(std::move(path)), options_(options), header_(readFileHeader(file, options)),
      fmt_(&Format::forVersion(header_.version)), charset_(charsetFor(header_, options)) {
    checkPassword(header_, options.password);
    pager_ = std::make_unique<Pager>(std::move(file), fmt_->pageSize);
    // The key has to be set before the first page is fetched below.
    pager_->setDatabaseKey(header_.databaseKey);
    if (options.transactionMemory) pager_->setSpillBytes(options.transactionMemory);
    // Wrong-key files (or damage) show at once on the catalog page, not later.
    PageRef p = pager_->page(kCatalogPage);
    if (p->type() != uint8_t(PageType::TableDef))
        throw Error(ErrorCode::Corrupt, "the system catalog definition (page 2) is damaged");
}

// Call with mutex_ held. Definitions already handed out survive the clear through their
// shared_ptr, but references and pointers into catalog_ do not.
void DatabaseImpl::noticeChanges() const {
    // Another process committed, or a transaction rolled back: what was decoded
    // from pages may be out of date.
    if (pager_->generation() == generation_) return;
    generation_ = pager_->generation();
    defs_.clear();
    catalog_.reset();
    forgetRelationships();
}

// The generation is checked before the lookup, so a stale definition is not returned from the map.
// If reading throws, nothing is stored and the next call tries again.
std::shared_ptr<const TableDef> DatabaseImpl::tableDef(uint32_t page) const {
    Pager::ReadScope scope(*pager_);
    std::lock_guard lock(mutex_);
    noticeChanges();
    auto it = defs_.find(page);
    if (it != defs_.end()) return it->second;
    auto def = std::make_shared<const TableDef>(readTableDef(*pager_, *fmt_, charset_, page));
    defs_[page] = def;
    return def;
}

void DatabaseImpl::forgetTableDef(uint32_t page) const {
    std::lock_guard lock(mutex_);
    defs_.erase(page);
}

const std::vector<CatalogEntry>& DatabaseImpl::entries() const {
    {
        // The lock ends with this block because tableDef() below takes the same non-recursive
        // mutex; holding it across that call would deadlock.
        std::lock_guard lock(mutex_);
        noticeChanges();
    }
    if (!catalog_) {
        catalog_ = readCatalog(rowContext(), tableDef(kCatalogPage));
        // Freshly read entries have no query SQL yet, so catalog() must fill it in again.
        queriesRead_ = false;
    }
    return *catalog_;
}

const std::vector<CatalogEntry>& DatabaseImpl::catalog() const {
    Pager::ReadScope scope(*pager_);
    entries();
    if (!queriesRead_) {
        // Only listings need the SQL of saved queries; opening a table does not.
        readQueries(rowContext(), [this](uint32_t page) { return tableDef(page); }, *catalog_);
        queriesRead_ = true;
    }
    return *catalog_;
}

void DatabaseImpl::forgetCatalog() const { catalog_.reset(); }

// The result points into the cached catalog and dies with it. Linked tables are found too, so
// callers that need local rows must check the kind.
const CatalogEntry* DatabaseImpl::findTable(const std::u16string& name) const {
    Pager::ReadScope scope(*pager_);
    for (const CatalogEntry& e : entries())
        if ((e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable || e.kind == ObjectKind::LinkedTable) &&
            sameName(e.name, name))
            return &e;
    return nullptr;
}

Database::Database(std::shared_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database Database::open(const std::string& path, const OpenOptions& options) {
    try {
        File file = options.mode == OpenMode::ReadOnly ? File::openReadOnly(path) : File::openReadWrite(path);
        // A change that a stopped program left half-done is undone before the header is read.
        Pager::recoverBeforeOpen(file);
        return Database(std::make_shared<DatabaseImpl>(path, std::move(file), options));
    } catch (const Error& e) {
        std::string msg = e.what();
        // Prefix the path only when the message doesn't already start with it: "the file is empty"
        // becomes "a.mdb: the file is empty".
        if (msg.rfind(path, 0) == 0) throw;
        throw Error(e.code(), path + ": " + msg);
    }
}

bool Database::recover(const std::string& path) {
    try {
        return Pager::recover(path);
    } catch (const Error& e) {
        std::string msg = e.what();
        if (msg.rfind(path, 0) == 0) throw;
        throw Error(e.code(), path + ": " + msg);
    }
}

int Database::version() const { return impl_->format().version; }
uint32_t Database::pageSize() const { return impl_->format().pageSize; }
const std::string& Database::path() const { return impl_->path(); }

FileId Database::fileId() const {
    const File::Stamp s = impl_->pager().file().stamp();
    return {s.device, s.inode};
}

// Returns a copy, which stays valid when the cached catalog is dropped.
std::vector<CatalogEntry> Database::catalog() const { return impl_->catalog(); }

// The scope lasts until body returns or throws; the read scopes opened by calls inside it nest
// within this one.
void Database::readConsistently(const std::function<void()>& body) const {
    Pager::ReadScope scope(impl_->pager());
    body();
}

Table Database::table(const std::u16string& name) const {
    // The entry and the definition from one state of the file.
    Pager::ReadScope scope(impl_->pager());
    const CatalogEntry* e = impl_->findTable(name);
    if (!e) throw Error(ErrorCode::NotFound, "no table named \"" + toUtf8(name) + "\"");
    if (e->kind == ObjectKind::LinkedTable)
        throw Error(ErrorCode::Unsupported, "\"" + toUtf8(name) + "\" is a linked table; its data lives in " +
                                                (e->linkedDatabase.empty() ? std::string("another database")
                                                                           : toUtf8(e->linkedDatabase)));
    return Table(openTableState(impl_, *e));
}

}  // namespace jet
