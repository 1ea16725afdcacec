// What the grid shows: the statement of a group, sorted or searched, and what
// LoadGroup and the search do to the dataset.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/group_view.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/error.h"
#include "db/query.h"
#include "data_test_support.h"

namespace {

// Checks how a selector index picks a column, how the SELECT of a group is built for sorting or
// searching, and what loading and searching do to the dataset. The statement builders are tested
// as plain functions first; the fixture tests then follow the whole path from group name and index
// to the rows read back. The group name becomes part of the statement, so one with a closing
// bracket is refused, while the search text travels as a parameter. A call with nothing to do
// leaves the view as it was, but one that fails leaves it closed.
TEST(GroupView, ColumnsBySelectorIndex)
{
    // An index outside 0..3, such as -1 for no selection, falls back to NameDis, so the ORDER BY
    // has a column in that case too.
    const std::pair<int, const char*> sorts[] = {{0, "NameDis"}, {1, "Prepod"},  {2, "WeekDay"},
                                                 {3, "DisTime"}, {-1, "NameDis"}, {4, "NameDis"}};
    for (const auto& [index, column] : sorts)
        EXPECT_EQ(timetable::sortColumn(index), QString::fromLatin1(column)) << index;
    // DisTime is never searched: the radio group lists the text fields only.
    const std::pair<int, const char*> searches[] = {{0, "NameDis"}, {1, "Prepod"},  {2, "WeekDay"},
                                                    {3, "NameDis"}, {-1, "NameDis"}};
    for (const auto& [index, column] : searches)
        EXPECT_EQ(timetable::searchColumn(index), QString::fromLatin1(column)) << index;
}

TEST(GroupView, StatementsQuoteTheGroupAndBindThePattern)
{
    EXPECT_EQ(timetable::groupStatement(QStringLiteral("МО 41"), 1),
              QStringLiteral("SELECT * FROM [МО 41] ORDER BY [Prepod]"));
    // The %1 in the name must survive: filling in the name and the column by chained QString::arg
    // calls would put the column name inside the brackets.
    EXPECT_EQ(timetable::groupStatement(QStringLiteral("a%1'b"), -1),
              QStringLiteral("SELECT * FROM [a%1'b] ORDER BY [NameDis]"));
    EXPECT_EQ(timetable::searchStatement(QStringLiteral("ИВТ-21"), 2),
              QStringLiteral("SELECT * FROM [ИВТ-21] WHERE [WeekDay] LIKE ?"));
    // These builders throw for a name they can't quote, where the create and drop builders return
    // an empty string.
    for (const char* bad : {"a]b", "]", "x]; DROP TABLE [y"}) {
        EXPECT_THROW(timetable::groupStatement(QString::fromUtf8(bad), 0), db::Error) << bad;
        EXPECT_THROW(timetable::searchStatement(QString::fromUtf8(bad), 0), db::Error) << bad;
    }
}

class GroupViewData : public datatest::SmallTimetableTest {
protected:
    // Reads one field of each row as text, in view order; a null becomes an empty string.
    QStringList column(int field)
    {
        QStringList out;
        for (int r = 0; r < query_.recordCount(); ++r)
            out << query_.value(r, field).toString();
        return out;
    }
};

TEST_F(GroupViewData, LoadGroupOpensTheSortedGroup)
{
    // Index 3 sorts by DisTime, the column whose order the loop checks.
    timetable::loadGroup(query_, QStringLiteral("ИВТ-21"), QStringLiteral("ИВТ-21"), 3);
    ASSERT_TRUE(query_.isOpen());
    // The exact count also keeps the loop below from passing on an empty view.
    EXPECT_EQ(query_.recordCount(), 40);
    EXPECT_EQ(query_.recNo(), 0);
    const int time = query_.fieldIndex(QStringLiteral("DisTime"));
    for (int r = 1; r < query_.recordCount(); ++r) {
        const QVariant a = query_.value(r - 1, time), b = query_.value(r, time);
        // A null arrives as an invalid QVariant. Equal times are allowed, and among pairs with a
        // null only a time followed by a null breaks the order.
        if (a.isValid() && b.isValid())
            EXPECT_LE(a.toTime(), b.toTime()) << r;
        else
            EXPECT_FALSE(a.isValid() && !b.isValid()) << "nulls sort first, row " << r;
    }
}

TEST_F(GroupViewData, EmptySelectorTextLeavesTheViewAlone)
{
    timetable::loadGroup(query_, QStringLiteral("ПМ-22"), QStringLiteral("ПМ-22"), 0);
    const QString sql = query_.sql();
    // The empty selector text stops the load although the group exists. The other group and sort
    // index would change the SQL if the call acted.
    timetable::loadGroup(query_, QString(), QStringLiteral("ИВТ-21"), 1);
    timetable::searchGroup(query_, true, QString(), 0, QStringLiteral("А"));
    // Here the text is filled in, and the false flag alone has to stop the search.
    timetable::searchGroup(query_, false, QStringLiteral("ИВТ-21"), 0, QStringLiteral("А"));
    EXPECT_TRUE(query_.isOpen());
    EXPECT_EQ(query_.sql(), sql);
}

TEST_F(GroupViewData, FailuresLeaveTheViewClosed)
{
    // The first name fails in the database, the second while the statement is built; both must end
    // with a closed view.
    for (const char* group : {"нет такой", "a]b"}) {
        timetable::loadGroup(query_, QStringLiteral("ПМ-22"), QStringLiteral("ПМ-22"), 0);
        ASSERT_TRUE(query_.isOpen());
        EXPECT_THROW(timetable::loadGroup(query_, QString::fromUtf8(group), QString::fromUtf8(group), 0), db::Error);
        EXPECT_FALSE(query_.isOpen()) << group;
        // Opened again so that the closed state checked next comes from the search and not from
        // the failed load.
        timetable::loadGroup(query_, QStringLiteral("ПМ-22"), QStringLiteral("ПМ-22"), 0);
        EXPECT_THROW(timetable::searchGroup(query_, true, QString::fromUtf8(group), 0, QStringLiteral("a")), db::Error);
        EXPECT_FALSE(query_.isOpen()) << group;
    }
}

TEST_F(GroupViewData, SearchMatchesTheBeginningOfTheColumnIgnoringCase)
{
    struct Case {
        const char* text;
        int radio;
        const char* field;
        bool found;  // some row matches
    };
    // "вол" and "пЯТ" test case folding on Cyrillic, the empty text gives the pattern "%", and the
    // quote must simply match nothing without breaking the statement.
    const Case cases[] = {
        {"Ф", 0, "NameDis", true},  {"Иванов", 1, "Prepod", true}, {"Пя", 2, "WeekDay", true},
        {"вол", 1, "Prepod", true}, {"пЯТ", 2, "WeekDay", true},   {"", 0, "NameDis", true},
        {"'", 0, "NameDis", false}, {"_", 1, "Prepod", true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        timetable::searchGroup(query_, true, QStringLiteral("ИВТ-21"), c.radio, text);
        ASSERT_TRUE(query_.isOpen()) << c.text;
        // Empty text is exempt because every string contains the empty string.
        EXPECT_FALSE(query_.sql().contains(text) && !text.isEmpty()) << "pattern in the statement: " << c.text;
        // Only a percent sign is added, and nothing is escaped: "Ф" is bound as "Ф%", which ties
        // the match to the beginning of the value.
        EXPECT_EQ(query_.parameters().value(0).toString(), text + QLatin1Char('%'));
        const QStringList values = column(query_.fieldIndex(QString::fromLatin1(c.field)));
        for (const QString& v : values) {
            if (text == QStringLiteral("_"))
                EXPECT_FALSE(v.isEmpty());  // "_" keeps its meaning: any one character
            else
                EXPECT_TRUE(v.startsWith(text, Qt::CaseInsensitive)) << c.text << " / " << v.toStdString();
        }
        // With no rows the loop above checks nothing, so this line is what tells a search that
        // found nothing from one that should have.
        EXPECT_EQ(!values.isEmpty(), c.found) << c.text;
    }
}

}  // namespace
