// LIKE through a text index. The stretches of keys searched must hold every
// row a scan keeps: first the facts about the two orders that the stretches
// rest on, checked over every code point; then statements run through the
// index and through a scan, compared row for row, on a table of adversarial
// spellings and on every text index of the shared fixtures.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>

#include "../jet/fixture_util.h"
#include "../support/qt_print.h"
#include "sql/access_path.h"
#include "sql/collation.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "same_as_scan.h"
#include "sql/text_search.h"

namespace {

std::u16string unitsOf(char32_t c)
{
    const icu::UnicodeString u{UChar32(c)};
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), size_t(u.length()));
}

jet::Bytes lettersOf(char32_t c) { return jet::generalTextLetters(unitsOf(c)); }

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A stored accent that LIKE joins to its letter must add no letters, or a
// letter spelled with it would have letters of its own: every character that
// decomposes into combining marks only, each of which the key passes over,
// leaves no letters itself.
TEST(TextSearchFacts, CharactersMadeOfSilentAccentsLeaveNoLetters)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    size_t checked = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (isSurrogate(c))
            continue;
        icu::UnicodeString d;
        if (!nfd->getDecomposition(UChar32(c), d))
            d = icu::UnicodeString(UChar32(c));
        bool silent = true;
        for (int32_t i = 0; i < d.length() && silent; i += U16_LENGTH(d.char32At(i))) {
            const UChar32 m = d.char32At(i);
            silent = u_getCombiningClass(m) != 0 && lettersOf(char32_t(m)).empty();
        }
        if (!silent)
            continue;
        ++checked;
        EXPECT_TRUE(lettersOf(c).empty()) << std::hex << uint32_t(c);
    }
    EXPECT_GT(checked, 500u);
}

// sameCharacters leaves these out of its table.
TEST(TextSearchFacts, UnassignedCodePointsHaveKeysOfTheirOwn)
{
    std::vector<std::pair<size_t, char32_t>> hashes;
    for (char32_t c = 0; c < 0x110000; ++c)
        hashes.emplace_back(std::hash<std::string>{}(sql::characterKey(c).toStdString()), c);
    std::sort(hashes.begin(), hashes.end());
    size_t own = 0;
    for (size_t i = 0; i < hashes.size(); ++i) {
        if (!sql::hasKeyOfItsOwn(hashes[i].second))
            continue;
        ++own;
        const bool shared = (i > 0 && hashes[i - 1].first == hashes[i].first) ||
                            (i + 1 < hashes.size() && hashes[i + 1].first == hashes[i].first);
        EXPECT_FALSE(shared) << std::hex << uint32_t(hashes[i].second);
    }
    EXPECT_GT(own, 800000u);
    EXPECT_TRUE(sql::hasKeyOfItsOwn(0xE000));
    EXPECT_FALSE(sql::hasKeyOfItsOwn(U'a'));
}

// What the stretches are made from: a character that LIKE takes for a letter
// but the key spells otherwise, or not at all.
TEST(TextSearchFacts, TheOrdersDisagreeOnCharactersLikeTakesAlike)
{
    const auto same = sql::sameCharacters(U'a');
    EXPECT_NE(std::find(same.begin(), same.end(), U'A'), same.end());
    // MATHEMATICAL BOLD SMALL A: "a" to LIKE, other letters to the key.
    ASSERT_NE(std::find(same.begin(), same.end(), U'\U0001D41A'), same.end());
    EXPECT_NE(lettersOf(U'\U0001D41A'), lettersOf(U'a'));
    // MODIFIER LETTER SMALL A: "a" to LIKE, nothing to the key.
    ASSERT_NE(std::find(same.begin(), same.end(), U'\u1D43'), same.end());
    EXPECT_TRUE(lettersOf(U'\u1D43').empty());
    // A stored "и" with a combining breve is "й" to LIKE, "и" to the key.
    EXPECT_EQ(jet::generalTextLetters(u"\u0438\u0306"), lettersOf(U'и'));
    EXPECT_NE(lettersOf(U'й'), lettersOf(U'и'));
    // ICU passes over U+200B; the key does not.
    EXPECT_EQ(sql::compareText(u"ab", u"a\u200Bb"), 0);
    EXPECT_FALSE(lettersOf(U'\u200B').empty());
}

