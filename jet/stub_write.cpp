// Writes land with the write side and the transaction layer (they replace
// this file). Until then every write is refused cleanly.
#include "jet/table_state.h"

namespace jet {

namespace {
[[noreturn]] void refuse(const DatabaseImpl& db) {
    if (db.readOnly()) throw Error(ErrorCode::ReadOnly, db.where() + ": opened read-only");
    throw Error(ErrorCode::Unsupported, db.where() + ": writing is not available yet");
}
}  // namespace

RowId Table::insert(const std::vector<Value>&) { refuse(*s_->db); }
void Table::update(RowId, const std::vector<std::pair<size_t, Value>>&) { refuse(*s_->db); }
void Table::remove(RowId) { refuse(*s_->db); }

Database Database::create(const std::string& path) {
    throw Error(ErrorCode::Unsupported, path + ": creating databases is not available yet");
}
void Database::createTable(const TableSpec&) { refuse(*impl_); }
void Database::dropTable(const std::u16string&) { refuse(*impl_); }
void Database::createView(const std::u16string&, const std::u16string&) { refuse(*impl_); }

}  // namespace jet
