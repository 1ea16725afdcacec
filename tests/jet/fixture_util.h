// Helpers shared by the engine tests that read the shared fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("jet-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Every value of every row; throws what the engine throws.
inline size_t readAll(const Table& t) {
    size_t rows = 0;
    Cursor c = t.scan();
    while (c.next()) ++rows;
    return rows;
}

}  // namespace jet::testing
