// Statements run against a real file: what a stored query keeps of its
// statement, and that it opens again through the planner.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"

namespace {

// Passes no parameter values and drops the result of execute. A statement that fails throws, so a
// broken setup step ends the test at once.
void run(jet::Database& database, const char* statement)
{
    sql::execute(sql::parse(QString::fromUtf8(statement)), database, {});
}

// Requires both the name and stored SQL, so a table of that name does not count. The placeholder
// makes a missing view readable in a failed comparison.
QString storedSql(const jet::Database& database, const std::u16string& view)
{
    for (const jet::CatalogEntry& e : database.catalog())
        if (e.name == view && e.sql)
            return QString::fromStdU16String(*e.sql);
    return QStringLiteral("(none)");
}

TEST(SqlExec, AViewKeepsItsStatementAsWrittenAndOpensAgain)
{
    // The directory is declared before the database so that it is destroyed after it, once the
    // file is no longer in use.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("v.mdb")).toStdString());
    run(database, "CREATE TABLE [ИВТ-21] (NameDis Text(50), Prepod Text(20), WeekDay Text(15))");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Алгебра', 'Иванов', 'Пн')");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Физика', 'Петров', 'Пн')");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Химия', 'Сидоров', 'Вт')");
    // Mixes lower-case keywords, an alias without AS, an unbracketed Cyrillic alias and a final
    // semicolon. The stored form below has upper-case keywords, AS, a bracketed alias and no
    // semicolon, but keeps the column references and the condition as typed.
    run(database, "CREATE VIEW [Понедельник] AS select g.NameDis AS Предмет, [Prepod] from [ИВТ-21] g "
                  "where WeekDay = 'Пн' order by g.NameDis desc, Prepod;");
    run(database, "CREATE VIEW [Все] AS SELECT * FROM [ИВТ-21]");

    // A table's alias written without AS is the alias, not part of the table's name.
    EXPECT_EQ(storedSql(database, u"Понедельник"),
              QStringLiteral("SELECT g.NameDis AS [Предмет], [Prepod] FROM [ИВТ-21] AS g WHERE WeekDay = 'Пн' "
                             "ORDER BY g.NameDis DESC, Prepod"));
    EXPECT_EQ(storedSql(database, u"Все"), QStringLiteral("SELECT * FROM [ИВТ-21]"));

    const sql::JetCatalog catalog(database);
    const sql::Plan plan = sql::plan(std::get<sql::Select>(sql::parse(QStringLiteral("SELECT * FROM [Понедельник]")).body),
                                     catalog);
    QStringList subjects;
    // The planner reads the view's SQL back from the catalog. Two rows have the day Пн, and the
    // stored descending order puts Физика before Алгебра. Position 0 is NameDis in the base row.
    for (const jet::RowId id : sql::run(plan, {}))
        subjects << QString::fromStdU16String(std::get<std::u16string>(plan.table->read(id).at(0)));
    EXPECT_EQ(subjects, (QStringList{"Физика", "Алгебра"}));
    EXPECT_EQ(plan.columns.at(0).name, QStringLiteral("Предмет"));
}

