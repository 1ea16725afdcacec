// A table's name as it goes into a statement: in square brackets, as it stands.
#pragma once

#include <QString>

namespace db {

// "[name]". A bracketed name ends at its first "]", so a name holding one has
// no quoted form; neither has the empty name. Both throw db::Error: such a
// name never reaches a statement.
QString quoteIdentifier(const QString& name);

}  // namespace db
