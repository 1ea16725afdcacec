/*
 * Compares UTF-16 text through one ICU collator and turns it into byte keys that sort the same
 * way. compareText works in two passes, first with hyphens and apostrophes taken out, then on the
 * full text to settle ties; TextKeyWriter and textSortKey lay the same passes out as two keys in a
 * row. characterKey and sameCharacters take single characters in one full pass. The composition
 * functions at the end do not use the collator and leave text as it is when ICU has no normalizer.
 */
#include "sql/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace sql {

namespace {

// The database's general sort order ignores case but not accents, puts Latin
// before Cyrillic (the root order does; the Russian tailoring would put
// Cyrillic first) and, like word sorting, passes over hyphens and apostrophes
// unless they are the only difference.
const icu::Collator& collator()
{
    static const std::unique_ptr<icu::Collator> shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !c)
            throw std::runtime_error("ICU collator unavailable");
        // Secondary strength drops case and keeps accents: "a" equals "A" but not "á".
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    return *shared;
}

bool isWordSortIgnorable(char16_t c) { return c == u'-' || c == u'\''; }

std::u16string withoutIgnorables(const std::u16string& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s)
        if (!isWordSortIgnorable(c))
            out.push_back(c);
    return out;
}

icu::UnicodeString view(const std::u16string& s)
{
    // Nothing is copied, so s must outlive the result and stay unchanged; false says that no
    // terminating zero is promised.
    return icu::UnicodeString(false, s.data(), int32_t(s.size()));  // read-only alias
}

int collate(const std::u16string& a, const std::u16string& b)
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = collator().compare(view(a), view(b), status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

void appendKey(QByteArray& out, const icu::UnicodeString& u)
{
    uint8_t buffer[256];
    int32_t length = collator().getSortKey(u, buffer, sizeof buffer);
    if (length <= int32_t(sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), length);
        return;
    }
    // length is the full size needed, ending zero included, even when the buffer was too small, so
    // the second call fits exactly.
    const qsizetype start = out.size();
    out.resize(start + length);
    collator().getSortKey(u, reinterpret_cast<uint8_t*>(out.data() + start), length);
}

}  // namespace

int compareText(const std::u16string& a, const std::u16string& b)
{
    // "co-op" against "coat" is settled here as "coop" against "coat", giving 1; "co-op" against
    // "coop" ties and goes on to the full comparison.
    if (const int r = collate(withoutIgnorables(a), withoutIgnorables(b)))
        return r;
    return collate(a, b);
}

int compareText(const QString& a, const QString& b)
{
    return compareText(a.toStdU16String(), b.toStdU16String());
}

