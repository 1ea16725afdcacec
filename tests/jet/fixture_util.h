// Helpers shared by the engine tests that read the shared fixtures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "jet/database.h"

namespace jet::testing {

inline std::string fixture(const std::string& rel) { return std::string(FIXTURES_DIR) + "/" + rel; }

#define SKIP_WITHOUT(path)                                                          \
    do {                                                                            \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture absent: " << (path); \
    } while (0)

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A private folder for one test, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "jet-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every .mdb of the shared fixtures, in a stable order; empty when they are absent.
inline std::vector<std::string> fixtureFiles() {
    std::vector<std::string> out;
    for (const char* dir : {"jet3", "jet4", "timetable"}) {
        std::filesystem::path p = std::filesystem::path(FIXTURES_DIR) / dir;
        if (!std::filesystem::exists(p)) continue;
        for (const auto& e : std::filesystem::directory_iterator(p))
            if (e.path().extension() == ".mdb") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The two fixtures with a database password (see the fixtures' manifest).
inline OpenOptions optionsFor(const std::string& path) {
    OpenOptions o;
    if (path.find("V2000_with-password") != std::string::npos) o.password = u"password";
    if (path.find("/password.mdb") != std::string::npos) o.password = u"ucanaccess";
    return o;
}

// Every value of every row; throws what the engine throws.
inline size_t readAll(const Table& t) {
    size_t rows = 0;
    Cursor c = t.scan();
    while (c.next()) ++rows;
    return rows;
}

}  // namespace jet::testing
