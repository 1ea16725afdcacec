// Statements that find their rows through an index: the plan EXPLAIN shows,
// and results equal to a scan's, row for row and in the same order, on our
// own tables and on every indexed table of the shared fixtures.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "../jet/fixture_util.h"
#include "../support/qt_print.h"
#include "sql/access_path.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "same_as_scan.h"

namespace {

void exec(jet::Database& database, const QString& statement)
{
    sql::execute(sql::parse(statement), database, {});
}

QString bracketed(const std::u16string& name)
{
    return QStringLiteral("[%1]").arg(QString::fromStdU16String(name));
}

// A table with duplicates, nulls, negative numbers, fractions of currency
// and both zeros of a date.
class AccessPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        database_ = jet::Database::create(dir_.filePath(QStringLiteral("a.mdb")).toStdString());
        exec(*database_, QStringLiteral("CREATE TABLE P (id COUNTER PRIMARY KEY, name TEXT(20))"));
        exec(*database_, QStringLiteral("CREATE TABLE C (n COUNTER PRIMARY KEY, p LONG, note TEXT(20), "
                                        "FOREIGN KEY (p) REFERENCES P (id))"));
        exec(*database_, QStringLiteral("CREATE TABLE M (m CURRENCY PRIMARY KEY, d DATETIME)"));
        exec(*database_, QStringLiteral("CREATE TABLE D (d DATETIME PRIMARY KEY, i SHORT)"));
        for (int i = 0; i < 12; ++i)
            exec(*database_, QStringLiteral("INSERT INTO P (name) VALUES ('p%1')").arg(i));
        const char* children[] = {"3", "NULL", "1", "3", "7", "NULL", "12", "3", "5", "1"};
        for (const char* p : children)
            exec(*database_, QStringLiteral("INSERT INTO C (p, note) VALUES (%1, 'x')").arg(QLatin1String(p)));
        for (const char* m : {"-2.5", "-0.0001", "0", "1.2345", "2", "2.0001", "1000000"})
            exec(*database_, QStringLiteral("INSERT INTO M VALUES (%1, #2020-01-01#)").arg(QLatin1String(m)));
        jet::Table d = database_->table(u"D");
        for (double days : {-3.5, -0.0, 0.0, 0.25, 2.0, 45000.75})
            d.insert({jet::DateTime{days}, int16_t(1)});
    }

    // The plan points into its statement, which the fixture keeps.
    sql::Plan planOf(const QString& select, sql::JetCatalog& catalog)
    {
        statements_.push_back(std::make_unique<sql::Statement>(sql::parse(select)));
        return sql::plan(std::get<sql::Select>(statements_.back()->body), catalog);
    }

    QTemporaryDir dir_;
    std::optional<jet::Database> database_;
    std::vector<std::unique_ptr<sql::Statement>> statements_;
};

