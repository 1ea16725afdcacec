// The one CSV reader every test compares against: it must tell NULL from
// empty text and keep what quotes protect, or comparisons pass by accident.
#include <gtest/gtest.h>

#include "support/csv.h"

using test_support::CsvRecord;
using test_support::parseCsv;

TEST(SupportCsv, ReadsWhatMdbExportWrites) {
    const struct {
        const char* text;
        std::vector<CsvRecord> records;
    } cases[] = {
        {"", {}},
        {"a,b\n", {{"a", "b"}}},
        {"a,b", {{"a", "b"}}},                                         // no final line break
        {",\"\",x\n", {{std::nullopt, "", "x"}}},                     // NULL, empty text, text
        {"a,\n", {{"a", std::nullopt}}},                              // a NULL last
        {"\"say \"\"hi\"\", ok\"\n", {{"say \"hi\", ok"}}},           // quotes and a comma inside
        {"\"two\nlines\",\"cr\r\"\r\n", {{"two\nlines", "cr\r"}}},    // breaks kept only inside quotes
        {"h1,h2\n1,\n2,\"\"\n", {{"h1", "h2"}, {"1", std::nullopt}, {"2", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text), c.records) << c.text;
}
