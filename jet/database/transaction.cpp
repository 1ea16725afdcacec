// Transactions of the door: Database::transaction, and the frame that makes
// each public write one transaction of its own.
#include "database/transaction.h"

#include <string>

namespace jet {

PageBytes PagerSpace::readPage(uint32_t n) {
    if (n >= pageCount()) throw Error(ErrorCode::Corrupt, "page " + std::to_string(n) + " is beyond the end of the file");
    return db_.pager().page(n)->bytes;
}

namespace {

constexpr uint8_t kDefinitionPage = uint8_t(PageType::TableDef);

}  // namespace

void PagerSpace::writePage(uint32_t n, std::span<const uint8_t> bytes) {
    if (n >= pageCount() || bytes.size() != pageSize()) throw Error(ErrorCode::Corrupt, "page write out of range");
    if (!bytes.empty() && bytes[0] == kDefinitionPage) definitions_.insert(n);
    db_.pager().writePage(n, bytes);
}

void PagerSpace::patchPage(uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
    if (n >= pageCount()) throw Error(ErrorCode::Corrupt, "page write out of range");
    // A definition changed in place must be decoded again, as one written whole is.
    const bool definition =
        offset == 0 ? !bytes.empty() && bytes[0] == kDefinitionPage : db_.pager().page(n)->type() == kDefinitionPage;
    if (definition) definitions_.insert(n);
    db_.pager().patchPage(n, offset, bytes);
}

uint32_t PagerSpace::appendPage() {
    // Row pointers name pages in three bytes; the pager's 2 GiB comes first.
    if (pageCount() >= 0x00FFFFFF) throw Error(ErrorCode::DatabaseFull, "database full: no page numbers are left");
    return db_.pager().appendPage(PageBytes(pageSize(), 0));
}

void PagerSpace::forgetChanged() {
    for (uint32_t n : definitions_) db_.forgetTableDef(n);
    db_.forgetCatalog();
}

void checkWritable(const DatabaseImpl& db) {
    if (db.readOnly()) throw Error(ErrorCode::ReadOnly, db.where() + ": opened read-only");
    if (db.format().version != 4) throw Error(ErrorCode::ReadOnly, db.where() + ": Jet 3 databases are read-only");
}

void withWrite(DatabaseImpl& db, const std::function<void(PagerSpace&)>& change) {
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

void Database::transaction(const std::function<void()>& body) {
    // Refused even when the body would change nothing, so that a write
    // statement never reports success on a file we cannot write.
    checkWritable(*impl_);
    Pager& pager = impl_->pager();
    // Writers kept for inserts live no longer than the transaction they
    // were made in.
    impl_->dropInsertCache();
    pager.beginWrite();  // inside another transaction this joins it
    try {
        body();
    } catch (...) {
        impl_->dropInsertCache();
        pager.rollback();
        impl_->forgetCatalog();
        throw;
    }
    impl_->dropInsertCache();
    try {
        pager.commit();
    } catch (...) {
        impl_->forgetCatalog();
        throw;
    }
}

}  // namespace jet
