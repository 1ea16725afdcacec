// The largest file Jet allows: 2 GiB, 524288 pages of 4096 bytes. The files
// here reach it through a sparse tail of blank pages, which costs no disk.
// A change that would pass it fails with DatabaseFull, is undone whole, and
// leaves a file that every reader still reads.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/fixtures.h"
#include "support/programs.h"
#include "txn_support.h"

using namespace txntest;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxPages = 524288;  // 2 GiB
constexpr uint64_t kMaxBytes = kMaxPages * pageSize;

// The bytes of pages [from, to) of a file.
Bytes pagesAt(const std::string& path, uint64_t from, uint64_t to) {
    jet::File f = jet::File::openReadOnly(path);
    Bytes out((to - from) * pageSize);
    f.readSomeAt(from * pageSize, out);
    return out;
}

size_t rowsOf(const jet::Table& t) {
    size_t n = 0;
    for (jet::Cursor c = t.scan(); c.next();) ++n;
    return n;
}

TEST(SizeLimit, ThePagerStopsAtTwoGiB) {
    TempDir dir;
    const std::string path = dir.file("t.mdb");
    writeFile(path, pagesOf({0x10, 0x11, 0x12}));
    fs::resize_file(path, (kMaxPages - 2) * pageSize);
    auto p = openPager(path);

    // The last two pages fit: the file ends at 2 GiB exactly.
    p->beginWrite();
    p->appendPage(filled(0xA1));
    p->appendPage(filled(0xA2));
    p->commit();
    EXPECT_EQ(fs::file_size(path), kMaxBytes);

    // One more does not, and what the transaction changed before it is undone.
    p->beginWrite();
    p->writePage(2, filled(0xB2));
    try {
        p->appendPage(filled(0xA3));
        ADD_FAILURE() << "a page past 2 GiB was taken";
    } catch (const jet::Error& e) {
        EXPECT_EQ(int(e.code()), int(jet::ErrorCode::DatabaseFull));
        EXPECT_NE(std::string(e.what()).find("524288 pages"), std::string::npos) << e.what();
    }
    p->rollback();
    EXPECT_EQ(fs::file_size(path), kMaxBytes);
    EXPECT_EQ(firstByte(*p, 2), 0x12);
    EXPECT_EQ(pagesAt(path, kMaxPages - 1, kMaxPages), filled(0xA2));
}

// A table with a memo column in a file 48 pages short of 2 GiB (and the
// pages its map of free pages lists, some hundreds): a value of 4 MiB fails
// and changes nothing; a small one still goes in, and the file checks and
// reads as before.
TEST(SizeLimit, ADatabaseNearTwoGiBRefusesWhatDoesNotFit) {
    TempDir dir;
    const std::string path = dir.file("big.mdb");
    {
        jet::Database db = jet::Database::create(path);
        db.createTable({u"T", {{u"id", jet::ColumnType::Long}, {u"Note", jet::ColumnType::Memo}}, {u"id"}});
        db.table(u"T").insert({jet::Value(int32_t(1)), jet::Value(std::u16string(u"before"))});
    }
    const uint64_t pages = kMaxPages - 48;
    fs::resize_file(path, pages * pageSize);
    // The pages a change may take: those made, the free ones after them, the last.
    auto written = [&] {
        Bytes b = pagesAt(path, 0, 1024);
        Bytes tail = pagesAt(path, pages - 48, pages);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const Bytes before = written();

    {
        jet::Database db = jet::Database::open(path, forWriting());
        jet::Table t = db.table(u"T");
        const std::u16string huge(1 << 21, u'ж');  // 4 MiB in UCS-2: 1024 pages
        EXPECT_EQ(int(codeOf([&] { t.insert({jet::Value(int32_t(2)), jet::Value(huge)}); })),
                  int(jet::ErrorCode::DatabaseFull));
        EXPECT_EQ(int(codeOf([&] {
                      db.transaction([&] {
                          t.insert({jet::Value(int32_t(3)), jet::Value(std::u16string(u"small"))});
                          t.insert({jet::Value(int32_t(4)), jet::Value(huge)});
                      });
                  })),
                  int(jet::ErrorCode::DatabaseFull));
        EXPECT_EQ(fs::file_size(path), pages * pageSize);
        EXPECT_TRUE(written() == before) << "a failed change left bytes behind";
        EXPECT_EQ(rowsOf(t), 1u);

        t.insert({jet::Value(int32_t(5)), jet::Value(std::u16string(3000, u'ы'))});
        EXPECT_LE(fs::file_size(path), kMaxBytes);
        // The map of free pages now keeps its bits on pages of their own,
        // which belong to it like any other page.
        std::string damage, stray;
        for (const jet::Problem& pr : db.check()) {
            if (pr.damage) damage += pr.text + "\n";
            if (pr.text.find("of type 5") != std::string::npos) stray += pr.text + "\n";
        }
        EXPECT_EQ(damage, "");
        EXPECT_EQ(stray, "");
    }

    // The command-line tool says so, with its own exit status.
    {
        const std::string csv = dir.file("huge.csv"), err = dir.file("stderr.txt");
        std::string text = "id,Note\n9,";
        for (int i = 0; i < (1 << 21); ++i) text += "ж";
        text += "\n";
        writeFile(csv, Bytes(text.begin(), text.end()));
        const std::string cmd = test_support::builtProgram("mdbtool") + " import " + path + " T " + csv + " 2>" + err;
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);
        const Bytes said = readFile(err);
        EXPECT_NE(std::string(said.begin(), said.end()).find("database full"), std::string::npos);
        EXPECT_LE(fs::file_size(path), kMaxBytes);
    }

    // Access's readers read it too (each skipped when absent).
    if (test_support::haveMdbtools()) {
        auto rows = test_support::mdbExport(path, "T");
        ASSERT_EQ(rows.size(), 3u) << "header and two rows";
    }
    if (test_support::haveMdbReader()) {
        auto rows = test_support::mdbReaderExport(path, "T");
        ASSERT_EQ(rows.size(), 3u) << "header and two rows";
    }
}

}  // namespace
