// The integrity walk: every page and structure of an open database, read as
// the engine reads it and cross-checked. Damage is what makes data wrong or
// unreadable; notes are inconsistencies real files carry and Jet tolerates
// (a stale row count, a usage map that lists a page too many).
#pragma once

#include <vector>

#include "jet/database.h"

namespace jet {

class DatabaseImpl;

std::vector<Problem> checkDatabase(const DatabaseImpl& db);

}  // namespace jet
