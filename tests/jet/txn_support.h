// Helpers for the transaction and sharing tests: scratch folders, files of
// recognisable pages, and pagers opened the way the engine opens them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "os/fault.h"
#include "os/file_posix.h"
#include "os/lock.h"
#include "pager/journal.h"
#include "pager/pager.h"
#include "support/child_process.h"
#include "support/files.h"

namespace txntest {

constexpr uint32_t pageSize = 4096;
using test_support::Bytes;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// Options for opening a database as the program's writers do.
inline jet::OpenOptions forWriting() {
    jet::OpenOptions o;
    o.mode = jet::OpenMode::SharedReadWrite;
    return o;
}

// The code of the error fn throws; a failure of the test when it throws none.
inline jet::ErrorCode codeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const jet::Error& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    return jet::ErrorCode::Io;
}

inline Bytes filled(uint8_t value) { return Bytes(pageSize, value); }

// pages[i] fills page i.
inline Bytes pagesOf(const std::vector<uint8_t>& fills) {
    Bytes all;
    for (uint8_t f : fills) {
        Bytes p = filled(f);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

inline std::unique_ptr<jet::Pager> openPager(const std::string& path, bool writable = true) {
    jet::File f = writable ? jet::File::openReadWrite(path) : jet::File::openReadOnly(path);
    jet::Pager::recoverBeforeOpen(f);
    return std::make_unique<jet::Pager>(std::move(f), pageSize);
}

inline uint8_t firstByte(const jet::Pager& p, uint32_t n) { return p.page(n)->bytes.at(0); }

using test_support::killedInChild;

// Starts one process per writer running body(w); its result is the exit code,
// a throw exits 2. The caller waits with expectWritersSucceeded.
template <class Body>
std::vector<pid_t> startWriters(int writers, Body body) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int code = 2;
            try {
                code = body(w);
            } catch (...) {
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    return children;
}

inline void expectWritersSucceeded(const std::vector<pid_t>& children) {
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
}

// Another process that runs numbered steps when told to, so that a test can
// interleave two processes exactly: run(step) hands the step to the child,
// which runs body(step), and returns the int it returned (a jet::Error
// returns 100 + its code, any other throw 99). The child opens its own files:
// nothing the parent opened is used there. Pipes order the steps, not time.
class Partner {
public:
    static constexpr int errorBase = 100;

    explicit Partner(std::function<int(int)> body) {
        ::signal(SIGPIPE, SIG_IGN);  // a child that ended is an error return, not the end of the test
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            for (;;) {
                int step = 0;
                if (::read(down[0], &step, sizeof step) != sizeof step || step < 0) ::_exit(0);
                int result = 99;
                try {
                    result = body(step);
                } catch (const jet::Error& e) {
                    result = errorBase + int(e.code());
                } catch (...) {
                }
                if (::write(up[1], &result, sizeof result) != sizeof result) ::_exit(1);
            }
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;
    ~Partner() { wait(); }

    int run(int step) {
        if (::write(to_, &step, sizeof step) != sizeof step) return -1;
        int result = -1;
        if (::read(from_, &result, sizeof result) != sizeof result) return -1;
        return result;
    }
    // Tells the child to end (its body may also end it with _exit) and
    // returns its exit status as waitpid gives it.
    int wait() {
        if (pid_ <= 0) return status_;
        int quit = -1;
        (void)!::write(to_, &quit, sizeof quit);
        ::close(to_);
        ::close(from_);
        ::waitpid(pid_, &status_, 0);
        pid_ = 0;
        return status_;
    }

    static int failedWith(jet::ErrorCode code) { return errorBase + int(code); }

private:
    pid_t pid_ = 0;
    int to_ = -1, from_ = -1;
    int status_ = 0;
};

}  // namespace txntest
