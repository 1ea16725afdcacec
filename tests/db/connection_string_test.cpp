/*
 * Checks the building and the parsing of connection strings against each other and against fixed
 * text. Building is compared with exact strings, then values with separators, quotes and blanks go
 * through both directions. A round trip alone would miss a mistake made in the same way on both
 * sides, so handwritten strings also test the parser by itself, and malformed ones must raise
 * db::Error.
 */
#include <gtest/gtest.h>

#include "db/connection_string.h"
#include "db/error.h"
#include "test_support.h"

using db::buildConnectionString;
using db::parseConnectionString;

TEST(ConnectionString, OrdinaryValuesGiveTheExactString)
{
    EXPECT_EQ(buildConnectionString(QStringLiteral("/opt/app/Data/Lekchii.mdb"), QStringLiteral("secret")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/opt/app/Data/Lekchii.mdb;"
                             "Persist Security Info=True;Jet OLEDB:Database Password=secret;"));
    // An empty password still gets its key, with nothing between the equals sign and the
    // semicolon. The backslashes of the path are written as they are.
    EXPECT_EQ(buildConnectionString(QStringLiteral("C:\\Prog\\Data\\Lekchii.mdb"), QString()),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=C:\\Prog\\Data\\Lekchii.mdb;"
                             "Persist Security Info=True;Jet OLEDB:Database Password=;"));
}

TEST(ConnectionString, EveryPathAndPasswordSurvivesARoundTrip)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/data/Лекции.mdb", "пароль"},
        {"/data/a;b.mdb", "p;w"},           // the separator inside values
        {"/data/\"quoted\".mdb", "say \"hi\""},
        {"/data/it's.mdb", "'"},            // a lone single quote
        {"'starts with quote.mdb", "\"\""},
        {" padded.mdb ", "  "},             // blanks that unquoted values would lose
        {"/data/x=y.mdb", "a=b=c"},         // '=' needs no quoting in a value
        {"", ""},
        {"/data/mixed;\"'.mdb", ";'\";"},
    };
    for (const auto& [path, password] : cases) {
        SCOPED_TRACE(path);
        const auto parsed = parseConnectionString(buildConnectionString(QString::fromUtf8(path), QString::fromUtf8(password)));
        EXPECT_EQ(parsed.provider, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        EXPECT_EQ(parsed.userId, QStringLiteral("Admin"));
        EXPECT_EQ(parsed.dataSource, QString::fromUtf8(path));
        EXPECT_EQ(parsed.password, QString::fromUtf8(password));
        // Keys without a field of their own are collected in other. This has to be an ASSERT
        // because the next lines read element 0.
        ASSERT_EQ(parsed.other.size(), 1);
        EXPECT_EQ(parsed.other[0].first, QStringLiteral("Persist Security Info"));
        EXPECT_EQ(parsed.other[0].second, QStringLiteral("True"));
    }
}

TEST(ConnectionString, ParsesQuotingKeyCaseAndBlanks)
{
    // A doubled quote inside a value in the same quotes stands for one, so 'it''s;here.mdb' gives
    // it's;here.mdb and its semicolon ends nothing. Blanks around a value are dropped, blanks
    // inside quotes are kept, and a missing password key reads as an empty string.
    const struct {
        const char* text;
        const char* dataSource;
        const char* password;
    } cases[] = {
        {"provider=x; data source = /a b.mdb ;JET OLEDB:DATABASE PASSWORD=pw", "/a b.mdb", "pw"},
        {"Data Source='it''s;here.mdb';Jet OLEDB:Database Password=\"a\"\"b\"", "it's;here.mdb", "a\"b"},
        {"Data Source=\"x'y\";;;", "x'y", ""},
        {"Data Source=  \" spaced \"  ;", " spaced ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseConnectionString(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.dataSource, QString::fromUtf8(c.dataSource));
        EXPECT_EQ(parsed.password, QString::fromUtf8(c.password));
    }
}

TEST(ConnectionString, MalformedStringsAreErrors)
{
    // In order: a quote that is never closed, text after a closing quote, a key without an equals
    // sign, and a value without a key.
    for (const char* text : {"Data Source=\"unterminated", "Data Source='x'junk;", "JustAKey;", "=value;"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseConnectionString(QString::fromUtf8(text)), db::Error);
    }
}
