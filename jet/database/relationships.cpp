// The door's relationships, and the copy the integrity rules keep.
#include "database/database_impl.h"
#include "schema/relationships.h"

namespace jet {

namespace {

std::vector<Relationship> readAll(const DatabaseImpl& db) {
    return readRelationships(db.rowContext(), [&db](uint32_t page) { return db.tableDef(page); }, db.catalog());
}

}  // namespace

const std::vector<Relationship>& DatabaseImpl::relationships() const {
    Pager::ReadScope scope(*pager_);
    {
        std::lock_guard lock(mutex_);
        noticeChanges();
    }
    if (!relationships_) relationships_ = readAll(*this);
    return *relationships_;
}

std::vector<Relationship> Database::relationships() const {
    // Read afresh: the names of the foreign-key indexes follow the tables.
    Pager::ReadScope scope(impl_->pager());
    return readAll(*impl_);
}

}  // namespace jet
