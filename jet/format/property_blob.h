// The properties of an object as MSysObjects.LvProp keeps them: a magic
// ("KKD\0" in Jet 3, "MR2\0" in Jet 4), a chunk of the names the properties
// use, then one chunk per object that has properties: the object itself
// (the table), a column or an index of it, each with its properties (name,
// flags, data type, value bytes). Decoding reads both versions; encoding
// writes Jet 4. Access keeps a column's Required rule here and nowhere else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/value.h"

namespace jet {

class Charset;

enum class PropertyOwner : uint16_t { Object = 0x0000, Column = 0x0001, Index = 0x0002 };

// A property's data type: the column type codes.
inline constexpr uint8_t kPropertyBoolean = 0x01;
// Property flag: set by a data-definition statement (Access sets it on Required).
inline constexpr uint8_t kPropertyDdl = 0x01;

struct Property {
    std::u16string name;
    uint8_t flags = 0;  // kept as read: only some bits are known
    uint8_t type = 0;
    Bytes value;
    bool isTrue() const;  // a Yes/No property that is set
};

struct PropertyBlock {
    PropertyOwner owner = PropertyOwner::Object;
    std::u16string name;  // the column's or index's; empty for the object itself
    std::vector<Property> properties;
};

// Corrupt for a blob whose magic, lengths or name numbers do not hold;
// chunks of a kind not listed above are passed over.
std::vector<PropertyBlock> decodeProperties(std::span<const uint8_t> blob, int version, const Charset& charset);
std::vector<uint8_t> encodeProperties(const std::vector<PropertyBlock>& blocks);

// The columns whose Required property is set.
std::vector<std::u16string> requiredColumns(const std::vector<PropertyBlock>& blocks);
// The blocks of a new table whose given columns are required.
std::vector<PropertyBlock> requiredColumnBlocks(const std::vector<std::u16string>& columns);

}  // namespace jet
