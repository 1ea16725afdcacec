// Index upkeep in files whose stored keys differ from the keys we compute:
// a delete or an update takes out exactly the entries of its row wherever
// they lie, an update that leaves the key columns alone leaves their entries
// alone, and the file stays one that check and independent readers accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "database/table_state.h"
#include "database/transaction.h"
#include "fixture_util.h"
#include "format/table_def.h"
#include "jet/database.h"
#include "support/csv.h"
#include "table/index_reader.h"
#include "table/index_writer.h"
#include "table/key_shape.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::readAll;
using testing::TempDir;
using testing::writeFile;
using test_support::builtProgram;
using test_support::CsvRecord;
using test_support::parseCsv;
using test_support::run;

struct Entry {
    Bytes key;
    RowId row;
};

// Goes from the index's name to the physical index that its number selects, which holds the root
// page. The result is a reference into the table's definition and must not outlive it.
const RealIndexDef& realIndex(const Table& t, const std::u16string& name) {
    const auto& s = *EngineAccess::state(t);
    for (const Index& ix : s.indexes)
        if (ix.name == name) return s.def->realIndexes.at(size_t(ix.physicalNumber));
    throw std::logic_error("no index " + toUtf8(name));
}

// Reads the index itself and not the table, so the keys come back as stored and not as we would
// compute them.
std::vector<Entry> entriesOf(const Table& t, const std::u16string& index) {
    const auto& s = *EngineAccess::state(t);
    IndexReader reader = indexReader(s.db->pager(), 4, realIndex(t, index));
    std::vector<Entry> out;
    for (auto it = reader.begin(); it.next();) out.push_back({it.entry().key, it.entry().rowId()});
    return out;
}

// The key with ligatures counted as one letter, as other writers store it.
Bytes otherWritersKey(const Table& t, const std::u16string& index, const std::vector<Value>& row) {
    const auto& s = *EngineAccess::state(t);
    IndexKeyShape shape = keyShape(*s.def, realIndex(t, index), 4);
    // This flag is the only difference from ourKey, so a name without a ligature before an accent
    // gets the same bytes both ways.
    for (KeyColumn& c : shape.columns) c.ligatureAsOneLetter = true;
    return rowKey(shape, row);
}

Bytes ourKey(const Table& t, const std::u16string& index, const std::vector<Value>& row) {
    const auto& s = *EngineAccess::state(t);
    return rowKey(keyShape(*s.def, realIndex(t, index), 4), row);
}

std::vector<std::string> damageOf(const Database& db) {
    // check() also reports notes, such as the one on another writer's keys. Only problems marked
    // as damage are kept, and their texts then show in a failed comparison with the empty list.
    std::vector<std::string> out;
    for (const Problem& p : db.check())
        if (p.damage) out.push_back(p.text);
    return out;
}

// Every live row has one entry in the index and every entry a live row.
void expectOneEntryPerRow(const Table& t, const std::u16string& index) {
    // Each live row starts at 0 and each entry adds one to its row, so 0 at the end is a row
    // without an entry and 2 a row with a repeated one.
    std::map<RowId, int> count;
    for (Cursor c = t.scan(); c.next();) count[c.rowId()] = 0;
    for (const Entry& e : entriesOf(t, index)) {
        auto it = count.find(e.row);
        ASSERT_NE(it, count.end()) << "an entry points at no live row " << e.row.page << ":" << e.row.row;
        ++it->second;
    }
    for (const auto& [row, n] : count) EXPECT_EQ(n, 1) << "row " << row.page << ":" << row.row;
}

