// Two users of one file: separate pagers (each its own open file description,
// so they lock each other out like two processes) and real child processes.
#include <gtest/gtest.h>

#include <cstring>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

class SharedFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        before = pagesOf({0xA0, 0xA1, 0xA2, 0xA3});
        writeFile(path, before);
        jet::setLockTimeout(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        jet::setLockTimeout(std::chrono::milliseconds(3000));
        jet::fault::disarm();
    }

    static void put(jet::Pager& p, uint32_t n, uint8_t fill) {
        p.beginWrite();
        p.writePage(n, filled(fill));
        p.commit();
    }

    TempDir dir;
    std::string path;
    Bytes before;
};

TEST_F(SharedFile, AReaderDropsItsCacheWhenAnotherWriterCommits) {
    auto writer = openPager(path);
    auto early = openPager(path, false);  // opened before there is any side file
    EXPECT_EQ(firstByte(*early, 1), 0xA1);
    put(*writer, 3, 0xC3);  // the side file exists from here on
    auto readOnly = openPager(path, false);
    auto reader = openPager(path);
    EXPECT_EQ(firstByte(*reader, 1), 0xA1);
    EXPECT_EQ(firstByte(*readOnly, 1), 0xA1);
    uint64_t generation = reader->generation();

    // Same size, same page, quite possibly the same clock tick: only the change
    // counter tells.
    put(*writer, 1, 0xC1);
    EXPECT_EQ(firstByte(*reader, 1), 0xC1);
    EXPECT_EQ(firstByte(*readOnly, 1), 0xC1);
    EXPECT_EQ(firstByte(*early, 1), 0xC1);
    EXPECT_NE(reader->generation(), generation);

    writer->beginWrite();
    writer->appendPage(filled(0xC4));
    writer->commit();
    EXPECT_EQ(firstByte(*reader, 4), 0xC4);
    EXPECT_EQ(reader->pageCount(), 5u);

    // A writer's own commit keeps its cache.
    generation = writer->generation();
    put(*writer, 2, 0xC2);
    EXPECT_EQ(firstByte(*writer, 2), 0xC2);
    EXPECT_EQ(writer->generation(), generation);
}

TEST_F(SharedFile, OneWriterAtATimeAndWaitsEndInLocked) {
    auto a = openPager(path);
    auto b = openPager(path);
    a->beginWrite();
    a->writePage(1, filled(0xC1));
    EXPECT_EQ(codeOf([&] { b->beginWrite(); }), jet::ErrorCode::Locked);
    EXPECT_FALSE(b->inWrite());
    EXPECT_EQ(firstByte(*b, 1), 0xA1);  // reading goes on meanwhile
    a->commit();
    put(*b, 2, 0xC2);
    EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xC1, 0xC2, 0xA3}));
}

TEST_F(SharedFile, AReadScopeHoldsOffCommitsUntilItEnds) {
    auto reader = openPager(path);
    auto writer = openPager(path);
    {
        jet::Pager::ReadScope scope(*reader);
        EXPECT_EQ(firstByte(*reader, 1), 0xA1);
        writer->beginWrite();
        writer->writePage(1, filled(0xC1));
        writer->writePage(3, filled(0xC3));
        EXPECT_EQ(codeOf([&] { writer->commit(); }), jet::ErrorCode::Locked);
        EXPECT_FALSE(writer->inWrite());
        EXPECT_TRUE(readFile(path) == before);
        EXPECT_EQ(firstByte(*reader, 3), 0xA3);
    }
    writer->beginWrite();
    writer->writePage(1, filled(0xC1));
    writer->writePage(3, filled(0xC3));
    writer->commit();
    EXPECT_EQ(firstByte(*reader, 1), 0xC1);
    EXPECT_EQ(firstByte(*reader, 3), 0xC3);
}

TEST_F(SharedFile, AFileHeldExclusivelyGivesLockedNotAnEndlessWait) {
    jet::File other = jet::File::openReadWrite(path);
    ASSERT_TRUE(other.tryLock(jet::lockbyte::pending, 1, jet::LockKind::Exclusive));
    ASSERT_TRUE(other.tryLock(jet::lockbyte::shared, 1, jet::LockKind::Exclusive));
    EXPECT_EQ(codeOf([&] { openPager(path); }), jet::ErrorCode::Locked);
    jet::OpenOptions rw;
    rw.mode = jet::OpenMode::SharedReadWrite;
    EXPECT_EQ(codeOf([&] { jet::Database::open(path, rw); }), jet::ErrorCode::Locked);
    other.unlock(jet::lockbyte::shared, 1);
    other.unlock(jet::lockbyte::pending, 1);
    EXPECT_EQ(firstByte(*openPager(path), 1), 0xA1);
}

