// Where in a text index the rows of a LIKE pattern can be. LIKE compares the
// composed text character by character (collation.h); the index keeps each
// row's text as it is stored, by the letters of the Jet 4 "General" order
// (jet::generalTextLetters). The two orders differ, so a pattern's leading
// literal characters give not one stretch of keys but the few stretches that
// hold every spelling LIKE takes for them: each character LIKE takes for a
// literal, and each stored spelling that composes to one of those (a letter
// and its accents as characters of their own, a letter of the same
// decomposition). A character some spelling of which is beyond that reckoning
// ends the prefix, which only widens the search.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sql/plan.h"

namespace sql {

// Stretches that hold every row whose text is LIKE pattern, none inside
// another; nullopt when they would be the whole index (no leading literal
// that narrows it) or too many to be worth it.
std::optional<std::vector<LetterStretch>> likeStretches(const std::u16string& pattern);

}  // namespace sql
