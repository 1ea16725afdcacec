// ORDER BY over many distinct texts must give exactly the order of a plain
// stable sort by compareText: the ranks behind it come from keys made on
// several threads and sorted eight bytes at a time, and a key that disagrees
// with the collation, or equal texts ranked apart, would show here.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>
#include <string>

#include "sql/collation.h"
#include "sql/access_path.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/text_ranks.h"

using namespace sql;

namespace {

class MemoryTable : public RowSource {
public:
    MemoryTable(std::vector<jet::Column> columns, std::vector<std::vector<jet::Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<jet::Column>& columns() const override { return columns_; }
    void scan(const std::function<void(jet::RowId, const std::vector<jet::Value>&)>& visit) const override
    {
        for (size_t i = 0; i < rows_.size(); ++i)
            visit(rowId(i), rows_[i]);
    }
    std::vector<jet::Value> read(jet::RowId id) const override { return rows_.at(index(id)); }

    static jet::RowId rowId(size_t i) { return {uint32_t(1 + i / 1000), uint16_t(i % 1000)}; }
    static size_t index(jet::RowId id) { return size_t(id.page - 1) * 1000 + id.row; }

private:
    std::vector<jet::Column> columns_;
    std::vector<std::vector<jet::Value>> rows_;
};

class OneTable : public Catalog {
public:
    explicit OneTable(std::shared_ptr<MemoryTable> t) : table_(std::move(t)) {}
    Entry lookup(const QString&) const override { return {table_, QStringLiteral("t"), std::nullopt}; }

private:
    std::shared_ptr<MemoryTable> table_;
};

std::u16string u16(const std::string& s) { return QString::fromUtf8(s).toStdU16String(); }

// Names that differ a little: case, ё for е, an accent composed or not, a
// hyphen or an apostrophe (which count only when nothing else differs), a
// prefix, digits, a space; each stem with numbers before, inside and after,
// so that many are distinct, some equal, and many share a long start. Some
// are long enough for a key past 256 bytes; one row in eleven is null.
std::vector<jet::Value> nearlyEqualNames(size_t count)
{
    const char* stems[] = {
        "физика",   "Физика",     "ФИЗИКА",       "ёмкость", "емкость", "Ёмкость", "ЕМКОСТЬ", "Cafe",
        "Café",     "CAFE\xcc\x81", "cafe\xcc\x81", "co-op",   "coop",    "co'op",   "Co-Op",   "Физика-1",
        "Физика 1", "Физика1",    "Физ",          "Ф",       "",        " ",       "10",      "9",
        "1 0",      "ИВТ-21",     "ИВТ21",        "ивт 21",  "Zebra",   "Äpfel",   "Apfel",   "æ",
        "ae",       "straße",     "strasse",      "Ångström", "Angstrom", "日本",   "😀",      "Ё",
        "Е",        "-",          "'",            "Программирование", "программирование",
    };
    const size_t stemCount = std::size(stems);
    std::vector<jet::Value> names;
    for (size_t i = 0; i < count; ++i) {
        const std::string stem = stems[i % stemCount];
        const std::string n = std::to_string(i / stemCount % 900);  // repeats after a while: equal names
        std::string name;
        switch (i % 11) {
        case 0: name = stem + n; break;
        case 1: name = n + stem; break;
        case 2: name = stem + " " + n + " " + stem; break;
        case 3: name = stem; break;
        case 4: name = "Программирование " + n + stem; break;
        case 5: name = stem + "-" + n; break;
        case 6: name = stem + "'" + n; break;
        case 7: {
            std::string longName;
            for (int r = 0; r < 150; ++r)
                longName += "ё";
            name = longName + stem + n;
            break;
        }
        case 8: name = "ПРОГРАММИРОВАНИЕ " + n + stem; break;
        case 9: name = "Программирование" + n; break;
        }
        if (i % 11 == 10)
            names.emplace_back(jet::Null{});
        else
            names.emplace_back(u16(name));
    }
    return names;
}

int compareNames(const jet::Value& a, const jet::Value& b)
{
    const bool na = jet::isNull(a), nb = jet::isNull(b);
    if (na || nb)
        return nb - na;  // null first
    return compareText(std::get<std::u16string>(a), std::get<std::u16string>(b));
}

}  // namespace

TEST(SqlSortOrder, ManyNearlyEqualNamesSortAsAPlainSortWould)
{
    // About 30,000 distinct: keys are made on several threads, and lookups go
    // in batches once the table of texts outgrows the cache.
    constexpr size_t kRows = 40000;
    const std::vector<jet::Value> names = nearlyEqualNames(kRows);
    std::vector<std::vector<jet::Value>> rows;
    for (size_t i = 0; i < kRows; ++i)
        rows.push_back({names[i], u16(i % 3 ? "Иванов" : "иванов"), int32_t(i)});
    jet::Column name, teacher, id;
    name.name = u"NameDis";
    name.type = jet::ColumnType::Text;
    teacher.name = u"Prepod";
    teacher.type = jet::ColumnType::Text;
    id.name = u"id";
    id.type = jet::ColumnType::Long;
    const auto table = std::make_shared<MemoryTable>(std::vector<jet::Column>{name, teacher, id}, rows);
    const OneTable catalog(table);

    std::vector<size_t> ascending(kRows);
    std::iota(ascending.begin(), ascending.end(), size_t(0));
    std::stable_sort(ascending.begin(), ascending.end(),
                     [&](size_t a, size_t b) { return compareNames(names[a], names[b]) < 0; });
    std::vector<size_t> descending(kRows);
    std::iota(descending.begin(), descending.end(), size_t(0));
    std::stable_sort(descending.begin(), descending.end(),
                     [&](size_t a, size_t b) { return compareNames(names[a], names[b]) > 0; });

    const std::pair<const char*, const std::vector<size_t>*> cases[] = {
        {"SELECT * FROM t ORDER BY NameDis", &ascending},
        {"SELECT * FROM t ORDER BY NameDis DESC", &descending},
        // Two columns: the ranks are compared as numbers, not counted.
        {"SELECT * FROM t ORDER BY Prepod, NameDis", &ascending},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const Statement st = parse(QString::fromUtf8(text));
        const Plan p = plan(std::get<Select>(st.body), catalog);
        const std::vector<jet::RowId> found = run(p, {});
        ASSERT_EQ(found.size(), kRows);
        const auto show = [&](size_t row) {
            const auto* t = std::get_if<std::u16string>(&names[row]);
            return t ? QString::fromStdU16String(*t).toStdString() : std::string("(null)");
        };
        size_t wrong = 0;
        for (size_t r = 0; r < kRows && wrong < 5; ++r) {
            const size_t got = MemoryTable::index(found[r]), want = (*expected)[r];
            if (got != want) {
                ++wrong;
                ADD_FAILURE() << "place " << r << ": row " << got << " \"" << show(got) << "\" where a plain sort puts row "
                              << want << " \"" << show(want) << "\"";
            }
        }
    }
}

TEST(SqlSortOrder, RanksFollowCompareTextWithoutGaps)
{
    const std::vector<std::string> texts = {
        "",       "-",      "'",           "--",          "co-op",  "CO-OP",   "coop",      "Coop",
        "co'op",  "cafe",   "café",        "CAFE\xcc\x81", "Café",   "ель",     "ёж",        "Ёж",
        "ЁЖ",     "ежик",   "ёжик",        "Ф",           "ф",      "Физика",  "физика-1",  "Физика 1",
        "10",     "9",      "1 0",         "Zebra",       "zebra",  "日本",    "😀",
        std::string(300, 'a'), std::string(300, 'A'), std::string(300, 'a') + "b",  // keys alike past 256 bytes
        std::string(300, 'a') + "-b",
        std::string(600000, 'b'), std::string(600000, 'b') + "a",  // texts larger than a block of their store
        // At the edges of the characters kept one byte each (ASCII, U+0400 to U+047F) and past them.
        "\x7f", "\xc2\x80", "\xcf\xbf", "\xd0\x80", "\xd1\xbf", "\xd2\x80", "Ѐ", "ѐ", "ґ", "Ґ", "Ґа", "Га",
    };
    // Each text twice, the second time after all the others: the ranks of one
    // text must agree however many rows lie between.
    TextRanks ranks;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t t = texts.size(); t-- > 0;)
            ranks.add(u16(texts[t]));
    EXPECT_EQ(ranks.added(), 2 * texts.size());
    const std::vector<uint32_t> rank = ranks.takeRanks();
    ASSERT_EQ(rank.size(), 2 * texts.size());
    std::vector<uint32_t> textRank(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t t = texts.size() - 1 - i;
        EXPECT_EQ(rank[i], rank[i + texts.size()]) << texts[t];
        textRank[t] = rank[i];
    }
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = 0; b < texts.size(); ++b) {
            SCOPED_TRACE(texts[a] + " / " + texts[b]);
            const int c = compareText(u16(texts[a]), u16(texts[b]));
            EXPECT_EQ((textRank[a] > textRank[b]) - (textRank[a] < textRank[b]), (c > 0) - (c < 0));
        }
    std::vector<uint32_t> used(textRank);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    EXPECT_EQ(used.back() + 1, used.size()) << "ranks run 0, 1, 2... without a gap";
}

