#include "format/index_key.h"

#include <gtest/gtest.h>

namespace jet {
namespace {

Bytes key(ColumnType type, const Value& v, bool ascending = true) {
    KeyColumn c;
    c.type = type;
    c.ascending = ascending;
    Bytes out;
    appendKey(out, c, v);
    return out;
}

TEST(IndexKey, NumbersAsTheirBytesAreStored) {
    struct Case {
        ColumnType type;
        Value value;
        bool ascending;
        Bytes expected;
    };
    const Case cases[] = {
        {ColumnType::Long, int32_t(19), true, {0x7F, 0x80, 0x00, 0x00, 0x13}},
        // Descending: flag and value inverted (as stored in a real descending index).
        {ColumnType::Long, int32_t(19), false, {0x80, 0x7F, 0xFF, 0xFF, 0xEC}},
        {ColumnType::Long, int32_t(-1), true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {ColumnType::Integer, int16_t(1), true, {0x7F, 0x80, 0x01}},
        {ColumnType::Byte, uint8_t(200), true, {0x7F, 0xC8}},
        {ColumnType::Byte, uint8_t(200), false, {0x80, 0x37}},
        {ColumnType::Boolean, true, true, {0x7F, 0x00}},
        {ColumnType::Boolean, false, true, {0x7F, 0xFF}},
        {ColumnType::Double, 1.0, true, {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {ColumnType::Double, -1.0, true, {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {ColumnType::Currency, Currency{10000}, true, {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
        {ColumnType::Long, Null{}, true, {0x00}},
        {ColumnType::Text, Null{}, false, {0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.type, c.value, c.ascending), c.expected) << int(c.type);
}

TEST(IndexKey, OrderOfKeysIsOrderOfValues) {
    const double doubles[] = {-1e300, -2.5, -1.0, -0.0001, 0.0, 1e-300, 1.0, 3.5, 1e300};
    for (bool asc : {true, false}) {
        for (size_t i = 1; i < std::size(doubles); ++i) {
            Bytes a = key(ColumnType::Double, doubles[i - 1], asc), b = key(ColumnType::Double, doubles[i], asc);
            EXPECT_EQ(asc, a < b) << doubles[i - 1] << " vs " << doubles[i];
        }
        const int32_t longs[] = {INT32_MIN, -70000, -1, 0, 1, 255, 256, INT32_MAX};
        for (size_t i = 1; i < std::size(longs); ++i)
            EXPECT_EQ(asc, key(ColumnType::Long, longs[i - 1], asc) < key(ColumnType::Long, longs[i], asc));
        // Nulls first when ascending, last when descending.
        EXPECT_EQ(asc, key(ColumnType::Long, Null{}, asc) < key(ColumnType::Long, INT32_MIN, asc));
    }
}

TEST(IndexKey, LongKeysDecodeToTheirValues) {
    for (bool asc : {true, false})
        for (int32_t v : {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 19, INT32_MAX})
            EXPECT_EQ(decodeLongKey(key(ColumnType::Long, v, asc), asc), v) << v << (asc ? " ascending" : " descending");
    // Not the key of a Long value: null, another width, the other direction.
    EXPECT_EQ(decodeLongKey(key(ColumnType::Long, Null{})), std::nullopt);
    EXPECT_EQ(decodeLongKey(key(ColumnType::Integer, int16_t(5))), std::nullopt);
    EXPECT_EQ(decodeLongKey(key(ColumnType::Long, int32_t(5), false), true), std::nullopt);
}

TEST(IndexKey, TextInGeneralOrder) {
    struct Case {
        std::u16string text;
        Bytes expected;
    };
    const Case cases[] = {
        // Letters share codes across case; digits sort before letters.
        {u"A", {0x7F, 0x4A, 0x01, 0x00}},
        {u"a", {0x7F, 0x4A, 0x01, 0x00}},
        {u"0", {0x7F, 0x36, 0x01, 0x00}},
        // Trailing spaces do not count.
        {u"ab  ", {0x7F, 0x4A, 0x4C, 0x01, 0x00}},
        {u"", {0x7F, 0x01, 0x00}},
        // An accent: the base letter inline, its code in the extra part after
        // placeholders for the plain letters before it (bytes from a Northwind
        // index written by Access).
        {u"Antonio Moreno Taquer\u00EDa",
         {0x7F, 0x4A, 0x62, 0x6D, 0x64, 0x62, 0x59, 0x64, 0x07, 0x60, 0x64, 0x69, 0x51, 0x62, 0x64, 0x07, 0x6D,
          0x4A, 0x68, 0x6F, 0x51, 0x69, 0x59, 0x4A, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
          0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E, 0x00}},
    };
    KeyColumn c;
    c.type = ColumnType::Text;
    for (const auto& t : cases) {
        Bytes out;
        appendKey(out, c, t.text);
        EXPECT_EQ(out, t.expected);
    }
}

// The Access 97 order: other codes, accents packed in nibbles after the
// letters, placeholders only for the letters that count. Bytes from the
// Northwind sample's Jet 3 indexes, written by Access.
TEST(IndexKey, TextInGeneral97Order) {
    struct Case {
        std::u16string text;
        Bytes expected;
    };
    const Case cases[] = {
        {u"Plutzer Lebensmittelgro\u00DFm\u00E4rkte AG",
         {0x7F, 0x73, 0x6D, 0x78, 0x77, 0x7E, 0x66, 0x75, 0x11, 0x6D, 0x66, 0x61, 0x66, 0x70, 0x76, 0x6F, 0x6A,
          0x77, 0x77, 0x66, 0x6D, 0x68, 0x75, 0x72, 0x76, 0x76, 0x6F, 0x60, 0x75, 0x6C, 0x77, 0x66, 0x11, 0x60,
          0x68, 0x02, 0x22, 0x22, 0x22, 0x22, 0x22, 0x60}},
        {std::u16string(u"Lock\0", 5), {0x7F, 0x6D, 0x72, 0x62, 0x6C, 0x10, 0x00}},
        {u"ab ", {0x7F, 0x60, 0x61, 0x00}},
    };
    KeyColumn c;
    c.type = ColumnType::Text;
    c.sortOrder = TextSortOrder::General97;
    for (const auto& t : cases) {
        Bytes out;
        appendKey(out, c, t.text);
        EXPECT_EQ(out, t.expected) << t.text.size();
    }
}

TEST(IndexKey, UnsupportedAndWrongValues) {
    KeyColumn ole;
    ole.type = ColumnType::OLE;
    Bytes out;
    EXPECT_THROW(appendKey(out, ole, Bytes{1, 2}), Error);
    KeyColumn lng;
    EXPECT_THROW(appendKey(out, lng, std::u16string(u"x")), Error);
    KeyColumn other;
    other.type = ColumnType::Text;
    other.sortOrder = TextSortOrder::Unsupported;
    EXPECT_FALSE(keyable(other));
    EXPECT_THROW(appendKey(out, other, std::u16string(u"x")), Error);
}

}  // namespace
}  // namespace jet

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace jet {
namespace {

// Ligatures count as the letters they stand for where a key records
// positions: "Nuß-Nougat" puts its hyphens one place later than its
// character count (bytes from a Northwind index written by Access).
TEST(IndexKey, LigatureTakesTwoPositions) {
    KeyColumn c;
    c.type = ColumnType::Text;
    Bytes out;
    appendKey(out, c, std::u16string(u"NuNuCa Nu\u00DF-Nougat-Creme"));
    const Bytes tail = {0x01, 0x01, 0x01, 0x01, 0x80, 0x33, 0x06, 0x82, 0x80, 0x4B, 0x06, 0x82, 0x00};
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(Bytes(out.end() - long(tail.size()), out.end()), tail);

    // The form some other writers store: the ligature as one letter.
    c.ligatureAsOneLetter = true;
    Bytes other;
    appendKey(other, c, std::u16string(u"NuNuCa Nu\u00DF-Nougat-Creme"));
    const Bytes otherTail = {0x01, 0x01, 0x01, 0x01, 0x80, 0x2F, 0x06, 0x82, 0x80, 0x47, 0x06, 0x82, 0x00};
    EXPECT_EQ(Bytes(other.end() - long(otherTail.size()), other.end()), otherTail);
}

// Cyrillic letters sort as Russian readers expect (Access's General order
// agrees with ICU's Russian collation at the letter level).
TEST(IndexKey, CyrillicInAlphabetOrder) {
    std::vector<std::u16string> words = {u"яблоко", u"абрикос", u"жёлудь", u"ель", u"ёж", u"щука", u"шар",
                                         u"эхо", u"юла", u"игла", u"йод", u"бег", u"вода", u"аб", u"а"};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> ru(icu::Collator::createInstance(icu::Locale("ru"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    ru->setStrength(icu::Collator::PRIMARY);
    auto byIcu = words;
    std::sort(byIcu.begin(), byIcu.end(), [&](const auto& a, const auto& b) {
        UErrorCode s = U_ZERO_ERROR;
        return ru->compare(reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                           reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()), s) == UCOL_LESS;
    });
    KeyColumn c;
    c.type = ColumnType::Text;
    auto k = [&](const std::u16string& w) {
        Bytes out;
        appendKey(out, c, w);
        return out;
    };
    auto byKey = words;
    std::sort(byKey.begin(), byKey.end(), [&](const auto& a, const auto& b) { return k(a) < k(b); });
    EXPECT_EQ(byKey, byIcu);
    // Capital and small letters make the same key.
    EXPECT_EQ(k(u"Группа"), k(u"гРУППА"));
}

}  // namespace
}  // namespace jet
