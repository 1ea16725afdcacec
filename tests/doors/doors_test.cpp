// The doors between the layers: outside its own folder, a layer is reached
// only through its door. The build keeps sql/, db/ and mdbtool to the doors
// (their include paths hold nothing else), but the layers above include one
// another by paths from the source root ("data/group_view.h"), and from the
// root every file is in reach: this test is what keeps them out of the rooms.
// Tests, benchmarks and fuzzers may look behind every door.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Room {
    std::string folder;                  // the layer
    std::string door;                    // what everyone may include
    std::vector<std::string> notFrom;    // layers that may not even use the door
};

const std::vector<Room>& rooms() {
    // The statement language is the data-access layer's and mdbtool's; the
    // layers above the data-access layer see none of it.
    static const std::vector<Room> list = {
        {"jet", "jet/include", {}},
        {"sql", "sql/include", {"data", "access", "print", "app"}},
        {"db", "db/include", {}},
    };
    return list;
}

const std::vector<std::string> kLooksInside = {"tests", "bench", "fuzz"};

// Where a quoted include may land: beside the including file, or under any
// folder some target has on its include path.
const std::vector<std::string> kIncludeRoots = {"", "jet", "jet/include", "sql/include", "db/include"};

bool within(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

std::string topFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// The name in a line `#include "name"`; empty for any other line.
std::string quotedInclude(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') return {};
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

bool isSource(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".inc";
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Whether a file (path from the source root) may include another.
bool mayInclude(const std::string& from, const std::string& target) {
    for (const Room& room : rooms()) {
        if (!within(target, room.folder) || topFolder(from) == room.folder) continue;
        if (contains(room.notFrom, topFolder(from)) || !within(target, room.door)) return false;
    }
    return true;
}

// The files `#include "name"` in file may open, as paths from the source root.
std::set<std::string> landings(const fs::path& top, const fs::path& file, const std::string& name) {
    std::vector<fs::path> candidates{file.parent_path() / name};
    for (const std::string& r : kIncludeRoots) candidates.push_back(top / r / name);
    std::set<std::string> out;
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c)) out.insert(fs::relative(fs::canonical(c), top).generic_string());
    return out;
}

// Every include, in every source file of the layer folders (the top folders
// with a CMakeLists.txt), that reaches behind a door it may not pass.
std::vector<std::string> doorBreaches(const fs::path& root) {
    const fs::path top = fs::canonical(root);
    std::vector<std::string> out;
    for (const fs::directory_entry& layer : fs::directory_iterator(top)) {
        if (!layer.is_directory() || !fs::exists(layer.path() / "CMakeLists.txt")) continue;
        if (contains(kLooksInside, layer.path().filename().string())) continue;
        for (auto it = fs::recursive_directory_iterator(layer.path()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename() == "node_modules") it.disable_recursion_pending();
            if (!it->is_regular_file() || !isSource(it->path())) continue;
            const std::string from = fs::relative(it->path(), top).generic_string();
            std::ifstream in(it->path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string included = quotedInclude(line);
                if (included.empty()) continue;
                for (const std::string& target : landings(top, it->path(), included))
                    if (!mayInclude(from, target))
                        out.push_back(from + ":" + std::to_string(number) + " includes " + target);
            }
        }
    }
    return out;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(Doors, EveryLayerReachesTheOthersThroughTheirDoors) {
    const std::vector<std::string> breaches = doorBreaches(SOURCE_DIR);
    EXPECT_TRUE(breaches.empty()) << listed(breaches);
}

// The rule itself, on a small tree: each way round a door is caught.
TEST(Doors, AWayRoundADoorIsCaught) {
    const fs::path root = fs::temp_directory_path() / ("doors-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto file = [&](const std::string& path, const std::string& text = "") {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    for (const char* layer : {"jet", "sql", "db", "data", "tests"}) file(std::string(layer) + "/CMakeLists.txt");
    file("jet/include/jet/database.h");
    file("jet/pager/pager.h");
    file("sql/include/sql/lexer.h");
    file("db/include/db/query.h");
    file("db/connection.cpp");
    struct Case {
        const char* file;
        const char* include;
        bool breach;
    };
    const Case cases[] = {
        {"data/a.cpp", "jet/database.h", false},
        {"data/b.cpp", "db/query.h", false},
        {"data/c.cpp", "jet/pager/pager.h", true},         // from the source root
        {"data/d.cpp", "../jet/pager/pager.h", true},      // from beside the file
        {"data/e.cpp", "pager/pager.h", true},             // through the engine's own include path
        {"data/f.cpp", "sql/lexer.h", true},               // a door this layer may not use
        {"data/g.cpp", "db/connection.cpp", true},
        {"db/h.cpp", "sql/lexer.h", false},
        {"jet/pager/i.cpp", "pager/pager.h", false},       // inside its own layer
        {"tests/j.cpp", "jet/pager/pager.h", false},       // tests look inside
    };
    for (const Case& c : cases) file(c.file, std::string("#include \"") + c.include + "\"\n");
    const std::vector<std::string> breaches = doorBreaches(root);
    for (const Case& c : cases) {
        const bool found = std::any_of(breaches.begin(), breaches.end(),
                                       [&](const std::string& b) { return b.rfind(std::string(c.file) + ":", 0) == 0; });
        EXPECT_EQ(found, c.breach) << c.file << " including " << c.include << "\n" << listed(breaches);
    }
    fs::remove_all(root);
}

}  // namespace
