// Kills a writing process with SIGKILL again and again, at moments it does not
// choose, and checks after each death that the file opens and holds the state
// of exactly one transaction, no older than the last one the writer reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "jet/database.h"
#include "pager/pager.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

// Must equal the constant of the same name in crash_writer.cpp: the writer lays the file out in
// pages of this size, and the test reads it back page by page.
constexpr uint32_t pageSize = 4096;
// Handed to the writer as its last argument. Each transaction rewrites pages 1 to 12; page 0 is
// never stamped with a number.
constexpr uint32_t width = 12;

struct Writer {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Writer start(const char* mode, const std::string& path, int arg) {
    const std::string writer = test_support::builtProgram("crash-writer");
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::string a = std::to_string(arg);
        ::execl(writer.c_str(), writer.c_str(), mode, path.c_str(), a.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return Writer{pid, ::fdopen(fds[0], "r")};
}

// Returns the first 8 bytes of page n as a number and compares every other 8-byte word of the page
// with it. The flag is only ever cleared, never set, so one flag can gather the result of many
// calls; the caller has to start it at true.
uint64_t valueAt(const jet::Pager& p, uint32_t n, bool& uniform) {
    const auto& b = p.page(n)->bytes;
    uint64_t v;
    std::memcpy(&v, b.data(), 8);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) uniform &= std::memcmp(&b[i], &v, 8) == 0;
    return v;
}

TEST(Crash, AWriterKilledAtAnyMomentLeavesOneWholeTransaction) {
    test_support::TempDir dir;
    std::string path = dir.file("t.mdb");
    {
        std::ofstream f(path, std::ios::binary);
        std::vector<char> zero(pageSize * (width + 1), 0);
        f.write(zero.data(), std::streamsize(zero.size()));
    }
    std::mt19937 random(20261222);
    uint64_t reported = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Writer w = start("pages", path, width);
        ASSERT_NE(w.out, nullptr);
        // Let it commit a few transactions, then kill it wherever it is.
        int wanted = 1 + int(random() % 6);
        unsigned long long t = 0;
        for (int i = 0; i < wanted && std::fscanf(w.out, "%llu", &t) == 1; ++i) reported = t;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        while (std::fscanf(w.out, "%llu", &t) == 1) reported = t;  // printed before it died
        std::fclose(w.out);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

        jet::File file = jet::File::openReadWrite(path);
        jet::Pager::recoverBeforeOpen(file);
        jet::Pager pager(std::move(file), pageSize);
        bool uniform = true;
        uint64_t state = valueAt(pager, 1, uniform);
        for (uint32_t n = 2; n <= width; ++n) EXPECT_EQ(valueAt(pager, n, uniform), state) << "page " << n;
        EXPECT_TRUE(uniform) << "a page holds parts of two transactions";
        EXPECT_GE(state, reported) << "a reported commit was lost";
        EXPECT_LE(state, reported + 1);
        EXPECT_EQ(pager.pageCount(), 1 + width + state / 5);
        for (uint32_t n = width + 1; n < pager.pageCount(); ++n)
            EXPECT_EQ(valueAt(pager, n, uniform), (n - width) * 5) << "appended page " << n;
    }
    EXPECT_GT(reported, 30u);
}

// The same through the whole engine: batches of rows inserted in one
// Database::transaction each. After every death the file opens, passes the
// integrity check, and holds whole batches only, none of them lost once
// reported. Once with the memory of a transaction so small that every batch
// writes pages into the file before its commit.
class CrashImport : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashImport, AnImportKilledAtAnyMomentKeepsWholeBatches) {
    constexpr int batch = 25;
    struct Memory {  // the writer inherits it
        explicit Memory(const char* bytes) {
            if (*bytes) ::setenv("JET_TRANSACTION_MEMORY", bytes, 1);
        }
        ~Memory() { ::unsetenv("JET_TRANSACTION_MEMORY"); }
    } memory(GetParam());
    test_support::TempDir dir;
    std::string path = dir.file("import.mdb");
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Import";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 50}};
        db.createTable(layout);
    }
    std::mt19937 random(20261223);
    long long reported = 0;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Writer w = start("rows", path, batch);
        ASSERT_NE(w.out, nullptr);
        int wanted = 1 + int(random() % 4);
        long long b = 0;
        for (int i = 0; i < wanted && std::fscanf(w.out, "%lld", &b) == 1; ++i) reported = b;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        while (std::fscanf(w.out, "%lld", &b) == 1) reported = b;
        std::fclose(w.out);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

        jet::OpenOptions options;
        options.mode = jet::OpenMode::SharedReadWrite;
        jet::Database db = jet::Database::open(path, options);
        for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
        std::vector<bool> seen;
        for (jet::Cursor c = db.table(u"Import").scan(); c.next();) {
            int32_t n = std::get<int32_t>(c.values().at(0));
            ASSERT_GE(n, 0);
            if (size_t(n) >= seen.size()) seen.resize(size_t(n) + 1);
            EXPECT_FALSE(seen[size_t(n)]) << "row " << n << " twice";
            seen[size_t(n)] = true;
        }
        long long rows = std::count(seen.begin(), seen.end(), true);
        EXPECT_EQ(rows, static_cast<long long>(seen.size())) << "a row is missing";
        EXPECT_EQ(rows % batch, 0) << "part of a batch";
        EXPECT_GE(rows / batch, reported) << "a reported batch was lost";
        EXPECT_LE(rows / batch, reported + 1);
    }
    EXPECT_GT(reported, 15);
}

INSTANTIATE_TEST_SUITE_P(Memory, CrashImport, ::testing::Values("", "4096"),
                         [](const auto& info) { return std::string(*info.param ? "Spilling" : "InMemory"); });

}  // namespace
