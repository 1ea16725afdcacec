#include "sql/text_search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "sql/collation.h"

namespace sql {

namespace {

using jet::Bytes;

constexpr char32_t kCodePoints = 0x110000;
// Literal characters of a prefix that are followed; more narrow little more.
constexpr size_t kMaxPrefix = 24;
// A spelling that strays from the pattern's own letters is followed this many
// letters further, then taken as a whole stretch: such rows are rare.
constexpr int kStrayLetters = 3;
constexpr size_t kMaxStretches = 4096;

bool startsWith(const Bytes& bytes, const Bytes& prefix)
{
    if (prefix.size() > bytes.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (bytes[i] != prefix[i])
            return false;
    return true;
}

// Byte strings in their order, compared a byte at a time (GCC 12 takes the
// library's memcmp for an overread).
struct BytesLess {
    bool operator()(const Bytes& a, const Bytes& b) const
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return a.size() < b.size();
    }
};
using ByteSet = std::set<Bytes, BytesLess>;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

Bytes lettersOf(char32_t c)
{
    std::u16string units;
    if (c < 0x10000) {
        units.push_back(char16_t(c));
    } else {
        units.push_back(char16_t(0xD7C0 + (c >> 10)));
        units.push_back(char16_t(0xDC00 | (c & 0x3FF)));
    }
    return jet::generalTextLetters(units);
}

const icu::Normalizer2* nfd()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// The canonical decomposition of one code point (the code point itself when
// it has none).
std::u32string decomposition(char32_t c)
{
    icu::UnicodeString d;
    const icu::Normalizer2* n = nfd();
    if (isSurrogate(c) || !n || !n->getDecomposition(UChar32(c), d))
        return std::u32string(1, c);
    std::u32string out;
    for (int32_t i = 0; i < d.length();) {
        const UChar32 x = d.char32At(i);
        out.push_back(char32_t(x));
        i += U16_LENGTH(x);
    }
    return out;
}

// Code points by the first code point of their decomposition: the stored
// characters that can begin a spelling of a letter with that base.
const std::unordered_map<char32_t, std::vector<char32_t>>& families()
{
    static const std::unordered_map<char32_t, std::vector<char32_t>> table = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> out;
        for (char32_t c = 0; c < kCodePoints; ++c) {
            if (isSurrogate(c) || hasKeyOfItsOwn(c))  // no decomposition
                continue;
            const std::u32string d = decomposition(c);
            if (d.size() != 1 || d[0] != c)
                out[d[0]].push_back(c);
        }
        return out;
    }();
    return table;
}

// An accent that leaves no letters: a combining mark the key passes over.
bool silentMark(char32_t m) { return u_getCombiningClass(UChar32(m)) != 0 && lettersOf(m).empty(); }

// What one literal of the prefix can be in a stored text: its own letters
// (main), none (a spelling the key passes over), or other letters.
struct Position {
    Bytes main;
    bool skippable = false;
    ByteSet others;
};

// Every character LIKE takes for p is a letter (no surrogate, no space, which
// a key drops at the end) whose decomposition is a base and silent accents,
// or silent accents alone. A stored spelling of such a letter is one base
// character, whatever its accents, followed by accents that leave no letters:
// its letters are those of its first character. An accent that LIKE takes
// for p leaves none. (An accent that leaves letters, after the last literal,
// can only add letters after those of the prefix.)
std::optional<Position> positionFor(char32_t p)
{
    Position out;
    out.main = lettersOf(p);
    ByteSet codes;
    std::set<char32_t> bases;
    for (const char32_t d : sameCharacters(p)) {
        if (isSurrogate(d) || d == U' ')
            return std::nullopt;
        const std::u32string parts = decomposition(d);
        const bool mark = u_getCombiningClass(UChar32(d)) != 0 || u_getCombiningClass(UChar32(parts[0])) != 0;
        for (size_t i = mark ? 0 : 1; i < parts.size(); ++i)
            if (!silentMark(parts[i]))
                return std::nullopt;
        if (mark) {
            // Silent accents only: whatever accent it joins, no letters.
            codes.insert({});
            continue;
        }
        bases.insert(parts[0]);
        codes.insert(lettersOf(d));
    }
    for (const char32_t b : bases) {
        codes.insert(lettersOf(b));
        const auto it = families().find(b);
        if (it == families().end())
            continue;
        for (const char32_t x : it->second) {
            // A spelling of more than one letter would stand for more than
            // one character of the pattern.
            const std::u32string parts = decomposition(x);
            if (x == U' ' || std::any_of(parts.begin() + 1, parts.end(),
                                         [](char32_t m) { return u_getCombiningClass(UChar32(m)) == 0; }))
                return std::nullopt;
            codes.insert(lettersOf(x));
        }
    }
    for (const Bytes& code : codes) {
        if (code.empty())
            out.skippable = true;
        else if (code != out.main)
            out.others.insert(code);
    }
    return out;
}

const std::optional<Position>& cachedPosition(char32_t p)
{
    static std::mutex mutex;
    static std::map<char32_t, std::optional<Position>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(p);
    if (it == cache.end())
        it = cache.emplace(p, positionFor(p)).first;
    return it->second;  // map nodes stay put
}

// The leading literal characters of a pattern, composed as LIKE takes them.
std::u32string leadingLiterals(const std::u16string& pattern)
{
    const std::u16string composed = isComposedText(pattern) ? pattern : composedText(pattern);
    std::u32string out;
    for (size_t i = 0; i < composed.size() && out.size() < kMaxPrefix;) {
        char32_t c = composed[i++];
        if (c >= 0xD800 && c < 0xDC00 && i < composed.size() && composed[i] >= 0xDC00 && composed[i] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(composed[i++]) - 0xDC00);
        if (c == U'%' || c == U'_' || c == U'[')
            break;
        out.push_back(c);
    }
    return out;
}

struct Walk {
    const std::vector<Position>& positions;
    ByteSet prefixes;
    bool overflow = false;

