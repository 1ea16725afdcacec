/*
 * Runs SELECT statements and LIKE patterns through the SQL layer against rows held in memory, with
 * no database file involved. Fixture::ids carries a statement through parse, plan and run, with
 * names resolved by MemoryCatalog, then fetches each resulting row from the table and collects its
 * id. Expected results are therefore lists of ids, and their order counts as much as their
 * content. The rows built by group() stand behind all these lists, so changing a row or the column
 * order there can alter expectations in several tests.
 */
#include <gtest/gtest.h>

#include <map>

#include "support/qt_print.h"
#include "sql/error.h"
#include "sql/eval.h"
#include "sql/parser.h"

using namespace sql;

namespace {

// A table held in memory: row ids are (1, i).
class MemoryTable : public RowSource {
public:
    // Each inner vector must hold one value per column, in column order. Nothing here checks the
    // widths, and rows are indexed by column position later.
    MemoryTable(std::vector<jet::Column> columns, std::vector<std::vector<jet::Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<jet::Column>& columns() const override { return columns_; }
    void scan(const std::function<void(jet::RowId, const std::vector<jet::Value>&)>& visit) const override
    {
        // Rows are visited in insertion order, which is the physical order that unsorted results
        // and ties fall back to. The index is narrowed to 16 bits, so ids would repeat after 65536
        // rows.
        for (size_t i = 0; i < rows_.size(); ++i)
            visit(jet::RowId{1, uint16_t(i)}, rows_[i]);
    }
    // Looks at the row number alone and ignores the constant 1 that scan puts in front of it. A
    // number past the end throws std::out_of_range.
    std::vector<jet::Value> read(jet::RowId id) const override { return rows_.at(id.row); }

private:
    std::vector<jet::Column> columns_;
    std::vector<std::vector<jet::Value>> rows_;
};

// Resolves a source name to a table or to the text of a stored query. Tables are searched first,
// so a table hides a query of the same name. The keys are compared one by one because find() on
// the map would respect case.
class MemoryCatalog : public Catalog {
public:
    std::map<QString, std::shared_ptr<MemoryTable>> tables;
    std::map<QString, QString> queries;
    // A table comes back with its stored spelling and no SQL, a query with a null table and its
    // SQL text. An unknown name throws instead of returning an empty entry.
    Entry lookup(const QString& name) const override
    {
        for (const auto& [n, t] : tables)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return {t, n, std::nullopt};
        for (const auto& [n, sql] : queries)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return {nullptr, QString(), sql};
        throw sql::Error(QStringLiteral("no table ") + name, jet::ErrorCode::NotFound);
    }
};

jet::Column column(const char16_t* name, jet::ColumnType type)
{
    jet::Column c;
    c.name = name;
    c.type = type;
    return c;
}

jet::Value text(const char* s) { return QString::fromUtf8(s).toStdU16String(); }
// A time of day is a fraction of a day: 10:35 is 635 minutes, and 635 / 1440.0 is about 0.441. The
// divisor has to be a double, since integer division would turn every time of day into zero.
jet::Value time(int h, int m) { return jet::DateTime{(h * 60 + m) / 1440.0}; }
const jet::Value null = jet::Null{};

// A group with Cyrillic, Latin, mixed case, nulls and equal keys.
std::shared_ptr<MemoryTable> group()
{
    using T = jet::ColumnType;
    // Ids equal the row's position plus one. Rows 1 and 4, and rows 2 and 7, have names that
    // differ only in case; rows 1 and 6 share the time 10:35; row 3 lacks a name, day and time,
    // and row 5 lacks a Prepod.
    return std::make_shared<MemoryTable>(
        std::vector<jet::Column>{column(u"NameDis", T::Text), column(u"Prepod", T::Text), column(u"WeekDay", T::Text),
                                 column(u"DisTime", T::DateTime), column(u"id", T::Long)},
        std::vector<std::vector<jet::Value>>{
            {text("физика"), text("Иванов"), text("Среда"), time(10, 35), int32_t(1)},
            {text("Algebra"), text("O'Neil"), text("Понедельник"), time(9, 0), int32_t(2)},
            {null, text("Петров"), null, null, int32_t(3)},
            {text("Физика"), text("иванов"), text("Вторник"), time(8, 30), int32_t(4)},
            {text("ёмкость"), null, text("Среда"), time(18, 30), int32_t(5)},
            {text("Английский"), text("O'Brien"), text("Пятница"), time(10, 35), int32_t(6)},
            {text("algebra"), text("Сидоров"), text("Суббота"), time(12, 0), int32_t(7)},
            {text("Яхты"), text("Ng"), text("Четверг"), time(23, 59), int32_t(8)},
            {text("Единицы"), text("[скобки]"), text("Среда"), time(0, 0), int32_t(9)},
        });
}

// Each test builds its own, so stored queries added to the catalog in one test are not visible in
// another.
struct Fixture {
    MemoryCatalog catalog;
    Fixture() { catalog.tables[QStringLiteral("ИВТ-21")] = group(); }

