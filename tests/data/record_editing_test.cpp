// The grid's key filter, the DataChanged flag around writes, saving and the
// question on exit, over a copy of a real timetable.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/record_editing.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/data_source.h"
#include "db/error.h"
#include "db/query.h"
#include "data_test_support.h"

namespace {

// Covers the mapping from one UTF-16 unit to its number in the Windows-1251 code page. The ASCII
// cases keep their number, characters the page holds elsewhere get its byte (А is 192, я is 255),
// and characters it lacks, such as é, give -1.
TEST(KeyFilter, Windows1251Codes)
{
    // Ё and ё sit at 168 and 184, outside the run from 192 to 255 that holds А to я. A range check
    // over that run therefore misses them, which is why the text columns below refuse both.
    const std::pair<char16_t, int> cases[] = {
        {u'A', 65},   {u'z', 122}, {u'\b', 8},   {u'\x1b', 27}, {u'А', 192}, {u'Я', 223}, {u'а', 224},
        {u'я', 255},  {u'Ё', 168}, {u'ё', 184},  {u'№', 185},   {u'€', 136}, {u'Ў', 161}, {u'é', -1},
        {u'中', -1},  {u'\xA0', 160}};
    for (const auto& [c, code] : cases)
        EXPECT_EQ(timetable::windows1251Code(QChar(c)), code) << int(c);
    EXPECT_EQ(timetable::windows1251Code(QChar(0xD800)), -1);  // a lone surrogate half
}

// filterGridKey returns nullopt for a key that may pass and the message for one it refuses. Either
// way it sets the flag it was handed by reference.
TEST(KeyFilter, TextColumnsAcceptOnlyLettersAndAFewKeys)
{
    // The numbers are Backspace, Enter, space and the full stop. The letters include both ends of
    // the Latin and Russian ranges, where a bound that is off by one would show.
    const char16_t accepted[] = {8, 13, 32, 46, u'A', u'M', u'Z', u'a', u'q', u'z', u'А', u'Ж', u'Я', u'а', u'щ', u'я'};
    // @, [, ` and { have the codes 64, 91, 96 and 123, one step outside A to Z and a to z.
    const char16_t refused[] = {u'0', u'9', u',', u':', u'-', u'@', u'[', u'`', u'{', 9, 27, 3, 127,
                                u'Ё', u'ё', u'№', u'é', u'中', u'Є'};
    for (const char* field : {"NameDis", "Prepod", "WeekDay"}) {
        for (char16_t c : accepted) {
            // Reset for every key, so a flag left set by the previous key cannot hide a call that
            // fails to set it.
            bool changed = false;
            EXPECT_EQ(timetable::filterGridKey(changed, QString::fromLatin1(field), QChar(c)), std::nullopt)
                << field << ' ' << int(c);
            EXPECT_TRUE(changed);
        }
        for (char16_t c : refused) {
            bool changed = false;
            const auto message = timetable::filterGridKey(changed, QString::fromLatin1(field), QChar(c));
            // Fatal, because the next check reads through the optional.
            ASSERT_TRUE(message.has_value()) << field << ' ' << int(c);
            EXPECT_EQ(*message, QStringLiteral("Поле '") + timetable::fieldLabel(QString::fromLatin1(field)) +
                                    QStringLiteral("' не может состоять из символов или чисел"));
            EXPECT_TRUE(changed) << "a refused key still counts as typing";
        }
    }
}

// The time column lets through the digits, the colon and even Tab and Escape, which the text
// columns refuse, and still marks the record as typed in.
TEST(KeyFilter, TimeColumnPassesEverythingAndLabelsAreFixed)
{
    for (char16_t c : {u'0', u'9', u':', u'x', u'Ё', char16_t(9), char16_t(27)}) {
        bool changed = false;
        EXPECT_EQ(timetable::filterGridKey(changed, QStringLiteral("DisTime"), QChar(c)), std::nullopt) << int(c);
        EXPECT_TRUE(changed);
    }
    EXPECT_EQ(timetable::refusedKeyMessage(QStringLiteral("NameDis")),
              QStringLiteral("Поле 'Наименование дисциплины' не может состоять из символов или чисел"));
    EXPECT_EQ(timetable::fieldLabel(QStringLiteral("Prepod")), QStringLiteral("Преподаватель"));
    EXPECT_EQ(timetable::fieldLabel(QStringLiteral("WeekDay")), QStringLiteral("День недели"));
    // A field without a label is no error here: the quotes in the message just stay empty.
    EXPECT_EQ(timetable::refusedKeyMessage(QStringLiteral("id")),
              QStringLiteral("Поле '' не может состоять из символов или чисел"));
}

// A dataset over a copy of the small timetable, with the window's wiring:
// the update-data notification clears the flag.
class RecordEditingData : public datatest::SmallTimetableTest {
protected:
    // A skip or a fatal failure inside the base SetUp returns from that function alone, so this
    // override has to ask ready() before it touches the dataset.
    void SetUp() override
    {
        SmallTimetableTest::SetUp();
        if (!ready())
            return;
        source_.setDataSet(&query_);
        // Connected before the dataset opens. The fixture itself clears changed_ nowhere else, so
        // the tests can read from the flag whether the notification went out.
        QObject::connect(&source_, &db::DataSource::updateData, [this] { changed_ = false; });
        query_.setSql(QStringLiteral("SELECT * FROM [ИВТ-21] ORDER BY [NameDis]"));
        query_.open();
    }

