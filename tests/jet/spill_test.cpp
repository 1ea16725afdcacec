// A transaction larger than its memory writes pages into the file before its
// commit. Nothing of that may show: the transaction reads its own pages back,
// no other process reads the file until the commit, a rollback or a death at
// any disk operation leaves the file as it was, byte for byte, and inner
// levels still undo their own part.
#include <gtest/gtest.h>

#include <optional>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

constexpr size_t spillAfterPages = 2;  // changed pages and originals together

std::unique_ptr<jet::Pager> spillingPager(const std::string& path) {
    auto p = openPager(path);
    p->setSpillBytes(spillAfterPages * pageSize);
    return p;
}

// Pages 1..4 of a five-page file get 0xC1..0xC4 and two pages are appended:
// far past the bound, so it spills more than once.
void bigChange(jet::Pager& p) {
    p.beginWrite();
    for (uint8_t n = 1; n <= 4; ++n) p.writePage(n, filled(uint8_t(0xC0 + n)));
    p.appendPage(filled(0xC5));
    p.appendPage(filled(0xC6));
}

const Bytes before = pagesOf({0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
const Bytes after = pagesOf({0xA0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6});

bool journalPending(const std::string& path) {
    const std::string side = jet::journal::pathFor(path);
    return jet::File::exists(side) && jet::journal::pending(jet::File::openReadOnly(side));
}

TEST(Spill, ATransactionReadsItsSpilledPagesAndCommitsThemAll) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, before);
    auto p = spillingPager(path);
    bigChange(*p);
    EXPECT_NE(readFile(path), before) << "nothing was written ahead of the commit";
    EXPECT_TRUE(journalPending(path));
    for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(firstByte(*p, n), 0xC0 + n) << "page " << n;
    // A page written again after it went to the file, and one only read.
    p->writePage(2, filled(0xD2));
    EXPECT_EQ(firstByte(*p, 2), 0xD2);
    EXPECT_EQ(firstByte(*p, 0), 0xA0);
    p->commit();
    Bytes want = after;
    std::fill(want.begin() + 2 * pageSize, want.begin() + 3 * pageSize, 0xD2);
    EXPECT_EQ(readFile(path), want);
    EXPECT_FALSE(journalPending(path));
    EXPECT_EQ(std::filesystem::file_size(jet::journal::pathFor(path)), jet::journal::recordsOffset)
        << "the journal keeps the originals of a finished change";
    EXPECT_EQ(firstByte(*p, 2), 0xD2);
}

TEST(Spill, RollbackAndRecoveryPutTheFileBackWhole) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "the writer dies" : "the writer rolls back");
        writeFile(path, before);
        std::filesystem::remove(jet::journal::pathFor(path));
        if (dies) {
            EXPECT_TRUE(killedInChild([&] {
                auto p = spillingPager(path);
                bigChange(*p);
                ::kill(::getpid(), SIGKILL);
            }));
            EXPECT_NE(readFile(path), before);
            auto p = openPager(path);
        } else {
            auto p = spillingPager(path);
            bigChange(*p);
            p->rollback();
            EXPECT_EQ(firstByte(*p, 1), 0xA1);
            EXPECT_EQ(p->pageCount(), 5u);
        }
        EXPECT_EQ(readFile(path), before);
        EXPECT_FALSE(journalPending(path));
    }
}

TEST(Spill, NoOtherProcessReadsBetweenTheFirstSpillAndTheCommit) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, before);
    jet::setLockTimeout(std::chrono::milliseconds(100));
    Partner reader([&](int) -> int {
        auto p = openPager(path, false);
        return firstByte(*p, 1);
    });
    auto p = spillingPager(path);
    p->beginWrite();
    p->writePage(1, filled(0xC1));
    EXPECT_EQ(reader.run(1), 0xA1) << "before any spill readers read the old file";
    bigChange(*p);  // joins as an inner level...
    p->commit();
    p->writePage(3, filled(0xC3));  // ...and the outer level spills here
    EXPECT_EQ(reader.run(1), Partner::failedWith(jet::ErrorCode::Locked));
    p->commit();
    EXPECT_EQ(reader.run(1), 0xC1);
    jet::setLockTimeout(std::chrono::milliseconds(3000));
}

