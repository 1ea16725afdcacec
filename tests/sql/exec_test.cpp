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

void run(jet::Database& database, const char* statement)
{
    sql::execute(sql::parse(QString::fromUtf8(statement)), database, {});
}

QString storedSql(const jet::Database& database, const std::u16string& view)
{
    for (const jet::CatalogEntry& e : database.catalog())
        if (e.name == view && e.sql)
            return QString::fromStdU16String(*e.sql);
    return QStringLiteral("(none)");
}

TEST(SqlExec, AViewKeepsItsStatementAsWrittenAndOpensAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    jet::Database database = jet::Database::create(dir.filePath(QStringLiteral("v.mdb")).toStdString());
    run(database, "CREATE TABLE [ИВТ-21] (NameDis Text(50), Prepod Text(20), WeekDay Text(15))");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Алгебра', 'Иванов', 'Пн')");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Физика', 'Петров', 'Пн')");
    run(database, "INSERT INTO [ИВТ-21] VALUES ('Химия', 'Сидоров', 'Вт')");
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
    for (const jet::RowId id : sql::run(plan, {}))
        subjects << QString::fromStdU16String(std::get<std::u16string>(plan.table->read(id).at(0)));
    EXPECT_EQ(subjects, (QStringList{"Физика", "Алгебра"}));
    EXPECT_EQ(plan.columns.at(0).name, QStringLiteral("Предмет"));
}

}  // namespace