// The result holds both keys whatever the text: "coop" gives its key twice, "co-op" the key of
// "coop" and then its own, so a plain byte comparison follows compareText.
QByteArray textSortKey(const std::u16string& s)
{
    // ICU keys end in a zero byte that occurs nowhere else, so two keys in a
    // row compare as the first, then the second.
    static thread_local TextKeyWriter writer;
    std::vector<uint8_t> bytes;
    const size_t first = writer.append(s, bytes);
    if (first == bytes.size())
        bytes.insert(bytes.end(), bytes.begin(), bytes.end());  // nothing was left out: the second key is the first
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Each writer has its own collator clone and scratch string, so one writer must not serve two
// threads at once.
struct TextKeyWriter::Impl {
    std::unique_ptr<icu::Collator> collator{sql::collator().clone()};
    std::u16string stripped;

    void append(std::u16string_view s, std::vector<uint8_t>& out)
    {
        constexpr int32_t kRoom = 256;  // enough for most keys: one call
        if (s.size() > size_t(INT32_MAX))
            throw std::length_error("text too long to collate");
        const size_t start = out.size();
        out.resize(start + kRoom);
        const int32_t length = collator->getSortKey(s.data(), int32_t(s.size()), out.data() + start, kRoom);
        if (length <= 0)
            throw std::runtime_error("ICU made no sort key");
        // Cuts the spare room off, or grows out for a longer key, which is then written again from
        // the start.
        out.resize(start + size_t(length));
        if (length > kRoom)
            collator->getSortKey(s.data(), int32_t(s.size()), out.data() + start, length);
    }
};

TextKeyWriter::TextKeyWriter() : d_(std::make_unique<Impl>())
{
    if (!d_->collator)
        throw std::runtime_error("ICU collator unavailable");
}

TextKeyWriter::~TextKeyWriter() = default;

// Returns the length of the first key; the caller learns that a second one follows when out grew
// by more than that.
size_t TextKeyWriter::append(std::u16string_view s, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    if (std::none_of(s.begin(), s.end(), isWordSortIgnorable)) {
        d_->append(s, out);
        return out.size() - start;
    }
    d_->stripped.clear();
    for (char16_t c : s)
        if (!isWordSortIgnorable(c))
            d_->stripped.push_back(c);
    d_->append(d_->stripped, out);
    const size_t first = out.size() - start;
    d_->append(s, out);
    return first;
}

QByteArray characterKey(char32_t c)
{
    // Hyphen and apostrophe count as themselves here, as they do in the
    // second pass of compareText that decides equality.
    UChar units[U16_MAX_LENGTH];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, UChar32(c));
    QByteArray key;
    appendKey(key, icu::UnicodeString(false, units, length));
    return key;
}

namespace {

// FNV-1a over a character's key: equal keys, equal hashes.
uint32_t keyHash(char32_t c, uint8_t* buffer, int32_t capacity)
{
    UChar units[U16_MAX_LENGTH];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, UChar32(c));
    const int32_t n = collator().getSortKey(icu::UnicodeString(false, units, length), buffer, capacity);
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < std::min(n, capacity); ++i)
        h = (h ^ buffer[i]) * 16777619u;
    return h;
}

}  // namespace

// Unassigned and private-use characters are weighted by their code point, so none shares a key
// with another and the table can leave them out.
bool hasKeyOfItsOwn(char32_t c)
{
    const int8_t type = u_charType(UChar32(c));
    return type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR;
}

std::vector<char32_t> sameCharacters(char32_t c)
{
    struct Entry {
        char32_t c;
        uint32_t hash;
    };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> out;
        uint8_t buffer[64];
        for (char32_t x = 0; x < 0x110000; ++x)
            if (!hasKeyOfItsOwn(x))
                out.push_back({x, keyHash(x, buffer, sizeof buffer)});
        return out;
    }();
    if (c >= 0x110000)
        return {};
    if (hasKeyOfItsOwn(c))
        return {c};
    // Must be as large as the table's buffer: a key cut at another length would hash differently
    // and be missed.
    uint8_t buffer[64];
    const uint32_t hash = keyHash(c, buffer, sizeof buffer);
    const QByteArray key = characterKey(c);
    std::vector<char32_t> out;
    // The hash only rules entries out; the full key decides. For "a" the result includes "A", in
    // code point order.
    for (const Entry& e : table)
        if (e.hash == hash && characterKey(e.c) == key)
            out.push_back(e.c);
    return out;
}

const icu::Normalizer2* nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

bool isComposedText(const std::u16string& s)
{
    const icu::Normalizer2* n = nfc();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u = view(s);
    // A false answer can be a mere "maybe": the quick check stops at characters such as U+0301
    // that might combine, and composedText settles it.
    return !n || (n->spanQuickCheckYes(u, status) == u.length() && U_SUCCESS(status));
}

std::u16string composedText(const std::u16string& s)
{
    const icu::Normalizer2* n = nfc();
    if (!n)
        return s;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = n->normalize(view(s), status);
    if (U_FAILURE(status))
        return s;
    return std::u16string(reinterpret_cast<const char16_t*>(normalized.getBuffer()), size_t(normalized.length()));
}

}  // namespace sql