// A writer whose disk failed in the middle of its commit, and failed again as
// it tried to put the file back: whoever reads first, it or another pager,
// rolls the change back, and a commit made after that is never undone.
TEST_F(SharedFile, AFailedCommitIsRolledBackOnceAndOnlyOnce) {
    for (bool otherFirst : {false, true}) {
        SCOPED_TRACE(otherFirst ? "another pager reads first" : "the failed pager reads first");
        writeFile(path, before);
        auto failed = openPager(path);
        auto other = openPager(path);
        failed->beginWrite();
        failed->writePage(1, filled(0xB1));
        failed->writePage(3, filled(0xB3));
        // The journal's write and sync succeed, the second page write fails and
        // so does everything after it.
        jet::fault::arm({5, jet::fault::Action::FailFromNow, EIO});
        EXPECT_EQ(codeOf([&] { failed->commit(); }), jet::ErrorCode::Io);
        jet::fault::disarm();
        EXPECT_FALSE(readFile(path) == before);  // half-written, journal pending
        if (otherFirst) {
            EXPECT_EQ(firstByte(*other, 1), 0xA1);
            put(*other, 1, 0xD1);
            EXPECT_EQ(firstByte(*failed, 1), 0xD1);
        } else {
            EXPECT_EQ(firstByte(*failed, 1), 0xA1);
            EXPECT_EQ(firstByte(*other, 1), 0xA1);
            put(*other, 1, 0xD1);
        }
        EXPECT_EQ(firstByte(*failed, 3), 0xA3);
        EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xD1, 0xA2, 0xA3}));
    }
}

// The disk dies at each operation of a commit in turn (the failing write or
// sync and every one after it), so the rollback's own writes fail too. Where
// the page writes went through and only the file's sync failed, the file holds
// every new page: still, whoever reads first, another pager or the failed one
// once the disk is back, finds the old pages, and the failed pager refuses to
// read while it cannot put the file back. A commit that reports success has
// landed whole.
TEST_F(SharedFile, ACommitReportedFailedIsNeverTakenForDone) {
    const Bytes after = pagesOf({0xA0, 0xB1, 0xA2, 0xB3});
    int touched = 0;
    for (uint64_t n = 1;; ++n) {
        for (bool otherFirst : {true, false}) {
            SCOPED_TRACE("disk dead from operation " + std::to_string(n) + (otherFirst ? ", other pager first" : ""));
            writeFile(path, before);
            auto failed = openPager(path);
            auto other = openPager(path);
            firstByte(*other, 1);  // cached before the change
            failed->beginWrite();
            failed->writePage(1, filled(0xB1));
            failed->writePage(3, filled(0xB3));
            jet::fault::arm({n, jet::fault::Action::FailFromNow, EIO});
            bool committed = true;
            try {
                failed->commit();
            } catch (const jet::Error& e) {
                committed = false;
                EXPECT_EQ(e.code(), jet::ErrorCode::Io) << e.what();
            }
            if (committed) {
                jet::fault::disarm();
                EXPECT_EQ(firstByte(*other, 1), 0xB1);
                EXPECT_TRUE(readFile(path) == after);
                if (!otherFirst) return;  // the fault came after the commit's last operation
                continue;
            }
            touched += readFile(path) != before;
            bool pending = jet::File::exists(jet::journal::pathFor(path)) &&
                           jet::journal::pending(jet::File::openReadOnly(jet::journal::pathFor(path)));
            if (pending && readFile(path) != before) {
                // It cannot undo the change while the disk refuses: it reads nothing.
                EXPECT_EQ(codeOf([&] { firstByte(*failed, 1); }), jet::ErrorCode::Io);
            }
            if (otherFirst) {
                // The other pager runs on a disk that works.
                jet::fault::disarm();
                EXPECT_EQ(firstByte(*other, 1), 0xA1);
                EXPECT_EQ(firstByte(*other, 3), 0xA3);
                put(*other, 2, 0xD2);
                EXPECT_EQ(firstByte(*failed, 1), 0xA1);
                EXPECT_EQ(firstByte(*failed, 2), 0xD2);  // the later commit is not undone
                EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xA1, 0xD2, 0xA3}));
            } else {
                jet::fault::disarm();
                EXPECT_EQ(firstByte(*failed, 1), 0xA1);
                EXPECT_EQ(firstByte(*failed, 3), 0xA3);
                EXPECT_EQ(firstByte(*other, 1), 0xA1);
                EXPECT_TRUE(readFile(path) == before);
            }
        }
    }
    EXPECT_GE(touched, 2);  // at least a page write and the file's sync left new pages behind
}

