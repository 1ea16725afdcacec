// Sort keys of index entries. Jet compares index entries as plain byte
// strings, so every value is turned into bytes whose order is the order of
// the values: a flag byte per column (null, ascending, descending), numbers
// big-endian with their sign folded in, text in the file's sort order.
// Descending columns store the same bytes inverted.
//
// These are pure functions: the index reader compares against them, the
// integrity check recomputes them from rows, and the index writer stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "jet/error.h"
#include "jet/value.h"

namespace jet {

// Text sort orders we can produce keys for.
enum class TextSortOrder {
    General,        // Jet 4 "General", Access 2000-2007 (code 1033, version 0)
    General97,      // Jet 3 "General" (Access 97)
    Unsupported,    // any other collation: keys cannot be computed
};

// The sort order of a text column from its collation code and version as the
// table definition stores them (Jet 4: 2-byte code, version in the 4th byte).
TextSortOrder textSortOrderFor(int jetVersion, uint16_t collation, uint8_t collationVersion);

// One column of an index as the key encoder needs it.
struct KeyColumn {
    ColumnType type = ColumnType::Long;
    bool ascending = true;
    TextSortOrder sortOrder = TextSortOrder::General;
    uint8_t scale = 0;  // Numeric
    // Some writers count a ligature (U+00DF, U+00C6, ...) as one letter where
    // Access counts the letters it stands for; the check uses this to tell
    // such keys from damaged ones, and a unique index to find such a key's
    // duplicates.
    bool ligatureAsOneLetter = false;
};

// Flag bytes at the start of each column's part of a key.
inline constexpr uint8_t kKeyNullAscending = 0x00;
inline constexpr uint8_t kKeyNullDescending = 0xFF;
inline constexpr uint8_t kKeyValueAscending = 0x7F;
inline constexpr uint8_t kKeyValueDescending = 0x80;

// True if keys of this column can be computed (type indexable, sort order known).
bool keyable(const KeyColumn&);

// Appends the key bytes of one column value. Throws Unsupported for a type or
// sort order we cannot encode and Range for a value that does not match the type.
void appendKey(Bytes& out, const KeyColumn& column, const Value& value);

// The key of a whole entry: the columns' keys one after another.
Bytes makeKey(std::span<const KeyColumn> columns, std::span<const Value> values);

// The value in the key of one Long column: appendKey undone. nullopt for a
// null key or bytes that are no such key.
std::optional<int32_t> decodeLongKey(std::span<const uint8_t> key, bool ascending = true);

// The text part of a key in the Jet 4 "General" order (no flag byte). Text is
// cut to 255 characters and trailing spaces are dropped, as Jet does.
void appendGeneralTextKey(Bytes& out, std::u16string_view text, bool ascending, bool ligatureAsOneLetter = false);

// The letters of a text in the Jet 4 "General" order: the inline codes of its
// characters one after another, the part of a key that ignores case and
// accents. A key made by appendGeneralTextKey starts with the letters of its
// text (trailing spaces dropped, 255 characters at most), then kEndOfLetters.
void appendGeneralTextLetters(Bytes& out, std::u16string_view text);
inline constexpr uint8_t kEndOfLetters = 0x01;

// The same in the Jet 3 "General" order (Access 97).
void appendGeneral97TextKey(Bytes& out, std::u16string_view text, bool ascending);

}  // namespace jet