    db::DataSource source_;
    bool changed_ = false;
};

TEST_F(RecordEditingData, SaveWithoutTypingDoesNothingAndNotEditingRaises)
{
    // The dataset is in browse state, where a post raises. Returning quietly shows that the flag
    // is looked at before the dataset.
    timetable::saveRecord(query_, changed_);  // nothing typed: no post, no error
    EXPECT_FALSE(changed_);
    changed_ = true;  // typed in user mode: nothing is being edited
    try {
        timetable::saveRecord(query_, changed_);
        FAIL() << "posting in browse state must raise";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("ADOQuery1: Dataset not in edit or insert mode"));
    }
    EXPECT_TRUE(changed_) << "a failed save keeps the flag";
}

TEST_F(RecordEditingData, ExitQuestionAnswers)
{
    int asked = 0;
    // Builds a question that counts its calls and gives a fixed answer. The answer is captured by
    // value because the parameter is gone by the time the inner lambda runs.
    auto answer = [&](timetable::ExitAnswer a) {
        return [&asked, a] {
            ++asked;
            return a;
        };
    };
    changed_ = false;
    // Cancel would keep the window open, so a true result also shows that the answer was not used.
    EXPECT_TRUE(timetable::mayCloseWindow(query_, changed_, answer(timetable::ExitAnswer::Cancel)));
    EXPECT_EQ(asked, 0) << "nothing typed: no question";

    changed_ = true;
    // Cancel keeps the window, No lets it close without saving, and Yes tries to save first. The
    // dataset stays in browse state throughout, so that save raises.
    EXPECT_FALSE(timetable::mayCloseWindow(query_, changed_, answer(timetable::ExitAnswer::Cancel)));
    EXPECT_TRUE(timetable::mayCloseWindow(query_, changed_, answer(timetable::ExitAnswer::No)));
    EXPECT_THROW(timetable::mayCloseWindow(query_, changed_, answer(timetable::ExitAnswer::Yes)), db::Error)
        << "Yes with nothing being edited: the not-editing error, the window stays";
    EXPECT_TRUE(changed_);
    EXPECT_EQ(asked, 3);
}

TEST_F(RecordEditingData, RejectedWriteSetsTheFlagAgain)
{
    query_.edit();
    // One character over the limit. The edit buffer takes it, and the refusal comes when the
    // record is written.
    query_.setFieldValue(QStringLiteral("Prepod"), QString(21, QChar(u'я')));  // Prepod holds 20
    changed_ = true;
    EXPECT_THROW(timetable::saveRecord(query_, changed_), db::Error);
    EXPECT_TRUE(changed_) << "the record was not written: the question on exit must still come";
    // Still in edit state, so the same record can be corrected and saved again, as the last part
    // does.
    EXPECT_EQ(query_.state(), db::Query::State::Edit);

    // A move that tries the write fails the same way and keeps the flag.
    changed_ = true;
    // runRecordWrite takes the move as a callback, so a move that has to write the pending record
    // gets the same handling of the flag as a save. The updateData handler may already have
    // cleared the flag when the write is refused.
    EXPECT_THROW(timetable::runRecordWrite(query_, changed_, [&] { query_.last(); }), db::Error);
    EXPECT_TRUE(changed_);

    // Fixed, the write goes through and the flag is cleared by the notification.
    query_.setFieldValue(QStringLiteral("Prepod"), QStringLiteral("Петров"));
    timetable::saveRecord(query_, changed_);
    EXPECT_FALSE(changed_);
    EXPECT_EQ(query_.state(), db::Query::State::Browse);
    EXPECT_EQ(query_.fieldValue(QStringLiteral("Prepod")).toString(), QStringLiteral("Петров"));
}

TEST_F(RecordEditingData, UnchangedRecordGivenUpByAMoveClearsTheFlag)
{
    query_.edit();
    changed_ = true;  // a refused key: typing, but no change to the record
    // With no field changed there is nothing for the file to refuse: the move ends the edit and
    // the notification clears the flag.
    timetable::runRecordWrite(query_, changed_, [&] { query_.last(); });
    EXPECT_FALSE(changed_);
    EXPECT_EQ(query_.state(), db::Query::State::Browse);
}

}  // namespace