    // left: letters still followed on a path that strayed, -1 on the
    // pattern's own letters.
    void from(size_t i, const Bytes& prefix, int left)
    {
        if (prefixes.size() > kMaxStretches) {
            overflow = true;
            return;
        }
        if (i == positions.size() || left == 0) {
            prefixes.insert(prefix);
            return;
        }
        const Position& p = positions[i];
        Bytes next = prefix;
        next.insert(next.end(), p.main.begin(), p.main.end());
        from(i + 1, next, left > 0 && !p.main.empty() ? left - 1 : left);
        if (p.skippable && !p.main.empty())
            from(i + 1, prefix, left < 0 ? kStrayLetters : left);
        for (const Bytes& other : p.others) {
            // Other letters are rare: their rows are taken whole, by their
            // first byte unless that is the main letters' first byte too.
            Bytes stretch = prefix;
            if (!p.main.empty() && other[0] == p.main[0])
                stretch.insert(stretch.end(), other.begin(), other.end());
            else
                stretch.push_back(other[0]);
            prefixes.insert(stretch);
        }
    }
};

}  // namespace

std::optional<std::vector<LetterStretch>> likeStretches(const std::u16string& pattern)
{
    std::vector<Position> positions;
    for (const char32_t c : leadingLiterals(pattern)) {
        const std::optional<Position>& p = cachedPosition(c);
        if (!p)
            break;
        positions.push_back(*p);
    }
    if (positions.empty())
        return std::nullopt;
    Walk walk{positions, {}, false};
    walk.from(0, {}, -1);
    if (walk.overflow)
        return std::nullopt;
    // A prefix takes every key that starts with it: the longer prefixes it
    // starts come right after it in this order, and are left out.
    std::vector<LetterStretch> out;
    for (const Bytes& prefix : walk.prefixes) {
        if (prefix.empty())
            return std::nullopt;
        if (!out.empty() && startsWith(prefix, out.back().low))
            continue;
        out.push_back({prefix, prefix});
    }
    return out;
}

}  // namespace sql
