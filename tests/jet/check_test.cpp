// The integrity check: quiet on every real file (bar the inconsistencies they
// really carry), loud on damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>

#include "fixture_util.h"
#include "jet/database.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

using testing::fixtureFiles;
using testing::optionsFor;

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
    SKIP_WITHOUT_FIXTURES();
    for (const auto& path : files) {
        auto problems = Database::open(path, optionsFor(path)).check();
        EXPECT_EQ(damageOf(problems), "") << path;
    }
}

TEST(Check, ToleratedInconsistenciesAreNotes) {
    const std::string dir = testing::fixture("jet4/");
    SKIP_WITHOUT(dir);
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
        if (!test_support::copyWritable(fixture, path_)) throw std::runtime_error("cannot copy " + fixture);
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

// Bytes written over a copy of a fixture, and a part of the damage text
// check() must then report (empty: any damage).
struct DamageCase {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* expect = "";
};

// name keeps the copies of tests that run at once apart.
void expectDamage(const std::string& fixture, const std::string& name, const DamageCase& c) {
    SCOPED_TRACE(c.what);
    DamagedCopy copy(fixture, name);
    copy.write(c.offset, c.bytes);
    std::vector<Problem> problems;
    ASSERT_NO_THROW(problems = Database::open(copy.path()).check());
    const std::string damage = damageOf(problems);
    EXPECT_NE(damage, "");
    EXPECT_NE(damage.find(c.expect), std::string::npos) << damage;
}

TEST(Check, DamagedIndexesAreDamage) {
    const std::string fixture = testing::fixture("jet4/compIndexTestV2000.mdb");
    SKIP_WITHOUT(fixture);
    // Table1's index on CD_AGENTE: root 29 (intermediate), leaf 32, tail leaf 33.
    constexpr size_t page = 4096;
    const DamageCase cases[] = {
        {"a key byte of the first leaf entry", 32 * page + 0x1E0 + 4, {0x00}, "Table1"},
        {"the leaf chain loops back", 33 * page + 16, {32, 0, 0, 0}, "loop"},
        {"the root's child pointer leaves the file", 29 * page + 0x1E0 + 9, {0x7F, 0xFF, 0xFF}, "out of range"},
        {"the bitmap marks past the page", 32 * page + 0x1E0 - 1, {0x80}, "past the page"},
        {"the leaf is not an index page", 32 * page, {0x01}, "not an index page"},
        {"an entry points at a row that is not there", 32 * page + 0x1E0 + 8, {0xEE}, "no live row"},
    };
    for (const auto& c : cases) expectDamage(fixture, "index", c);
}

TEST(Check, DamagedDataPagesAreDamage) {
    const std::string fixture = testing::fixture("jet4/compIndexTestV2000.mdb");
    SKIP_WITHOUT(fixture);
    // Page 17 holds Table1's rows; its row-offset table starts at byte 14.
    constexpr size_t page = 17 * 4096;
    const DamageCase cases[] = {
        {"a row offset past the page", page + 14, {0xFF, 0x1F}},
        {"two rows on the same bytes", page + 16, {0x00, 0x00}},
        {"the data page names another table", page + 4, {0x02, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) expectDamage(fixture, "data", c);
}

TEST(Check, BrokenLongValueChainsAreDamage) {
    const std::string fixture = testing::fixture("jet4/test2V2000.mdb");
    SKIP_WITHOUT(fixture);
    // MSP_PROJECTS' OLE value runs through long-value pages 53..58; each
    // piece starts with the row pointer of the next (row, then page).
    const size_t link = 56 * 4096 + 0x14;
    const char* table = "table MSP_PROJECTS";
    const DamageCase cases[] = {
        {"the chain loops back", link, {0x00, 53, 0x00, 0x00}, table},
        {"the chain leaves the file", link, {0x00, 0xFF, 0xFF, 0x7F}, table},
        {"the chain reaches a page that is no long-value page", link, {0x00, 2, 0x00, 0x00}, table},
        {"the chain names a row the page does not have", link, {0x09, 57, 0x00, 0x00}, table},
    };
    for (const auto& c : cases) expectDamage(fixture, "lval", c);
}

// Flipped bytes anywhere in an index (header, bitmap, entries, pointers)
// give an error or a damage report, never a crash or a wrong kind of failure.
TEST(Check, FlippedIndexBytesAreHandled) {
    const std::string fixture = testing::fixture("jet4/compIndexTestV2000.mdb");
    SKIP_WITHOUT(fixture);
    std::vector<size_t> offsets;
    for (size_t page : {29, 32, 33}) {
        for (size_t o = 0; o < 0x40; o += 3) offsets.push_back(page * 4096 + o);           // header
        for (size_t o = 0x1B; o < 0x60; o += 5) offsets.push_back(page * 4096 + o);        // bitmap
        for (size_t o = 0x1E0; o < 0x1E0 + 200; o += 7) offsets.push_back(page * 4096 + o);  // entries
    }
    DamagedCopy copy(fixture, "flip");
    std::ifstream in(fixture, std::ios::binary);
    std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    size_t reported = 0;
    for (size_t off : offsets) {
        copy.write(off, {uint8_t(original[off] ^ 0xFF)});
        try {
            Database db = Database::open(copy.path());
            auto problems = db.check();
            if (!damageOf(problems).empty()) ++reported;
            Table t = db.table(u"Table1");
            try {
                Cursor c = t.scanIndex(0);
                while (c.next()) {
                }
                t.find(0, {Value(int32_t(19))});
            } catch (const Error&) {
            }
        } catch (const Error&) {
            ++reported;  // refused at open: also fine
        }
        copy.write(off, {original[off]});
    }
    // Most flips hit bytes that matter; a few land in unused header bytes.
    EXPECT_GT(reported, offsets.size() / 2) << reported << " of " << offsets.size();
}

// The command-line form: exit 0 and a clean report for a sound file, exit 1
// naming the damage for a broken one.
TEST(Check, MdbtoolCheckExitCodes) {
    const std::string fixture = testing::fixture("jet4/compIndexTestV2000.mdb");
    SKIP_WITHOUT(fixture);
    auto run = [](const std::string& file, std::string& out) {
        std::string cmd = test_support::builtProgram("mdbtool") + " check '" + file + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        out.clear();
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run(fixture, out), 0) << out;
    EXPECT_NE(out.find("no damage found"), std::string::npos) << out;

    DamagedCopy copy(fixture, "tool");
    copy.write(33 * 4096 + 16, {32, 0, 0, 0});  // the leaf chain loops
    EXPECT_EQ(run(copy.path(), out), 1) << out;
    EXPECT_NE(out.find("damage: table Table1"), std::string::npos) << out;
}

}  // namespace
}  // namespace jet
