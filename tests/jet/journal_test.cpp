// What an open does with a journal it finds: roll back whatever of its change
// reached the file (a commit clears its journal before it reports success),
// ignore a torn journal, and never touch the journal of a writer that is
// still at work.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

enum class FileAs { Before, After, Half, TornPage };
enum class JournalAs { Valid, BadRecordSum, HugeCount, CutShort };

class LeftoverJournal : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        side = jet::journal::pathFor(path);
        before = pagesOf({0xA0, 0xA1, 0xA2, 0xA3});
        after = pagesOf({0xA0, 0xB1, 0xA2, 0xB3, 0xB4});
    }

    Bytes fileAs(FileAs state) const {
        switch (state) {
        case FileAs::Before: return before;
        case FileAs::After: return after;
        case FileAs::Half: return pagesOf({0xA0, 0xB1, 0xA2, 0xA3, 0xB4});
        case FileAs::TornPage: {
            Bytes b = pagesOf({0xA0, 0xB1, 0xA2, 0xA3, 0xB4});
            std::fill(b.begin() + 3 * pageSize, b.begin() + 3 * pageSize + 512, 0xB3);
            return b;
        }
        }
        return {};
    }

    // The journal of the change from `before` to `after`, as a commit writes it.
    void writeJournal(JournalAs form) const {
        jet::Journal j;
        j.pageSize = pageSize;
        j.nonce = 0x1234;
        j.originalSize = before.size();
        j.newSize = after.size();
        auto record = [&](uint32_t page, bool hasOriginal) {
            jet::JournalRecord r;
            r.page = page;
            r.newHash = jet::hash64(std::span(after).subspan(page * pageSize, pageSize), 0);
            if (hasOriginal) r.original.assign(before.begin() + page * pageSize, before.begin() + (page + 1) * pageSize);
            j.records.push_back(r);
        };
        record(1, true);
        record(3, true);
        record(4, false);
        {
            bool created = false;
            jet::File f = jet::File::openOrCreate(side, created);
            jet::journal::initialize(f);
            jet::journal::write(f, j);
        }
        Bytes raw = readFile(side);
        switch (form) {
        case JournalAs::Valid: break;
        case JournalAs::BadRecordSum: raw.at(raw.size() - 3) ^= 0x40; break;
        case JournalAs::HugeCount:
            // A count the file cannot hold, with the header's checksum made good:
            // only the size check stands between it and a huge allocation.
            {
                jet::File f = jet::File::openReadWrite(side);
                Bytes h(56);
                f.readAt(jet::journal::headerOffset, h);
                h[40] = h[41] = h[42] = 0xFF;
                h[43] = 0x7F;
                uint64_t sum = jet::hash64(std::span(h).first(48), 0x4A524E4Cull);
                for (int i = 0; i < 8; ++i) h[48 + i] = uint8_t(sum >> (8 * i));
                f.writeAt(jet::journal::headerOffset, h);
            }
            raw = readFile(side);
            break;
        case JournalAs::CutShort: raw.resize(raw.size() - pageSize); break;
        }
        writeFile(side, raw);
    }

    bool journalPending() const {
        if (!jet::File::exists(side)) return false;
        return jet::journal::pending(jet::File::openReadOnly(side));
    }

    TempDir dir;
    std::string path, side;
    Bytes before, after;
};

TEST_F(LeftoverJournal, OpenForWritingSettlesItAsTheFileDemands) {
    struct Case {
        FileAs file;
        JournalAs journal;
        bool expectBefore;  // else after
        const char* why;
    };
    const Case cases[] = {
        {FileAs::Before, JournalAs::Valid, true, "stopped before the file was touched"},
        {FileAs::Half, JournalAs::Valid, true, "stopped between two page writes: rolled back, size too"},
        {FileAs::TornPage, JournalAs::Valid, true, "stopped inside a page write"},
        // The header is cleared, and synced, before a commit reports success:
        // a valid journal over a file that holds every new page is a commit
        // whose last step failed (its sync may still have written them all).
        {FileAs::After, JournalAs::Valid, true, "every page written, but the journal never cleared"},
        {FileAs::Before, JournalAs::BadRecordSum, true, "torn journal: its sync never finished"},
        {FileAs::Before, JournalAs::HugeCount, true, "damaged count"},
        {FileAs::Before, JournalAs::CutShort, true, "journal cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writeFile(path, fileAs(c.file));
        writeJournal(c.journal);
        {
            auto p = openPager(path);
            EXPECT_EQ(firstByte(*p, 1), c.expectBefore ? 0xA1 : 0xB1);
            EXPECT_FALSE(journalPending());
        }
        EXPECT_TRUE(readFile(path) == (c.expectBefore ? before : after));
    }
}

TEST_F(LeftoverJournal, ReadOnlyOpenRefusesAHalfWrittenFileAndReadsTheRest) {
    struct Case {
        FileAs file;
        JournalAs journal;
        bool refused;
        uint8_t page1;
    };
    const Case cases[] = {
        {FileAs::Half, JournalAs::Valid, true, 0},
        {FileAs::TornPage, JournalAs::Valid, true, 0},
        {FileAs::After, JournalAs::Valid, true, 0},
        {FileAs::Before, JournalAs::Valid, false, 0xA1},
        {FileAs::Before, JournalAs::BadRecordSum, false, 0xA1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.file));
        Bytes content = fileAs(c.file);
        writeFile(path, content);
        writeJournal(c.journal);
        try {
            auto p = openPager(path, false);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(firstByte(*p, 1), c.page1);
        } catch (const jet::Error& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.code(), jet::ErrorCode::ReadOnly);
        }
        // Read-only never writes: not the file, not the journal.
        EXPECT_TRUE(readFile(path) == content);
        EXPECT_TRUE(journalPending());
    }
    // Opened for writing, the half-written file is rolled back.
    writeFile(path, fileAs(FileAs::Half));
    writeJournal(JournalAs::Valid);
    openPager(path)->page(0);
    EXPECT_TRUE(readFile(path) == before);
}

TEST_F(LeftoverJournal, TheJournalOfAWriterAtWorkIsLeftAlone) {
    writeFile(path, before);
    writeJournal(JournalAs::Valid);
    // Another open file description holds the writer lock: its journal is live
    // and the file still as it was.
    jet::File writer = jet::File::openReadWrite(path);
    ASSERT_TRUE(writer.tryLock(jet::lockbyte::reserved, 1, jet::LockKind::Exclusive));
    {
        auto p = openPager(path);
        EXPECT_EQ(firstByte(*p, 1), 0xA1);
    }
    EXPECT_TRUE(journalPending());
    writer.unlock(jet::lockbyte::reserved, 1);
}

TEST_F(LeftoverJournal, DatabaseOpenRollsBackBeforeReadingTheHeader) {
    // Not a Jet file: open must fail on the header, but only after the journal
    // has put the file back.
    writeFile(path, fileAs(FileAs::Half));
    writeJournal(JournalAs::Valid);
    jet::OpenOptions rw;
    rw.mode = jet::OpenMode::SharedReadWrite;
    EXPECT_THROW(jet::Database::open(path, rw), jet::Error);
    EXPECT_TRUE(readFile(path) == before);
}

}  // namespace