TEST_F(AccessPaths, ExplainSaysWhichIndexFindsTheRows)
{
    const struct {
        const char* statement;
        const char* plan;
    } cases[] = {
        {"SELECT * FROM P WHERE id = 5", "SEARCH P USING INDEX PrimaryKey (id = ?)"},
        {"SELECT * FROM P WHERE 5 < id AND name = 'p7'", "SEARCH P USING INDEX PrimaryKey (id > ?)"},
        {"SELECT * FROM P WHERE id BETWEEN 2 AND 4 ORDER BY id",
         "SEARCH P USING INDEX PrimaryKey (id >= ? AND id <= ?) IN ORDER"},
        {"SELECT * FROM P WHERE id >= :from", "SEARCH P USING INDEX PrimaryKey (id >= ?)"},
        {"SELECT * FROM C WHERE p = 3", "SEARCH C USING INDEX PC (p = ?)"},
        {"EXPLAIN DELETE FROM C WHERE n <= 2", "SEARCH C USING INDEX PrimaryKey (n <= ?)"},
        {"EXPLAIN UPDATE M SET d = #2021-01-01# WHERE m > 2", "SEARCH M USING INDEX PrimaryKey (m > ?)"},
        // What an index cannot narrow: text, OR, NOT, <>; an order alone.
        {"SELECT * FROM P WHERE name = 'p1'", "SCAN P"},
        {"SELECT * FROM P WHERE id = 1 OR id = 2", "SCAN P"},
        {"SELECT * FROM P WHERE NOT id = 1", "SCAN P"},
        {"SELECT * FROM P WHERE id NOT BETWEEN 1 AND 3", "SCAN P"},
        {"SELECT * FROM P WHERE id <> 1", "SCAN P"},
        // An order alone, from the entries of an index of whole numbers.
        {"SELECT * FROM P ORDER BY id", "SCAN P USING INDEX PrimaryKey IN ORDER"},
        {"SELECT name FROM P ORDER BY P.id", "SCAN P USING INDEX PrimaryKey IN ORDER"},
        {"SELECT * FROM C ORDER BY p", "SCAN C USING INDEX PC IN ORDER"},
        {"SELECT * FROM P ORDER BY id DESC", "SCAN P"},
        {"SELECT * FROM P ORDER BY id, name", "SCAN P"},
        {"SELECT * FROM P WHERE name = 'p1' ORDER BY id", "SCAN P"},
        {"SELECT * FROM M ORDER BY m", "SCAN M"},
        {"SELECT * FROM D ORDER BY d", "SCAN D"},
        {"SELECT * FROM P ORDER BY name", "SCAN P"},
        // Ties of a date are in row order only if equal dates are equal keys.
        {"SELECT * FROM D WHERE d > 0 ORDER BY d", "SEARCH D USING INDEX PrimaryKey (d > ?)"},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.statement);
        if (!text.startsWith(QStringLiteral("EXPLAIN")))
            text.prepend(QStringLiteral("EXPLAIN "));
        const sql::Statement statement = sql::parse(text);
        EXPECT_TRUE(statement.explain);
        EXPECT_EQ(sql::explainStatement(statement, *database_), QString::fromUtf8(c.plan)) << c.statement;
    }
    EXPECT_THROW(sql::execute(sql::parse(QStringLiteral("EXPLAIN SELECT * FROM P")), *database_, {}), sql::Error);
    EXPECT_THROW(sql::parse(QStringLiteral("EXPLAIN DROP TABLE P")), sql::Error);
}

