// Kills a writing process with SIGKILL again and again, at moments it does not
// choose, and checks after each death that the file opens and holds the state
// of exactly one transaction, no older than the last one the writer reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "jet/database.h"
#include "jet/pager.h"

namespace {

constexpr uint32_t pageSize = 4096;
constexpr uint32_t width = 12;

struct Writer {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Writer start(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::string w = std::to_string(width);
        ::execl(CRASH_WRITER, CRASH_WRITER, path.c_str(), w.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return Writer{pid, ::fdopen(fds[0], "r")};
}

uint64_t valueAt(const jet::Pager& p, uint32_t n, bool& uniform) {
    const auto& b = p.page(n)->bytes;
    uint64_t v;
    std::memcpy(&v, b.data(), 8);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) uniform &= std::memcmp(&b[i], &v, 8) == 0;
    return v;
}

TEST(Crash, AWriterKilledAtAnyMomentLeavesOneWholeTransaction) {
    auto dir = std::filesystem::temp_directory_path() / ("jet-crash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "t.mdb").string();
    {
        std::ofstream f(path, std::ios::binary);
        std::vector<char> zero(pageSize * (width + 1), 0);
        f.write(zero.data(), std::streamsize(zero.size()));
    }
    std::mt19937 random(20261222);
    uint64_t reported = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Writer w = start(path);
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
    std::filesystem::remove_all(dir);
}

}  // namespace