// The letters of a text lead its key, whatever the text: a stretch of
// exactly its letters finds the row.
TEST(TextSearchFacts, AStretchOfATextsLettersFindsItsRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("l.mdb")).toStdString());
    sql::execute(sql::parse(QStringLiteral("CREATE TABLE T (n LONG, s TEXT(255), PRIMARY KEY (s, n))")), database, {});
    jet::Table t = database.table(u"T");
    const std::u16string texts[] = {u"abc", u"ABC  ", u"a\u200Bb", u"\U0001D41Abc", u"\u1D43bc", u"Stra\u00DFe",
                                    u"\u0438\u0306\u043E\u0434", u"e\u0301t\u00E9", u"-'", u"\uFFFF\u0001x",
                                    std::u16string(300, u'z')};
    int32_t n = 0;
    for (const auto& s : texts)
        t.insert({n++, s.substr(0, 255)});
    n = 0;
    for (const auto& s : texts) {
        std::u16string indexed = s.substr(0, 255);
        while (!indexed.empty() && indexed.back() == u' ')
            indexed.pop_back();
        const jet::Bytes letters = jet::generalTextLetters(indexed);
        std::set<int32_t> found;
        for (jet::Cursor c = t.scanIndexLetters(0, letters, letters); c.next();)
            found.insert(std::get<int32_t>(c.values()[0]));
        EXPECT_TRUE(found.count(n)) << n;
        ++n;
    }
    // A number's index cannot be searched so.
    sql::execute(sql::parse(QStringLiteral("CREATE TABLE N (n LONG PRIMARY KEY)")), database, {});
    EXPECT_FALSE(database.table(u"N").searchableByLetters(0));
    EXPECT_TRUE(t.searchableByLetters(0));
    EXPECT_THROW(database.table(u"N").scanIndexLetters(0, {}, {}), jet::Error);
}

TEST(TextSearch, APrefixNarrowsOnlyWhenItHasLetters)
{
    EXPECT_FALSE(sql::likeStretches(u"%abc"));
    EXPECT_FALSE(sql::likeStretches(u"_bc%"));
    EXPECT_FALSE(sql::likeStretches(u"[ab]%"));
    EXPECT_FALSE(sql::likeStretches(u""));
    EXPECT_FALSE(sql::likeStretches(u" x%"));  // a space: the key may have dropped it
    // Every letter here has a spelling that leaves no letters (U+1D43, U+2DF6
    // and the like, which the key passes over), so any row may match.
    EXPECT_FALSE(sql::likeStretches(u"smith%"));
    EXPECT_FALSE(sql::likeStretches(u"\u0418\u0432\u0430\u043D\u043E\u0432%"));
    // "п" (and "р") has none: every match has letters to find.
    const auto stretches = sql::likeStretches(u"\u041F\u0435\u0442\u0440\u043E\u0432%");
    ASSERT_TRUE(stretches);
    EXPECT_LT(stretches->size(), 400u);
    const jet::Bytes main = jet::generalTextLetters(u"\u041F\u0435\u0442\u0440\u043E\u0432");
    // "\u043E" and "\u0432" have spellings that leave no letters (U+2DEA,
    // U+2DE1): the letters before them lead one of the stretches.
    const size_t least = jet::generalTextLetters(u"\u041F\u0435\u0442\u0440").size();
    EXPECT_NE(std::find_if(stretches->begin(), stretches->end(),
                           [&](const sql::LetterStretch& s) {
                               return s.low == s.high && s.low.size() >= least && s.low.size() <= main.size() &&
                                      jet::Bytes(main.begin(), main.begin() + std::ptrdiff_t(s.low.size())) == s.low;
                           }),
              stretches->end());
}

QString bracketed(const std::u16string& name) { return QStringLiteral("[%1]").arg(QString::fromStdU16String(name)); }

QString quoted(const std::u16string& s)
{
    QString q = QString::fromStdU16String(s);
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("'%1'").arg(q);
}

// Patterns from a value: every prefix, in its own case and in the other, with
// an accent added, and past both ends.
std::vector<std::u16string> patternsFrom(const std::u16string& value)
{
    std::vector<std::u16string> out;
    const QString v = QString::fromStdU16String(value);
    for (qsizetype n = 1; n <= v.size() && n <= 8; ++n) {
        const QString prefix = v.left(n);
        for (const QString& p : {prefix, prefix.toUpper(), prefix.toLower(), prefix + QChar(0x0301)})
            out.push_back((p + QLatin1Char('%')).toStdU16String());
    }
    out.push_back(value);
    out.push_back(value + u"x%");
    return out;
}

