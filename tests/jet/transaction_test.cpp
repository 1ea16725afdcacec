// Transactions on the pager: what commits lands whole, what fails leaves the
// file byte for byte as it was, whatever disk operation fails or where the
// process dies.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

class Transaction : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        before = pagesOf({0xA0, 0xA1, 0xA2, 0xA3});
        writeFile(path, before);
        // The transaction every test runs: two pages changed, one appended.
        after = before;
        std::fill(after.begin() + pageSize, after.begin() + 2 * pageSize, 0xB1);
        std::fill(after.begin() + 3 * pageSize, after.begin() + 4 * pageSize, 0xB3);
        Bytes appended = filled(0xB4);
        after.insert(after.end(), appended.begin(), appended.end());
    }
    void TearDown() override { jet::fault::disarm(); }

    static void change(jet::Pager& p) {
        p.beginWrite();
        p.writePage(1, filled(0xB1));
        p.writePage(3, filled(0xB3));
        EXPECT_EQ(p.appendPage(filled(0xB4)), 4u);
        p.commit();
    }

    TempDir dir;
    std::string path;
    Bytes before, after;
};

TEST_F(Transaction, CommitLandsWithThreeSyncsAndClearsTheJournal) {
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write);
    auto p = openPager(path);
    EXPECT_EQ(firstByte(*p, 3), 0xA3);
    EXPECT_FALSE(jet::File::exists(jet::journal::pathFor(path)));  // reading leaves no trace
    change(*p);
    EXPECT_EQ(readFile(path), after);
    EXPECT_EQ(p->pageCount(), 5u);
    // Whoever may write the database may write its journal.
    EXPECT_EQ(fs::status(jet::journal::pathFor(path)).permissions(), fs::status(path).permissions());

    // Once the side file exists, a one-page transaction costs the journal's
    // sync, the file's sync and the sync of the cleared journal, nothing more.
    auto syncs = jet::fault::counts().syncs;
    p->beginWrite();
    p->writePage(2, filled(0xC2));
    p->commit();
    EXPECT_EQ(jet::fault::counts().syncs - syncs, 3u);
    EXPECT_EQ(firstByte(*p, 2), 0xC2);

    jet::File side = jet::File::openReadOnly(jet::journal::pathFor(path));
    EXPECT_FALSE(jet::journal::pending(side));
    // The last user takes the side file away.
    p.reset();
    EXPECT_FALSE(jet::File::exists(jet::journal::pathFor(path)));
}