// mdbtools and mdb-reader read the table alike (each is skipped when absent).
void expectReadersAgree(const std::string& path, const std::string& table, size_t rows) {
    const std::string dump = std::string(READERS_DIR) + "/dump.mjs";
    std::vector<CsvRecord> byMdbtools, byReader;
    if (test_support::haveMdbtools()) {
        byMdbtools = test_support::mdbExport(path, table);
        // The extra record is the header line, so an empty table still gives one.
        EXPECT_EQ(byMdbtools.size(), rows + 1) << "mdb-export";
    }
    if (std::filesystem::exists(std::string(READERS_DIR) + "/node_modules/mdb-reader")) {
        auto r = run({"node", dump, path, table});
        ASSERT_EQ(r.status, 0) << "mdb-reader refused " << table;
        byReader = parseCsv(r.out);
        EXPECT_EQ(byReader.size(), rows + 1) << "mdb-reader";
    }
    if (!byMdbtools.empty() && !byReader.empty()) {
        EXPECT_EQ(byMdbtools, byReader);
    }
}

// A table T(id, name, note) keyed on name, whose rows with a ligature before
// an accent are indexed as another writer indexes them: one entry each,
// under a key that differs from ours.
constexpr char16_t kStrasse[] = u"Straße é";
// Three of the five have a ligature before an accent (ß, Æ and Œ); plain and zebra get the same
// key from either writer.
const std::vector<std::u16string> kNames = {u"plain", kStrasse, u"Æsop à", u"Œuvre è", u"zebra"};

void makeFile(const std::string& path) {
    Database db = Database::create(path);
    db.createTable(TableSpec{u"T",
                             {{u"id", ColumnType::Long, 0, true},
                              {u"name", ColumnType::Text, 50},
                              {u"note", ColumnType::Text, 20}},
                             {u"name"}});
    Table t = db.table(u"T");
    for (const auto& name : kNames) t.insert({Null{}, Value(name), Value(std::u16string(u"n"))});
}

// Changes the entries of T's index straight through an index writer, as
// another program would have written them.
void editIndex(const std::string& path, const std::function<void(IndexWriter&, const Table&)>& edit) {
    Database db = Database::open(path, {OpenMode::SharedReadWrite});
    Table t = db.table(u"T");
    const RealIndexDef& real = realIndex(t, u"PrimaryKey");
    const uint32_t tdef = EngineAccess::state(t)->entry.definitionPage;
    // Works below the table layer: the rows stay as they are and only the index changes, which
    // lets an edit put the two out of step on purpose.
    withWrite(*EngineAccess::state(t)->db, [&](PagerSpace& pages) {
        IndexWriter w(pages, real.rootPage, tdef);
        edit(w, t);
        // The changes are stored once the edit is done. The first callback would supply a new page
        // and the second take back a freed one; these edits fit in the pages there are, so asking
        // for one is a mistake in the test.
        w.store({[]() -> uint32_t { throw std::logic_error("a few small keys need no new page"); }, [](uint32_t) {}});
    });
}

IndexEntry entryFor(const Bytes& key, RowId row) {
    IndexEntry e;
    e.key = key;
    e.dataPage = row.page;
    // A row pointer has one byte for the row, so the number must stay below 256.
    e.dataRow = uint8_t(row.row);
    return e;
}

void makeOtherWritersFile(const std::string& path) {
    makeFile(path);
    editIndex(path, [](IndexWriter& w, const Table& t) {
        // The entries to move are collected first and changed afterwards, so the index is not
        // edited while it is being read.
        std::vector<std::pair<Entry, Bytes>> rekey;
        for (const Entry& e : entriesOf(t, u"PrimaryKey")) {
            Bytes other = otherWritersKey(t, u"PrimaryKey", t.read(e.row));
            if (other != e.key) rekey.push_back({e, other});
        }
        // If the two ways of keying agreed, the file would be an ordinary one and the tests built
        // on it would prove nothing.
        ASSERT_EQ(rekey.size(), 3u) << "each name with a ligature before an accent";
        for (auto& [e, other] : rekey) {
            ASSERT_EQ(w.removeRow(e.key, e.row), 1u);
            w.add(entryFor(other, e.row));
        }
    });
}

// Scans the rows and not the index, so it finds a name whatever key it is stored under. The
// comparison is exact, unlike the key's: STRAßE É is not Straße é here.
RowId rowNamed(const Table& t, const std::u16string& name) {
    for (Cursor c = t.scan(); c.next();)
        if (c.values()[1] == Value(name)) return c.rowId();
    throw std::logic_error("no row " + toUtf8(name));
}

