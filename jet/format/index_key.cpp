#include "format/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace jet {

namespace {

// ---- text in the Jet 4 "General" order ------------------------------------

// How a character takes part in a text key.
enum class K : uint8_t {
    Simple,               // inline code only
    International,        // inline code plus an accent code in the extra part
    Unprintable,          // no inline code; its position and code go to the unprintable part
    UnprintableModifier,  // no inline code; adds to the previous accent code
    InternationalFlagged, // inline code, optional accent code and a 2-bit flag
    Ignored,              // leaves no trace in the key
};

struct CodeRun {
    char16_t first, last;
    K kind;
    uint8_t inlineLength;
    uint32_t inlineCode;  // code of `first`; each following character's is one more
    uint8_t extraLength;
    uint8_t extra[2];
    uint8_t aux;  // Unprintable: its code; UnprintableModifier: the addend; InternationalFlagged: the flag
    uint8_t letters;  // positions the character takes in a key (ligatures take more than one)
};

const CodeRun kRuns[] = {
#include "format/text_sort_codes.inc"
};

struct CharCode {
    K kind = K::Ignored;
    uint8_t inlineLength = 0;
    uint8_t inlineBytes[4] = {};
    uint8_t extraLength = 0;
    uint8_t extra[2] = {};
    uint8_t aux = 0;
    uint8_t letters = 1;
};

constexpr uint8_t kEndText = kEndOfLetters;
constexpr uint8_t kEndKey = 0x00;
constexpr uint8_t kAccentPlaceholder = 0x02;
constexpr uint8_t kUnprintableMarker = 0x06;
constexpr uint8_t kFlagsStart = 0x80;
constexpr uint8_t kFlagIgnoredAtEnd = 0x03;
constexpr uint8_t kFlagsSuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kFlagsBeforeUnprintable = 0xFF;
constexpr size_t kMaxIndexedChars = 255;

void setInline(CharCode& code, uint32_t value, uint8_t length) {
    code.inlineLength = length;
    for (uint8_t i = 0; i < length; ++i) code.inlineBytes[i] = uint8_t(value >> (8 * (length - 1 - i)));
}

// Surrogates are not in the tables: Access derives their codes from the code
// unit (figures from the same source as the tables).
CharCode surrogateCode(char16_t c) {
    CharCode code;
    code.kind = K::International;
    code.extraLength = 1;
    code.extra[0] = 0x3F;
    uint32_t value;
    if (c < 0xDC00) {
        value = uint32_t(c) - 10238;
    } else {
        uint32_t inBlock = (uint32_t(c) - 0xDC00) % 1024;
        uint32_t offset = inBlock < 8 ? 9992 : inBlock < 262 ? 9990 : inBlock < 516 ? 9988 : inBlock < 770 ? 9986 : 9984;
        value = uint32_t(c) - offset;
    }
    setInline(code, value & 0xFFFF, 2);
    return code;
}

CharCode codeOf(char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return surrogateCode(c);
    const CodeRun* end = std::end(kRuns);
    const CodeRun* run = std::upper_bound(std::begin(kRuns), end, c,
                                          [](char16_t ch, const CodeRun& r) { return ch < r.first; });
    CharCode code;
    if (run == std::begin(kRuns)) return code;
    --run;
    if (c > run->last) return code;
    code.kind = run->kind;
    code.extraLength = run->extraLength;
    code.extra[0] = run->extra[0];
    code.extra[1] = run->extra[1];
    code.aux = run->aux;
    code.letters = run->letters;
    if (run->inlineLength > 0) setInline(code, run->inlineCode + (c - run->first), run->inlineLength);
    return code;
}

// The accent part of a key: one byte (or two) per character that has an
// inline code, placeholders for plain characters before an accented one.
struct AccentPart {
    bool started = false;
    Bytes bytes;
    size_t chars = 0;        // characters the part accounts for so far
    size_t modifierPrefix = 0;  // a modifier byte written before any accent

    void padTo(size_t position) {
        if (chars < position) {
            bytes.insert(bytes.end(), position - chars, kAccentPlaceholder);
            chars = position;
        }
    }
};

void trimTrailing(Bytes& bytes, uint8_t low, uint8_t high) {
    while (!bytes.empty() && bytes.back() >= low && bytes.back() <= high) bytes.pop_back();
}

void appendFlags(Bytes& out, Bytes flags) {
    trimTrailing(flags, kFlagIgnoredAtEnd, kFlagIgnoredAtEnd);
    // Three 2-bit flags per byte, high pair first, under a common 0x80 prefix.
    uint8_t current = kFlagsStart;
    int used = 0;
    for (uint8_t flag : flags) {
        current = uint8_t(current | (flag << ((2 - used) * 2)));
        if (++used == 3) {
            out.push_back(current);
            current = kFlagsStart;
            used = 0;
        }
    }
    if (used > 0) out.push_back(current);
    out.insert(out.end(), std::begin(kFlagsSuffix), std::end(kFlagsSuffix));
}

}  // namespace