    // The ids of the rows a SELECT yields, in order.
    std::vector<int> ids(const QString& sql, const std::vector<jet::Value>& parameters = {})
    {
        // Only SELECT statements fit here: std::get throws std::bad_variant_access for any other
        // kind.
        const Statement st = parse(sql);
        const Plan p = plan(std::get<Select>(st.body), catalog);
        std::vector<int> out;
        for (const jet::RowId id : run(p, parameters))
            out.push_back(std::get<int32_t>(p.table->read(id)[4]));
        return out;
    }
};

}  // namespace

TEST(SqlEval, OrderByTextTimeNullsFirstAndStable)
{
    Fixture f;
    // DESC is not the ascending list reversed: the tied pairs 2, 7 and 1, 4 keep their physical
    // order in both directions, while the null of row 3 moves from first to last. Days sort as
    // text, not by the calendar, so row 4 (Вторник) comes before row 2 (Понедельник).
    const std::pair<const char*, std::vector<int>> cases[] = {
        // nulls first; case ignored (ties keep the physical order); Latin before Cyrillic; ё with е
        {"SELECT * FROM [ИВТ-21] ORDER BY NameDis", {3, 2, 7, 6, 9, 5, 1, 4, 8}},
        {"SELECT * FROM [ИВТ-21] ORDER BY NameDis DESC", {8, 1, 4, 5, 9, 6, 2, 7, 3}},
        {"SELECT * FROM [ИВТ-21] ORDER BY DisTime", {3, 9, 4, 2, 1, 6, 7, 5, 8}},
        {"SELECT * FROM [ИВТ-21] ORDER BY WeekDay, DisTime DESC", {3, 4, 2, 6, 5, 1, 9, 7, 8}},
        {"SELECT * FROM [ИВТ-21] ORDER BY id DESC", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"SELECT * FROM [ИВТ-21]", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& [sql, expected] : cases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(f.ids(QString::fromUtf8(sql)), expected);
    }
}

TEST(SqlEval, LikeKeepsPatternCharactersAndIgnoresCase)
{
    // The last case has seven % signs and an ending that cannot match, which leaves a great many
    // ways to split the text. A matcher that tried them all would make this test very slow.
    const struct {
        const char* value;
        const char* pattern;
        bool matches;
    } cases[] = {
        // case is ignored, Cyrillic and Latin alike, in the text and in the pattern
        {"Физика", "Физ%", true},
        {"Физика", "физ%", true},
        {"Волков С.М.", "вол%", true},
        {"волков с.м.", "ВОЛКОВ С.М.", true},
        {"ВоЛкОв", "вОлКоВ", true},
        {"Algebra", "aLGEBRA", true},
        {"Algebra", "ALG%", true},
        {"Волков", "Вол", false},  // no wildcard: the whole text
        {"Волков", "Bол%", false},  // a Latin B is not the Cyrillic В
        // accents and ё count, as in the sort order; a decomposed accent is its letter's
        {"ёмкость", "е%", false},
        {"ёмкость", "Ё%", true},
        {"Café", "CAFÉ", true},
        {"Café", "cafe", false},
        {"Cafe\xcc\x81", "CAFÉ", true},  // e + combining acute
        {"Cafe\xcc\x81", "Caf_", true},
        // wildcards and sets
        {"Физика", "%", true},
        {"", "%", true},
        {"", "", true},
        {"abc", "", false},
        {"Физика", "Ф_з%", true},
        {"Физика", "ф_З%", true},
        {"Физика", "Ф_%а", true},
        {"Физика", "Ф__", false},
        {"Физика", "[ФХ]из%", true},
        {"хизика", "[ФХ]из%", true},
        {"Физика", "[!Ф]из%", false},
        {"физика", "[!Ф]из%", false},
        {"Цизика", "[!Ф]из%", true},
        {"b1", "[a-c][0-9]", true},
        {"B1", "[a-c][0-9]", true},
        {"d1", "[a-c][0-9]", false},
        {"é", "[a-z]", true},  // between a and z in the sort order
        {"Ю", "[а-я]", true},
        {"\xf0\x9f\x98\x80", "_", true},  // one character outside the basic plane
        {"O'Brien", "O'%", true},
        {"o'brien", "O'B%", true},
        {"OBrien", "O'B%", false},  // the apostrophe is a character here
        {"100%", "100[%]", true},
        {"1000", "100[%]", false},
        {"a_b", "a[_]b", true},
        {"axb", "a[_]b", false},
        {"x*y?", "x*y?", true},  // * and ? are ordinary characters here
        {"xzy", "x*y?", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        // Both strings are passed as UTF-16, where a character outside the basic plane takes two
        // code units and must still count as one for the _ wildcard.
        EXPECT_EQ(likeMatches(QString::fromUtf8(c.value).toStdU16String(), QString::fromUtf8(c.pattern).toStdU16String()),
                  c.matches);
    }
    // A set without its closing bracket is an error, not a literal bracket.
    EXPECT_THROW(likeMatches(u"abc", u"[ab"), sql::Error);
}

TEST(SqlEval, SearchByParameterNullsNeverMatch)
{
    Fixture f;
    const QString search = QStringLiteral("SELECT * FROM [ИВТ-21] WHERE Prepod LIKE ?");
    EXPECT_EQ(f.ids(search, {text("O'%")}), (std::vector<int>{2, 6}));  // an apostrophe, as a parameter
    EXPECT_EQ(f.ids(search, {text("%")}), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));  // row 5 is null
    // The set [[] contains just an opening bracket, which is how a pattern asks for that character
    // itself.
    EXPECT_EQ(f.ids(search, {text("[[]%")}), (std::vector<int>{9}));
    EXPECT_EQ(f.ids(search, {text("и%")}), (std::vector<int>{1, 4}));  // "Иванов" and "иванов"
    EXPECT_EQ(f.ids(search, {null}), (std::vector<int>{}));
    // Row 5 is missing although the condition is negated: LIKE on a null is unknown, NOT leaves it
    // unknown, and WHERE keeps a row only when the condition is true.
    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE NOT Prepod LIKE 'O%'")), (std::vector<int>{1, 3, 4, 7, 8, 9}));
}

TEST(SqlEval, ComparisonsAndThreeValuedLogic)
{
    Fixture f;
    // In the time range, rows 1 and 6 lie exactly on the lower bound, so the stored 635 / 1440 and
    // the parsed #10:35# have to compare as equal. Row 5 lies on the excluded upper bound.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"SELECT * FROM [ИВТ-21] WHERE NameDis = 'ФИЗИКА'", {1, 4}},  // = ignores case, like the sort
        {"SELECT * FROM [ИВТ-21] WHERE NameDis <> 'физика'", {2, 5, 6, 7, 8, 9}},
        {"SELECT * FROM [ИВТ-21] WHERE DisTime >= #10:35# AND DisTime < #18:30#", {1, 6, 7}},
        {"SELECT * FROM [ИВТ-21] WHERE NameDis IS NULL OR Prepod IS NULL", {3, 5}},
        {"SELECT * FROM [ИВТ-21] WHERE NOT (NameDis = 'x')", {1, 2, 4, 5, 6, 7, 8, 9}},  // null stays unknown
        {"SELECT * FROM [ИВТ-21] WHERE id > 3 AND id <= 5 OR id = -1", {4, 5}},
        {"SELECT * FROM [ИВТ-21] WHERE WeekDay = 'Среда' ORDER BY NameDis", {9, 5, 1}},
    };
    for (const auto& [sql, expected] : cases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(f.ids(QString::fromUtf8(sql)), expected);
    }
    // Comparing text with a number is refused, not converted.
    EXPECT_THROW(f.ids(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE NameDis = 5")), sql::Error);
    EXPECT_THROW(f.ids(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE Nope = 5")), sql::Error);
    EXPECT_THROW(f.ids(QStringLiteral("SELECT * FROM [ИВТ-21] ORDER BY Nope")), sql::Error);
    EXPECT_THROW(f.ids(QStringLiteral("SELECT * FROM [ИВТ-21] WHERE NameDis LIKE ?")), sql::Error);  // no value given
}

TEST(SqlEval, StoredQueryAsSource)
{
    Fixture f;
    // The stored condition is written in lower case and still finds the three Среда rows, whose
    // times 18:30, 10:35 and 0:00 give the order 5, 1, 9.
    f.catalog.queries[QStringLiteral("Среда")] =
        QStringLiteral("SELECT [ИВТ-21].* FROM [ИВТ-21] WHERE WeekDay = 'среда' ORDER BY DisTime DESC;");
    f.catalog.queries[QStringLiteral("Renamed")] =
        QStringLiteral("SELECT Prepod AS NameDis, id FROM [ИВТ-21] WHERE Prepod IS NOT NULL");
    // These two name each other, so expanding either one would go on without end unless the
    // planner notices the cycle.
    f.catalog.queries[QStringLiteral("Loop")] = QStringLiteral("SELECT * FROM Loop2");
    f.catalog.queries[QStringLiteral("Loop2")] = QStringLiteral("SELECT * FROM Loop");
    f.catalog.queries[QStringLiteral("Wide")] = QStringLiteral("SELECT DISTINCT NameDis FROM [ИВТ-21]");
    f.catalog.queries[QStringLiteral("Asks")] = QStringLiteral("SELECT * FROM [ИВТ-21] WHERE id = ?");
    f.catalog.queries[QStringLiteral("Ф")] = QStringLiteral("SELECT * FROM [ИВТ-21] WHERE NameDis LIKE 'ф%'");

    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM [Среда]")), (std::vector<int>{5, 1, 9}));
    // The outer order comes first, the stored order breaks its ties.
    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM [Среда] ORDER BY WeekDay")), (std::vector<int>{5, 1, 9}));
    // Row 5 is filtered out because ё differs from е under LIKE. The remaining rows keep the
    // stored order by time, so 1 (10:35) precedes 9 (0:00).
    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM [Среда] WHERE NameDis LIKE 'Е%' OR NameDis LIKE 'ф%'")),
              (std::vector<int>{1, 9}));
    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM [Ф]")), (std::vector<int>{1, 4}));  // a stored LIKE ignores case too

    // A renamed column is known by its new name only.
    const Statement st = parse(QStringLiteral("SELECT * FROM Renamed ORDER BY NameDis"));
    const Plan p = plan(std::get<Select>(st.body), f.catalog);
    ASSERT_EQ(p.columns.size(), 2u);
    EXPECT_EQ(p.columns[0].name, QStringLiteral("NameDis"));
    // The output column is called NameDis but points at position 1 of the base table, which is
    // Prepod. The sort below therefore runs on Prepod values, and row 5 is dropped by the stored
    // IS NOT NULL.
    EXPECT_EQ(p.columns[0].baseColumn, 1);
    EXPECT_EQ(f.ids(QStringLiteral("SELECT * FROM Renamed ORDER BY NameDis")), (std::vector<int>{9, 8, 6, 2, 1, 4, 3, 7}));
    EXPECT_THROW(f.ids(QStringLiteral("SELECT * FROM Renamed WHERE Prepod = 'x'")), sql::Error);

    // Each fails for its own reason: a cycle of queries, a stored DISTINCT, which the parser does
    // not support, and a stored query that needs a parameter.
    for (const char* bad : {"SELECT * FROM Loop", "SELECT * FROM Wide", "SELECT * FROM Asks"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(f.ids(QString::fromUtf8(bad)), sql::Error);
    }
}