TEST_F(Transaction, RollbackForgetsEveryChange) {
    auto p = openPager(path);
    EXPECT_EQ(firstByte(*p, 1), 0xA1);  // cached before the change
    p->beginWrite();
    p->writePage(1, filled(0xB1));
    p->appendPage(filled(0xB4));
    EXPECT_EQ(firstByte(*p, 1), 0xB1);  // the transaction sees its own pages
    EXPECT_EQ(p->pageCount(), 5u);
    uint64_t generation = p->generation();
    p->rollback();
    EXPECT_FALSE(p->inWrite());
    EXPECT_NE(p->generation(), generation);
    EXPECT_EQ(firstByte(*p, 1), 0xA1);
    EXPECT_EQ(p->pageCount(), 4u);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(Transaction, NestedLevelsJoinTheOuterOne) {
    auto p = openPager(path);
    p->beginWrite();
    p->writePage(1, filled(0xB1));

    p->beginWrite();  // succeeds: its pages wait for the outer commit
    p->writePage(2, filled(0xB2));
    p->commit();
    EXPECT_EQ(readFile(path), before);

    p->beginWrite();  // fails: only its own change goes
    p->writePage(3, filled(0xB3));
    p->appendPage(filled(0xB4));
    p->rollback();
    EXPECT_TRUE(p->inWrite());
    EXPECT_EQ(firstByte(*p, 3), 0xA3);
    EXPECT_EQ(p->pageCount(), 4u);

    p->commit();
    EXPECT_EQ(readFile(path), pagesOf({0xA0, 0xB1, 0xB2, 0xA3}));
}

// The pager reuses the copies of pages it let go of: never one that a reader
// still holds, nor one an inner level still needs to undo.
TEST_F(Transaction, PagesReusedWithinATransactionAreNoLongerHeldByAnyone) {
    auto p = openPager(path);
    auto whole = [](const jet::PageRef& page, uint8_t value) {
        return std::all_of(page->bytes.begin(), page->bytes.end(), [value](uint8_t b) { return b == value; });
    };
    p->beginWrite();
    p->writePage(1, filled(0xB1));
    jet::PageRef held = p->page(1);
    for (uint8_t v = 0xC0; v < 0xC8; ++v) p->writePage(1, filled(v));  // copies let go of, one after another
    p->writePage(2, filled(0xD2));
    EXPECT_TRUE(whole(held, 0xB1));

    for (int round = 0; round < 3; ++round) {
        p->beginWrite();  // kept: its undo records are let go of at its commit
        p->writePage(1, filled(uint8_t(0xE0 + round)));
        p->writePage(2, filled(uint8_t(0xE4 + round)));
        p->commit();
        p->beginWrite();  // undone from the copies it replaced
        p->writePage(1, filled(0xF1));
        p->writePage(1, filled(0xF2));
        p->writePage(3, filled(0xF3));
        p->rollback();
        EXPECT_TRUE(whole(p->page(1), uint8_t(0xE0 + round)));
        EXPECT_TRUE(whole(p->page(2), uint8_t(0xE4 + round)));
        EXPECT_TRUE(whole(p->page(3), 0xA3));
    }
    EXPECT_TRUE(whole(held, 0xB1));
    p->commit();
    EXPECT_EQ(readFile(path), pagesOf({0xA0, 0xE2, 0xE6, 0xA3}));
}

// A patch changes a stretch of a page: as a whole-page write would, for the
// journal, an inner level's undo and a reader holding the page.
TEST_F(Transaction, PatchesAreUndoneWithTheirLevelAndSpareThePagesReadersHold) {
    auto p = openPager(path);
    auto patch = [&](uint32_t n, size_t offset, size_t length, uint8_t value) {
        p->patchPage(n, offset, Bytes(length, value));
    };
    Bytes expected1 = filled(0xA1), expected2 = filled(0xA2);
    auto matches = [&](uint32_t n, const Bytes& want) { return p->page(n)->bytes == want; };

    p->beginWrite();
    patch(1, 10, 5, 0x11);  // first change of the page: its original is kept
    std::fill_n(expected1.begin() + 10, 5, 0x11);
    jet::PageRef held = p->page(1);
    patch(1, 12, 2, 0x22);  // the page a reader holds is not changed under it
    std::fill_n(expected1.begin() + 12, 2, 0x22);
    EXPECT_TRUE(matches(1, expected1));
    EXPECT_EQ(held->bytes[12], 0x11);

    p->beginWrite();  // an inner level mixing patches and whole writes, undone
    patch(1, 0, pageSize, 0x33);
    p->writePage(2, filled(0x44));
    patch(2, pageSize - 3, 3, 0x55);
    p->writePage(1, filled(0x66));
    patch(1, 100, 50, 0x77);
    p->rollback();
    EXPECT_TRUE(matches(1, expected1));
    EXPECT_TRUE(matches(2, expected2));

    p->beginWrite();  // one kept
    patch(2, 4000, 96, 0x88);
    std::fill_n(expected2.begin() + 4000, 96, 0x88);
    p->commit();
    for (auto [offset, length] : {std::pair<size_t, size_t>{pageSize, 1}, {pageSize - 1, 2}, {0, pageSize + 1}}) {
        EXPECT_THROW(p->patchPage(1, offset, Bytes(length, 0x99)), jet::Error);
    }
    EXPECT_THROW(p->patchPage(9, 0, Bytes(1, 0x99)), jet::Error);  // past the end of the file
    EXPECT_TRUE(matches(1, expected1));
    p->commit();

    Bytes file = before;
    std::copy(expected1.begin(), expected1.end(), file.begin() + pageSize);
    std::copy(expected2.begin(), expected2.end(), file.begin() + 2 * pageSize);
    EXPECT_EQ(readFile(path), file);

    p->beginWrite();  // and a rolled-back transaction leaves the file as it was
    patch(3, 7, 7, 0xAA);
    patch(3, 9, 1, 0xAB);
    p->rollback();
    EXPECT_EQ(readFile(path), file);
    EXPECT_EQ(firstByte(*p, 3), 0xA3);
}

TEST_F(Transaction, WritesOutsideATransactionOrPastTheEndAreRefused) {
    auto p = openPager(path);
    EXPECT_THROW(p->writePage(1, filled(0)), jet::Error);
    p->beginWrite();
    EXPECT_THROW(p->writePage(6, filled(0)), jet::Error);  // would leave a gap
    EXPECT_THROW(p->writePage(1, Bytes(100)), jet::Error);
    p->rollback();
    auto ro = openPager(path, false);
    try {
        ro->beginWrite();
        FAIL() << "a read-only pager began a write";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::ReadOnly);
    }
    EXPECT_EQ(readFile(path), before);
}

