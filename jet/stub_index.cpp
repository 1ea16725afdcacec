// Index reads belong to the index code; this file holds their place until it
// lands (the index work replaces this file).
#include "jet/table_state.h"

namespace jet {

Cursor Table::scanIndex(size_t) const {
    throw Error(ErrorCode::Unsupported, s_->db->where() + ": index scans are not available yet");
}

std::optional<RowId> Table::find(size_t, const std::vector<Value>&) const {
    throw Error(ErrorCode::Unsupported, s_->db->where() + ": index look-ups are not available yet");
}

}  // namespace jet
