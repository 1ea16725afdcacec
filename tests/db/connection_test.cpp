/*
 * Opens database files through db::Connection and checks what comes back: an error, a read-only
 * connection or a list of names. The path and password travel in a connection string, which has to
 * be set before open(); tableNames() works only after that. A failed open must raise db::Error and
 * leave the connection closed. The listing tests compare names and their order, using namesOf()
 * for the steps in between, while OrdinaryUser lowers the rights of the process for the read-only
 * test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/error.h"
#include "test_support.h"

#include <cstdlib>
#include <unistd.h>

using db::Connection;

namespace {

// Root may write any file; while this lives, root acts as the user nobody,
// for whom a read-only file is read-only.
class OrdinaryUser {
public:
    // Only the effective user id changes. The real id stays root, which is what allows the
    // destructor to switch back. For a user other than root both ends do nothing.
    OrdinaryUser() : root_(::geteuid() == 0)
    {
        // ADD_FAILURE and not a fatal assertion, since those return from the function and cannot
        // be used in a constructor.
        if (root_ && ::seteuid(65534) != 0)
            ADD_FAILURE() << "cannot act as an ordinary user";
    }
    ~OrdinaryUser()
    {
        if (root_ && ::seteuid(0) != 0)
            std::abort();  // every later test would run without root
    }
    // A copy would switch back to root when the first of the two objects went, with the other
    // still alive.
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    // Settled before the switch: afterwards geteuid() no longer returns 0, and the destructor
    // could not tell that there is something to restore.
    bool root_;
};

// A failed open throws out of here and fails the calling test, so an empty list really means a
// database that offers no names.
QStringList namesOf(const QString& path, const QString& password = {})
{
    Connection c;
    c.setConnectionString(db::buildConnectionString(path, password));
    c.open();
    return c.tableNames();
}

}  // namespace

TEST(Connection, EveryFailureToConnectIsAnError)
{
    REQUIRE_FIXTURE(withPassword, "jet4/V2000_with-password.mdb");
    REQUIRE_FIXTURE(plain, "jet4/V2000_no-password.mdb");
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    {
        // The inner block closes the file, so the text is on disk before a connection looks at it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, only some text that is long enough to look like a header........");
    }
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    QFile(empty).open(QIODevice::WriteOnly);

    // The last two cases point at a database that is good in itself, so the provider name and the
    // unclosed quote are what fail.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("missing file"), db::buildConnectionString(dir.filePath(QStringLiteral("nope.mdb")), {})},
        {QStringLiteral("a folder"), db::buildConnectionString(dir.path(), {})},
        {QStringLiteral("text file"), db::buildConnectionString(text, {})},
        {QStringLiteral("empty file"), db::buildConnectionString(empty, {})},
        {QStringLiteral("wrong password"), db::buildConnectionString(withPassword, QStringLiteral("wrong"))},
        {QStringLiteral("no password"), db::buildConnectionString(withPassword, {})},
        {QStringLiteral("unknown provider"),
         QStringLiteral("Provider=Some.Other.Provider;Data Source=") + plain + u';'},
        {QStringLiteral("malformed string"), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"") + plain},
    };
    for (const auto& [what, connectionString] : cases) {
        SCOPED_TRACE(what.toStdString());
        Connection c;
        // Outside the expectation on purpose: even a malformed string is accepted here and refused
        // by open().
        c.setConnectionString(connectionString);
        EXPECT_THROW(c.open(), db::Error);
        EXPECT_FALSE(c.isConnected());
        // Asking for names after a failed open raises too; an empty list would look like a
        // database without groups.
        EXPECT_THROW(c.tableNames(), db::Error);
    }

    // The counterpart to the two password cases: the same file opens once the password is right.
    Connection right;
    right.setConnectionString(db::buildConnectionString(withPassword, QStringLiteral("password")));
    right.open();
    EXPECT_TRUE(right.isConnected());
    EXPECT_EQ(right.tableNames(), QStringList{QStringLiteral("Table1")});
}

TEST(Connection, ReadOnlyFileOpensForReading)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    QTemporaryDir dir;
    const QString copy = testing_support::copyFixture(small, dir);
    ASSERT_FALSE(copy.isEmpty());
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // QTemporaryDir creates its folder for the owner alone. Without the execute right for others,
    // the ordinary user could not reach the file at all.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    Connection c;
    c.setConnectionString(db::buildConnectionString(copy, {}));
    {
        // The lowered rights cover just the open. Whether the file is read-only is settled there
        // and still holds once root is back.
        const OrdinaryUser asUser;
        c.open();
    }
    EXPECT_TRUE(c.isReadOnly());
    EXPECT_EQ(c.tableNames().size(), 6);
}

TEST(Connection, TableNamesSortedTablesThenViews)
{
    REQUIRE_FIXTURE(small, "timetable/timetable-small.mdb");
    REQUIRE_FIXTURE(many, "timetable/timetable-many-groups.mdb");
    REQUIRE_FIXTURE(empty, "timetable/timetable-empty.mdb");
    REQUIRE_FIXTURE(linked, "jet4/linked.mdb");
    REQUIRE_FIXTURE(hidden, "jet4/test.mdb");

    // Latin before Cyrillic, then by letters; the catalog's own order is different.
    const QStringList smallNames = {QStringLiteral("Group A"), QStringLiteral("ИВТ-21"), QStringLiteral("МО 41"),
                                    QStringLiteral("ПМ-22"), QStringLiteral("ФИ-31"), QStringLiteral("ЭК-11")};
    EXPECT_EQ(namesOf(small), smallNames);

    QStringList manyNames = {QStringLiteral("Group A")};
    // Runs from 0006 to 0299, which makes 294 names. Padding to four digits makes the order by
    // text equal the order by number, and Г comes before И, so they stand between Group A and the
    // other five names: 300 in all.
    for (int i = 6; i < 300; ++i)
        manyNames << QStringLiteral("Группа %1").arg(i, 4, 10, QChar(u'0'));
    manyNames << smallNames.mid(1);
    EXPECT_EQ(namesOf(many), manyNames);

    EXPECT_TRUE(namesOf(empty).isEmpty());
    EXPECT_TRUE(namesOf(linked).isEmpty());                            // linked tables are not groups
    EXPECT_EQ(namesOf(hidden), QStringList{QStringLiteral("ClarotyTable")});  // nor hidden system ones
}

TEST(Connection, StoredSelectQueriesWithoutParametersFollowTheTables)
{
    REQUIRE_FIXTURE(queries, "jet4/queryTestV2000.mdb");
    REQUIRE_FIXTURE(northwind, "jet4/Northwind-Database-Example__Northwind.mdb");
    EXPECT_EQ(namesOf(queries), (QStringList{QStringLiteral("Table1"), QStringLiteral("Table2"), QStringLiteral("Table3"),
                                             QStringLiteral("SelectQuery")}));

    const QStringList names = namesOf(northwind);
    const qsizetype firstView = names.indexOf(QStringLiteral("Alphabetical List of Products"));
    // indexOf gives -1 for a missing name, and the two mid() calls below would then cut the list
    // in the wrong place. The name sorts before Categories, so finding it after the tables shows
    // that views are not mixed in.
    ASSERT_GT(firstView, 0);
    const QStringList tables = names.mid(0, firstView), views = names.mid(firstView);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Categories"), QStringLiteral("Customers"), QStringLiteral("Employees"),
                                   QStringLiteral("Order Details"), QStringLiteral("Orders"), QStringLiteral("Paste Errors"),
                                   QStringLiteral("Products"), QStringLiteral("Shippers"), QStringLiteral("Suppliers")}));
    EXPECT_TRUE(views.contains(QStringLiteral("Query2")));
    EXPECT_FALSE(views.contains(QStringLiteral("Sales by Year")));  // asks for its dates
    EXPECT_FALSE(views.contains(QStringLiteral("Quarterly Orders by Product")));  // a crosstab
    for (const QString& v : views)
        EXPECT_FALSE(v.startsWith(u'~')) << v.toStdString();  // the forms' hidden queries
}