TEST(Spill, AnInnerLevelUndoesItsChangesAfterTheOuterOneSpilled) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, before);
    auto p = spillingPager(path);
    bigChange(*p);
    ASSERT_NE(readFile(path), before);
    p->beginWrite();
    p->writePage(1, filled(0xE1));
    p->writePage(3, filled(0xE3));
    p->appendPage(filled(0xE7));
    p->rollback();
    EXPECT_EQ(p->pageCount(), 7u);
    EXPECT_EQ(firstByte(*p, 1), 0xC1);
    EXPECT_EQ(firstByte(*p, 3), 0xC3);
    p->commit();
    EXPECT_EQ(readFile(path), after);
}

// A level begun before anything changed (a statement inside a transaction of
// its own) spills as the outer level does, and its rollback puts the file
// back while the transaction goes on.
TEST(Spill, ALevelBegunBeforeAnyChangeSpillsAndRollsBackToTheStart) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, before);
    auto p = spillingPager(path);
    p->beginWrite();
    bigChange(*p);
    ASSERT_NE(readFile(path), before) << "nothing spilled";
    p->rollback();
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(p->pageCount(), 5u);
    EXPECT_EQ(firstByte(*p, 2), 0xA2);
    p->writePage(1, filled(0xF1));
    bigChange(*p);  // begun after a change: undoes from memory
    p->rollback();
    EXPECT_EQ(firstByte(*p, 1), 0xF1);
    EXPECT_EQ(firstByte(*p, 2), 0xA2);
    p->commit();
    EXPECT_EQ(readFile(path), pagesOf({0xA0, 0xF1, 0xA2, 0xA3, 0xA4}));
    EXPECT_FALSE(journalPending(path));
}

TEST(Spill, OnlyATransactionThatSpillsSyncsMoreThanThreeTimes) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, before);
    auto p = spillingPager(path);
    auto syncs = [] { return jet::fault::counts().syncs; };
    p->beginWrite();  // the first one also makes the journal's name last
    p->writePage(1, filled(0xB0));
    p->commit();
    uint64_t start = syncs();
    p->beginWrite();
    p->writePage(1, filled(0xB1));
    p->commit();
    EXPECT_EQ(syncs() - start, 3u);
    start = syncs();
    bigChange(*p);
    p->commit();
    uint64_t spilling = syncs() - start;
    EXPECT_GT(spilling, 3u);
    EXPECT_LE(spilling, 3u + 4u) << "more than one sync per spill";
}

// The disk fails at every operation of a spilling transaction in turn, once
// or for good, or the process dies there: after it, the file is the old one
// or (only when the commit reported success) the new one, never a mix.
TEST(Spill, AFailureOrDeathAtAnyDiskOperationLeavesOneWholeState) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    auto fresh = [&] {
        writeFile(path, before);
        std::filesystem::remove(jet::journal::pathFor(path));
    };
    fresh();
    uint64_t ops = 0;
    {
        auto p = spillingPager(path);
        uint64_t start = jet::fault::counts().total();
        bigChange(*p);
        p->commit();
        ops = jet::fault::counts().total() - start;
    }
    using jet::fault::Action;
    for (Action action : {Action::FailOnce, Action::FailFromNow, Action::Kill}) {
        for (uint64_t n = 1; n <= ops; ++n) {
            SCOPED_TRACE("action " + std::to_string(int(action)) + " at operation " + std::to_string(n) + " of " +
                         std::to_string(ops));
            fresh();
            enum class Outcome { Old, New, Either } outcome = Outcome::Old;
            if (action == Action::Kill) {
                outcome = Outcome::Either;  // a kill before the last sync may still find the journal cleared
                EXPECT_TRUE(killedInChild([&] {
                    auto p = spillingPager(path);
                    jet::fault::arm({n, action});
                    bigChange(*p);
                    p->commit();
                }));
            } else {
                auto p = spillingPager(path);
                jet::fault::arm({n, action});
                try {
                    bigChange(*p);
                    p->commit();
                    outcome = Outcome::New;
                } catch (const jet::Error&) {
                    if (p->inWrite()) p->rollback();
                }
                p.reset();  // with a dead disk, the journal is left to the next open
                jet::fault::disarm();
            }
            auto p = openPager(path);
            Bytes seen;
            for (uint32_t k = 0; k < p->pageCount(); ++k) {
                const auto& page = p->page(k)->bytes;
                seen.insert(seen.end(), page.begin(), page.end());
            }
            if (outcome == Outcome::New) {
                EXPECT_TRUE(seen == after) << "not the new file";
            } else if (outcome == Outcome::Old) {
                EXPECT_TRUE(seen == before) << "not the old file";
            } else {
                EXPECT_TRUE(seen == before || seen == after) << "neither the old file nor the new one";
            }
        }
    }
}

