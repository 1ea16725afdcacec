// Damaged and foreign files: each must end in a jet::Error (or, for damage the
// engine cannot see, in a normal read), never in a crash, a hang or a huge
// allocation. The suite runs under ASan and UBSan.
#include <gtest/gtest.h>

#include <random>
#include <sys/wait.h>

#include "database/table_state.h"
#include "fixture_util.h"
#include "format/data_page.h"
#include "format/long_value.h"
#include "format/row.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::fixture;
using testing::pageAt;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Opens the file and reads every table, every row, and every index walk.
void readEverything(const std::string& path, const OpenOptions& options = {}) {
    // Nothing is caught here: the first error ends the whole read and reaches the caller, so
    // tables after a damaged one are not visited.
    Database db = Database::open(path, options);
    for (const CatalogEntry& e : db.catalog()) {
        if (e.kind != ObjectKind::Table && e.kind != ObjectKind::SystemTable) continue;
        Table t = db.table(e.name);
        testing::readAll(t);
        // The walk throws its rows away. It is there to make the engine follow each index's pages,
        // which the table read before it is not asked to do.
        for (size_t i = 0; i < t.indexes().size(); ++i) {
            Cursor c = t.scanIndex(i);
            while (c.next()) {
            }
        }
    }
}

// Keeps the text of the latest error so that outcome can return the code alone. A clean read does
// not clear it, so it belongs to the current file only when outcome has just returned a code.
std::string& lastMessage() {
    static std::string m;
    return m;
}

// Runs readEverything; returns the error code, or nullopt when the file read fine.
std::optional<ErrorCode> outcome(const std::string& path, const OpenOptions& options = {}) {
    // Only jet::Error is turned into a result. Any other exception, such as std::bad_alloc from an
    // oversized allocation, passes through and fails the test that called.
    try {
        readEverything(path, options);
        return std::nullopt;
    } catch (const Error& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        lastMessage() = e.what();
        return e.code();
    }
}

// Page numbers and sizes taken from the intact fixture, for the damage functions to turn into byte
// offsets. A field left at 0 was not looked for or not found, so a case that uses one must name a
// table that has it.
struct Located {
    uint32_t pageSize = 0;
    uint32_t tdefPage = 0;
    uint32_t dataPage = 0;       // page of the table's first row
    uint32_t longValuePage = 0;  // page of the first row of a chained long value
    uint16_t longValueRow = 0;
    uint32_t indexPage = 0;
};

// Finds the pages of one table the damage cases aim at.
Located locate(const std::string& path, const std::u16string& table, const std::u16string& longColumn) {
    // Runs on the undamaged fixture, since many of the damaged files could no longer be opened to
    // find anything. The handle closes on return.
    Database db = Database::open(path);
    Located at;
    at.pageSize = db.pageSize();
    if (table.empty()) return at;  // the case needs no table's pages
    Table t = db.table(table);
    // The public API shows no page numbers, so this goes through EngineAccess to the parsed table
    // definition.
    const auto& s = EngineAccess::state(t);
    at.tdefPage = s->def->firstPage;
    if (!s->def->realIndexes.empty()) at.indexPage = s->def->realIndexes[0].rootPage;
    int col = t.columnIndex(longColumn);
    Cursor c = t.scan();
    bool first = true;
    while (c.next()) {
        if (first) at.dataPage = c.rowId().page;
        first = false;
        // Once the long value is found, the remaining rows are only stepped over. A negative col
        // means that no long column was found, and then only the first row's page matters.
        if (col < 0 || at.longValuePage) continue;
        // The cursor returns decoded values, but the chain's pointer exists only in the stored
        // row, so the row is parsed again from its raw page.
        PageRef p = s->db->pager().page(c.rowId().page);
        DataPage dp(p->data(), s->db->format(), c.rowId().page);
        RowSlot slot = dp.row(c.rowId().row);
        if (slot.lookup) continue;
        RowLayout L = parseRowLayout(slot.bytes, s->db->format(), s->def->varColumnCount > 0);
        const ColumnDef& cd = s->def->columns[size_t(col)];
        // A field runs from its own offset to the next one, so both entries must exist: varIndex 2
        // needs at least four offsets. Rows where the column is Null or the offsets fall short are
        // passed over.
        if (!L.columnPresent(cd.number) || size_t(cd.varIndex) + 1 >= L.varOffsets.size()) continue;
        auto field = slot.bytes.subspan(L.varOffsets[cd.varIndex], L.varOffsets[cd.varIndex + 1] - L.varOffsets[cd.varIndex]);
        LongValueField f = LongValueField::parse(field);
        // Only a chained value has a next pointer for the loop and past-the-end cases to
        // overwrite. Other kinds and empty values are skipped, and the scan goes on to later rows.
        if (f.kind == kLongValueChain && f.length > 0) {
            at.longValuePage = f.pointer.page;
            at.longValueRow = f.pointer.row;
        }
    }
    return at;
}