// The statements of this table run through the plan chosen and through a
// scan; the rows must be the same, in the same order.
TEST_F(AccessPaths, AnIndexFindsTheRowsAScanFinds)
{
    const char* statements[] = {
        "SELECT * FROM P WHERE id = 5",
        "SELECT * FROM P WHERE id = 5.5",
        "SELECT * FROM P WHERE id > 4.5 AND id <= 7",
        "SELECT * FROM P WHERE id BETWEEN 10 AND 3",
        "SELECT * FROM P WHERE id >= 1e20",
        "SELECT * FROM P WHERE id > -1e20 ORDER BY name DESC",
        "SELECT * FROM P WHERE id < 3 AND id > 0 ORDER BY id",
        "SELECT * FROM P WHERE id = TRUE",
        "SELECT * FROM C WHERE p = 3",
        "SELECT * FROM C WHERE p BETWEEN 1 AND 7 ORDER BY note, n DESC",
        "SELECT * FROM C WHERE p < 100",
        "SELECT * FROM C WHERE p >= 3 AND note = 'x' ORDER BY p",
        "SELECT * FROM M WHERE m = 2.0001",
        "SELECT * FROM M WHERE m BETWEEN -0.0001 AND 1.2345",
        "SELECT * FROM M WHERE m > 2 ORDER BY m",
        "SELECT * FROM M WHERE m < -1e30",
        "SELECT * FROM M WHERE m > 922337203685477",
        "SELECT * FROM D WHERE d = 0",
        "SELECT * FROM D WHERE d >= #1899-12-30# AND d < #1900-01-01#",
        "SELECT * FROM D WHERE d <= 0.25 ORDER BY d DESC",
        // Strict and closed ends on whole numbers, which the index alone answers.
        "SELECT * FROM P WHERE id > 5",
        "SELECT * FROM P WHERE id < 5 ORDER BY id",
        "SELECT * FROM P WHERE id >= 5 AND id < 8 AND id <> 6",
        "SELECT * FROM P WHERE 3 < id AND id <= 4.0",
        "SELECT * FROM P WHERE id > -1e20",
        "SELECT * FROM P WHERE id < -2147483648",
        "SELECT * FROM P WHERE id <= 2147483647.5",
        "SELECT * FROM C WHERE p > 1 ORDER BY p",
        "SELECT * FROM C WHERE p >= -5",
        "SELECT * FROM C WHERE p > -1e20",  // open ends: still no null
        "SELECT * FROM C WHERE p = 3 AND p = 3",
    };
    sql::JetCatalog catalog(*database_);
    for (const char* s : statements) {
        const sql::Plan plan = planOf(QString::fromUtf8(s), catalog);
        const sql::AccessPath path = sql::chooseAccess(plan);
        EXPECT_NE(path.kind, sql::AccessPath::Kind::Scan) << s;
        EXPECT_EQ(sql::run(plan, path, {}), sql::run(plan, sql::AccessPath{}, {})) << s;
    }
    // Where the index alone answers: every term a bound of the whole-number
    // column, and no other order to sort by.
    const struct {
        const char* statement;
        bool exact;
    } exactness[] = {
        {"SELECT * FROM P WHERE id > 5", true},
        {"SELECT * FROM P WHERE id BETWEEN 2 AND 4 ORDER BY id", true},
        {"SELECT * FROM P WHERE id > 5 AND name = 'p7'", false},
        {"SELECT * FROM P WHERE id >= 5 AND id <> 6", false},
        {"SELECT * FROM P WHERE id > 5 ORDER BY name", false},
        {"SELECT * FROM M WHERE m > 2", false},
        {"SELECT * FROM D WHERE d > 0", false},
    };
    for (const auto& c : exactness)
        EXPECT_EQ(sql::chooseAccess(planOf(QString::fromUtf8(c.statement), catalog)).exact, c.exact) << c.statement;
}

TEST_F(AccessPaths, ParametersBoundTheRangeWhenTheStatementRuns)
{
    sql::JetCatalog catalog(*database_);
    const sql::Statement statement = sql::parse(QStringLiteral("SELECT * FROM P WHERE id BETWEEN :low AND :high"));
    const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
    const sql::AccessPath path = sql::chooseAccess(plan);
    ASSERT_EQ(path.kind, sql::AccessPath::Kind::IndexRange);
    const std::vector<std::vector<jet::Value>> params = {
        {int32_t(3), int32_t(6)},
        {2.5, 2.5},
        {jet::Null{}, int32_t(4)},                             // unknown: no rows
        {std::u16string(u"3"), int32_t(6)},                    // text: the scan decides what it means
        {int32_t(3), 6.5},
        {uint8_t(2), int16_t(4)},
        {true, int32_t(4)},                                    // a truth: the rows decide
        {jet::Currency{30000}, int32_t(6)},
        {std::nan(""), int32_t(6)},
        {-HUGE_VAL, HUGE_VAL},
    };
    for (const auto& p : params)
        expectSameAsScan(plan, path, p);
}