// Foreign keys made by CREATE TABLE hold for every later statement: a
// refused one changes nothing, a cascading one reaches the referencing rows.
TEST(SqlExec, ForeignKeysOfCreateTableAreKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("fk.mdb")).toStdString());
    run(database, "CREATE TABLE [Группы] (Код LONG, Название TEXT(20), CONSTRAINT pk PRIMARY KEY (Код))");
    run(database, "CREATE TABLE [Занятия] (Группа LONG, Предмет TEXT(50), CONSTRAINT [Группа занятия] "
                  "FOREIGN KEY (Группа) REFERENCES [Группы] (Код) ON UPDATE CASCADE ON DELETE CASCADE)");
    // Gives neither a constraint name nor referenced columns. The checks below expect the name to
    // be joined from both table names, ГруппыЖурнал, and the column to come from the primary key
    // of the referenced table, Код.
    run(database, "CREATE TABLE [Журнал] (Группа LONG, FOREIGN KEY (Группа) REFERENCES [Группы])");
    const auto relationships = database.relationships();
    ASSERT_EQ(relationships.size(), 2u);
    EXPECT_EQ(relationships[0].name, u"Группа занятия");
    EXPECT_TRUE(relationships[0].cascadeUpdates && relationships[0].cascadeDeletes);
    EXPECT_EQ(relationships[1].name, u"ГруппыЖурнал");
    EXPECT_EQ(relationships[1].referencedColumns, std::vector<std::u16string>{u"Код"});

    run(database, "INSERT INTO [Группы] VALUES (1, 'ИВТ-21')");
    run(database, "INSERT INTO [Группы] VALUES (2, 'ПМ-22')");
    run(database, "INSERT INTO [Занятия] VALUES (1, 'Алгебра')");
    run(database, "INSERT INTO [Занятия] VALUES (2, 'Физика')");
    run(database, "INSERT INTO [Журнал] VALUES (2)");
    // Group 3 does not exist, so the row is refused.
    EXPECT_THROW(run(database, "INSERT INTO [Занятия] VALUES (3, 'Химия')"), std::exception);
    // The new code 10 reaches the Алгебра lesson through the cascade, and the DELETE that follows
    // takes that lesson along with its group. The journal refers to group 2 only and does not
    // stand in the way.
    run(database, "UPDATE [Группы] SET Код = 10 WHERE Код = 1");
    run(database, "DELETE FROM [Группы] WHERE Код = 10");
    // Группа 2 is in the journal, which does not cascade: the statement takes nothing back half.
    EXPECT_THROW(run(database, "DELETE FROM [Группы]"), std::exception);

    const sql::JetCatalog catalog(database);
    auto count = [&](const char* statement) {
        return sql::run(sql::plan(std::get<sql::Select>(sql::parse(QString::fromUtf8(statement)).body), catalog), {})
            .size();
    };
    // Group 2 and its Физика lesson are both still there, so the refused DELETE left no cascaded
    // removal behind. The total of one lesson shows that the Алгебра row did go earlier.
    EXPECT_EQ(count("SELECT * FROM [Группы]"), 1u);
    EXPECT_EQ(count("SELECT * FROM [Занятия] WHERE Группа = 2"), 1u);
    EXPECT_EQ(count("SELECT * FROM [Занятия]"), 1u);
    // Reported problems are tolerated unless they are marked as damage.
    for (const jet::Problem& p : database.check())
        EXPECT_FALSE(p.damage) << p.text;
}

// A relationship of a table with itself that cascades deletes: the rows a
// DELETE finds may go before their turn, and the statement still succeeds.
TEST(SqlExec, DeleteThroughASelfCascadeTakesEveryMatchingRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("self.mdb")).toStdString());
    run(database, "CREATE TABLE Staff (Id LONG, Boss LONG, CONSTRAINT pk PRIMARY KEY (Id))");
    // The relationship is written straight into the system table as a row. Columns that put() does
    // not set stay null, and put() finds positions by column name, so the order of the calls does
    // not matter.
    jet::Table relationships = database.table(u"MSysRelationships");
    std::vector<jet::Value> row(relationships.columns().size(), jet::Null{});
    auto put = [&](const char16_t* column, jet::Value v) { row[size_t(relationships.columnIndex(column))] = std::move(v); };
    put(u"szRelationship", std::u16string(u"StaffStaff"));
    put(u"grbit", int32_t(0x1000));  // deletes cascade
    put(u"ccolumn", int32_t(1));
    put(u"icolumn", int32_t(0));
    put(u"szObject", std::u16string(u"Staff"));
    put(u"szColumn", std::u16string(u"Boss"));
    put(u"szReferencedObject", std::u16string(u"Staff"));
    put(u"szReferencedColumn", std::u16string(u"Id"));
    relationships.insert(row);
    // Rows 1, 2 and 3 form a chain in which each Boss was inserted before the row that names it.
    // Row 4 stands apart.
    run(database, "INSERT INTO Staff VALUES (1, NULL)");
    run(database, "INSERT INTO Staff VALUES (2, 1)");
    run(database, "INSERT INTO Staff VALUES (3, 2)");
    run(database, "INSERT INTO Staff VALUES (4, NULL)");
    // Deleting row 1 cascades to 2 and from there to 3, so both may be gone when the statement
    // gets to them. The result still counts all three matches, and only row 4 remains.
    EXPECT_EQ(sql::execute(sql::parse(QStringLiteral("DELETE FROM Staff WHERE Id < 4")), database, {}), 3);
    EXPECT_EQ(database.table(u"Staff").storedRowCount(), 1u);
    for (const jet::Problem& p : database.check())
        EXPECT_FALSE(p.damage) << p.text;
}

}  // namespace
