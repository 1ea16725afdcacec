// What a cell holds: one variant over the column types, a row's address,
// and the text conversions the layers above need (the engine keeps text as
// UTF-16).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

// Column types by their code in the table definition.
enum class ColumnType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,   // 16-bit
    Long = 0x04,      // 32-bit
    Currency = 0x05,  // 64-bit, 1/10000 units
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,  // double, days since 1899-12-30
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,   // decimal, 17 bytes
    Complex = 0x12,   // Access 2007+ attachment/multi-value: read as Long
};

struct Null {
    bool operator==(const Null&) const = default;
};
struct Currency {
    int64_t units = 0;  // value * 10000
    bool operator==(const Currency&) const = default;
};
struct DateTime {
    double days = 0;  // days since 1899-12-30; the fraction is the time of day
    bool operator==(const DateTime&) const = default;
};
struct Guid {
    std::array<uint8_t, 16> bytes{};  // in file order
    bool operator==(const Guid&) const = default;
};
struct Decimal {
    bool negative = false;
    uint8_t precision = 18;
    uint8_t scale = 0;
    std::array<uint32_t, 4> magnitude{};  // little-endian 128-bit integer: value = magnitude / 10^scale
    bool operator==(const Decimal&) const = default;
};
using Bytes = std::vector<uint8_t>;

// One cell. The alternative follows the column type: Boolean bool, Byte uint8_t,
// Integer int16_t, Long/Complex int32_t, Single float, Double double,
// Text/Memo std::u16string, Binary/OLE Bytes.
using Value = std::variant<Null, bool, uint8_t, int16_t, int32_t, float, double, Currency, DateTime,
                           std::u16string, Bytes, Guid, Decimal>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }

// A row's address: data page and slot.
struct RowId {
    uint32_t page = 0;
    uint16_t row = 0;
    bool operator==(const RowId&) const = default;
    auto operator<=>(const RowId&) const = default;
};

// Text helpers shared by the tools and the layers above.
std::string toUtf8(const std::u16string&);
std::u16string fromUtf8(const std::string&);
// Strict UTF-8 into out: false, for bytes that are no UTF-8, where fromUtf8
// would put replacement characters (and so not keep the text as given).
bool fromStrictUtf8(std::string_view text, std::u16string& out);
// Appends the UTF-8 form of text to out (no temporary string: for fast output).
void appendUtf8(std::string& out, const std::u16string& text);

}  // namespace jet
