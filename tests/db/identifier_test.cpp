#include <gtest/gtest.h>

#include "db/error.h"
#include "db/identifier.h"
#include "sql/parser.h"
#include "test_support.h"

TEST(Identifier, QuotingRefusesWhatCannotBeBracketed)
{
    EXPECT_EQ(db::quoteIdentifier(QStringLiteral("ИВТ-21")), QStringLiteral("[ИВТ-21]"));
    EXPECT_EQ(db::quoteIdentifier(QStringLiteral(" spaced ")), QStringLiteral("[ spaced ]"));
    for (const char* bad : {"a]b", "]", "x]; DROP TABLE [y", ""})
        EXPECT_THROW(db::quoteIdentifier(QString::fromUtf8(bad)), db::Error) << bad;
    // A bracketed name takes any character but ']' and the statement language gives it back unchanged.
    const QString odd = QStringLiteral("a'b\"c;d[e-f g");
    const sql::Statement st = sql::parse(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(odd));
    EXPECT_EQ(std::get<sql::Select>(st.body).from, odd);
}