using Damage = std::function<void(std::vector<uint8_t>& file, const Located& at)>;

// One kind of damage to one fixture. The function edits a copy of the file in memory, and may
// resize it, before the copy is written out and read.
struct Case {
    const char* name;
    const char* fixtureFile;
    Damage damage;
    std::optional<ErrorCode> expect;  // nullopt: any jet::Error (or a clean read) will do
    // Consulted only when expect is empty: true then demands some jet::Error, whatever its code,
    // and false also accepts a clean read.
    bool mustFail = true;
};

// The page size alone picks the layout here: 2048 bytes gives version 3 and anything else version
// 4.
const Format& fmtOf(const Located& at) { return Format::forVersion(at.pageSize == 2048 ? 3 : 4); }

TEST(DamagedFiles, EachGivesACleanError) {
    const char* jet4 = "jet3/nwind.mdb";  // replaced per case below
    (void)jet4;
    const Case cases[] = {
        {"empty file", "jet4/test.mdb", [](auto& f, auto&) { f.clear(); }, ErrorCode::NotDatabase},
        {"a text file", "jet4/test.mdb",
         [](auto& f, auto&) {
             std::string s;
             while (s.size() < 9000) s += "ID,Name,Teacher\n1,Math,Ivanov\n";
             // At 9000 bytes or more the text is longer than two 4096-byte pages, so it must be
             // refused for its content and not for being short.
             f.assign(s.begin(), s.end());
         },
         ErrorCode::NotDatabase},
        {"shorter than one page", "jet4/test.mdb", [](auto& f, auto&) { f.resize(1000); }, ErrorCode::NotDatabase},
        {"cut after the header page", "jet4/test.mdb", [](auto& f, auto& at) { f.resize(at.pageSize); },
         ErrorCode::Corrupt},
        {"cut after three pages", "jet3/nwind.mdb", [](auto& f, auto& at) { f.resize(3 * at.pageSize); },
         ErrorCode::Corrupt},
        {"cut before a table's first data page", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) { f.resize(uint64_t(at.dataPage) * at.pageSize); }, ErrorCode::Corrupt},
        {"cut inside the last page", "jet4/test2V2000.mdb", [](auto& f, auto& at) { f.resize(f.size() - at.pageSize / 2); },
         std::nullopt, false},
        {"unknown version byte", "jet4/test.mdb", [](auto& f, auto&) { f[0x14] = 0x07; }, ErrorCode::Unsupported},
        {"damaged magic", "jet4/test.mdb", [](auto& f, auto&) { f[6] ^= 0x20; }, ErrorCode::NotDatabase},
        {"database key flipped (pages decode to noise)", "jet4/test.mdb", [](auto& f, auto&) { f[0x3E] ^= 0x5A; },
         ErrorCode::Corrupt},
        {"database key erased on an encoded file", "jet4/db-enc.mdb",
         [](auto& f, auto&) {
             // The masked key bytes XOR the mask: writing the mask itself gives key 0.
             for (int i = 0; i < 4; ++i) f[0x3E + i] ^= f[0x3E + i];
         },
         std::nullopt},
        {"catalog definition: impossible column count", "jet4/test.mdb",
         [](auto& f, auto& at) { putU16(pageAt(f, 2, at.pageSize) + fmtOf(at).tdefColumnCountOffset, 0xFFFF); },
         ErrorCode::Corrupt},
        {"catalog definition chain loops", "jet4/test.mdb",
         [](auto& f, auto& at) { putU32(pageAt(f, 2, at.pageSize) + 4, 2); }, ErrorCode::Corrupt},
        {"catalog definition: all but its first 512 bytes lost", "jet4/test.mdb",
         [](auto& f, auto& at) { std::fill_n(pageAt(f, 2, at.pageSize) + 512, at.pageSize - 512, uint8_t(0)); },
         ErrorCode::Corrupt},
        {"catalog definition: its first 512 bytes over the rest of another page", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) { std::copy_n(pageAt(f, 1, at.pageSize) + 512, at.pageSize - 512, pageAt(f, 2, at.pageSize) + 512); },
         ErrorCode::Corrupt},
        // The catalog's rows torn as a new table's row went in: the slot is
        // new, the row's bytes are what the page held before.
        {"catalog rows torn by a new table", "timetable/timetable-small.mdb",
         [](auto& f, auto&) {
             // The filter names page 2, the one the catalog definition cases above damage, so the
             // tear is aimed at the catalog's rows and not at those of the new table.
             f = testing::tornChange(
                 f, [](Database& db) { db.createTable(testing::groupSpec(u"Torn")); },
                 [](uint32_t, const uint8_t* page) { return testing::dataPageOf(page, 2); });
         },
         ErrorCode::Corrupt},
        {"catalog rows torn in a new database", "jet4/empty.mdb",
         [](auto& f, auto&) {
             f = testing::tornChange(
                 f, [](Database& db) { db.createTable(testing::groupSpec(u"Torn")); },
                 [](uint32_t, const uint8_t* page) { return testing::dataPageOf(page, 2); });
         },
         ErrorCode::Corrupt},
        {"cut to half its pages", "timetable/timetable-many-groups.mdb",
         [](auto& f, auto& at) { f.resize(f.size() / at.pageSize / 2 * at.pageSize); }, ErrorCode::Corrupt},
        {"cut one page short", "timetable/timetable-small.mdb", [](auto& f, auto& at) { f.resize(f.size() - at.pageSize); },
         std::nullopt, false},
        {"table definition continues past the file end", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) { putU32(pageAt(f, at.tdefPage, at.pageSize) + 4, 0x00FFFFFF); }, ErrorCode::Corrupt},
        {"table definition: fixed columns placed past any row", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) {
             const Format& fmt = fmtOf(at);
             uint8_t* p = pageAt(f, at.tdefPage, at.pageSize);
             // Both counts are read from their low byte only, which is enough while the fixture's
             // table has fewer than 256 columns and indexes.
             uint32_t realCount = p[fmt.tdefRealIndexCountOffset];
             uint32_t columns = p[fmt.tdefColumnCountOffset];
             // The column entries follow the counters of the real indexes, so their start depends
             // on how many indexes the table has.
             uint8_t* entry = p + fmt.tdefRealIndexStart + realCount * fmt.realIndexCounterSize;
             // 0xFFF0 is 65520, far past the end of a 2048 or 4096-byte page, so no row can hold a
             // column placed there.
             for (uint32_t i = 0; i < columns; ++i) putU16(entry + i * fmt.columnEntrySize + fmt.colFixedOffsetOffset, 0xFFF0);
         },
         ErrorCode::Corrupt},
        {"table definition page type erased", "jet3/sample.mdb",
         [](auto& f, auto& at) { pageAt(f, at.tdefPage, at.pageSize)[0] = 0x01; }, ErrorCode::Corrupt},
        {"data page: huge row count", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) { putU16(pageAt(f, at.dataPage, at.pageSize) + fmtOf(at).dataRowCountOffset, 0xFFFF); },
         ErrorCode::Corrupt},
        {"data page: row offset into the header", "jet3/sample.mdb",
         [](auto& f, auto& at) { putU16(pageAt(f, at.dataPage, at.pageSize) + fmtOf(at).dataRowTableOffset, 3); },
         ErrorCode::Corrupt},
        {"data page: overflow pointer to nowhere", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) {
             const Format& fmt = fmtOf(at);
             uint8_t* p = pageAt(f, at.dataPage, at.pageSize);
             // A slot is a little-endian 16-bit number with the row's offset in its low 13 bits
             // and flags above them. The mask drops the flags, so that off can be used as a
             // position in the page.
             uint16_t off = uint16_t(p[fmt.dataRowTableOffset] | p[fmt.dataRowTableOffset + 1] << 8) & 0x1FFF;
             // Setting 0x4000 marks the row as moved elsewhere while keeping its offset: 0x0F80
             // becomes 0x4F80. The first four bytes at that offset are then read as a pointer,
             // which the next line fills in.
             putU16(p + fmt.dataRowTableOffset, uint16_t(off | 0x4000));
             putU32(p + off, 0x7FFFFF00);
         },
         ErrorCode::Corrupt},
        {"data page: row tail (offsets, null mask) overwritten", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) {
             uint8_t* p = pageAt(f, at.dataPage, at.pageSize);
             // On a 4096-byte page these are bytes 4090 to 4095, where the tail of a row placed
             // against the page's end lies. The new values may still parse as a row, so a clean
             // read is accepted.
             for (uint32_t i = at.pageSize - 6; i < at.pageSize; ++i) p[i] = 0xFF;
         },
         std::nullopt, false},
        {"long value chain loops", "jet3/nwind.mdb",
         [](auto& f, auto& at) {
             const Format& fmt = fmtOf(at);
             uint8_t* p = pageAt(f, at.longValuePage, at.pageSize);
             // Slots are two bytes each, so row 3 has its slot 6 bytes into the row table. As
             // above, the mask leaves the offset alone.
             uint16_t off = uint16_t(p[fmt.dataRowTableOffset + 2 * at.longValueRow] |
                                     p[fmt.dataRowTableOffset + 2 * at.longValueRow + 1] << 8) & 0x1FFF;
             // A chained piece begins with the pointer to the next one. Pointing it at itself
             // makes a chain with no end, which the reader has to notice instead of collecting the
             // same piece forever.
             putU32(p + off, RowPointer{at.longValuePage, uint8_t(at.longValueRow)}.raw());
         },
         ErrorCode::Corrupt},
        {"long value chain points past the file", "jet3/nwind.mdb",
         [](auto& f, auto& at) {
             const Format& fmt = fmtOf(at);
             uint8_t* p = pageAt(f, at.longValuePage, at.pageSize);
             uint16_t off = uint16_t(p[fmt.dataRowTableOffset + 2 * at.longValueRow] |
                                     p[fmt.dataRowTableOffset + 2 * at.longValueRow + 1] << 8) & 0x1FFF;
             // Page 0x00FFFFF0 is 16777200, which at 2048 bytes a page would lie some 34 GB into
             // the file. The reader must check the page number against the file's real size.
             putU32(p + off, RowPointer{0x00FFFFF0, 0}.raw());
         },
         ErrorCode::Corrupt},
        {"index root page overwritten", "timetable/timetable-small.mdb",
         [](auto& f, auto& at) {
             uint8_t* p = pageAt(f, at.indexPage, at.pageSize);
             std::mt19937 rng(7);
             // Starts at 1 to keep byte 0, the page type. The page still passes for an index page,
             // so the damage reaches the code that parses its entries. The fixed seed writes the
             // same bytes in every run.
             for (uint32_t i = 1; i < at.pageSize; ++i) p[i] = uint8_t(rng());
         },
         std::nullopt, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SKIP_WITHOUT(fixture(c.fixtureFile));
        std::u16string table, longColumn;
        std::string fx = c.fixtureFile;
        // Picks the table whose pages the fixture's cases aim at, and for the long value cases the
        // column too. A fixture not named here falls to the last branch, so a case on a new file
        // needs its own line unless that file has the table ИВТ-21.
        if (fx == "jet3/nwind.mdb") table = u"Employees", longColumn = u"Photo";
        else if (fx == "jet3/sample.mdb") table = u"Room";
        else if (fx == "jet4/test2V2000.mdb") table = u"MSP_PROJECTS";
        else if (fx == "jet4/db-enc.mdb") table = u"Table1";
        else if (fx == "jet4/test.mdb") table = u"ClarotyTable";
        else if (fx == "jet4/empty.mdb" || fx == "timetable/timetable-many-groups.mdb") table = u"";
        else table = u"ИВТ-21";
        // Must come before the damage, which uses these positions. The file is then read afresh,
        // so each case starts from intact bytes.
        Located at = locate(fixture(c.fixtureFile), table, longColumn);
        std::vector<uint8_t> bytes = readFile(fixture(c.fixtureFile));
        c.damage(bytes, at);
        std::string path = dir.file("damaged.mdb");
        writeFile(path, bytes);
        std::optional<ErrorCode> got = outcome(path);
        if (c.expect) {
            // An assertion and not an expectation, because the next line dereferences got. A
            // failure here therefore ends the test, and the cases after it do not run.
            ASSERT_TRUE(got.has_value()) << "the damaged file read without error";
            EXPECT_EQ(int(*got), int(*c.expect)) << lastMessage();
        } else if (c.mustFail) {
            // Where mustFail is false nothing is asserted: getting this far without a crash, a
            // hang or a foreign exception is the whole check.
            EXPECT_TRUE(got.has_value()) << "the damaged file read without error";
        }
    }
}