size_t compareThroughIndex(jet::Database& database, const std::u16string& table, const std::u16string& column,
                           const std::vector<std::u16string>& patterns)
{
    sql::JetCatalog catalog(database);
    size_t throughIndex = 0;
    for (const std::u16string& pattern : patterns) {
        const QString text = QStringLiteral("SELECT * FROM %1 WHERE %2 LIKE %3")
                                 .arg(bracketed(table), bracketed(column), quoted(pattern));
        const sql::Statement statement = sql::parse(text);
        const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
        const sql::AccessPath access = sql::chooseAccess(plan);
        if (access.kind != sql::AccessPath::Kind::IndexLetters)
            continue;
        EXPECT_EQ(sql::run(plan, access, {}), sql::run(plan, sql::AccessPath{}, {})) << text.toStdString();
        if (sql::likeStretches(pattern))
            ++throughIndex;
    }
    return throughIndex;
}

// Spellings that LIKE takes alike and the key does not, and the other way
// round: accents stored apart, letters of other alphabets, ligatures,
// characters either order passes over, trailing spaces, and more.
TEST(TextSearch, AdversarialSpellingsGiveTheRowsOfAScan)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("a.mdb")).toStdString());
    sql::execute(sql::parse(QStringLiteral("CREATE TABLE T (n LONG, s TEXT(255), PRIMARY KEY (s, n))")), database, {});
    const std::u16string words[] = {
        u"\u041F\u0435\u0442\u0440\u043E\u0432", u"\u043F\u0435\u0442\u0440\u043E\u0432\u0430",
        u"\u2DF6\u041F\u0435\u0442\u0440\u043E\u0432", u"\u041F\u2DF6\u0435\u0442\u0440\u043E\u0432",
        u"\u041F\u0435\u0308\u0442\u0440", u"\u043F\u0451\u0442\u0440", u"\u00E7a\u00E7a", u"c\u0327a",
        u"\u1D9C\u0327a\u00E7", u"\u00DEorn", u"\u00FEORN", u"thorn", u"\u0444\u0438\u043B\u044C\u043C",
        u"\u0418\u0432\u0430\u043D\u043E\u0432", u"\u0438\u0432\u0430\u043D\u043E\u0432\u0430",
        u"\u0418\u0432\u0430\u043D\u043E\u0432 \u0418.\u0418.", u"\u0418\u0432a\u043D\u043E\u0432",
        u"\u0419\u043E\u0434", u"\u0438\u0306\u043E\u0434", u"\u0439\u043E\u0434", u"\u0451\u043B\u043A\u0430",
        u"\u0435\u0308\u043B\u043A\u0430", u"\u0435\u043B\u043A\u0430", u"\u0401\u041B\u041A\u0410",
        u"Stra\u00DFe", u"Strasse", u"STRASSE", u"\u00C6r\u00F8", u"Aer\u00F8", u"aero",
        u"\u00E9t\u00E9", u"e\u0301te\u0301", u"\u00C9T\u00C9", u"ete", u"\U0001D41Abc", u"\u1D43bc",
        u"a\u200Bbc", u"a\u00ADbc", u"abc", u"ABC", u"abc   ", u" abc", u"a-bc", u"a'bc", u"ab-c",
        u"\u01F8o", u"N\u0300o", u"No", u"\u212Aelvin", u"Kelvin", u"\uFF46\uFF55\uFF4C\uFF4C", u"full",
        u"\u24D0bc", u"\u0661\u0662\u0663", u"123", u"\uAC00\uB098", u"\u1100\u1161\uB098", u"a\u0316\u0301bc",
        u"\u00E1\u0316bc", u"x", u"", u"\U0001F600smile", u"zzz", u"\u0000a",
    };
    jet::Table t = database.table(u"T");
    int32_t n = 0;
    std::vector<std::u16string> patterns = {u"%", u"\u0000%", u"\uFFFF%", u"zzzz%", u"[a-c]b%", u"a_c%"};
    for (const auto& w : words) {
        t.insert({n++, w});
        const auto more = patternsFrom(w);
        patterns.insert(patterns.end(), more.begin(), more.end());
    }
    EXPECT_GT(compareThroughIndex(database, u"T", u"s", patterns), 100u);
}

