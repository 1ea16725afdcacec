// Several processes writing rows into one database file at once, each insert
// a transaction of its own: every row arrives and the file passes its check.
#include <gtest/gtest.h>

#include <set>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

// Used by the writers and by the final check, so the result is read in the mode it was written in.
jet::OpenOptions sharedMode() {
    jet::OpenOptions o;
    o.mode = jet::OpenMode::SharedReadWrite;
    return o;
}

TEST(SharedDatabase, ConcurrentInsertingProcessesLoseNoRow) {
    TempDir dir;
    std::string path = dir.file("shared.mdb");
    {
        // This handle closes with the block, before the writers start; each child opens the file
        // for itself.
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Rows";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 50}};
        db.createTable(layout);
    }
    constexpr int writers = 3, rows = 30;
    auto children = txntest::startWriters(writers, [&](int w) {
        jet::Database db = jet::Database::open(path, sharedMode());
        for (int i = 0; i < rows; ++i) {
            // Tries one row until its insert returns. Just Locked is tried again, and past attempt
            // 200 the writer gives up with status 3.
            for (int attempt = 0;; ++attempt) {
                try {
                    // Unique across writers as long as rows stays below 1000: writer 2, row 5
                    // gives 2005.
                    int32_t n = w * 1000 + i;
                    db.table(u"Rows").insert({jet::Value(n), jet::Value(std::u16string(u"row"))});
                    break;
                } catch (const jet::Error& e) {
                    if (e.code() != jet::ErrorCode::Locked || attempt > 200) return 3;
                }
            }
        }
        return 0;
    });
    txntest::expectWritersSucceeded(children);
    jet::Database db = jet::Database::open(path, sharedMode());
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    // A refused insert into the set shows a row stored twice; the size afterwards, 3 * 30 = 90,
    // shows a lost one.
    std::set<int32_t> seen;
    for (jet::Cursor c = db.table(u"Rows").scan(); c.next();)
        EXPECT_TRUE(seen.insert(std::get<int32_t>(c.values().at(0))).second) << "a row twice";
    EXPECT_EQ(seen.size(), size_t(writers * rows));
}

}  // namespace
