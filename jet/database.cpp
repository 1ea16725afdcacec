#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

#include "jet/catalog.h"
#include "jet/catalog_row.h"
#include "jet/table_state.h"

namespace jet {

// Compares by full Unicode case folding, independent of locale, so names of different length can
// match: "ß" equals "ss". If ICU reports an error, the names count as different.
bool sameName(const std::u16string& a, const std::u16string& b) {
    UErrorCode err = U_ZERO_ERROR;
    int r = u_strCaseCompare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), U_FOLD_CASE_DEFAULT, &err);
    return U_SUCCESS(err) && r == 0;
}

namespace {

// The override and the header's code page matter for Jet 3 only. A code page without a known
// charset name falls back to windows-1252.
std::string charsetFor(const Header& h, const OpenOptions& o) {
    if (h.version != 3) return "windows-1252";
    if (!o.jet3Charset.empty()) return o.jet3Charset;
    std::string name = Charset::nameForCodePage(h.codePage);
    return name.empty() ? "windows-1252" : name;
}

Header readFileHeader(const File& file, const OpenOptions& options) {
    // The page size is unknown until the header is probed, so up to 4096 bytes are read and cut to
    // what the file really had. The full header is decoded only once a whole page is known to be
    // there.
    std::vector<uint8_t> first(4096);
    size_t n = file.readSomeAt(0, first);
    first.resize(n);
    if (n == 0) throw Error(ErrorCode::NotDatabase, "the file is empty");
    Header probe = detectHeader(first);
    if (n < probe.pageSize) throw Error(ErrorCode::NotDatabase, "the file is shorter than one page");
    return readHeader(first, options.jet3Charset);
}

}  // namespace

DatabaseImpl::DatabaseImpl(std::string path, File file, const OpenOptions& options)
    : path_(std::move(path)), options_(options), header_(readFileHeader(file, options)),
      fmt_(&Format::forVersion(header_.version)), charset_(charsetFor(header_, options)) {
    checkPassword(header_, options.password);
    pager_ = std::make_unique<Pager>(std::move(file), fmt_->pageSize);
    pager_->setDatabaseKey(header_.databaseKey);
    // Wrong-key files (or damage) show at once on the catalog page, not later.
    PageRef p = pager_->page(kCatalogPage);
    if (p->type() != uint8_t(PageType::TableDef))
        throw Error(ErrorCode::Corrupt, "the system catalog definition (page 2) is damaged");
}

void DatabaseImpl::noticeChanges() const {
    // Another process committed, or a transaction rolled back: what was decoded
    // from pages may be out of date.
    if (pager_->generation() == generation_) return;
    // Callers hold mutex_, since this empties the shared caches. Definitions already handed out
    // live on through their shared_ptr, but references into the old catalog end here.
    generation_ = pager_->generation();
    defs_.clear();
    catalog_.reset();
}

std::shared_ptr<const TableDef> DatabaseImpl::tableDef(uint32_t page) const {
    // The read scope is entered before the generation is compared, so the definition decoded below
    // belongs to the state just checked.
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

// The reference lasts until the catalog is next dropped, by a change of generation or by
// forgetCatalog.
const std::vector<CatalogEntry>& DatabaseImpl::entries() const {
    {
        std::lock_guard lock(mutex_);
        noticeChanges();
    }
    if (!catalog_) {
        catalog_ = readCatalog(*this);
        // A freshly read list has no query SQL yet. The flag is cleared here, not where the
        // catalog is dropped, so every way of dropping it is covered.
        queriesRead_ = false;
    }
    return *catalog_;
}

const std::vector<CatalogEntry>& DatabaseImpl::catalog() const {
    Pager::ReadScope scope(*pager_);
    entries();
    if (!queriesRead_) {
        // Only listings need the SQL of saved queries; opening a table does not.
        readQueries(*this, *catalog_);
        // Set only after readQueries returns, so a call that throws is tried again next time. The
        // SQL is filled into the cached list in place.
        queriesRead_ = true;
    }
    return *catalog_;
}

void DatabaseImpl::forgetCatalog() const { catalog_.reset(); }

// Queries and other objects are skipped even when the name matches. The pointer leads into the
// cached catalog and is good only as long as that is; null means no such table.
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
        // A message that already begins with the path is passed on unchanged, so the path is not
        // named twice; others get it in front and keep their code.
        if (msg.rfind(path, 0) == 0) throw;
        throw Error(e.code(), path + ": " + msg);
    }
}

int Database::version() const { return impl_->format().version; }
uint32_t Database::pageSize() const { return impl_->format().pageSize; }
const std::string& Database::path() const { return impl_->path(); }

std::vector<CatalogEntry> Database::catalog() const { return impl_->catalog(); }

void Database::readConsistently(const std::function<void()>& body) const {
    // The scope ends when body returns or throws. Calls in body such as table() open scopes of
    // their own inside this one.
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

void appendUtf8(std::string& out, const std::u16string& s) {
    size_t at = out.size();
    // The loop writes through a bare pointer without bounds checks and relies on this reserve; the
    // final resize trims the rest. Text already in out is kept.
    out.resize(at + s.size() * 3);  // the most a UTF-16 unit becomes
    char* p = out.data() + at;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;  // two units make four bytes: within the reserve
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        // The ranges decide the length: 0xE9 takes two bytes, C3 A9.
        if (c < 0x800) {
            *p++ = char(0xC0 | c >> 6);
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | c >> 12);
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | c >> 18);
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(p - out.data()));
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    appendUtf8(out, s);
    return out;
}

// Never fails: malformed input turns into U+FFFD. A byte that starts no complete sequence is
// replaced alone and reading resumes at the next, so E2 82 41 gives two replacements and then "A".
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    // Enough for any input, as no byte yields more than one unit; four bytes make two.
    out.reserve(s.size());
    size_t i = 0;
    // The bounds test comes first, so a sequence cut off by the end of the string is not read past
    // it.
    auto cont = [&](size_t k) { return k < s.size() && (uint8_t(s[k]) & 0xC0) == 0x80; };
    while (i < s.size()) {
        uint8_t b = uint8_t(s[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = (b & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3F);
            len = 2;
            // An overlong form such as C0 80 is refused, so each character has one encoding. The
            // whole sequence is consumed and leaves one replacement.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = (b & 0x0Fu) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3F);
            len = 3;
            // Also refuses encoded surrogates: ED A0 80 would give D800, half of a pair.
            if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = (b & 0x07u) << 18 | (uint8_t(s[i + 1]) & 0x3Fu) << 12 | (uint8_t(s[i + 2]) & 0x3Fu) << 6 |
                (uint8_t(s[i + 3]) & 0x3F);
            len = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        if (c >= 0x10000) {
            // Splits the 20 bits left into a surrogate pair: 0x1F600 becomes 0xF600, then D800 +
            // 3D and DC00 + 200, which is D83D DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += len;
    }
    return out;
}

}  // namespace jet
