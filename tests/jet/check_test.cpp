// The integrity check: quiet on every real file (bar the inconsistencies they
// really carry), loud on damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "database/table_state.h"
#include "fixture_util.h"
#include "format/data_page.h"
#include "format/format.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/text.h"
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
        // Pages of older definition chains and of dropped objects (type 9)
        // that Access leaves until it compacts.
        {"testV2000.mdb", "2 pages of type 2 belong to no object"},
        {"Northwind-Database-Example__Northwind.mdb", "129 pages of type 9 belong to no object"},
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

// A small file made on the spot: two tables, each with an index and a memo
// long enough to leave its row.
struct TwoTables {
    std::vector<uint8_t> bytes;
    uint32_t pageSize = 0;
    struct Pages {
        uint32_t definition = 0, indexRoot = 0;
        size_t memoField = 0;  // file offset of the first row's memo field
        size_t catalogSlot = 0;  // file offset of its catalog row's slot
    } a, b;
};

TwoTables makeTwoTables(const testing::TempDir& dir) {
    const std::string path = dir.file("two.mdb");
    TwoTables out;
    {
        Database db = Database::create(path);
        for (const char16_t* name : {u"A", u"B"}) {
            db.createTable({name, {{u"id", ColumnType::Long}, {u"Note", ColumnType::Memo}}, {u"id"}});
            Table t = db.table(name);
            t.insert({Value(int32_t(1)), Value(std::u16string(3000, name[0]))});
        }
        out.pageSize = db.pageSize();
        for (auto [name, pages] : {std::pair{u"A", &out.a}, std::pair{u"B", &out.b}}) {
            Table t = db.table(name);
            const auto& s = EngineAccess::state(t);
            pages->definition = s->def->firstPage;
            pages->indexRoot = s->def->realIndexes.at(0).rootPage;
            Cursor c = t.scan();
            if (!c.next()) throw std::logic_error("no row");
            PageRef p = s->db->pager().page(c.rowId().page);
            RowSlot slot = DataPage(p->data(), s->db->format(), c.rowId().page).row(c.rowId().row);
            RowLayout L = parseRowLayout(slot.bytes, s->db->format(), true);
            const ColumnDef& memo = s->def->columns[size_t(t.columnIndex(u"Note"))];
            pages->memoField = size_t(c.rowId().page) * out.pageSize + slot.start + L.varOffsets[memo.varIndex];
        }
        Table catalog = db.table(u"MSysObjects");
        const int nameColumn = catalog.columnIndex(u"Name");
        const Format& fmt = EngineAccess::state(catalog)->db->format();
        for (Cursor c = catalog.scan(); c.next();) {
            auto slotAt = size_t(c.rowId().page) * out.pageSize + fmt.dataRowTableOffset + 2 * c.rowId().row;
            if (c.values()[size_t(nameColumn)] == Value(std::u16string(u"A"))) out.a.catalogSlot = slotAt;
            if (c.values()[size_t(nameColumn)] == Value(std::u16string(u"B"))) out.b.catalogSlot = slotAt;
        }
    }
    out.bytes = testing::readFile(path);
    return out;
}

// Each page is free or has one owner; what has none is a note, unless it is
// a table definition the catalog has lost.
TEST(Check, EveryPageHasOneOwner) {
    testing::TempDir dir;
    const TwoTables base = makeTwoTables(dir);
    const uint32_t P = base.pageSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string expect;  // in the damage
        const char* note = nullptr;  // and among the notes
    };
    const Case cases[] = {
        {"B's memo points at A's long value (it reads as a value)",
         [&](auto& f) { std::copy_n(f.begin() + long(base.a.memoField), 8, f.begin() + long(base.b.memoField)); },
         "used by table A (long values) and by table B (long values)"},
        {"B's index tree is A's",
         [&](auto& f) {
             Format fmt = Format::forVersion(4);
             std::span<const uint8_t> page(f.data() + size_t(base.b.definition) * P, P);
             TableDef def = decodeTableDef(page, fmt, Charset(), base.b.definition);
             def.realIndexes.at(0).rootPage = base.a.indexRoot;
             std::vector<uint8_t> encoded = encodeTableDef(def, fmt);
             ASSERT_LE(encoded.size(), P);
             std::copy(encoded.begin() + 8, encoded.end(), f.begin() + long(size_t(base.b.definition) * P + 8));
         },
         "is used by table A, index"},
        {"B's catalog row deleted",
         [&](auto& f) { f[base.b.catalogSlot + 1] |= 0x80; },  // the slot's deleted flag
         "page " + std::to_string(base.b.definition) + " holds a table definition that no catalog row names",
         "pages of type 1 belong to no object"},
        {"A's memo page overwritten with another kind",
         [&](auto& f) {
             // The long value's first row: the field's pointer names its page.
             uint32_t lval = uint32_t(f[base.a.memoField + 5] | f[base.a.memoField + 6] << 8 | f[base.a.memoField + 7] << 16);
             f[size_t(lval) * P] = 0x08;
         },
         "table A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = base.bytes;
        c.change(bytes);
        const std::string path = dir.file("changed.mdb");
        testing::writeFile(path, bytes);
        std::vector<Problem> problems;
        ASSERT_NO_THROW(problems = Database::open(path).check());
        const std::string damage = damageOf(problems);
        EXPECT_NE(damage.find(c.expect), std::string::npos) << damage;
        if (c.note) {
            EXPECT_TRUE(hasNote(problems, c.note)) << c.note;
        }
    }
    EXPECT_EQ(damageOf(Database::open(dir.file("two.mdb")).check()), "") << "the file as made";
}

// A change written without its journal and cut by a power failure, and a
// file cut short: open refuses it or check names the damage; neither shows
// a sound empty database.
TEST(Check, TornAndCutFilesAreDamage) {
    testing::TempDir dir;
    const TwoTables base = makeTwoTables(dir);
    const uint32_t P = base.pageSize;
    auto addTable = [](Database& db) { db.createTable({u"C", {{u"id", ColumnType::Long}}, {}}); };
    auto dropTable = [](Database& db) { db.dropTable(u"A"); };
    auto catalogRows = [](uint32_t, const uint8_t* page) { return testing::dataPageOf(page, 2); };
    auto every = [](uint32_t, const uint8_t*) { return true; };
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"catalog rows torn by a new table", testing::tornChange(base.bytes, addTable, catalogRows)},
        {"every page torn by a new table", testing::tornChange(base.bytes, addTable, every)},
        {"every page torn by a drop", testing::tornChange(base.bytes, dropTable, every)},
        {"cut before the last table's pages", {base.bytes.begin(), base.bytes.begin() + long(base.b.definition) * P}},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const std::string path = dir.file("torn.mdb");
        testing::writeFile(path, bytes);
        try {
            Database db = Database::open(path);
            std::vector<Problem> problems;
            ASSERT_NO_THROW(problems = db.check());
            EXPECT_NE(damageOf(problems), "");
        } catch (const Error& e) {
            EXPECT_EQ(int(e.code()), int(ErrorCode::Corrupt)) << e.what();
        }
    }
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
