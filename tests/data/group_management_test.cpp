// Creating and dropping group tables through the dataset, on copies of a real
// timetable.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/group_management.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/error.h"
#include "db/query.h"
#include "data_test_support.h"

namespace {

// Checks the SQL text that creates or drops a group table, the list edit that takes a group out of
// the selector, and then both operations run against a copied database. The first two tests need
// no database. The fixture tests start from an open view on one group, so each can tell whether a
// refused or failed call left that view open. Failures are compared by the text of the db::Error,
// and results are read back from the connection's table names and the Jet table definition, not
// from the dataset.
TEST(GroupManagement, StatementsQuoteTheNameAsItStands)
{
    // The outer spaces belong to the name: a builder that trimmed it would give [ИВТ 1] and fail
    // here.
    EXPECT_EQ(timetable::createGroupStatement(QStringLiteral(" ИВТ 1 ")),
              QStringLiteral("CREATE TABLE [ ИВТ 1 ] (NameDis Text(50), Prepod Text(20), WeekDay Text(15), "
                             "DisTime Time, id Counter, PRIMARY KEY (id))"));
    EXPECT_EQ(timetable::dropGroupStatement(QStringLiteral("a'b")), QStringLiteral("DROP TABLE [a'b]"));
    // A closing bracket would end the quoted name early: "x]; DROP TABLE [y" would turn into [x];
    // DROP TABLE [y]. For such names, and for an empty one, the builders return an empty string
    // and do not throw.
    for (const char* bad : {"]", "a]b", "x]; DROP TABLE [y", ""}) {
        EXPECT_TRUE(timetable::createGroupStatement(QString::fromUtf8(bad)).isEmpty()) << bad;
        EXPECT_TRUE(timetable::dropGroupStatement(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
}

TEST(GroupManagement, RemovingFromTheSelectorTakesTheFirstExactMatch)
{
    // The first two entries differ only in case, so the removal has to pass over index 0 and take
    // index 1.
    const QStringList items{QStringLiteral("ИВТ-21"), QStringLiteral("ивт-21"), QStringLiteral("Group A")};
    EXPECT_EQ(timetable::itemsWithoutGroup(items, QStringLiteral("ивт-21")),
              (QStringList{QStringLiteral("ИВТ-21"), QStringLiteral("Group A")}));
    // Neither a prefix nor a name with an extra space counts as a match, and without a match the
    // list comes back unchanged.
    EXPECT_EQ(timetable::itemsWithoutGroup(items, QStringLiteral("Group")), items);
    EXPECT_EQ(timetable::itemsWithoutGroup(items, QStringLiteral(" Group A")), items);
    EXPECT_TRUE(timetable::itemsWithoutGroup({QStringLiteral("x")}, QStringLiteral("x")).isEmpty());
}

class GroupManagementData : public datatest::SmallTimetableTest {
protected:
    void SetUp() override
    {
        SmallTimetableTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so without
        // this check the query would be opened with no connection set.
        if (!ready())
            return;
        query_.setSql(QStringLiteral("SELECT * FROM [ИВТ-21]"));
        query_.open();
    }
    // Returns the text of the db::Error that f throws, or an empty string when it throws nothing,
    // so comparing with a message also proves that f failed.
    QString failureOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const db::Error& e) {
            return e.text();
        }
        return QString();
    }
};

TEST_F(GroupManagementData, NameWithBracketRunsNothingAndLeavesTheView)
{
    for (const char* bad : {"]", "a]b"}) {
        EXPECT_EQ(failureOf([&] { timetable::createGroup(query_, QString::fromUtf8(bad)); }),
                  QStringLiteral("Ошибка создания таблицы"));
        EXPECT_EQ(failureOf([&] { timetable::dropGroup(query_, QString::fromUtf8(bad)); }),
                  QStringLiteral("Ошибка удаления таблицы"));
        EXPECT_TRUE(query_.isOpen()) << "no statement ran, the view stays";
    }
    // An open view alone would not show that the statement had been replaced, so the SQL text is
    // compared too.
    EXPECT_EQ(query_.sql(), QStringLiteral("SELECT * FROM [ИВТ-21]"));
}

TEST_F(GroupManagementData, DroppingAMissingTableFailsAndClosesTheView)
{
    // This name can be quoted, so the failure comes from running the statement, and the view ends
    // up closed, unlike after a name with a bracket.
    EXPECT_EQ(failureOf([&] { timetable::dropGroup(query_, QStringLiteral("нет такой")); }),
              QStringLiteral("Ошибка удаления таблицы"));
    EXPECT_FALSE(query_.isOpen());
    EXPECT_TRUE(connection_.tableNames().contains(QStringLiteral("ИВТ-21")));
}

TEST_F(GroupManagementData, CreateThenDropAGroupWithSpacesInItsName)
{
    // The name goes to the database as typed: Jet refuses a leading space...
    EXPECT_EQ(failureOf([&] { timetable::createGroup(query_, QStringLiteral(" ПИ-11")); }),
              QStringLiteral("Ошибка создания таблицы"));
    EXPECT_FALSE(connection_.tableNames().contains(QStringLiteral(" ПИ-11")));
    EXPECT_FALSE(connection_.tableNames().contains(QStringLiteral("ПИ-11")));
    // ...and keeps inner and trailing ones.
    const QString name = QStringLiteral("ПИ 11 ");
    // The two spaces in the message are the name's own trailing space and the one before the next
    // word.
    EXPECT_EQ(timetable::createGroup(query_, name), QStringLiteral("Таблица ПИ 11  успешно создана"));
    EXPECT_TRUE(connection_.tableNames().contains(name)) << "the name is not trimmed";
    EXPECT_FALSE(connection_.tableNames().contains(QStringLiteral("ПИ 11")));

    const jet::Table table = connection_.database().table(name.toStdU16String());
    struct Expected {
        std::u16string name;
        jet::ColumnType type;
        int characters;
        bool counter;
    };
    // Columns are compared by position, and the key check below relies on id standing at index 4.
    // A length of 0 marks a type that has no length in characters.
    const Expected expected[] = {{u"NameDis", jet::ColumnType::Text, 50, false},
                                 {u"Prepod", jet::ColumnType::Text, 20, false},
                                 {u"WeekDay", jet::ColumnType::Text, 15, false},
                                 {u"DisTime", jet::ColumnType::DateTime, 0, false},
                                 {u"id", jet::ColumnType::Long, 0, true}};
    // Fatal on a mismatch, because the loop uses the expected count to index the table's columns.
    ASSERT_EQ(table.columns().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const jet::Column& c = table.columns()[i];
        EXPECT_EQ(c.name, expected[i].name) << i;
        EXPECT_EQ(c.type, expected[i].type) << i;
        if (expected[i].characters) {
            // Jet gives the size of a text column in bytes, two for each character: Text(50) has
            // size 100.
            EXPECT_EQ(c.size, 2 * expected[i].characters) << i;
        }
        EXPECT_EQ(c.autoNumber, expected[i].counter) << i;
    }
    // The key must consist of id alone; a primary key that merely includes id does not count.
    bool keyOnId = false;
    for (const jet::Index& index : table.indexes())
        if (index.primaryKey && index.columns.size() == 1 && index.columns[0].column == 4)
            keyOnId = true;
    EXPECT_TRUE(keyOnId) << "primary key on id";

    EXPECT_EQ(failureOf([&] { timetable::createGroup(query_, name); }), QStringLiteral("Ошибка создания таблицы"))
        << "a table of that name exists already";

    // The drop runs on the same dataset right after a failed create, so it also shows that the
    // failure leaves the dataset usable.
    EXPECT_EQ(timetable::dropGroup(query_, name), QStringLiteral("Таблица ПИ 11  успешно удалена."));
    EXPECT_FALSE(connection_.tableNames().contains(name));
}

}  // namespace