// An order read from an index's entries alone: nulls first, ties in the
// order of a scan, which here differs from the order the rows were added in.
TEST_F(AccessPaths, AnOrderFromTheIndexIsTheOrderOfAScanAndASort)
{
    exec(*database_, QStringLiteral("DELETE FROM C WHERE n <= 3"));
    for (const char* p : {"3", "NULL", "1", "3", "NULL"})
        exec(*database_, QStringLiteral("INSERT INTO C (p, note) VALUES (%1, 'y')").arg(QLatin1String(p)));
    exec(*database_, QStringLiteral("UPDATE C SET note = 'a longer note, moved' WHERE p = 3"));
    sql::JetCatalog catalog(*database_);
    for (const char* s : {"SELECT * FROM C ORDER BY p", "SELECT * FROM C ORDER BY n", "SELECT p FROM C ORDER BY C.p",
                          "SELECT * FROM P ORDER BY id"}) {
        const sql::Plan plan = planOf(QString::fromUtf8(s), catalog);
        const sql::AccessPath path = sql::chooseAccess(plan);
        EXPECT_EQ(path.kind, sql::AccessPath::Kind::IndexOrder) << s;
        const std::vector<jet::RowId> scanned = sql::run(plan, sql::AccessPath{}, {});
        EXPECT_EQ(sql::run(plan, path, {}), scanned) << s;
        EXPECT_EQ(scanned.size(), 12u) << s;
    }
}

// Every indexed table of the shared fixtures: bounds taken from the table's
// own values (the least, the greatest, one between, one past each end) under
// every operator, through the index and through a scan.
TEST(AccessPathFixtures, EveryIndexedTableGivesTheRowsOfAScan)
{
    SKIP_WITHOUT_FIXTURES();
    size_t statements = 0, ordersAlone = 0;
    for (const std::string& path : test_support::fixtureFiles()) {
        SCOPED_TRACE(path);
        jet::Database database = jet::Database::open(path, jet::testing::optionsFor(path));
        sql::JetCatalog catalog(database);
        for (const jet::CatalogEntry& entry : database.catalog()) {
            if (entry.kind != jet::ObjectKind::Table)
                continue;
            const jet::Table table = database.table(entry.name);
            for (const jet::Index& index : table.indexes()) {
                const jet::Column& column = table.columns().at(index.columns.at(0).column);
                std::vector<double> values;
                for (jet::Cursor c = table.scan(); c.next();)
                    if (const auto n = sql::asNumber(c.values()[index.columns[0].column]))
                        values.push_back(*n);
                {
                    const QString text = QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                                             .arg(bracketed(entry.name), bracketed(column.name));
                    const sql::Statement statement = sql::parse(text);
                    const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
                    const sql::AccessPath access = sql::chooseAccess(plan);
                    if (access.kind == sql::AccessPath::Kind::IndexOrder) {
                        EXPECT_EQ(sql::run(plan, access, {}), sql::run(plan, sql::AccessPath{}, {})) << text.toStdString();
                        ++ordersAlone;
                    }
                }
                if (values.empty() || (column.type == jet::ColumnType::Text))
                    continue;
                std::sort(values.begin(), values.end());
                const double probes[] = {values.front(), values.back(), values[values.size() / 2],
                                         values.front() - 1, values.back() + 1};
                for (const double probe : probes) {
                    for (const char* op : {"=", "<", "<=", ">", ">="}) {
                        const QString text = QStringLiteral("SELECT * FROM %1 WHERE %2 %3 %4 ORDER BY %2")
                                                 .arg(bracketed(entry.name), bracketed(column.name),
                                                      QLatin1String(op), QString::number(probe, 'g', 17));
                        const sql::Statement statement = sql::parse(text);
                        const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
                        const sql::AccessPath access = sql::chooseAccess(plan);
                        if (access.kind == sql::AccessPath::Kind::Scan)
                            continue;  // a text, descending or floating leading column
                        EXPECT_EQ(sql::run(plan, access, {}), sql::run(plan, sql::AccessPath{}, {})) << text.toStdString();
                        ++statements;
                    }
                }
            }
        }
    }
    EXPECT_GT(statements, 100u);  // the fixtures have indexes of every kind taken
    EXPECT_GT(ordersAlone, 20u);
}

}  // namespace
