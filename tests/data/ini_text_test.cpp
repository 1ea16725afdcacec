// The settings text keeps what it reads through a rewrite: byte-order marks
// before the first line, however many, never turn that line into something
// else on the next read.
#include <gtest/gtest.h>

#include "data/ini_text.h"

namespace {

using timetable::IniText;

TEST(IniText, ByteOrderMarksBeforeTheFirstLineAreNoPartOfIt)
{
    const QByteArray mark("\xEF\xBB\xBF");
    for (int marks : {0, 1, 2, 4}) {
        SCOPED_TRACE(marks);
        const QByteArray file = mark.repeated(marks) + "[Other]\r\nPassword=plain\r\n";
        IniText ini(file);
        EXPECT_EQ(ini.value(QStringLiteral("Other"), QStringLiteral("Password")), QStringLiteral("plain"));
        EXPECT_FALSE(ini.value(QString(), QStringLiteral("Password")));
        ini.setValue(QStringLiteral("Database"), QStringLiteral("Password"), QStringLiteral("secret"));
        const IniText reread(ini.toUtf8());
        EXPECT_EQ(reread.value(QStringLiteral("Other"), QStringLiteral("Password")), QStringLiteral("plain"));
        EXPECT_FALSE(reread.value(QString(), QStringLiteral("Password")));
        EXPECT_EQ(reread.value(QStringLiteral("Database"), QStringLiteral("Password")), QStringLiteral("secret"));
    }
}

}  // namespace