// Check tells another writer's key for a live row (a note) from entries
// that point at no live row or repeat one (damage).
TEST(IndexUpkeep, CheckTellsOtherWritersKeysFromDamage) {
    struct Case {
        const char* what;
        std::function<void(IndexWriter&, const Table&)> edit;
        const char* damage;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"as another writer keys it", [](IndexWriter&, const Table&) {}, nullptr},
        {"a second entry for the row, under our key",
         [](IndexWriter& w, const Table& t) {
             const RowId row = rowNamed(t, kStrasse);
             // The row already has an entry under the other writer's key. The two keys differ, so
             // only the row they share gives the repetition away.
             w.add(entryFor(ourKey(t, u"PrimaryKey", t.read(row)), row));
         },
         "is a second entry for the row"},
        {"an entry of another writer's key for no live row",
         [](IndexWriter& w, const Table& t) {
             const RowId row = rowNamed(t, kStrasse);
             // The page is a real one, but the table has only five rows, so the pointer names a
             // row that does not exist.
             w.add(entryFor(otherWritersKey(t, u"PrimaryKey", t.read(row)), RowId{row.page, 200}));
         },
         "points at no live row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("other.mdb");
        makeOtherWritersFile(path);
        editIndex(path, c.edit);
        Database db = Database::open(path);
        bool ligatureNote = false;
        std::vector<std::string> damage;
        for (const Problem& p : db.check()) {
            if (p.damage) damage.push_back(p.text);
            if (!p.damage && p.text.find("ligature") != std::string::npos) ligatureNote = true;
        }
        // Each case still has the three entries keyed by the other writer, and these must give a
        // note whether or not there is damage as well.
        EXPECT_TRUE(ligatureNote);
        if (!c.damage) {
            EXPECT_EQ(damage, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_NE(damage[0].find(c.damage), std::string::npos) << damage[0];
    }
}

TEST(IndexUpkeep, ChangesToRowsKeyedByAnotherWriter) {
    struct Case {
        const char* what;
        std::function<void(Table&)> change;
        size_t rows;
        // What the row's entry holds afterwards: nullopt when it has none.
        std::function<std::optional<Bytes>(const Table&, const Bytes& before)> entry;
    };
    const auto gone = [](const Table&, const Bytes&) -> std::optional<Bytes> { return std::nullopt; };
    const auto untouched = [](const Table&, const Bytes& before) -> std::optional<Bytes> { return before; };
    const auto ours = [](const std::u16string& name) {
        // The name is captured by value because this function is called after ours() has returned.
        // The key is worked out from the row as it stands after the change.
        return [name](const Table& t, const Bytes&) -> std::optional<Bytes> {
            return ourKey(t, u"PrimaryKey", t.read(rowNamed(t, name)));
        };
    };
    // An entry is left alone when the columns of its index keep their values. STRAßE É has the
    // same key of ours as Straße é, so comparing those two keys would show no change; yet the
    // value is new, and the entry must pass from the other writer's key to ours.
    const std::vector<Case> cases = {
        {"delete", [](Table& t) { t.remove(rowNamed(t, kStrasse)); }, 4, gone},
        {"update of a column outside the index",
         [](Table& t) { t.update(rowNamed(t, kStrasse), {{2, Value(std::u16string(u"changed"))}}); }, 5, untouched},
        {"update of the key to itself",
         [](Table& t) { t.update(rowNamed(t, kStrasse), {{1, Value(std::u16string(kStrasse))}}); }, 5, untouched},
        {"update of the key to another value",
         [](Table& t) { t.update(rowNamed(t, kStrasse), {{1, Value(std::u16string(u"Straßen é"))}}); }, 5,
         ours(u"Straßen é")},
        {"update of the key to a value whose key of ours is the same",
         [](Table& t) { t.update(rowNamed(t, kStrasse), {{1, Value(std::u16string(u"STRAßE É"))}}); }, 5,
         ours(u"STRAßE É")},
        {"delete, then the same row again",
         [](Table& t) {
             // The insert can only succeed if the delete took out the entry under the other
             // writer's key, as the name would otherwise count as a duplicate.
             t.remove(rowNamed(t, kStrasse));
             t.insert({Null{}, Value(std::u16string(kStrasse)), Value(std::u16string(u"again"))});
         },
         5, ours(kStrasse)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("other.mdb");
        makeOtherWritersFile(path);
        Bytes before;
        {
            Database db = Database::open(path, {OpenMode::SharedReadWrite});
            Table t = db.table(u"T");
            const RowId row = rowNamed(t, kStrasse);
            for (const Entry& e : entriesOf(t, u"PrimaryKey"))
                if (e.row == row) before = e.key;
            c.change(t);
        }
        Database db = Database::open(path);
        Table t = db.table(u"T");
        EXPECT_EQ(readAll(t), c.rows);
        EXPECT_EQ(damageOf(db), std::vector<std::string>{});
        expectOneEntryPerRow(t, u"PrimaryKey");
        std::optional<Bytes> want = c.entry(t, before);
        if (want) {
            bool found = false;
            // Looks for the key without regard to the row, since deleting and inserting may give
            // the row another id. That each row has one entry was checked above.
            for (const Entry& e : entriesOf(t, u"PrimaryKey")) found = found || e.key == *want;
            EXPECT_TRUE(found) << "the row's entry holds another key";
        } else {
            for (const Entry& e : entriesOf(t, u"PrimaryKey")) EXPECT_NE(e.key, before) << "the entry stayed";
        }
        expectReadersAgree(path, "T", c.rows);
    }
}

// The unique index holds the row under the other writer's key: the same
// name again is still a duplicate.
TEST(IndexUpkeep, AKeyStoredByAnotherWriterStillCountsForUniqueness) {
    TempDir dir;
    const std::string path = dir.file("other.mdb");
    makeOtherWritersFile(path);
    Database db = Database::open(path, {OpenMode::SharedReadWrite});
    Table t = db.table(u"T");
    try {
        // Our key for this name differs from the stored one, so a search for our key's bytes alone
        // would find nothing and let the row in.
        t.insert({Null{}, Value(std::u16string(kStrasse)), Null{}});
        FAIL() << "a duplicate key was admitted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint);
    }
    EXPECT_EQ(readAll(t), kNames.size());
    EXPECT_EQ(damageOf(db), std::vector<std::string>{});
}

// An entry for the row far from where our key would put it (more entries
// between than the writer looks through nearby) still goes with the row.
TEST(IndexUpkeep, AnEntryFarFromOurKeyGoesWithItsRow) {
    TempDir dir;
    const std::string path = dir.file("far.mdb");
    makeFile(path);
    {
        Database db = Database::open(path, {OpenMode::SharedReadWrite});
        Table t = db.table(u"T");
        db.transaction([&] {
            for (int i = 0; i < 300; ++i) {
                // m1000 to m1299 all sort between aa and plain, so the entry moved below ends up
                // at least 300 places from where our key for plain belongs.
                std::u16string name = u"m";
                for (char ch : std::to_string(1000 + i)) name += char16_t(ch);
                t.insert({Null{}, Value(name), Null{}});
            }
        });
    }
    editIndex(path, [](IndexWriter& w, const Table& t) {
        const RowId row = rowNamed(t, u"plain");
        // Only this copy of the row gets the name aa, to compute a key from it. The stored row is
        // still named plain, so its entry sits under a key that its values do not give.
        std::vector<Value> far = t.read(row);
        far[1] = std::u16string(u"aa");  // before all 300 names that sort before "plain"
        ASSERT_EQ(w.removeRow(ourKey(t, u"PrimaryKey", t.read(row)), row), 1u);
        w.add(entryFor(ourKey(t, u"PrimaryKey", far), row));
    });
    Database db = Database::open(path, {OpenMode::SharedReadWrite});
    Table t = db.table(u"T");
    // The entry is not at our key for plain, so it has to be recognised by its row id. One left
    // behind would point at no live row, which is damage.
    t.remove(rowNamed(t, u"plain"));
    EXPECT_EQ(damageOf(db), std::vector<std::string>{});
    expectOneEntryPerRow(t, u"PrimaryKey");
}

// A text column in a sort order we have no codes for: a row still goes,
// its entry with it; a new row is refused whole.
TEST(IndexUpkeep, DeleteUnderASortOrderWithoutCodes) {
    TempDir dir;
    const std::string path = dir.file("cyrillic.mdb");
    makeFile(path);
    {
        Database db = Database::open(path, {OpenMode::SharedReadWrite});
        Table t = db.table(u"T");
        const uint32_t tdef = EngineAccess::state(t)->entry.definitionPage;
        withWrite(*EngineAccess::state(t)->db, [&](PagerSpace& pages) {
            // Only the column's sort order in the definition changes; the rows and the stored keys
            // stay as they were made. Opening the file again below makes the table take up the new
            // order.
            TableDef def = readTableDef(pages, tdef);
            def.columns.at(1).misc = 1049;  // the Cyrillic order of Access
            writeTableDef(pages, def, []() -> uint32_t { throw std::logic_error("the definition does not grow"); });
        });
    }
    Database db = Database::open(path, {OpenMode::SharedReadWrite});
    Table t = db.table(u"T");
    const RowId row = rowNamed(t, kStrasse);
    // No key can be computed for the row now, so its entry has to be found by the row it points
    // at.
    t.remove(row);
    for (const Entry& e : entriesOf(t, u"PrimaryKey")) EXPECT_NE(e.row, row) << "the entry stayed";
    expectOneEntryPerRow(t, u"PrimaryKey");
    try {
        t.insert({Null{}, Value(std::u16string(u"новая")), Null{}});
        FAIL() << "a key we cannot compute was written";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Unsupported);
    }
    // One row fewer than at the start: the delete stands and the refused insert added nothing.
    EXPECT_EQ(readAll(t), kNames.size() - 1);
    EXPECT_EQ(damageOf(db), std::vector<std::string>{});
}

// Deletes take their entries out of the leaves in place, in a tree of
// several levels another writer laid out: spread over the leaves, a run that
// empties whole leaves, and the right edge, which then takes new rows.
TEST(IndexUpkeep, DeletesInATreeOfSeveralLevels) {
    const std::string from = test_support::fixture("timetable/timetable-50k.mdb");
    SKIP_WITHOUT(from);
    TempDir dir;
    const std::string path = dir.file("big.mdb");
    ASSERT_TRUE(test_support::copyWritable(from, path));
    Database db = Database::open(path, {OpenMode::SharedReadWrite});
    Table t = db.table(u"ИВТ-21");
    const size_t idColumn = size_t(t.columnIndex(u"id"));
    // Three patterns in one: 1 to 600 is the run that empties neighbouring leaves, every 97th id
    // thins out the rest, and above 49000 lies the right edge, where new ids go.
    auto gone = [](int32_t id) { return id <= 600 || id % 97 == 0 || id > 49000; };
    size_t left = 0;
    db.transaction([&] {
        // Row ids are collected before the first delete, so the scan does not run over rows that
        // are going.
        std::vector<RowId> doomed;
        for (Cursor c = t.scan(); c.next();) {
            if (gone(std::get<int32_t>(c.values()[idColumn])))
                doomed.push_back(c.rowId());
            else
                ++left;
        }
        for (RowId r : doomed) t.remove(r);
    });
    // The id is left Null and numbered on from 50000, although the highest rows are gone: the new
    // ones get 50001 to 50003.
    for (int i = 0; i < 3; ++i) t.insert({Value(std::u16string(u"Физика")), Null{}, Null{}, Null{}, Null{}});
    EXPECT_EQ(readAll(t), left + 3);
    EXPECT_EQ(damageOf(db), std::vector<std::string>{});
    expectOneEntryPerRow(t, u"PrimaryKey");
    for (int32_t id : {1, 600, 601, 97, 98, 48999, 49000, 49001, 50000, 50001, 50003}) {
        // gone() is also true for ids above 50000, which are the rows just inserted, hence the
        // second half. 600 and 49001 are deleted, while 601 and 49000 stay.
        const bool there = !gone(id) || id > 50000;
        EXPECT_EQ(t.find(0, {Value(id)}).has_value(), there) << "id " << id;
    }
}

// A file written elsewhere whose text index keys one row as other writers do.
class WrittenElsewhere : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string from = test_support::fixture("written-elsewhere/testUnicodeCompV2003.mdb");
        SKIP_WITHOUT(from);
        path = dir.file("unicode.mdb");
        ASSERT_TRUE(test_support::copyWritable(from, path));
    }
    std::string mdbtool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{builtProgram("mdbtool")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run(argv);
        EXPECT_EQ(r.status, 0) << "mdbtool " << args.at(0);
        return r.out;
    }
    TempDir dir;
    std::string path;
};