// Random bytes flipped across every page but the header, many times over:
// whatever the damage, the outcome is a read or a jet::Error.
TEST(DamagedFiles, RandomByteFlipsNeverCrash) {
    const std::pair<const char*, int> files[] = {
        {"timetable/timetable-small.mdb", 120}, {"jet3/testV1997.mdb", 80}, {"jet4/test2V2000.mdb", 40}};
    TempDir dir;
    for (const auto& [file, trials] : files) {
        SKIP_WITHOUT(fixture(file));
        std::vector<uint8_t> original = readFile(fixture(file));
        // The version byte at 0x14 is 0 for files with 2048-byte pages; the other fixtures listed
        // here use 4096.
        uint32_t pageSize = original[0x14] == 0 ? 2048 : 4096;
        // Seeded once per file, so a run can be repeated, but trial 7 gets its flips only after
        // trials 0 to 6 have made their draws. To study one trial, keep the loop and skip only the
        // read.
        std::mt19937 rng(12345);
        for (int t = 0; t < trials; ++t) {
            // A fresh copy each time, so damage does not pile up from trial to trial.
            std::vector<uint8_t> bytes = original;
            // Both bounds are inclusive: the first byte after the header page and the last byte of
            // the file.
            std::uniform_int_distribution<size_t> pos(pageSize, bytes.size() - 1);
            // Each step flips one bit: a draw of 3 gives the mask 0x08. Picking the same bit twice
            // restores it, so 24 is the most that can change.
            for (int k = 0; k < 24; ++k) bytes[pos(rng)] ^= uint8_t(1u << (rng() % 8));
            std::string path = dir.file("flipped.mdb");
            writeFile(path, bytes);
            SCOPED_TRACE(std::string(file) + " trial " + std::to_string(t));
            outcome(path);  // any Error is fine; a crash or another exception fails the test
        }
    }
}

