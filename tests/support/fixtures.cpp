/*
 * Builds the paths of fixtures and built programs from two folders fixed at compile time, and
 * lists the database files among the fixtures.
 */
#include "fixtures.h"

#include <algorithm>
#include <filesystem>

namespace test_support {

const std::string& fixturesDir() {
    static const std::string dir = FIXTURES_DIR;
    return dir;
}

bool fixturesPresent() { return std::filesystem::is_directory(fixturesDir()); }

std::string fixture(std::string_view relative) { return fixturesDir() + "/" + std::string(relative); }

std::vector<std::string> fixtureFiles() {
    std::vector<std::string> out;
    for (const char* folder : {"jet3", "jet4", "timetable"}) {
        const std::filesystem::path dir = std::filesystem::path(fixturesDir()) / folder;
        // With an error code, a folder that cannot be opened yields an empty range instead of
        // throwing, so the others are still listed.
        std::error_code absent;
        for (const auto& e : std::filesystem::directory_iterator(dir, absent))
            if (e.path().extension() == ".mdb") out.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting keeps runs comparable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string builtProgram(std::string_view name) { return std::string(PROGRAMS_DIR) + "/" + std::string(name); }

}  // namespace test_support