TEST(SqlSortOrder, RowsFoundThroughAnIndexSortAsAScansRows)
{
    // The index gives the rows in another order than the table holds them:
    // keys descend as the rows are written.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("s.mdb")).toStdString());
    sql::execute(parse(QStringLiteral("CREATE TABLE T (k LONG PRIMARY KEY, name TEXT(255))")), database, {});
    constexpr size_t kRows = 600;
    const std::vector<jet::Value> names = nearlyEqualNames(kRows);
    jet::Table t = database.table(u"T");
    database.transaction([&] {
        for (size_t i = 0; i < kRows; ++i)
            t.insert({int32_t(kRows - i), names[i]});
    });
    JetCatalog catalog(database);
    for (const char* text : {"SELECT * FROM T WHERE k > 0 ORDER BY name", "SELECT * FROM T WHERE k > 0 ORDER BY name DESC",
                             "SELECT * FROM T WHERE k BETWEEN 100 AND 500 ORDER BY name, k"}) {
        SCOPED_TRACE(text);
        const Statement st = parse(QString::fromUtf8(text));
        const Plan p = plan(std::get<Select>(st.body), catalog);
        const AccessPath path = chooseAccess(p);
        ASSERT_EQ(path.kind, AccessPath::Kind::IndexRange);
        const std::vector<jet::RowId> scanned = run(p, AccessPath{}, {});
        EXPECT_EQ(run(p, path, {}), scanned);
        // And the scan's order is the plain sort's, ties in the order written.
        std::vector<jet::Value> sorted;
        for (const jet::RowId id : scanned)
            sorted.push_back(t.read(id)[1]);
        const bool descending = QString::fromUtf8(text).contains(QStringLiteral("DESC"));
        for (size_t r = 1; r < sorted.size(); ++r) {
            const int c = compareNames(sorted[r - 1], sorted[r]);
            EXPECT_TRUE(descending ? c >= 0 : c <= 0) << "place " << r;
        }
    }
}
