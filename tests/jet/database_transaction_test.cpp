// Transactions through the public API: a failing body, a nested body that
// fails inside one that goes on, a row that does not fit, and a disk that fails
// at every point of a one-row insert.
#include <gtest/gtest.h>

#include <set>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

// Each test gets its own new database with one empty table, Rows. SetUp closes its handle, so a
// test opens the file itself, in the mode it needs.
class DatabaseTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("db.mdb");
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Rows";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 10}};
        db.createTable(layout);
    }
    // The armed fault outlives the test object. Without this, a test that left between arm and
    // disarm would make the next one's disk operations fail.
    void TearDown() override { jet::fault::disarm(); }

    // Shared mode lets a test open a second handle while its first is still open, to see what has
    // really reached the file.
    jet::Database open() const {
        jet::OpenOptions o;
        o.mode = jet::OpenMode::SharedReadWrite;
        return jet::Database::open(path, o);
    }

    static std::vector<jet::Value> row(int32_t n, std::u16string text = u"x") {
        return {jet::Value(n), jet::Value(std::move(text))};
    }

    // A set ignores scan order but also hides a row stored twice; tests that care about that must
    // count rows themselves.
    static std::set<int32_t> numbers(const jet::Database& db) {
        std::set<int32_t> out;
        for (jet::Cursor c = db.table(u"Rows").scan(); c.next();) out.insert(std::get<int32_t>(c.values().at(0)));
        return out;
    }

    // Only problems marked as damage fail the test; check may report others.
    static void expectSound(const jet::Database& db) {
        for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    }

    TempDir dir;
    std::string path;
};

TEST_F(DatabaseTransaction, AFailingBodyLeavesNothingBehind) {
    jet::Database db = open();
    db.table(u"Rows").insert(row(1));
    // Taken after the first insert has committed, so a later match proves that the file is back to
    // exactly this state, byte for byte.
    Bytes before = readFile(path);
    EXPECT_THROW(db.transaction([&] {
        jet::Table t = db.table(u"Rows");
        for (int32_t n = 2; n < 40; ++n) t.insert(row(n));
        throw std::runtime_error("the body gives up");
    }),
                 std::runtime_error);
    EXPECT_TRUE(readFile(path) == before);
    // Asks the same handle, so pages it holds in memory must have been rolled back as well as the
    // file.
    EXPECT_EQ(numbers(db), std::set<int32_t>({1}));
    // A row that does not fit ends its transaction the same way.
    try {
        db.transaction([&] {
            // This row fits and is stored first. It must vanish with the one that fails, because
            // the error leaves the body uncaught.
            db.table(u"Rows").insert(row(2));
            db.table(u"Rows").insert(row(3, u"far longer than ten characters"));
        });
        ADD_FAILURE() << "an over-long text was stored";
    } catch (const jet::Error&) {
    }
    EXPECT_TRUE(readFile(path) == before);
    EXPECT_EQ(numbers(open()), std::set<int32_t>({1}));
    expectSound(open());
}

TEST_F(DatabaseTransaction, NestedBodiesJoinAndAFailedInnerOneUndoesOnlyItself) {
    jet::Database db = open();
    Bytes before = readFile(path);
    db.transaction([&] {
        db.table(u"Rows").insert(row(1));
        db.transaction([&] { db.table(u"Rows").insert(row(2)); });
        try {
            // The exception is caught inside the outer body, so only row 3 is undone; rows 1 and 2
            // stay pending, and row 4 can still follow.
            db.transaction([&] {
                db.table(u"Rows").insert(row(3));
                throw std::runtime_error("inner gives up");
            });
        } catch (const std::runtime_error&) {
        }
        db.table(u"Rows").insert(row(4));
        EXPECT_TRUE(readFile(path) == before);  // nothing lands before the outer commit
    });
    EXPECT_EQ(numbers(open()), std::set<int32_t>({1, 2, 4}));
    expectSound(open());
}

TEST_F(DatabaseTransaction, ReadOnlyRefusesAnyTransaction) {
    // Opened without options, which gives a read-only database. The body is empty, so the refusal
    // must come from beginning the transaction and not from a write.
    jet::Database db = jet::Database::open(path);
    try {
        db.transaction([] {});
        ADD_FAILURE() << "a read-only database began a transaction";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::ReadOnly);
    }
}