// The command-line tool on bad input: exit status 1 and one line on stderr
// that names the file.
TEST(DamagedFiles, MdbtoolExitsWithOneLine) {
    SKIP_WITHOUT(fixture("jet4/password.mdb"));
    TempDir dir;
    std::string empty = dir.file("empty.mdb"), text = dir.file("notes.mdb"), cut = dir.file("cut.mdb");
    writeFile(empty, {});
    std::string notes = "just some notes\n";
    writeFile(text, std::vector<uint8_t>(notes.begin(), notes.end()));
    std::vector<uint8_t> small = readFile(fixture("timetable/timetable-small.mdb"));
    // A third of the file keeps the header page, so the tool gets past the first checks and fails
    // on what is missing later.
    small.resize(small.size() / 3);
    writeFile(cut, small);
    // Each pair is the tool's arguments and the path its message must contain.
    const std::pair<std::string, std::string> cases[] = {
        {"export " + empty + " T", empty},
        {"export " + text + " T", text},
        {"export " + cut + " ИВТ-21", cut},
        {"tables " + cut, cut},
        {"export " + fixture("jet4/password.mdb") + " T", fixture("jet4/password.mdb")},
        {"export " + dir.file("missing.mdb") + " T", dir.file("missing.mdb")},
        {"export " + fixture("timetable/timetable-small.mdb") + " NoSuchTable", fixture("timetable/timetable-small.mdb")},
    };
    for (const auto& [args, file] : cases) {
        SCOPED_TRACE(args);
        std::string err = dir.file("stderr.txt");
        // The shell splits this line and the paths are not quoted, so the temporary and fixture
        // folders must have no spaces in their names. The password goes in through the environment
        // in every case, so that each message can be searched for it.
        std::string cmd = "MDBTOOL_PASSWORD=Zq9-secret " + test_support::builtProgram("mdbtool") + " " + args +
                          " >/dev/null 2>" + err;
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal";
        // A shell may report a child's death by signal as an ordinary exit status of 128 plus the
        // signal, such as 139 for SIGSEGV. Asking for exactly 1 catches that too.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::vector<uint8_t> e = readFile(err);
        std::string msg(e.begin(), e.end());
        // One newline means that the message ends its line and has no break inside it.
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1) << msg;
        EXPECT_NE(msg.find(file), std::string::npos) << msg;
        EXPECT_EQ(msg.find("Zq9-secret"), std::string::npos) << "a given password is never shown: " << msg;
    }
}

}  // namespace
}  // namespace jet
