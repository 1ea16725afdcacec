#include <gtest/gtest.h>

#include "sql/collation.h"
#include "sql/eval.h"

using sql::compareText;

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(Collation, OrdersAsTheDatabaseDoes)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"абв", "АБВ", 0},              // case is ignored
        {"Zebra", "zebra", 0},
        {"Group A", "Группа", -1},      // Latin before Cyrillic
        {"zzz", "ааа", -1},
        {"Ёж", "Ежевика", -1},          // Ё is Е with an accent, not a letter after Я
        {"ёлка", "ель", -1},
        {"е", "ё", -1},                 // the accent still counts
        {"Café", "CAFE\xcc\x81", 0},      // a decomposed accent is the composed one
        {"Cafe", "Café", -1},
        {"Яблоко", "яблоня", -1},
        {"ИВТ-21", "ИВТ21", -1},        // a hyphen only counts when nothing else differs
        {"co-op", "coop", -1},
        {"coop", "co-opz", -1},
        {"ИВТ 21", "ИВТ-21", -1},       // a space is a character
        {"", "a", -1},
        {"10", "9", -1},                // text, not numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(sign(compareText(a, b)), c.expected);
        EXPECT_EQ(sign(compareText(b, a)), -c.expected);
        const QByteArray ka = sql::textSortKey(a.toStdU16String()), kb = sql::textSortKey(b.toStdU16String());
        EXPECT_EQ(sign(ka.compare(kb)), c.expected) << "sort keys disagree with compareText";
        EXPECT_EQ(sql::likeMatches(a.toStdU16String(), b.toStdU16String()), c.expected == 0)
            << "LIKE without wildcards disagrees with =";
    }
}
