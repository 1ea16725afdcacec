// Helpers for the transaction and sharing tests: scratch folders, files of
// recognisable pages, and pagers opened the way the engine opens them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jet/fault.h"
#include "jet/file_posix.h"
#include "jet/journal.h"
#include "jet/lock.h"
#include "jet/pager.h"

namespace txntest {

constexpr uint32_t pageSize = 4096;
using Bytes = std::vector<uint8_t>;

inline Bytes filled(uint8_t value) { return Bytes(pageSize, value); }

inline Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "jet-txn-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs fn in a child process; true when the child was killed by a signal.
template <class Fn>
bool killedInChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            fn();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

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

}  // namespace txntest
