// Database::transaction: a body of writes that lands as a whole or not at all.
#include "jet/database_impl.h"

namespace jet {

void Database::transaction(const std::function<void()>& body) {
    if (impl_->readOnly()) throw Error(ErrorCode::ReadOnly, impl_->where() + ": opened read-only");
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
