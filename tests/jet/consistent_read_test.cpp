/*
 * Checks that consistentRead runs its callback exactly once, works when nested in itself, and lets
 * an exception from the callback reach the caller. One table handle is counted before, inside and
 * after the calls, so a view that altered what is read would show as a different count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "jet/database.h"

namespace {

int countRows(const jet::Table& t)
{
    int n = 0;
    jet::Cursor c = t.scan();
    while (c.next())
        ++n;
    return n;
}

}  // namespace

TEST(ConsistentRead, RunsTheBodyOnceNestsAndPassesErrorsOn)
{
    const std::string path = std::string(FIXTURES_DIR) + "/timetable/timetable-small.mdb";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "fixture not found: " << path;
    jet::OpenOptions options;
    options.mode = jet::OpenMode::SharedReadWrite;
    const jet::Database db = jet::Database::open(path, options);
    const jet::Table t = db.table(u"ИВТ-21");
    const int outside = countRows(t);

    int runs = 0, inside = 0, nested = 0;
    db.consistentRead([&] {
        ++runs;
        inside = countRows(t);
        db.consistentRead([&] { nested = countRows(t); });
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(inside, outside);
    EXPECT_EQ(nested, outside);

    EXPECT_THROW(db.consistentRead([] { throw std::runtime_error("stop"); }), std::runtime_error);
    // The view was let go: reading on as before works.
    EXPECT_EQ(countRows(t), outside);
    // A separate handle on the same path, opened after the body threw, must also read the full
    // table.
    const jet::Database other = jet::Database::open(path, options);
    EXPECT_EQ(countRows(other.table(u"ИВТ-21")), outside);
}
