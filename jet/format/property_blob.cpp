/*
 * Converts property lists between their stored chunks and blocks of named properties, and uses
 * them to tell which columns are required. Properties refer to their names by number, counted from
 * 0 through the names chunks, so a name has to be read before a property can use it. The decoder
 * therefore collects names as it goes, and the encoder numbers them while building the value
 * chunks but puts the names chunk in front. Decoding handles both magics; encoding writes the Jet
 * 4 form.
 */
#include "format/property_blob.h"

#include <algorithm>

#include "format/byte_writer.h"
#include "format/bytes.h"
#include "format/text.h"

namespace jet {
namespace {

constexpr uint8_t kJet3Magic[4] = {'K', 'K', 'D', 0};
constexpr uint8_t kJet4Magic[4] = {'M', 'R', '2', 0};
constexpr uint16_t kNamesChunk = 0x0080;
// Chunk: length (counting itself) and kind. A value chunk then has a header
// of its own (length, counting itself, and the owner's name), then the
// properties: length (counting itself), flags, type, name number, value length.
constexpr size_t kChunkHead = 6;
// Two bytes of length, one each of flags and type, two of name number, two of value length.
constexpr size_t kPropertyHead = 8;

constexpr char16_t kRequired[] = u"Required";

bool hasMagic(std::span<const uint8_t> blob, const uint8_t (&magic)[4]) {
    return blob.size() >= 4 && std::equal(magic, magic + 4, blob.begin());
}

}  // namespace

// A value of any length counts as true if one byte is nonzero; an empty value is false.
bool Property::isTrue() const {
    for (uint8_t b : value)
        if (b) return true;
    return false;
}

std::vector<PropertyBlock> decodeProperties(std::span<const uint8_t> blob, int version, const Charset& charset) {
    if (!hasMagic(blob, version == 3 ? kJet3Magic : kJet4Magic))
        throwCorrupt("a property list does not start as one of this version does");
    const ByteReader r(blob, "property list");
    // length counts bytes, not characters: a Jet 4 name of 8 letters has length 16.
    auto name = [&](size_t at, size_t length) {
        std::span<const uint8_t> bytes = r.sub(at, length);
        return version == 3 ? decodeText(bytes, 3, charset) : decodeUcs2(bytes);
    };
    std::vector<std::u16string> names;
    std::vector<PropertyBlock> out;
    for (size_t at = 4; at < blob.size();) {
        const uint32_t length = r.u32(at);
        const uint16_t kind = r.u16(at + 4);
        // A length below the head size must be refused also because at moves on by it: a length of
        // 0 would keep the loop in place.
        if (length < kChunkHead || !r.has(at, length)) throwCorrupt("a chunk of a property list overruns it");
        const size_t end = at + length;
        if (kind == kNamesChunk) {
            for (size_t p = at + kChunkHead; p < end;) {
                const uint16_t n = r.u16(p);
                if (p + 2 + n > end) throwCorrupt("a property name overruns its chunk");
                names.push_back(name(p + 2, n));
                p += 2 + size_t(n);
            }
        } else if (kind <= uint16_t(PropertyOwner::Index)) {
            PropertyBlock block;
            block.owner = PropertyOwner(kind);
            const size_t body = at + kChunkHead;
            const uint32_t headLength = r.u32(body);
            const uint16_t nameLength = r.u16(body + 4);
            // The header may be longer than its name needs. The properties start at body +
            // headLength, so extra bytes are passed over.
            if (headLength < 6u + nameLength || body + headLength > end)
                throwCorrupt("the header of a property chunk overruns it");
            block.name = name(body + 6, nameLength);
            for (size_t p = body + headLength; p < end;) {
                const uint16_t size = r.u16(p);
                if (size < kPropertyHead || p + size > end) throwCorrupt("a property overruns its chunk");
                Property prop;
                prop.flags = r.u8(p + 2);
                prop.type = r.u8(p + 3);
                const uint16_t nameNumber = r.u16(p + 4);
                const uint16_t valueLength = r.u16(p + 6);
                // Only names from chunks before this one count.
                if (nameNumber >= names.size()) throwCorrupt("a property names a name the list does not have");
                if (kPropertyHead + size_t(valueLength) > size) throwCorrupt("a property's value overruns it");
                prop.name = names[nameNumber];
                std::span<const uint8_t> value = r.sub(p + kPropertyHead, valueLength);
                prop.value.assign(value.begin(), value.end());
                block.properties.push_back(std::move(prop));
                p += size;
            }
            out.push_back(std::move(block));
        }
        // A chunk of another kind is skipped whole by its length.
        at = end;
    }
    return out;
}

// Each distinct name is stored once and shared by number. For a column Id with a one-byte Required
// property, the header takes 6 + 4 = 10 bytes and the property 8 + 1 = 9, so the value chunk is 6
// + 10 + 9 = 25 bytes long and the names chunk 6 + 2 + 16 = 24.
std::vector<uint8_t> encodeProperties(const std::vector<PropertyBlock>& blocks) {
    std::vector<std::u16string> names;
    auto numberOf = [&](const std::u16string& n) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return uint16_t(i);
        names.push_back(n);
        return uint16_t(names.size() - 1);
    };
    ByteWriter chunks;
    for (const PropertyBlock& block : blocks) {
        ByteWriter body;
        body.u32(uint32_t(6 + 2 * block.name.size()));
        body.u16(uint16_t(2 * block.name.size()));
        body.utf16(block.name);
        for (const Property& p : block.properties) {
            body.u16(uint16_t(kPropertyHead + p.value.size()));
            body.u8(p.flags);
            body.u8(p.type);
            body.u16(numberOf(p.name));
            body.u16(uint16_t(p.value.size()));
            body.append(p.value);
        }
        chunks.u32(uint32_t(kChunkHead + body.size()));
        chunks.u16(uint16_t(block.owner));
        chunks.append(body.bytes());
    }
    // This can be built only now, when the blocks above have filled names. With no blocks it is
    // still written, as a bare head of length 6.
    ByteWriter nameChunk;
    for (const std::u16string& n : names) {
        nameChunk.u16(uint16_t(2 * n.size()));
        nameChunk.utf16(n);
    }
    ByteWriter out;
    out.append(kJet4Magic);
    out.u32(uint32_t(kChunkHead + nameChunk.size()));
    out.u16(kNamesChunk);
    out.append(nameChunk.bytes());
    out.append(chunks.bytes());
    return std::move(out.bytes());
}

// Results follow block order, and a column is listed again for each further true Required
// property.
std::vector<std::u16string> requiredColumns(const std::vector<PropertyBlock>& blocks) {
    std::vector<std::u16string> out;
    for (const PropertyBlock& block : blocks) {
        if (block.owner != PropertyOwner::Column) continue;
        for (const Property& p : block.properties)
            if (sameName(p.name, kRequired) && p.isTrue()) out.push_back(block.name);
    }
    return out;
}

// The reverse of requiredColumns: the single byte 0x01 is what isTrue accepts, so encoding these
// blocks and reading them back gives the same names in the same order.
std::vector<PropertyBlock> requiredColumnBlocks(const std::vector<std::u16string>& columns) {
    std::vector<PropertyBlock> out;
    for (const std::u16string& c : columns)
        out.push_back({PropertyOwner::Column, c, {{kRequired, kPropertyDdl, kPropertyBoolean, {0x01}}}});
    return out;
}

}  // namespace jet
