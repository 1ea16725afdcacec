// Text straight from its stored bytes to UTF-8 (the export's path) gives
// what the UTF-16 values give, for every way Jet 4 keeps text, and a scan
// for UTF-8 text agrees cell for cell with an ordinary scan.
#include <gtest/gtest.h>

#include <random>

#include "fixture_util.h"
#include "format/text.h"
#include "jet/database.h"

namespace jet {
namespace {

using testing::TempDir;
using Bytes8 = std::vector<uint8_t>;

// Compares two routes from stored Jet 4 text bytes to UTF-8: decoding to UTF-16 and converting
// that, and appending UTF-8 straight from the bytes. Fixed byte strings with known answers come
// first, then random ones where the two routes only have to agree. The same comparison is then
// carried up to whole tables, where an ordinary cursor and a UTF-8 cursor walk the same rows in
// step. Those tables come from databases made here and from the fixture files. The conversion from
// UTF-16 has a test of its own, because the other expectations lean on it.
std::string viaValue(const Bytes8& b) { return toUtf8(decodeJet4Text(b)); }

// The output string starts out holding the text given in before, so a decoder that cleared or
// overwrote its output would be caught.
std::string direct(const Bytes8& b, const std::string& before = {}) {
    std::string out = before;
    appendJet4TextUtf8(b, out);
    return out;
}

TEST(Utf8Text, StoredBytesGiveTheTextTheirValueGives) {
    // FF FE starts the compressed form; 00 switches between one-byte and
    // two-byte runs.
    const struct {
        const char* what;
        // Two-byte units have their low byte first: 3F 04 is U+043F, which is D0 BF in UTF-8. 3D
        // D8 00 DE is the pair D83D DE00, that is U+1F600, or F0 9F 98 80.
        Bytes8 bytes;
        // A surrogate without its partner becomes EF BF BD, the replacement character. Some
        // literals are split in two because a hex escape would otherwise swallow a following digit
        // or letter a.
        std::string want;
    } cases[] = {
        {"empty", {}, ""},
        {"the mark alone", {0xFF, 0xFE}, ""},
        {"UCS-2 ASCII", {'a', 0, 'b', 0}, "ab"},
        {"UCS-2 Cyrillic and a digit", {0x3F, 0x04, '1', 0}, "\xD0\xBF" "1"},
        {"UCS-2 odd length: the half unit is dropped", {'a', 0, 'b'}, "a"},
        {"UCS-2 three-byte character", {0xAC, 0x20}, "\xE2\x82\xAC"},
        {"UCS-2 surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"UCS-2 lone high surrogate at the end", {'a', 0, 0x3D, 0xD8}, "a\xEF\xBF\xBD"},
        {"UCS-2 lone low surrogate", {0x00, 0xDE, 'a', 0}, "\xEF\xBF\xBD" "a"},
        {"UCS-2 two high surrogates, then a low", {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"compressed ASCII", {0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},
        {"compressed Latin-1 above 0x7F", {0xFF, 0xFE, 'a', 0xE9, 0xFF}, "a\xC3\xA9\xC3\xBF"},
        {"compressed, a wide run in the middle", {0xFF, 0xFE, 'a', 0x00, 0x3F, 0x04, 0x40, 0x04, 0x00, 'z'},
         "a\xD0\xBF\xD1\x80z"},
        {"compressed, ends inside a wide run", {0xFF, 0xFE, 'a', 0x00, 0x3F, 0x04}, "a\xD0\xBF"},
        {"compressed, a dangling half character", {0xFF, 0xFE, 'a', 0x00, 0x3F, 0x04, 0x40}, "a\xD0\xBF"},
        {"compressed, empty runs", {0xFF, 0xFE, 0x00, 0x00, 'a', 0x00, 0x00, 'b'}, "ab"},
        {"compressed, a pair split by an empty one-byte run", {0xFF, 0xFE, 0x00, 0x3D, 0xD8, 0x00, 0x00, 0x01, 0xDE},
         "\xF0\x9F\x98\x81"},
        {"compressed, a high surrogate before a one-byte run", {0xFF, 0xFE, 0x00, 0x3D, 0xD8, 0x00, 'a'},
         "\xEF\xBF\xBD" "a"},
        {"compressed, a switch as the last byte", {0xFF, 0xFE, 'a', 0x00}, "a"},
        {"FF FE inside UCS-2 is a character", {'a', 0, 0xFF, 0xFE}, "a\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        // Both routes are held to the written answer and not just to each other, so a mistake they
        // shared would still show.
        EXPECT_EQ(direct(c.bytes), c.want) << c.what;
        EXPECT_EQ(viaValue(c.bytes), c.want) << c.what;
        EXPECT_EQ(direct(c.bytes, "kept,"), std::string("kept,").append(c.want)) << c.what << ": appends";
    }
}

TEST(Utf8Text, AgreesWithTheValueOnRandomBytes) {
    // Bytes drawn so that switches, surrogates and high bytes all turn up.
    std::mt19937 rng(2027);
    // As the high byte of a unit, D8 makes a high surrogate, and DC or DE a low one. Picking from
    // so short a list makes whole, split and lone pairs common.
    const uint8_t likely[] = {0x00, 0x04, 0xD8, 0xDC, 0xDE, 0xFF, 0xFE, 0x80, 'a', ' ', ','};
    for (int n = 0; n < 20000; ++n) {
        Bytes8 b;
        // Odd cases start with the compression mark, so at least half of them take the compressed
        // path.
        if (n % 2) b = {0xFF, 0xFE};
        const size_t len = rng() % 24;
        // About two bytes in three come from the list and the rest are arbitrary. Lengths run from
        // 0 to 23, so empty input and odd lengths occur too.
        for (size_t i = 0; i < len; ++i) b.push_back(rng() % 3 ? likely[rng() % std::size(likely)] : uint8_t(rng()));
        ASSERT_EQ(direct(b), viaValue(b)) << "case " << n;
    }
}

TEST(Utf8Text, Utf16ToUtf8KeepsItsRules) {
    const struct {
        // Lone surrogates are built from numbers, since a string literal cannot spell them. 7FF
        // and 800 are the last two-byte and the first three-byte character.
        std::u16string text;
        std::string want;
    } cases[] = {
        {u"", ""},
        {u"aя€", "a\xD1\x8F\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xDE00), u'a'}, "\xEF\xBF\xBD" "a"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {std::u16string{u'a', char16_t(0x7FF), char16_t(0x800), char16_t(0xFFFF)}, "a\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(c.text), c.want);
}

// Gives a different text for each number, which makes a column that never repeats.
Value toUtf16Number(int i) {
    std::u16string s = u"строка ";
    for (char c : std::to_string(i)) s += char16_t(c);
    return s;
}

// A scan for UTF-8 text and an ordinary one, row by row: the text cells as
// UTF-8 of the values, null as false, every other cell the same.
void expectUtf8ScanAgrees(const Table& t, const std::string& what) {
    const std::vector<Column>& columns = t.columns();
    Cursor plain = t.scan();
    Cursor utf8 = t.scan(TextCells::Utf8);
    size_t row = 0;
    // The ordinary scan drives the loop. Missing rows fail inside it, and surplus rows of the
    // UTF-8 scan are caught by the last check.
    for (; plain.next(); ++row) {
        ASSERT_TRUE(utf8.next()) << what << " row " << row;
        for (size_t i = 0; i < columns.size(); ++i) {
            const Value& v = plain.values()[i];
            if (columns[i].type != ColumnType::Text && columns[i].type != ColumnType::Memo) {
                EXPECT_EQ(utf8.values()[i], v) << what << " row " << row << " column " << i;
                continue;
            }
            // In a UTF-8 scan a text cell's value is null even when the row holds text; the text
            // comes only through appendText.
            EXPECT_TRUE(isNull(utf8.values()[i])) << what << " row " << row << " column " << i;
            // Starting from "x" shows that the text is appended. It also keeps an empty text,
            // which returns true and leaves "x", apart from a null, which returns false.
            std::string text = "x";
            const bool present = utf8.appendText(i, text);
            EXPECT_EQ(present, !isNull(v)) << what << " row " << row << " column " << i;
            if (present) {
                std::string want = "x";
                want += toUtf8(std::get<std::u16string>(v));
                EXPECT_EQ(text, want) << what << " row " << row;
            }
        }
    }
    EXPECT_FALSE(utf8.next()) << what;
}

TEST(Utf8Text, ScanGivesTextAndMemoCellsAsUtf8) {
    TempDir tmp;
    Database db = Database::create(tmp.file("t.mdb"));
    db.createTable({u"T",
                    {{u"id", ColumnType::Long, 0, true},
                     {u"name", ColumnType::Text, 50},
                     {u"note", ColumnType::Memo},
                     {u"n", ColumnType::Double}},
                    {u"id"}});
    Table t = db.table(u"T");
    // Texts the writer keeps compressed, with runs of both kinds, or as UCS-2.
    const std::u16string texts[] = {u"plain ASCII",  u"Программирование 12", u"ab где 12 xyz e",
                                    u"é and ÿ",      u"\U0001F600 smile",    u"",
                                    u"a,\"b\"\nc",   u"\uFEFFmark",          u"€uro"};
    int k = 0;
    for (const std::u16string& s : texts) {
        t.insert({Null{}, s, s, double(k++)});
        // k has already been raised by the row above, so the nine memos begin with 3001 to 3009
        // letters of two bytes each.
        t.insert({Null{}, Null{}, std::u16string(3000 + size_t(k), u'ж') + s, Null{}});  // a memo on pages of its own
    }
    t.insert({Null{}, Null{}, Null{}, Null{}});
    expectUtf8ScanAgrees(t, "T");

    Cursor c = t.scan(TextCells::Utf8);
    // Both cursors must stand on a row, so that the refusals below come from the column or the
    // kind of scan and not from the cursor's position.
    ASSERT_TRUE(c.next());
    Cursor plain = t.scan();
    ASSERT_TRUE(plain.next());
    std::string out;
    const struct {
        const char* what;
        const Cursor& cursor;
        size_t column;
        ErrorCode code;
    } refused[] = {
        {"a number column", c, 0, ErrorCode::Range},
        {"no such column", c, 4, ErrorCode::Range},
        {"an ordinary scan keeps text in its values", plain, 1, ErrorCode::Unsupported},
    };
    for (const auto& r : refused) {
        try {
            r.cursor.appendText(r.column, out);
            ADD_FAILURE() << r.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), r.code) << r.what << ": " << e.what();
        }
    }
    // The refused calls share one output string, and none of them may have added to it.
    EXPECT_EQ(out, "");
}

TEST(Utf8Text, TextsThatRepeatAreNeverMixedUp) {
    // The scan keeps the UTF-8 of the texts a column gave last. Here many
    // texts of one length share their first and last eight bytes, so that
    // they compete for the same places; another column never repeats, and
    // the scan soon stops keeping its texts.
    TempDir tmp;
    Database db = Database::create(tmp.file("r.mdb"));
    db.createTable({u"T",
                    {{u"id", ColumnType::Long, 0, true}, {u"teacher", ColumnType::Text, 60}, {u"unique", ColumnType::Text, 60}},
                    {u"id"}});
    Table t = db.table(u"T");
    db.transaction([&] {
        for (int i = 0; i < 6000; ++i) {
            // 37 and 150 have no common factor, so 150 rows in a row visit all 150 teachers, and
            // 6000 rows visit each 40 times. Row 1 gives k = 37, hence the letters Б and з:
            // "Иванова Бз И.И.".
            const int k = (i * 37) % 150;
            std::u16string teacher = u"Иванова ";
            teacher += char16_t(u'А' + k / 30);
            teacher += char16_t(u'а' + k % 30);
            teacher += u" И.И.";
            // Every seventh teacher is null, so nulls fall between the repeated texts.
            t.insert({Null{}, i % 7 ? Value(teacher) : Value(Null{}), toUtf16Number(i)});
        }
    });
    expectUtf8ScanAgrees(t, "T");
}

TEST(Utf8Text, ScanAgreesWithAnOrdinaryOneOnEveryFixture) {
    SKIP_WITHOUT_FIXTURES();
    for (const std::string& path : testing::fixtureFiles()) {
        Database db = Database::open(path, testing::optionsFor(path));
        // System tables are scanned as well as user tables; other catalog entries are passed over.
        for (const CatalogEntry& e : db.catalog())
            if (e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable)
                expectUtf8ScanAgrees(db.table(e.name), path + " " + toUtf8(e.name));
    }
}

}  // namespace
}  // namespace jet
