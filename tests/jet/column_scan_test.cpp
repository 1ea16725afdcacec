// A scan of some columns reads those as a full scan does and leaves the
// others Null, on every table of the shared fixtures and on one of ours.
#include <gtest/gtest.h>

#include "fixture_util.h"
#include "jet/database.h"

namespace jet {
namespace {

using testing::TempDir;

// Every other column, starting with the first or the second.
void expectColumnScansAgree(const Table& t, const std::string& what) {
    const size_t width = t.columns().size();
    // The full scan is the reference. The column scans below are matched to it by position, so
    // both must return rows in the same order.
    std::vector<std::vector<Value>> full;
    for (Cursor c = t.scan(); c.next();) full.push_back(c.values());
    // With five columns, start 0 asks for 0, 2 and 4 and start 1 for 1 and 3, so each column is
    // read once and left out once. A one-column table gives start 1 an empty list, and that scan
    // must still return every row, all Null.
    for (size_t start : {0u, 1u}) {
        std::vector<size_t> columns;
        for (size_t i = start; i < width; i += 2) columns.push_back(i);
        size_t row = 0;
        for (Cursor c = t.scan(columns); c.next(); ++row) {
            // Stops before full[row] runs past the end when a column scan returns extra rows.
            ASSERT_LT(row, full.size()) << what;
            for (size_t i = 0; i < width; ++i) {
                const bool wanted = i >= start && (i - start) % 2 == 0;
                if (wanted)
                    EXPECT_EQ(c.values()[i], full[row][i]) << what << " row " << row << " column " << i;
                else
                    EXPECT_TRUE(isNull(c.values()[i])) << what << " row " << row << " column " << i;
            }
        }
        // Catches a scan that ends early, which the loop alone would accept.
        EXPECT_EQ(row, full.size()) << what;
    }
}

TEST(ColumnScan, ReadsTheColumnsAskedForAndNoOthers) {
    TempDir tmp;
    Database db = Database::create(tmp.file("c.mdb"));
    db.createTable({u"T",
                    {{u"id", ColumnType::Long, 0, true},
                     {u"flag", ColumnType::Boolean},
                     {u"name", ColumnType::Text, 20},
                     {u"note", ColumnType::Memo},
                     {u"when", ColumnType::DateTime}},
                    {u"id"}});
    Table t = db.table(u"T");
    // Row 0 gets a Null note and row 1 a note of 3001 characters, so Null and long memos both
    // occur among the rows.
    for (int i = 0; i < 50; ++i)
        t.insert({Null{}, bool(i % 2), std::u16string(u"имя ") + char16_t(u'а' + i % 30),
                  i % 3 ? Value(std::u16string(size_t(3000 + i), u'ж')) : Value(Null{}), DateTime{i + 0.5}});
    expectColumnScansAgree(t, "T");
    // Five columns have indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW(t.scan({5}), Error);
}

TEST(ColumnScan, AgreesWithAFullScanOnEveryFixture) {
    SKIP_WITHOUT_FIXTURES();
    for (const std::string& path : testing::fixtureFiles()) {
        Database db = Database::open(path, testing::optionsFor(path));
        for (const CatalogEntry& e : db.catalog())
            if (e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable)
                expectColumnScansAgree(db.table(e.name), path + " " + toUtf8(e.name));
    }
}

}  // namespace
}  // namespace jet
