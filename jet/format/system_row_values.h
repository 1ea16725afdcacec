// Values as the system tables hold them, shared by the decoders of their
// rows: a column the table lacks (index -1) or a null reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/value.h"

namespace jet::system_row {

// Reads and fills single cells of a system table's row by column position. The readers return an
// empty or zero value when the position is negative or the cell holds another type, so callers
// need no checks of their own; a position past the row's end is not caught.
inline std::u16string text(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto s = std::get_if<std::u16string>(&row[size_t(i)])) return *s;
    return {};
}

// Widens whichever integer type the cell holds, true counting as 1.
inline int64_t integer(const std::vector<Value>& row, int i) {
    if (i < 0) return 0;
    const Value& v = row[size_t(i)];
    if (auto p = std::get_if<uint8_t>(&v)) return *p;
    if (auto p = std::get_if<int16_t>(&v)) return *p;
    if (auto p = std::get_if<int32_t>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p;
    return 0;
}

// Tells a missing or null cell from a stored 0, which integer cannot.
inline std::optional<int64_t> optionalInteger(const std::vector<Value>& row, int i) {
    if (i < 0 || isNull(row[size_t(i)])) return std::nullopt;
    return integer(row, i);
}

inline Bytes bytes(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto p = std::get_if<Bytes>(&row[size_t(i)])) return *p;
    return {};
}

inline double days(const std::vector<Value>& row, int i) {
    if (i < 0) return 0;
    if (auto p = std::get_if<DateTime>(&row[size_t(i)])) return p->days;
    return 0;
}

// A column the table lacks is skipped silently.
inline void put(std::vector<Value>& row, int i, Value v) {
    if (i >= 0) row[size_t(i)] = std::move(v);
}
inline Value textOrNull(const std::u16string& s) { return s.empty() ? Value(Null{}) : Value(s); }
inline Value bytesOrNull(const Bytes& b) { return b.empty() ? Value(Null{}) : Value(b); }

}  // namespace jet::system_row
