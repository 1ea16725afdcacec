// A real full disk: a small tmpfs (needs root to mount; skipped otherwise).
// A transaction that runs out of room fails with Full and leaves the file as it
// was, whether the journal or the file's growth is what does not fit.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <fstream>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        mountPoint = dir.file("disk");
        std::filesystem::create_directory(mountPoint);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (not root?): " << std::strerror(errno);
        mounted = true;
        path = mountPoint + "/t.mdb";
        filler = mountPoint + "/filler";
        std::vector<uint8_t> fills;
        for (int i = 0; i < 16; ++i) fills.push_back(uint8_t(0xA0 + i));
        before = pagesOf(fills);
        writeFile(path, before);
    }
    void TearDown() override {
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }

    // Takes every free byte, then gives back `room` bytes.
    void fillDisk(size_t room) {
        jet::File f = jet::File::createExclusive(filler);
        Bytes chunk(4096, 0xEE);
        uint64_t at = 0;
        try {
            for (;;) {
                f.writeAt(at, chunk);
                at += chunk.size();
            }
        } catch (const jet::Error& e) {
            ASSERT_EQ(e.code(), jet::ErrorCode::Full);
        }
        f.truncate(at > room ? at - room : 0);
    }

    static void change(jet::Pager& p, int appended) {
        p.beginWrite();
        p.writePage(2, filled(0xB2));
        p.writePage(9, filled(0xB9));
        for (int i = 0; i < appended; ++i) p.appendPage(filled(0xBA));
        p.commit();
    }

    TempDir dir;
    std::string mountPoint, path, filler;
    bool mounted = false;
    Bytes before;
};

TEST_F(FullDisk, RunningOutOfRoomLeavesTheFileAsItWas) {
    struct Case {
        size_t room;
        int appended;
        bool journalFails;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, true, "no room for the journal"},
        {16 * 1024, 8, false, "the journal fits, the file's growth does not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = openPager(path);
        fillDisk(c.room);
        try {
            change(*p, c.appended);
            ADD_FAILURE() << "the transaction did not run out of room";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.code(), jet::ErrorCode::Full) << e.what();
            EXPECT_EQ(std::string(e.what()).find("-journal") != std::string::npos, c.journalFails) << e.what();
        }
        EXPECT_TRUE(readFile(path) == before);
        EXPECT_EQ(firstByte(*p, 2), 0xA2);
        EXPECT_EQ(p->pageCount(), 16u);
        std::filesystem::remove(filler);
    }
    // With room again the same change lands.
    auto p = openPager(path);
    change(*p, 8);
    EXPECT_EQ(p->pageCount(), 24u);
    EXPECT_EQ(readFile(path).size(), 24u * pageSize);
}

}  // namespace