// Through the whole engine: one transaction of many inserts with a small
// memory, committed or rolled back.
TEST(Spill, AnImportLargerThanItsMemoryCommitsOrRollsBackWhole) {
    TempDir dir;
    const std::string path = dir.file("import.mdb");
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Import";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 50}};
        layout.primaryKey = {u"n"};
        db.createTable(layout);
    }
    const Bytes original = readFile(path);
    jet::OpenOptions options = forWriting();
    options.transactionMemory = 16 * pageSize;
    constexpr int32_t rows = 3000;
    auto import = [&](jet::Database& db) {
        jet::Table t = db.table(u"Import");
        for (int32_t n = 0; n < rows; ++n) t.insert({jet::Value(n), jet::Value(std::u16string(u"строка текста"))});
    };
    {
        jet::Database db = jet::Database::open(path, options);
        EXPECT_THROW(db.transaction([&] {
            import(db);
            ASSERT_NE(readFile(path), original) << "nothing spilled";
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        EXPECT_EQ(readFile(path), original);
        db.transaction([&] { import(db); });
    }
    jet::Database db = jet::Database::open(path, forWriting());
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    int32_t seen = 0;
    for (jet::Cursor c = db.table(u"Import").scan(); c.next();) ++seen;
    EXPECT_EQ(seen, rows);
}

// A delete as a statement runs it: its own level inside the statement's
// transaction, each row a level of its own.
TEST(Spill, ADeleteInsideAStatementLevelSpillsAndRollsBackWhole) {
    TempDir dir;
    const std::string path = dir.file("delete.mdb");
    constexpr int32_t rows = 2000;
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Rows";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 50}};
        layout.primaryKey = {u"n"};
        db.createTable(layout);
        jet::Table t = db.table(u"Rows");
        db.transaction([&] {
            for (int32_t n = 0; n < rows; ++n) t.insert({jet::Value(n), jet::Value(std::u16string(u"строка"))});
        });
    }
    std::filesystem::remove(jet::journal::pathFor(path));
    const Bytes original = readFile(path);
    jet::OpenOptions options = forWriting();
    options.transactionMemory = 16 * pageSize;
    jet::Database db = jet::Database::open(path, options);
    jet::Table t = db.table(u"Rows");
    auto removeAll = [&] {
        db.transaction([&] {
            std::vector<jet::RowId> ids;
            for (jet::Cursor c = t.scan(); c.next();) ids.push_back(c.rowId());
            for (jet::RowId id : ids) t.remove(id);
        });
    };
    EXPECT_THROW(db.transaction([&] {
        removeAll();
        ASSERT_NE(readFile(path), original) << "nothing spilled";
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(readFile(path), original);
    int32_t seen = 0;
    for (jet::Cursor c = t.scan(); c.next();) ++seen;
    EXPECT_EQ(seen, rows);
    db.transaction(removeAll);
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    EXPECT_FALSE(t.scan().next());
}

}  // namespace