TEST_F(WrittenElsewhere, EveryRowChangedLeavesACleanFile) {
    struct Case {
        const char* what;
        std::function<void(WrittenElsewhere&, Table&)> change;
        size_t rows;
    };
    const std::vector<Case> cases = {
        {"delete every row",
         [](WrittenElsewhere&, Table& t) {
             std::vector<RowId> rows;
             for (Cursor c = t.scan(); c.next();) rows.push_back(c.rowId());
             for (RowId r : rows) t.remove(r);
         },
         0},
        {"update the text of every row to itself",
         [](WrittenElsewhere&, Table& t) {
             std::vector<std::pair<RowId, Value>> rows;
             for (Cursor c = t.scan(); c.next();) rows.push_back({c.rowId(), c.values()[1]});
             for (const auto& [r, v] : rows) t.update(r, {{1, v}});
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has called SetUp once already; each case calls it again for a fresh copy.
        // Otherwise the second case would find the table emptied by the first instead of holding 8
        // rows.
        SetUp();
        {
            Database db = Database::open(path, {OpenMode::SharedReadWrite});
            Table t = db.table(u"Table");
            c.change(*this, t);
        }
        Database db = Database::open(path);
        Table t = db.table(u"Table");
        EXPECT_EQ(readAll(t), c.rows);
        EXPECT_EQ(damageOf(db), std::vector<std::string>{});
        expectOneEntryPerRow(t, u"Unicode");
        expectOneEntryPerRow(t, u"PrimaryKey");
        expectReadersAgree(path, "Table", c.rows);
    }
}

TEST_F(WrittenElsewhere, ExportDeleteAllImportBack) {
    // The export made before the delete serves twice: as the input of the import and as the text
    // that the last export must match, value for value and in the same order.
    const std::string exported = mdbtool({"export", path, "Table"});
    const std::string csv = dir.file("table.csv");
    writeFile(csv, Bytes(exported.begin(), exported.end()));
    {
        // The block closes the database before mdbtool, a process of its own, opens the same file.
        Database db = Database::open(path, {OpenMode::SharedReadWrite});
        Table t = db.table(u"Table");
        std::vector<RowId> rows;
        for (Cursor c = t.scan(); c.next();) rows.push_back(c.rowId());
        for (RowId r : rows) t.remove(r);
    }
    mdbtool({"import", path, "Table", csv});
    EXPECT_EQ(mdbtool({"export", path, "Table"}), exported);
    Database db = Database::open(path);
    EXPECT_EQ(damageOf(db), std::vector<std::string>{});
    Table t = db.table(u"Table");
    expectOneEntryPerRow(t, u"Unicode");
    expectOneEntryPerRow(t, u"PrimaryKey");
    expectReadersAgree(path, "Table", 8);
}

}  // namespace
}  // namespace jet
