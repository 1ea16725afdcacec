// The start-up connection: the default file beside the program, then the
// warning and the file dialog, again and again, until a file opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/group_list.h"
#include "data/startup.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "data_test_support.h"

namespace {

// Answers with the files of a script, one per dialog, and counts the warnings.
class ScriptedDialogs : public timetable::StartupDialogs {
public:
    explicit ScriptedDialogs(QStringList answers) : answers_(std::move(answers)) {}
    void warnDatabaseNotFound() override { ++warnings; }
    QString chooseDatabaseFile() override
    {
        // Counted before the check, so the total includes a call that finds the script empty.
        ++dialogs;
        // Out of answers would loop for ever: fail loudly instead.
        if (answers_.isEmpty())
            throw std::logic_error("the start-up asked for more files than scripted");
        // Taken from the front: the files are offered in the order the test lists them.
        return answers_.takeFirst();
    }
    int warnings = 0;
    int dialogs = 0;

private:
    QStringList answers_;
};

// Gives each test a temporary program folder with an empty Data folder in it. A test decides
// whether the default file exists by copying one there or leaving it out.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_FIXTURES();
        program_ = tmp_.filePath(QStringLiteral("program"));
        QDir().mkpath(program_ + QStringLiteral("/Data"));
    }
    // Works on a copy, so the fixture stays as it is. A failed copy marks the test as failed but
    // still returns the path.
    QString copy(const QString& fixture, const QString& path)
    {
        EXPECT_TRUE(test_support::qt::copyFixture(fixture, path)) << fixture.toStdString();
        return path;
    }
    QString file(const QString& name) const { return tmp_.filePath(name); }

    // Removes the folder with its contents when the fixture object goes, which is after the
    // connections local to a test body are destroyed.
    QTemporaryDir tmp_;
    QString program_;
};

// The folder may come with or without a closing slash; the result has a single one either way.
TEST(StartupPaths, DefaultFileIsDataLekchiiInTheProgramFolder)
{
    EXPECT_EQ(timetable::defaultDatabasePath(QStringLiteral("/opt/timetable")),
              QStringLiteral("/opt/timetable/Data/Lekchii.mdb"));
    EXPECT_EQ(timetable::defaultDatabasePath(QStringLiteral("/opt/timetable/")),
              QStringLiteral("/opt/timetable/Data/Lekchii.mdb"));
}

TEST_F(StartupTest, DefaultFileOpensWithoutAQuestion)
{
    copy(QStringLiteral("timetable/timetable-small.mdb"), program_ + QStringLiteral("/Data/Lekchii.mdb"));
    db::Connection connection;
    // With an empty script the first dialog would throw, so returning at all means that no file
    // was asked for.
    ScriptedDialogs dialogs({});
    timetable::connectAtStartup(connection, program_, QString(), dialogs);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(dialogs.warnings, 0);
    // Compares the parsed data source and not the whole string, so the other parts of the
    // connection string may change freely.
    EXPECT_EQ(db::parseConnectionString(connection.connectionString()).dataSource,
              program_ + QStringLiteral("/Data/Lekchii.mdb"));
    EXPECT_EQ(timetable::groupList(connection).size(), 6);
}

// Data is empty here, so the default file fails first and gives warning 1. The missing file, the
// text, the empty file, the folder and the locked database are chosen in dialogs 1 to 5 and give
// warnings 2 to 6. Dialog 6 offers the good file and ends the loop.
TEST_F(StartupTest, EveryFailureWarnsAndAsksAgainUntilAFileOpens)
{
    QFile text(file(QStringLiteral("notes.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database at all");
    text.close();
    // Opening for writing creates the file, and the temporary QFile closes it at once, leaving
    // zero bytes.
    QFile(file(QStringLiteral("zero.mdb"))).open(QIODevice::WriteOnly);
    const QString locked = copy(QStringLiteral("jet4/V2000_with-password.mdb"), file(QStringLiteral("pw.mdb")));
    const QString good = copy(QStringLiteral("timetable/timetable-small.mdb"), file(QStringLiteral("good.mdb")));

    db::Connection connection;
    ScriptedDialogs dialogs({file(QStringLiteral("missing.mdb")), file(QStringLiteral("notes.mdb")),
                             file(QStringLiteral("zero.mdb")), tmp_.path(), locked, good});
    // The same password goes with every attempt. It fails on the locked file, while the last file,
    // which has no password, opens in spite of it.
    timetable::connectAtStartup(connection, program_, QStringLiteral("wrong"), dialogs);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(dialogs.dialogs, 6);
    EXPECT_EQ(dialogs.warnings, 6);  // the default file, then five bad choices
    EXPECT_EQ(db::parseConnectionString(connection.connectionString()).dataSource, good);
}

TEST_F(StartupTest, PasswordGoesIntoTheConnectionString)
{
    const QString file = copy(QStringLiteral("jet4/V2000_with-password.mdb"), program_ + QStringLiteral("/Data/Lekchii.mdb"));
    db::Connection connection;
    ScriptedDialogs dialogs({});
    timetable::connectAtStartup(connection, program_, QStringLiteral("password"), dialogs);
    EXPECT_EQ(dialogs.warnings, 0);
    // Reading the table list shows that the password was accepted, beyond the mere absence of a
    // warning.
    EXPECT_EQ(timetable::groupList(connection), QStringList{QStringLiteral("Table1")});
}

TEST_F(StartupTest, GroupListLeavesOutSystemTablesAndActionQueries)
{
    copy(QStringLiteral("jet4/queryTestV2000.mdb"), program_ + QStringLiteral("/Data/Lekchii.mdb"));
    db::Connection connection;
    ScriptedDialogs dialogs({});
    timetable::connectAtStartup(connection, program_, QString(), dialogs);
    const QStringList groups = timetable::groupList(connection);
    // Looks for single names instead of comparing the whole list, because stored select queries
    // may stand in it beside the tables.
    for (const char* table : {"Table1", "Table2", "Table3"})
        EXPECT_TRUE(groups.contains(QString::fromLatin1(table))) << table;
    for (const char* action : {"UpdateQuery", "AppendQuery", "DeleteQuery", "MakeTableQuery", "DataDefinitionQuery"})
        EXPECT_FALSE(groups.contains(QString::fromLatin1(action))) << action;
    for (const QString& g : groups)
        EXPECT_FALSE(g.startsWith(QStringLiteral("MSys"))) << g.toStdString();
}

}  // namespace