TEST_F(DatabaseTransaction, ADiskFailingAtEveryPointOfAnInsertLosesNothing) {
    {
        jet::Database db = open();
        db.table(u"Rows").insert(row(1));
    }
    const Bytes base = readFile(path);
    for (auto action : {jet::fault::Action::FailOnce, jet::fault::Action::FailFromNow}) {
        for (int error : {EIO, ENOSPC}) {
            // Fails operation n of the insert for n = 1, 2, 3 and so on. There is no upper limit:
            // the loop ends only at the break below.
            for (uint64_t n = 1;; ++n) {
                SCOPED_TRACE("action " + std::to_string(int(action)) + " errno " + std::to_string(error) + " at " +
                             std::to_string(n));
                writeFile(path, base);
                bool failed = false;
                uint64_t opsBefore = jet::fault::counts().total();
                {
                    jet::Database db = open();
                    jet::Table t = db.table(u"Rows");
                    // Armed after the open, so n counts from the insert's first disk operation.
                    jet::fault::arm({n, action, error});
                    try {
                        t.insert(row(2));
                    } catch (const jet::Error&) {
                        failed = true;
                    }
                    // Disarmed before the handle closes at the end of this block, so closing and
                    // reopening run on a working disk.
                    jet::fault::disarm();
                }
                uint64_t used = jet::fault::counts().total() - opsBefore;
                jet::Database db = open();
                if (failed) {
                    // Compared after the reopen, so whatever opening does to undo an unfinished
                    // change counts as part of the result.
                    EXPECT_TRUE(readFile(path) == base);
                }
                EXPECT_EQ(numbers(db), failed ? std::set<int32_t>({1}) : std::set<int32_t>({1, 2}));
                expectSound(db);
                // Success alone does not end the loop, since the insert may have survived a fault.
                // The count includes opening the file: if that took 3 operations and the insert 9,
                // the loop would end at n = 13.
                if (!failed && used < n) break;
            }
        }
    }
}

// The process dies (SIGKILL) right before each disk operation of a batch
// insert in turn; each time the file opens, passes its check, and holds the
// whole batch or none of it.
TEST_F(DatabaseTransaction, DeathAtEveryPointOfABatchLeavesItWholeOrAbsent) {
    {
        jet::Database db = open();
        db.table(u"Rows").insert(row(1));
    }
    const Bytes base = readFile(path);
    const std::set<int32_t> without{1}, with{1, 10, 11, 12};
    int deaths = 0;
    // The limit only stops a runaway loop; normally the break ends it, once n exceeds the
    // operations the child performs.
    for (uint64_t n = 1; n < 400; ++n) {
        SCOPED_TRACE("killed before disk operation " + std::to_string(n));
        writeFile(path, base);
        // A journal left by the previous death must not be applied to the fresh copy of the file.
        std::filesystem::remove(jet::journal::pathFor(path));
        // The fault is armed in the child only, so the parent's own open and check below run
        // undisturbed.
        bool killed = killedInChild([&] {
            jet::Database db = open();
            jet::Table t = db.table(u"Rows");
            jet::fault::arm({n, jet::fault::Action::Kill});
            db.transaction([&] {
                for (int32_t k = 10; k < 13; ++k) t.insert(row(k));
            });
        });
        jet::Database db = open();
        expectSound(db);
        std::set<int32_t> got = numbers(db);
        // A partial batch such as {1, 10} matches neither set and fails.
        EXPECT_TRUE(got == without || got == with) << got.size() << " rows";
        if (!killed) {
            EXPECT_EQ(got, with);
            break;
        }
        ++deaths;
    }
    // Guards against a fault that never fires, with which the loop would end at once and prove
    // nothing.
    EXPECT_GE(deaths, 4);
}

}  // namespace

// Inserts in one transaction share a table writer: a failed insert and a
// rolled-back inner body in the middle of a run that splits the index's
// leaves must leave the index, the Counter and the row count in step.
TEST_F(DatabaseTransaction, AFailureInsideALongKeyedRunKeepsTheTableSound) {
    {
        jet::Database db = open();
        jet::TableSpec layout;
        layout.name = u"Keyed";
        layout.columns = {{u"txt", jet::ColumnType::Text, 20}, {u"id", jet::ColumnType::Long, 0, true, false}};
        layout.primaryKey = {u"id"};
        db.createTable(layout);
        db.transaction([&] {
            jet::Table t = db.table(u"Keyed");
            // A Null id asks the Counter for the next number.
            for (int i = 0; i < 1500; ++i) t.insert({jet::Value(std::u16string(u"row")), jet::Null{}});
            // The first run has already used id 7, so this breaks the primary key. The error is
            // caught inside the body and the transaction goes on.
            EXPECT_THROW(t.insert({jet::Value(std::u16string(u"dup")), jet::Value(int32_t(7))}), jet::Error);
            try {
                db.transaction([&] {
                    // Uses the same Table object as the outer body, so the run after it continues
                    // with a writer that has just been rolled back.
                    for (int i = 0; i < 400; ++i) t.insert({jet::Value(std::u16string(u"gone")), jet::Null{}});
                    throw std::runtime_error("inner gives up");
                });
            } catch (const std::runtime_error&) {
            }
            for (int i = 0; i < 1500; ++i) t.insert({jet::Value(std::u16string(u"row")), jet::Null{}});
        });
    }
    jet::Database db = open();
    std::set<int32_t> ids;
    size_t rows = 0;
    for (jet::Cursor c = db.table(u"Keyed").scan(); c.next(); ++rows) {
        // A surviving "dup" or "gone" row would show here.
        EXPECT_EQ(std::get<std::u16string>(c.values().at(0)), u"row");
        ids.insert(std::get<int32_t>(c.values().at(1)));
    }
    EXPECT_EQ(rows, 3000u);
    EXPECT_EQ(ids.size(), 3000u);  // unique, whatever numbers the rolled-back rows used
    expectSound(db);
}