void appendGeneralTextLetters(Bytes& out, std::u16string_view text) {
    for (char16_t c : text) {
        const CharCode code = codeOf(c);
        out.insert(out.end(), code.inlineBytes, code.inlineBytes + code.inlineLength);
    }
}

void appendGeneralTextKey(Bytes& out, std::u16string_view text, bool ascending, bool ligatureAsOneLetter) {
    if (text.size() > kMaxIndexedChars) text = text.substr(0, kMaxIndexedChars);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

    const size_t start = out.size();
    AccentPart accents;
    Bytes unprintable;
    Bytes flags;
    size_t position = 0;  // counts characters with an inline code

    for (char16_t c : text) {
        CharCode code = codeOf(c);
        if (ligatureAsOneLetter) code.letters = 1;
        const size_t here = position;
        if (code.inlineLength > 0) {
            out.insert(out.end(), code.inlineBytes, code.inlineBytes + code.inlineLength);
            position += code.letters;
        }
        if (code.kind == K::Simple || code.kind == K::Ignored) continue;

        if (code.extraLength > 0 || (code.kind == K::UnprintableModifier && code.aux != 0)) {
            accents.started = true;
            accents.padTo(here);
            if (code.extraLength > 0) {
                // A ligature carries one accent code per letter it stands for.
                accents.bytes.insert(accents.bytes.end(), code.extra, code.extra + code.extraLength);
                accents.chars += ligatureAsOneLetter ? 1 : code.extraLength;
            } else if (!accents.bytes.empty()) {
                accents.bytes.back() = uint8_t(accents.bytes.back() + code.aux);
            } else {
                accents.bytes.push_back(code.aux);
                accents.modifierPrefix = 1;
            }
        }
        if (code.kind == K::Unprintable) {
            // Its place counts the accent bytes written or still owed before it.
            size_t owed = here > accents.chars ? here - accents.chars : 0;
            size_t place = accents.started ? accents.bytes.size() + owed - accents.modifierPrefix : here;
            uint16_t mark = uint16_t((7 + 4 * place) | 0x8000);
            unprintable.push_back(uint8_t(mark >> 8));
            unprintable.push_back(uint8_t(mark));
            unprintable.push_back(kUnprintableMarker);
            unprintable.push_back(code.aux);
        }
        if (code.kind == K::InternationalFlagged) flags.push_back(code.aux);
    }

    out.push_back(kEndText);
    trimTrailing(accents.bytes, 0x00, kAccentPlaceholder);
    out.insert(out.end(), accents.bytes.begin(), accents.bytes.end());
    if (!flags.empty() || !unprintable.empty()) {
        out.push_back(kEndText);
        out.push_back(kEndText);
        if (!flags.empty()) {
            appendFlags(out, std::move(flags));
            if (!unprintable.empty()) out.push_back(kFlagsBeforeUnprintable);
        }
        if (!unprintable.empty()) {
            out.push_back(kEndText);
            out.insert(out.end(), unprintable.begin(), unprintable.end());
        }
    }
    if (!ascending) {
        out.push_back(kEndKey);
        for (size_t i = start; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
    }
    out.push_back(kEndKey);
}

// ---- text in the Jet 3 "General" order -------------------------------------

namespace {

enum class K97 : uint8_t {
    Simple,    // inline code only
    Counted,   // inline code; counted for the placeholders before a later accent
    Accented,  // inline code plus an accent nibble
    Ignored,
};

struct Code97 {
    K97 kind;
    uint8_t inlineLength;
    uint8_t inlineBytes[2];
    uint8_t accent;
    uint8_t counts;  // counted letters it stands for (ligatures: two)
};

const Code97 kCodes97[256] = {
#define JET_CODES_97
#include "format/text_sort_codes_97.inc"
#undef JET_CODES_97
};

struct Mapping97 {
    char16_t from;
    uint8_t to;
};

const Mapping97 kMappings97[] = {
#define JET_MAPPINGS_97
#include "format/text_sort_codes_97.inc"
#undef JET_MAPPINGS_97
};

const Code97& code97(char16_t c) {
    static const Code97 ignored{K97::Ignored, 0, {0, 0}, 0, 0};
    if (c < 256) return kCodes97[c];
    auto it = std::lower_bound(std::begin(kMappings97), std::end(kMappings97), c,
                               [](const Mapping97& m, char16_t ch) { return m.from < ch; });
    if (it != std::end(kMappings97) && it->from == c) return kCodes97[it->to];
    return ignored;
}

// Accent codes are packed two to a byte, high nibble first.
struct Nibbles {
    Bytes bytes;
    size_t count = 0;
    void put(uint8_t v) {
        if (count % 2 == 0)
            bytes.push_back(uint8_t((v & 0x0F) << 4));
        else
            bytes.back() = uint8_t(bytes.back() | (v & 0x0F));
        ++count;
    }
};

}  // namespace

void appendGeneral97TextKey(Bytes& out, std::u16string_view text, bool ascending) {
    if (text.size() > kMaxIndexedChars) text = text.substr(0, kMaxIndexedChars);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

    const size_t start = out.size();
    std::optional<Nibbles> accents;
    size_t counted = 0;  // counted characters since the last accent
    for (char16_t c : text) {
        const Code97& code = code97(c);
        out.insert(out.end(), code.inlineBytes, code.inlineBytes + code.inlineLength);
        counted += code.counts;
        if (code.kind != K97::Accented) continue;
        if (!accents) {
            accents.emplace();
            accents->put(0);  // opens the accent part
        }
        for (; counted > 0; --counted) accents->put(kAccentPlaceholder);
        accents->put(code.accent);
    }
    if (accents) {
        accents->put(0);  // closes it
        out.insert(out.end(), accents->bytes.begin(), accents->bytes.end());
    } else {
        out.push_back(kEndKey);
    }
    if (!ascending)
        for (size_t i = start; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
}

// ---- everything else ------------------------------------------------------

TextSortOrder textSortOrderFor(int jetVersion, uint16_t collation, uint8_t collationVersion) {
    constexpr uint16_t kGeneral = 1033;
    if (jetVersion == 3) return (collation == kGeneral || collation == 0) ? TextSortOrder::General97 : TextSortOrder::Unsupported;
    // A zero code appears in files some writers made before they stored one.
    if (collation == 0) return TextSortOrder::General;
    if (collation == kGeneral && collationVersion == 0) return TextSortOrder::General;
    return TextSortOrder::Unsupported;
}

bool keyable(const KeyColumn& c) {
    switch (c.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
        return c.sortOrder == TextSortOrder::General || c.sortOrder == TextSortOrder::General97;
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Guid:
    case ColumnType::Binary:
    case ColumnType::Numeric:
        return true;
    case ColumnType::OLE:
        return false;
    }
    return false;
}

namespace {

void invert(Bytes& out, size_t from) {
    for (size_t i = from; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
}

void appendBigEndian(Bytes& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Two's complement integers: big-endian with the sign bit flipped, so that
// negative numbers sort before positive ones.
void appendSigned(Bytes& out, int64_t v, int bytes, bool ascending) {
    size_t at = out.size();
    appendBigEndian(out, uint64_t(v), bytes);
    out[at] ^= 0x80;
    if (!ascending) invert(out, at);
}

// IEEE numbers: positive ones get the sign bit set, negative ones are inverted
// whole, which orders them as their values.
void appendFloat(Bytes& out, uint64_t bits, int bytes, bool ascending) {
    size_t at = out.size();
    appendBigEndian(out, bits, bytes);
    bool negative = (out[at] & 0x80) != 0;
    if (!negative) out[at] ^= 0x80;
    if (negative == ascending) invert(out, at);
}

// Binary data in 8-byte groups, each followed by a count byte: 9 means more
// groups follow, otherwise the number of bytes used in the last group.
// Descending keys invert everything but the "more" counts.
void appendBinary(Bytes& out, std::span<const uint8_t> data, bool ascending) {
    size_t pos = 0;
    while (data.size() - pos > 8) {
        size_t at = out.size();
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos) + 8);
        if (!ascending) invert(out, at);
        out.push_back(9);
        pos += 8;
    }
    size_t rest = data.size() - pos;
    if (rest > 0) {
        size_t at = out.size();
        out.insert(out.end(), data.begin() + long(pos), data.end());
        out.insert(out.end(), 8 - rest, 0);
        out.push_back(uint8_t(rest));
        if (!ascending) invert(out, at);
    }
}

[[noreturn]] void wrongValue(const KeyColumn& c) {
    throw Error(ErrorCode::Range, "index key: value does not match column type " + std::to_string(int(c.type)));
}

template <typename T>
const T& need(const KeyColumn& c, const Value& v) {
    if (auto* p = std::get_if<T>(&v)) return *p;
    wrongValue(c);
}

// Decimal magnitude scaled to the column's scale, as a 16-byte big-endian integer.
void appendNumeric(Bytes& out, const Decimal& d, uint8_t scale, bool ascending) {
    std::array<uint32_t, 4> m = d.magnitude;  // little-endian words
    for (int s = d.scale; s < scale; ++s) {   // widen to the column's scale
        uint64_t carry = 0;
        for (auto& w : m) {
            uint64_t x = uint64_t(w) * 10 + carry;
            w = uint32_t(x);
            carry = x >> 32;
        }
        if (carry) throw Error(ErrorCode::Range, "index key: decimal out of range");
    }
    for (int s = d.scale; s > scale; --s) {  // drop extra digits
        uint64_t rem = 0;
        for (int i = 3; i >= 0; --i) {
            uint64_t x = (rem << 32) | m[size_t(i)];
            m[size_t(i)] = uint32_t(x / 10);
            rem = x % 10;
        }
    }
    bool zero = m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0;
    bool negative = d.negative && !zero;
    size_t at = out.size();
    out.push_back(negative ? 0x80 : 0x00);
    for (int i = 3; i >= 0; --i) appendBigEndian(out, m[size_t(i)], 4);
    if (negative == ascending) invert(out, at);
    out[at] = negative ? 0x00 : 0xFF;
}

}  // namespace

void appendKey(Bytes& out, const KeyColumn& c, const Value& v) {
    const bool asc = c.ascending;
    if (c.type != ColumnType::Boolean && isNull(v)) {
        out.push_back(asc ? kKeyNullAscending : kKeyNullDescending);
        return;
    }
    if (!keyable(c)) throw Error(ErrorCode::Unsupported, "index key: column type or sort order not supported");
    out.push_back(asc ? kKeyValueAscending : kKeyValueDescending);
    switch (c.type) {
    case ColumnType::Boolean: {
        // A yes/no column is never null: Jet stores false for a missing value.
        bool b = isNull(v) ? false : need<bool>(c, v);
        out.push_back((b == asc) ? 0x00 : 0xFF);
        return;
    }
    case ColumnType::Byte:
        out.push_back(asc ? need<uint8_t>(c, v) : uint8_t(~need<uint8_t>(c, v)));
        return;
    case ColumnType::Integer:
        appendSigned(out, need<int16_t>(c, v), 2, asc);
        return;
    case ColumnType::Long:
    case ColumnType::Complex:
        appendSigned(out, need<int32_t>(c, v), 4, asc);
        return;
    case ColumnType::Currency:
        appendSigned(out, need<Currency>(c, v).units, 8, asc);
        return;
    case ColumnType::Single:
        appendFloat(out, std::bit_cast<uint32_t>(need<float>(c, v)), 4, asc);
        return;
    case ColumnType::Double:
        appendFloat(out, std::bit_cast<uint64_t>(need<double>(c, v)), 8, asc);
        return;
    case ColumnType::DateTime: {
        double days = std::holds_alternative<double>(v) ? std::get<double>(v) : need<DateTime>(c, v).days;
        appendFloat(out, std::bit_cast<uint64_t>(days), 8, asc);
        return;
    }
    case ColumnType::Guid: {
        // Keys hold the GUID in its written form: the first three groups big-endian.
        const auto& g = need<Guid>(c, v).bytes;
        uint8_t b[16] = {g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6]};
        std::memcpy(b + 8, g.data() + 8, 8);
        appendBinary(out, b, asc);
        return;
    }
    case ColumnType::Binary:
        appendBinary(out, need<Bytes>(c, v), asc);
        return;
    case ColumnType::Numeric:
        appendNumeric(out, need<Decimal>(c, v), c.scale, asc);
        return;
    case ColumnType::Text:
    case ColumnType::Memo:
        if (c.sortOrder == TextSortOrder::General97)
            appendGeneral97TextKey(out, need<std::u16string>(c, v), asc);
        else
            appendGeneralTextKey(out, need<std::u16string>(c, v), asc, c.ligatureAsOneLetter);
        return;
    case ColumnType::OLE:
        break;
    }
    throw Error(ErrorCode::Unsupported, "index key: column type not supported");
}

std::optional<int32_t> decodeLongKey(std::span<const uint8_t> key, bool ascending) {
    if (key.size() != 5 || key[0] != (ascending ? kKeyValueAscending : kKeyValueDescending)) return std::nullopt;
    uint32_t bits = 0;
    for (size_t i = 1; i < key.size(); ++i) bits = bits << 8 | uint8_t(ascending ? key[i] : ~key[i]);
    return int32_t(bits ^ 0x80000000u);  // the sign bit appendSigned flipped
}

Bytes makeKey(std::span<const KeyColumn> columns, std::span<const Value> values) {
    if (values.size() > columns.size()) throw Error(ErrorCode::Range, "index key: more values than index columns");
    Bytes out;
    for (size_t i = 0; i < values.size(); ++i) appendKey(out, columns[i], values[i]);
    return out;
}

}  // namespace jet
