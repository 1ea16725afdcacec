// How a dataset value prints: the general conversion, not the grid's format.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTime>

#include "print/dataset_printout.h"

namespace {

TEST(PrintedText, TimesLongTextAsStoredNullEmpty)
{
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(QTime(8, 30)), "8:30:00"},
        {QVariant(QTime(17, 5, 9)), "17:05:09"},
        {QVariant(QTime(0, 0)), "0:00:00"},
        {QVariant(QDateTime(QDate(2024, 9, 2), QTime(9, 15))), "9:15:00"},  // the date is not printed
        {QVariant(QStringLiteral("  Физика ")), "  Физика "},
        {QVariant(QString()), ""},
        {QVariant(), ""},                                   // null
        {QVariant(QMetaType::fromType<QTime>()), ""},       // a null time
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(print::printedText(value).toStdString(), expected) << value.typeName();
}

}  // namespace
