// The integrity walk lands with the index code (it replaces this file).
#include "jet/database_impl.h"

namespace jet {

std::vector<Problem> Database::check() const {
    throw Error(ErrorCode::Unsupported, impl_->where() + ": the integrity check is not available yet");
}

}  // namespace jet
