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

// A read-only handle cannot roll back; a handle that may write does it for
// it (the test runs where the file is writable), and the reader reads on.
// Alone with the file, it also has a leftover that undoes nothing taken away.
TEST_F(LeftoverJournal, ReadOnlyOpenHasItRolledBackAndReadsOn) {
    const std::pair<FileAs, JournalAs> cases[] = {
        {FileAs::Half, JournalAs::Valid},   {FileAs::TornPage, JournalAs::Valid},
        {FileAs::After, JournalAs::Valid},  {FileAs::Before, JournalAs::Valid},
        {FileAs::Before, JournalAs::BadRecordSum},
    };
    for (auto [file, journal] : cases) {
        SCOPED_TRACE(int(file));
        writeFile(path, fileAs(file));
        writeJournal(journal);
        {
            auto p = openPager(path, false);
            EXPECT_EQ(firstByte(*p, 1), 0xA1);
            EXPECT_EQ(p->pageCount(), 4u);
        }
        EXPECT_TRUE(readFile(path) == before);
        EXPECT_FALSE(jet::File::exists(side));
    }
}

// A writer dies while a reader has the file open: the reader's next read
// scope finds the journal, has it rolled back, and reads the old pages.
TEST_F(LeftoverJournal, AReaderAlreadyOpenHasALaterLeftoverRolledBack) {
    writeFile(path, before);
    auto reader = openPager(path, false);
    EXPECT_EQ(firstByte(*reader, 1), 0xA1);
    writeFile(path, fileAs(FileAs::Half));
    writeJournal(JournalAs::Valid);
    EXPECT_EQ(firstByte(*reader, 1), 0xA1);
    EXPECT_EQ(firstByte(*reader, 3), 0xA3);
    EXPECT_EQ(reader->pageCount(), 4u);
    EXPECT_TRUE(readFile(path) == before);
    EXPECT_FALSE(journalPending());
    // The reader still notices later changes: it holds the side file again.
    {
        auto writer = openPager(path);
        writer->beginWrite();
        writer->writePage(1, filled(0xC1));
        writer->commit();
    }
    EXPECT_EQ(firstByte(*reader, 1), 0xC1);
}

// The handle that rolls back for a reader opens the file by its name: when
// another file has taken that name, the reader is told, and neither file nor
// journal is touched (nor does it try for ever).
TEST_F(LeftoverJournal, AReaderWhoseFileLostItsNameIsToldSo) {
    writeFile(path, before);
    auto reader = openPager(path, false);
    EXPECT_EQ(firstByte(*reader, 1), 0xA1);
    writeFile(path, fileAs(FileAs::Half));  // the reader's own file, half-written
    const std::string other = dir.file("other.mdb");
    writeFile(other, fileAs(FileAs::Half));
    std::filesystem::rename(other, path);
    writeJournal(JournalAs::Valid);
    EXPECT_EQ(codeOf([&] { reader->page(1); }), jet::ErrorCode::Io);
    EXPECT_TRUE(readFile(path) == fileAs(FileAs::Half));
    EXPECT_TRUE(journalPending());
}

TEST_F(LeftoverJournal, TheJournalOfAWriterAtWorkIsLeftAlone) {
    writeFile(path, before);
    writeJournal(JournalAs::Valid);
    // Another open file description holds the writer lock: its journal is live
    // and the file still as it was.
    jet::File writer = jet::File::openReadWrite(path);
    ASSERT_TRUE(writer.tryLock(jet::lockbyte::reserved, 1, jet::LockKind::Exclusive));
    for (bool writable : {true, false}) {
        {
            auto p = openPager(path, writable);
            EXPECT_EQ(firstByte(*p, 1), 0xA1);
        }
        EXPECT_TRUE(journalPending()) << (writable ? "writer" : "reader");
    }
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