// A pager that is open and has pages cached when a writer in another process
// dies inside its commit: its next read rolls the change back first.
TEST_F(SharedFile, AnOpenReaderRollsBackWhatADeadWriterLeft) {
    const Bytes after = pagesOf({0xA0, 0xB1, 0xA2, 0xB3, 0xB4});
    int deaths = 0;
    for (uint64_t n = 1; n < 100; ++n) {
        SCOPED_TRACE("killed before disk operation " + std::to_string(n));
        writeFile(path, before);
        auto reader = openPager(path);
        for (uint32_t i = 0; i < 4; ++i) firstByte(*reader, i);  // all cached
        bool killed = killedInChild([&] {
            auto p = openPager(path);
            jet::fault::arm({n, jet::fault::Action::Kill});
            p->beginWrite();
            p->writePage(1, filled(0xB1));
            p->writePage(3, filled(0xB3));
            p->appendPage(filled(0xB4));
            p->commit();
        });
        jet::Pager::ReadScope scope(*reader);
        uint8_t p1 = firstByte(*reader, 1), p3 = firstByte(*reader, 3);
        bool asBefore = p1 == 0xA1 && p3 == 0xA3 && reader->pageCount() == 4;
        bool asAfter = p1 == 0xB1 && p3 == 0xB3 && reader->pageCount() == 5 && firstByte(*reader, 4) == 0xB4;
        EXPECT_TRUE(asBefore || asAfter) << int(p1) << " " << int(p3) << " " << reader->pageCount();
        EXPECT_TRUE(readFile(path) == (asBefore ? before : after));
        if (!killed) break;
        ++deaths;
    }
    EXPECT_GE(deaths, 4);
}

uint64_t counterIn(const jet::Pager& p, uint32_t n) {
    uint64_t v;
    std::memcpy(&v, p.page(n)->bytes.data(), 8);
    return v;
}

Bytes counterPage(uint64_t v) {
    Bytes b(pageSize, 0);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// Several processes add one to a counter kept twice (pages 1 and 2), many
// times each, while this process reads. No increment is lost and no reader
// ever sees the two copies differ.
TEST_F(SharedFile, ConcurrentWriterProcessesLoseNothing) {
    writeFile(path, pagesOf({0, 0, 0}));
    constexpr int writers = 4, rounds = 40;
    auto children = txntest::startWriters(writers, [&](int) {
        jet::setLockTimeout(std::chrono::milliseconds(2000));
        auto p = openPager(path);
        for (int r = 0; r < rounds; ++r) {
            for (int attempt = 0;; ++attempt) {
                try {
                    p->beginWrite();
                    uint64_t a = counterIn(*p, 1), b = counterIn(*p, 2);
                    if (a != b) return 3;
                    p->writePage(1, counterPage(a + 1));
                    p->writePage(2, counterPage(a + 1));
                    p->commit();
                    break;
                } catch (const jet::Error& e) {
                    p->rollback();
                    if (e.code() != jet::ErrorCode::Locked || attempt > 1000) return 4;
                }
            }
        }
        return 0;
    });
    {
        auto reader = openPager(path);
        jet::setLockTimeout(std::chrono::milliseconds(2000));
        for (int i = 0; i < 200; ++i) {
            try {
                jet::Pager::ReadScope scope(*reader);
                ASSERT_EQ(counterIn(*reader, 1), counterIn(*reader, 2));
            } catch (const jet::Error& e) {
                ASSERT_EQ(e.code(), jet::ErrorCode::Locked) << e.what();
            }
        }
    }
    txntest::expectWritersSucceeded(children);
    auto p = openPager(path);
    EXPECT_EQ(counterIn(*p, 1), uint64_t(writers * rounds));
    EXPECT_EQ(counterIn(*p, 2), uint64_t(writers * rounds));
    EXPECT_EQ(p->pageCount(), 3u);
}

}  // namespace
