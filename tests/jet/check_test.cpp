// The integrity check: quiet on every real file (bar the inconsistencies they
// really carry), loud on damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "jet/database.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> fixtureFiles() {
    std::vector<std::string> out;
    for (const char* dir : {"jet3", "jet4", "timetable"}) {
        fs::path p = fs::path(FIXTURES_DIR) / dir;
        if (!fs::exists(p)) continue;
        for (const auto& e : fs::directory_iterator(p))
            if (e.path().extension() == ".mdb") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

OpenOptions optionsFor(const std::string& path) {
    OpenOptions o;
    if (path.find("V2000_with-password") != std::string::npos) o.password = u"password";
    if (path.find("/password.mdb") != std::string::npos) o.password = u"ucanaccess";
    return o;
}

bool hasNote(const std::vector<Problem>& ps, const std::string& text) {
    return std::any_of(ps.begin(), ps.end(),
                       [&](const Problem& p) { return !p.damage && p.text.find(text) != std::string::npos; });
}

std::string damageOf(const std::vector<Problem>& ps) {
    std::string out;
    for (const auto& p : ps)
        if (p.damage) out += p.text + "\n";
    return out;
}

TEST(Check, RealFilesHaveNoDamage) {
    auto files = fixtureFiles();
    if (files.empty()) GTEST_SKIP() << "fixtures not found at " << FIXTURES_DIR;
    for (const auto& path : files) {
        auto problems = Database::open(path, optionsFor(path)).check();
        EXPECT_EQ(damageOf(problems), "") << path;
    }
}

TEST(Check, ToleratedInconsistenciesAreNotes) {
    const std::string dir = std::string(FIXTURES_DIR) + "/jet4/";
    if (!fs::exists(dir)) GTEST_SKIP() << "fixtures not found at " << FIXTURES_DIR;
    struct Case {
        const char* file;
        const char* note;
    };
    const Case cases[] = {
        // The definition's row count is stale: 19 stored, 20 rows.
        {"materials.mdb", "table FirmFactory: the definition counts 19 rows, the table holds 20"},
        // A separator left above its child's last entry by a delete.
        {"materials.mdb", "table Color, index ProfiNameColor: 1 intermediate entries are larger"},
        // Zeroed pages at the end of the file that the free map does not list.
        {"DateTestDatabase.mdb", "blank pages are not marked free"},
    };
    for (const auto& c : cases) {
        auto problems = Database::open(dir + c.file).check();
        EXPECT_TRUE(hasNote(problems, c.note)) << c.file << ": " << c.note;
    }
}

// A damaged copy of a fixture, for one test.
class DamagedCopy {
public:
    DamagedCopy(const std::string& fixture, const std::string& name) {
        path_ = (fs::temp_directory_path() / ("check-test-" + name + ".mdb")).string();
        fs::copy_file(fixture, path_, fs::copy_options::overwrite_existing);
    }
    ~DamagedCopy() { fs::remove(path_); }
    void write(size_t offset, std::vector<uint8_t> bytes) {
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(long(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(Check, DamagedIndexesAreDamage) {
    const std::string fixture = std::string(FIXTURES_DIR) + "/jet4/compIndexTestV2000.mdb";
    if (!fs::exists(fixture)) GTEST_SKIP() << "fixtures not found at " << FIXTURES_DIR;
    // Table1's index on CD_AGENTE: root 29 (intermediate), leaf 32, tail leaf 33.
    constexpr size_t page = 4096;
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* expect;  // part of the damage text
    };
    const Case cases[] = {
        {"a key byte of the first leaf entry", 32 * page + 0x1E0 + 4, {0x00}, "Table1"},
        {"the leaf chain loops back", 33 * page + 16, {32, 0, 0, 0}, "loop"},
        {"the root's child pointer leaves the file", 29 * page + 0x1E0 + 9, {0x7F, 0xFF, 0xFF}, "out of range"},
        {"the bitmap marks past the page", 32 * page + 0x1E0 - 1, {0x80}, "past the page"},
        {"the leaf is not an index page", 32 * page, {0x01}, "not an index page"},
        {"an entry points at a row that is not there", 32 * page + 0x1E0 + 8, {0xEE}, "no live row"},
    };
    for (const auto& c : cases) {
        DamagedCopy copy(fixture, "index");
        copy.write(c.offset, c.bytes);
        std::vector<Problem> problems;
        ASSERT_NO_THROW(problems = Database::open(copy.path()).check()) << c.what;
        std::string damage = damageOf(problems);
        EXPECT_NE(damage.find(c.expect), std::string::npos) << c.what << ":\n" << damage;
    }
}

TEST(Check, DamagedDataPagesAreDamage) {
    const std::string fixture = std::string(FIXTURES_DIR) + "/jet4/compIndexTestV2000.mdb";
    if (!fs::exists(fixture)) GTEST_SKIP() << "fixtures not found at " << FIXTURES_DIR;
    constexpr size_t page = 4096;
    // Page 17 holds Table1's rows; its row-offset table starts at byte 14.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a row offset past the page", 17 * page + 14, {0xFF, 0x1F}},
        {"two rows on the same bytes", 17 * page + 16, {0x00, 0x00}},
        {"the data page names another table", 17 * page + 4, {0x02, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        DamagedCopy copy(fixture, "data");
        copy.write(c.offset, c.bytes);
        std::vector<Problem> problems;
        ASSERT_NO_THROW(problems = Database::open(copy.path()).check()) << c.what;
        EXPECT_NE(damageOf(problems), "") << c.what;
    }
}

}  // namespace
}  // namespace jet