TEST(TextSearch, ExplainShowsTheSearch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("e.mdb")).toStdString());
    sql::execute(sql::parse(QStringLiteral("CREATE TABLE T (n LONG, s TEXT(50), PRIMARY KEY (s, n))")), database, {});
    const struct {
        const char* statement;
        const char* plan;
    } cases[] = {
        {"SELECT * FROM T WHERE s LIKE 'abc%'", "SEARCH T USING INDEX PrimaryKey (s LIKE ?)"},
        {"SELECT * FROM T WHERE s LIKE :p AND n > 2", "SEARCH T USING INDEX PrimaryKey (s LIKE ?)"},
        // Equality compares as ICU does, which passes over characters the
        // key keeps (U+200B): no stretch of keys holds every equal text.
        {"SELECT * FROM T WHERE s = 'abc'", "SCAN T"},
        {"SELECT * FROM T WHERE s < 'abc'", "SCAN T"},
        {"SELECT * FROM T WHERE s NOT LIKE 'abc%'", "SCAN T"},
        {"SELECT * FROM T WHERE s LIKE 'a%' OR n = 1", "SCAN T"},
        {"SELECT * FROM T WHERE n LIKE 'a%'", "SCAN T"},
    };
    for (const auto& c : cases) {
        const sql::Statement statement = sql::parse(QStringLiteral("EXPLAIN ") + QString::fromUtf8(c.statement));
        EXPECT_EQ(sql::explainStatement(statement, database), QString::fromUtf8(c.plan)) << c.statement;
    }
}

TEST(TextSearch, ParametersOfAnyTypeGiveTheRowsOfAScan)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("p.mdb")).toStdString());
    sql::execute(sql::parse(QStringLiteral("CREATE TABLE T (n LONG, s TEXT(50), PRIMARY KEY (s, n))")), database, {});
    jet::Table t = database.table(u"T");
    t.insert({int32_t(1), std::u16string(u"12x")});
    t.insert({int32_t(2), std::u16string(u"abc")});
    sql::JetCatalog catalog(database);
    const sql::Statement statement = sql::parse(QStringLiteral("SELECT * FROM T WHERE s LIKE :p"));
    const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
    const sql::AccessPath path = sql::chooseAccess(plan);
    ASSERT_EQ(path.kind, sql::AccessPath::Kind::IndexLetters);
    const std::vector<jet::Value> params[] = {
        {std::u16string(u"ab%")}, {jet::Null{}}, {int32_t(12)}, {std::u16string(u"%")}, {jet::Bytes{1, 2}}};
    for (const auto& p : params)
        expectSameAsScan(plan, path, p);
}

// Every text index of the shared fixtures, with patterns made from the
// table's own values.
TEST(TextSearchFixtures, EveryTextIndexGivesTheRowsOfAScan)
{
    SKIP_WITHOUT_FIXTURES();
    size_t throughIndex = 0;
    for (const std::string& path : test_support::fixtureFiles()) {
        SCOPED_TRACE(path);
        jet::Database database = jet::Database::open(path, jet::testing::optionsFor(path));
        for (const jet::CatalogEntry& entry : database.catalog()) {
            if (entry.kind != jet::ObjectKind::Table)
                continue;
            const jet::Table table = database.table(entry.name);
            for (size_t i = 0; i < table.indexes().size(); ++i) {
                if (!table.searchableByLetters(i))
                    continue;
                const size_t column = table.indexes()[i].columns.at(0).column;
                std::set<std::u16string> values;
                for (jet::Cursor c = table.scan(); c.next() && values.size() < 8;)
                    if (const auto* s = std::get_if<std::u16string>(&c.values()[column]))
                        values.insert(*s);
                std::vector<std::u16string> patterns = {u"\u0000%", u"\uFFFF%"};
                for (const auto& v : values) {
                    const auto more = patternsFrom(v);
                    patterns.insert(patterns.end(), more.begin(), more.end());
                }
                throughIndex += compareThroughIndex(database, entry.name, table.columns()[column].name, patterns);
            }
        }
    }
    EXPECT_GT(throughIndex, 50u);
}

}  // namespace
