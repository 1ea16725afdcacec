// Database::transaction: a body of writes that lands as a whole or not at all.
#include "jet/database_impl.h"

namespace jet {

void Database::transaction(const std::function<void()>& body) {
    if (impl_->readOnly()) throw Error(ErrorCode::ReadOnly, impl_->where() + ": opened read-only");
    Pager& pager = impl_->pager();
    pager.beginWrite();  // inside another transaction this joins it
    try {
        body();
    } catch (...) {
        pager.rollback();
        impl_->forgetCatalog();
        throw;
    }
    try {
        pager.commit();
    } catch (...) {
        impl_->forgetCatalog();
        throw;
    }
}

}  // namespace jet
