// An insert whose disk dies in the middle of its commit, in a process of its
// own (the disk's failure belongs to that process only): whatever point it
// fails at, no other process ever sees the row, whether it reads while the
// failed process still holds the file or only after that process died
// without cleaning up. A commit that reports success has the row.
#include <gtest/gtest.h>

#include <optional>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

// Rows of table G as a fresh open of the file finds them; -1 while the file is locked.
int rowsSeen(const std::string& path) {
    try {
        jet::Database db = jet::Database::open(path, forWriting());
        int rows = 0;
        for (jet::Cursor c = db.table(u"G").scan(); c.next();) ++rows;
        for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
        return rows;
    } catch (const jet::Error& e) {
        if (e.code() == jet::ErrorCode::Locked) return -1;
        throw;
    }
}

enum Step { Insert = 1, Die, Recover };
enum Outcome { Committed = 0, Failed = 1 };

TEST(FailedCommit, NoOtherProcessSeesAnInsertReportedFailed) {
    TempDir dir;
    const std::string path = dir.file("g.mdb");
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"G";
        layout.columns = {{u"id", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 50}};
        layout.primaryKey = {u"id"};
        db.createTable(layout);
        db.table(u"G").insert({jet::Value(int32_t(1)), jet::Value(std::u16string(u"one"))});
        db.table(u"G").insert({jet::Value(int32_t(2)), jet::Value(std::u16string(u"two"))});
    }
    const Bytes original = readFile(path);
    jet::setLockTimeout(std::chrono::milliseconds(200));

    int failures = 0, touched = 0;
    bool committed = false;
    for (uint64_t n = 1; !committed && n < 200; ++n) {
        for (bool dies : {true, false}) {
            SCOPED_TRACE("disk dead from operation " + std::to_string(n) + (dies ? ", writer dies" : ", writer recovers"));
            writeFile(path, original);
            std::filesystem::remove(jet::journal::pathFor(path));
            std::optional<jet::Database> db;  // the child's own, once it runs
            Partner writer([&](int step) -> int {
                switch (step) {
                case Insert:
                    jet::setLockTimeout(std::chrono::milliseconds(200));
                    db.emplace(jet::Database::open(path, forWriting()));
                    jet::fault::arm({n, jet::fault::Action::FailFromNow, EIO});
                    try {
                        db->table(u"G").insert({jet::Value(int32_t(3)), jet::Value(std::u16string(u"three"))});
                        return Committed;
                    } catch (const jet::Error&) {
                        return Failed;
                    }
                case Die: ::_exit(0);  // the disk still refusing: no cleanup of any kind
                case Recover: {
                    jet::fault::disarm();
                    int rows = 0;
                    for (jet::Cursor c = db->table(u"G").scan(); c.next();) ++rows;
                    db.reset();
                    return rows;
                }
                }
                return 99;
            });
            const int outcome = writer.run(Insert);
            if (outcome == Committed) {
                EXPECT_EQ(rowsSeen(path), 3);
                committed = true;
                break;
            }
            ASSERT_EQ(outcome, Failed);
            ++failures;
            touched += readFile(path) != original;
            if (dies) {
                writer.run(Die);
                EXPECT_TRUE(WIFEXITED(writer.wait()));
                EXPECT_EQ(rowsSeen(path), 2);  // the journal it left wins
            } else {
                // Read while the failed writer still has the file open, then
                // commit something of our own that its recovery must not undo.
                EXPECT_EQ(rowsSeen(path), 2);
                {
                    jet::Database mine = jet::Database::open(path, forWriting());
                    mine.table(u"G").insert({jet::Value(int32_t(4)), jet::Value(std::u16string(u"four"))});
                }
                EXPECT_EQ(writer.run(Recover), 3);
                EXPECT_EQ(rowsSeen(path), 3);
            }
        }
    }
    EXPECT_TRUE(committed);
    EXPECT_GE(failures, 8);
    EXPECT_GE(touched, 2);  // some failures left new pages in the file
    jet::setLockTimeout(std::chrono::milliseconds(3000));
}

}  // namespace
