// Processes that wait for one another get their turn: writers in the order
// they came, a waiting reader before the next write, and a reader that meets
// a journal while a live writer holds the writer lock waits for that writer
// instead of taking the change for one a crash left.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "txn_support.h"

using namespace txntest;

namespace {

class TakingTurns : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        writeFile(path, before);
        jet::setLockTimeout(std::chrono::seconds(10));
    }
    void TearDown() override { jet::setLockTimeout(std::chrono::milliseconds(3000)); }

    // Waits (boundedly) until done() holds; false when it never did.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // How many writers wait in line: the distinct queue bytes others hold.
    int writersInLine(const jet::File& probe) {
        constexpr uint64_t span = uint64_t(1) << 52;
        int count = 0;
        uint64_t from = jet::lockbyte::queue;
        while (probe.lockedElsewhere(from, jet::lockbyte::queue + span - from, jet::LockKind::Exclusive)) {
            uint64_t lo = from, hi = jet::lockbyte::queue + span;  // the lowest held byte is in [lo, hi)
            while (hi - lo > 1) {
                uint64_t mid = lo + (hi - lo) / 2;
                if (probe.lockedElsewhere(lo, mid - lo, jet::LockKind::Exclusive))
                    hi = mid;
                else
                    lo = mid;
            }
            ++count;
            from = lo + 1;
        }
        return count;
    }

    TempDir dir;
    std::string path;
    Bytes before = pagesOf({0xA0, 0xA1, 0xA2, 0xA3});
};

TEST_F(TakingTurns, WritersGetTheWriterLockInTheOrderTheyAskedForIt) {
    jet::File probe = jet::File::openReadOnly(path);
    auto holder = openPager(path);
    holder->beginWrite();
    holder->writePage(1, filled(0xB1));

    std::mutex m;
    std::vector<int> order;
    auto writer = [&](int id) {
        auto p = openPager(path);
        p->beginWrite();
        {
            std::lock_guard lock(m);
            order.push_back(id);
        }
        p->writePage(2, filled(uint8_t(0xC0 + id)));
        p->commit();
    };
    std::vector<std::thread> threads;
    for (int id = 1; id <= 3; ++id) {
        threads.emplace_back(writer, id);
        ASSERT_TRUE(eventually([&] { return writersInLine(probe) == id; }));
    }
    holder->commit();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xB1, 0xC3, 0xA3}));
    EXPECT_EQ(writersInLine(probe), 0);  // no place in line outlives its wait
}

TEST_F(TakingTurns, APlaceInLineHeldLongerThanAnyWaitIsPassedOver) {
    // A writer stopped (^Z) while it waited keeps its place, at the start of
    // the clock here, long after it would have given up.
    jet::File stopped = jet::File::openReadWrite(path);
    ASSERT_TRUE(stopped.tryLock(jet::lockbyte::queue + 1, 1, jet::LockKind::Shared));
    auto writer = openPager(path);
    writer->beginWrite();  // waits for no one: reserved is free
    writer->writePage(1, filled(0xB1));
    writer->commit();
    EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xB1, 0xA2, 0xA3}));
}

TEST_F(TakingTurns, AReaderWaitingForAWriteSaysSoAndGetsInWhenItEnds) {
    jet::File writing = jet::File::openReadWrite(path);  // a writer writing the file
    ASSERT_TRUE(writing.tryLock(jet::lockbyte::pending, 1, jet::LockKind::Exclusive));
    ASSERT_TRUE(writing.tryLock(jet::lockbyte::shared, 1, jet::LockKind::Exclusive));
    jet::File probe = jet::File::openReadOnly(path);
    std::atomic<int> seen{-1};
    std::thread reader([&] { seen = firstByte(*openPager(path, false), 1); });
    EXPECT_TRUE(eventually([&] { return probe.lockedElsewhere(jet::lockbyte::readerWaits, 1, jet::LockKind::Exclusive); }));
    EXPECT_EQ(seen, -1);
    writing.unlock(jet::lockbyte::shared, 1);
    writing.unlock(jet::lockbyte::pending, 1);
    reader.join();
    EXPECT_EQ(seen, 0xA1);
    EXPECT_FALSE(probe.lockedElsewhere(jet::lockbyte::readerWaits, 1, jet::LockKind::Exclusive));
}

TEST_F(TakingTurns, AWriteWaitsForTheReadersThatWaitAlready) {
    jet::File waitingReader = jet::File::openReadOnly(path);
    ASSERT_TRUE(waitingReader.tryLock(jet::lockbyte::readerWaits, 1, jet::LockKind::Shared));
    auto writer = openPager(path);
    writer->beginWrite();
    writer->writePage(1, filled(0xB1));
    std::atomic<bool> committed{false};
    std::thread commit([&] {
        writer->commit();
        committed = true;
    });
    // It does not take pending, which would keep that reader out, while the reader waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(committed);
    EXPECT_FALSE(waitingReader.lockedElsewhere(jet::lockbyte::pending, 1, jet::LockKind::Shared));
    EXPECT_TRUE(readFile(path) == before);
    waitingReader.unlock(jet::lockbyte::readerWaits, 1);
    commit.join();
    EXPECT_TRUE(readFile(path) == pagesOf({0xA0, 0xB1, 0xA2, 0xA3}));
}

// A journal that does not match the file, as a writer that died halfway leaves
// it, while another program holds the writer lock: that one is alive and rolls
// it back before it writes. A reader, even one that may write, waits for it
// rather than roll back under a live writer or call the file half-done.
TEST_F(TakingTurns, AJournalMetWhileALiveWriterHoldsTheLockIsLeftToThatWriter) {
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only reader" : "reader that may write");
        writeFile(path, pagesOf({0xA0, 0xB1, 0xA2, 0xA3}));  // page 1 written, the commit unfinished
        jet::Journal j;
        j.pageSize = pageSize;
        j.nonce = 7;
        j.originalSize = j.newSize = before.size();
        j.records.push_back({1, jet::hash64(filled(0xB1), 0), filled(0xA1)});
        {
            bool created = false;
            jet::File side = jet::File::openOrCreate(jet::journal::pathFor(path), created);
            jet::journal::initialize(side);
            jet::journal::write(side, j);
        }
        jet::File live = jet::File::openReadWrite(path);
        ASSERT_TRUE(live.tryLock(jet::lockbyte::reserved, 1, jet::LockKind::Exclusive));
        std::atomic<int> seen{-1};
        std::thread reader([&] { seen = firstByte(*openPager(path, !readOnly), 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(seen, -1);
        EXPECT_EQ(readFile(path)[pageSize], 0xB1);  // not rolled back under the live writer
        // It goes without doing it (a writer that failed to begin): the reader rolls back.
        live.unlock(jet::lockbyte::reserved, 1);
        reader.join();
        EXPECT_EQ(seen, 0xA1);
        EXPECT_TRUE(readFile(path) == before);
    }
}

}  // namespace