// Every write, sync and truncate of a transaction fails in turn, once (a
// passing fault) or for good (a dead or full disk). A transaction that reports
// failure has left the file exactly as it was, once the disk works again; one
// that reports success has landed whole.
TEST_F(Transaction, FailingDiskOperationsAtEveryPointLeaveTheFileWhole) {
    struct Case {
        jet::fault::Action action;
        int error;
        jet::ErrorCode expected;
    };
    const Case cases[] = {
        {jet::fault::Action::FailOnce, EIO, jet::ErrorCode::Io},
        {jet::fault::Action::FailOnce, ENOSPC, jet::ErrorCode::Full},
        {jet::fault::Action::FailFromNow, EIO, jet::ErrorCode::Io},
        {jet::fault::Action::FailFromNow, ENOSPC, jet::ErrorCode::Full},
    };
    for (const Case& c : cases) {
        int failures = 0;
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE("action " + std::to_string(int(c.action)) + " errno " + std::to_string(c.error) +
                         " at operation " + std::to_string(n));
            writeFile(path, before);
            std::filesystem::remove(jet::journal::pathFor(path));
            bool failed = false;
            uint64_t opsBefore = jet::fault::counts().total();
            {
                auto p = openPager(path);
                jet::fault::arm({n, c.action, c.error});
                try {
                    change(*p);
                } catch (const jet::Error& e) {
                    failed = true;
                    EXPECT_EQ(e.code(), c.expected) << e.what();
                }
                jet::fault::disarm();
                EXPECT_FALSE(p->inWrite());
                if (failed) {
                    // Once the disk works again, the pager that failed reads the
                    // old pages (putting the file back first if it could not).
                    EXPECT_EQ(firstByte(*p, 1), 0xA1);
                    EXPECT_EQ(firstByte(*p, 3), 0xA3);
                    EXPECT_EQ(p->pageCount(), 4u);
                    EXPECT_TRUE(readFile(path) == before);
                }
                if (failed && c.action == jet::fault::Action::FailOnce) {
                    // ... and goes on writing.
                    change(*p);
                    EXPECT_EQ(readFile(path), after);
                    ++failures;
                    continue;
                }
            }
            uint64_t used = jet::fault::counts().total() - opsBefore;
            auto reopened = openPager(path);  // rolls back what a dead disk left
            reopened->page(0);
            EXPECT_TRUE(readFile(path) == (failed ? before : after)) << "size " << readFile(path).size();
            failures += failed;
            if (!failed && used < n) break;  // the fault came after the transaction's last operation
        }
        EXPECT_GE(failures, 4);  // journal write and sync, file write and sync
    }
}

// The process dies (SIGKILL) right before each disk operation of a commit in
// turn. Whatever the point, the next open finds the old file or the new one.
TEST_F(Transaction, DeathAtEveryPointOfACommitLeavesAllOrNothing) {
    int deaths = 0;
    for (uint64_t n = 1; n < 200; ++n) {
        SCOPED_TRACE("killed before disk operation " + std::to_string(n));
        writeFile(path, before);
        std::filesystem::remove(jet::journal::pathFor(path));
        bool killed = killedInChild([&] {
            auto p = openPager(path);
            jet::fault::arm({n, jet::fault::Action::Kill});
            change(*p);
        });
        auto p = openPager(path);
        Bytes now = readFile(path);
        EXPECT_TRUE(now == before || now == after) << "size " << now.size();
        if (!killed) {
            EXPECT_EQ(now, after);
            break;
        }
        ++deaths;
    }
    EXPECT_GE(deaths, 4);
}

}  // namespace
