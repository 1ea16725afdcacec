// A power cut during a transaction (or during its rollback), replayed: every
// disk state the record of its writes, syncs and names allows (power_cut.h)
// is put in a folder of its own and opened as the next program would. The
// change must be all there or not at all, the file sound, and once the
// commit has returned, all there.
//
// A workload with more states than stateBudget checks a deterministic sample
// of them; TIMETABLE_REPLAY_FULL=1 checks every one however many there are.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "jet/database.h"
#include "power_cut.h"
#include "support/programs.h"
#include "txn_support.h"

using namespace txntest;
using powercut::Files;
using powercut::Kind;
using powercut::Variant;

namespace {

constexpr const char* dbName = "timetable.mdb";

// One transaction on a database, from the file prepare leaves in the folder.
// Another workload is one more entry in workloads().
struct Workload {
    const char* id;  // the test's name
    const char* name;
    std::function<void(const std::string& path)> prepare;  // not recorded; empty: no file at the start
    // Opens (or creates) the database at path, runs one transaction and
    // returns the database still open: its close is part of the record too,
    // after the point where the commit returned.
    std::function<jet::Database(const std::string& path)> change;
    // The change undoes one that its program left half done: the file reads
    // the same before and after, and every state must read so too.
    bool rollsBack = false;
};

jet::TableSpec keyedTable(const std::u16string& name) {
    jet::TableSpec t;
    t.name = name;
    t.columns = {{u"id", jet::ColumnType::Long},
                 {u"title", jet::ColumnType::Text, 60},
                 {u"at", jet::ColumnType::DateTime}};
    t.primaryKey = {u"id"};
    return t;
}

std::vector<jet::Value> keyedRow(int32_t id, std::u16string_view title = u"lesson") {
    std::u16string text(title);
    text += u" ";
    text += jet::fromUtf8(std::to_string(id));
    return {jet::Value(id), jet::Value(text), jet::Value(jet::DateTime{45000.0 + id / 48.0})};
}

void fill(jet::Database& db, const std::u16string& table, int32_t from, int32_t to) {
    jet::Table t = db.table(table);
    db.transaction([&] {
        for (int32_t id = from; id < to; ++id) t.insert(keyedRow(id));
    });
}

size_t primaryKeyOf(const jet::Table& t) {
    for (size_t i = 0; i < t.indexes().size(); ++i)
        if (t.indexes()[i].primaryKey) return i;
    throw std::runtime_error("no primary key");
}

// A program that dies right before the nth disk operation (as fault counts
// them) of one transaction.
void stopAt(uint64_t n, const std::string& path, int32_t from, int32_t to) {
    test_support::killedInChild([&] {
        jet::Database db = jet::Database::open(path, forWriting());
        jet::fault::arm({n, jet::fault::Action::Kill});
        fill(db, u"Lessons", from, to);
    });
}

// A journal that checks out over a file that no longer holds its originals.
bool halfWritten(const std::string& path, const Bytes& untouched) {
    const std::string side = jet::journal::pathFor(path);
    return std::filesystem::exists(side) && jet::journal::read(jet::File::openReadOnly(side)) &&
           readFile(path) != untouched;
}

const std::vector<Workload>& workloads() {
    static const std::vector<Workload> all = {
        {"OneRow", "one row into a keyed table",
         [](const std::string& path) {
             jet::Database db = jet::Database::create(path);
             db.createTable(keyedTable(u"Lessons"));
             fill(db, u"Lessons", 1, 4);
         },
         [](const std::string& path) {
             jet::Database db = jet::Database::open(path, forWriting());
             db.table(u"Lessons").insert(keyedRow(10));
             return db;
         }},
        {"BulkImport", "a bulk import into a keyed table, its index splitting",
         [](const std::string& path) {
             jet::Database db = jet::Database::create(path);
             db.createTable(keyedTable(u"Lessons"));
         },
         [](const std::string& path) {
             jet::Database db = jet::Database::open(path, forWriting());
             jet::Table t = db.table(u"Lessons");
             // Keys in a scattered order, so leaves split in the middle too.
             constexpr int32_t rows = 3000;
             db.transaction([&] {
                 for (int32_t i = 0; i < rows; ++i) t.insert(keyedRow(int32_t((int64_t(i) * 7919) % rows)));
             });
             return db;
         }},
        {"Script", "one script: create, insert, update, delete, drop",
         [](const std::string& path) {
             jet::Database db = jet::Database::create(path);
             db.createTable(keyedTable(u"Teachers"));
             fill(db, u"Teachers", 0, 60);
             db.createTable(keyedTable(u"Old"));
             fill(db, u"Old", 0, 20);
         },
         [](const std::string& path) {
             jet::Database db = jet::Database::open(path, forWriting());
             db.transaction([&] {
                 db.createTable(keyedTable(u"Rooms"));
                 fill(db, u"Rooms", 100, 130);
                 jet::Table teachers = db.table(u"Teachers");
                 const size_t key = primaryKeyOf(teachers);
                 for (int32_t id = 0; id < 60; id += 3) {
                     auto row = teachers.find(key, {jet::Value(id)});
                     if (!row) throw std::runtime_error("a teacher is missing");
                     if (id % 2)
                         teachers.remove(*row);
                     else
                         teachers.update(*row, {{1, jet::Value(std::u16string(u"renamed, and longer than before"))}});
                 }
                 db.dropTable(u"Old");
             });
             return db;
         }},
        {"FreedPages", "new rows in the pages a dropped table freed",
         [](const std::string& path) {
             jet::Database db = jet::Database::create(path);
             db.createTable(keyedTable(u"Scratch"));
             fill(db, u"Scratch", 0, 600);
             db.dropTable(u"Scratch");
         },
         [](const std::string& path) {
             const auto sizeBefore = std::filesystem::file_size(path);
             jet::Database db = jet::Database::open(path, forWriting());
             db.transaction([&] {
                 db.createTable(keyedTable(u"Fresh"));
                 fill(db, u"Fresh", 0, 400);
             });
             // Otherwise this workload would not reuse anything.
             if (std::filesystem::file_size(path) > sizeBefore)
                 throw std::runtime_error("the new rows did not go into the freed pages");
             return db;
         }},
        {"FromNothing", "a database created from nothing", nullptr,
         [](const std::string& path) { return jet::Database::create(path); }},
        {"OverAStoppedOne", "a commit over the journal that a stopped program left",
         [](const std::string& path) {
             {
                 jet::Database db = jet::Database::create(path);
                 db.createTable(keyedTable(u"Lessons"));
             }
             // It commits, then dies before its close could take the journal away.
             test_support::killedInChild([&] {
                 jet::Database db = jet::Database::open(path, forWriting());
                 fill(db, u"Lessons", 0, 300);
                 ::kill(::getpid(), SIGKILL);
             });
             if (!std::filesystem::exists(jet::journal::pathFor(path)))
                 throw std::runtime_error("the stopped program left no journal");
         },
         [](const std::string& path) {
             jet::Database db = jet::Database::open(path, forWriting());
             fill(db, u"Lessons", 1000, 1100);
             return db;
         }},
        {"Rollback", "the rollback of a change that its program left half written",
         [](const std::string& path) {
             {
                 jet::Database db = jet::Database::create(path);
                 db.createTable(keyedTable(u"Lessons"));
                 fill(db, u"Lessons", 0, 50);
             }
             const Bytes untouched = readFile(path);
             uint64_t ops = 0;
             {
                 jet::Database db = jet::Database::open(path, forWriting());
                 const uint64_t before = jet::fault::counts().total();
                 fill(db, u"Lessons", 50, 400);
                 ops = jet::fault::counts().total() - before;
             }
             writeFile(path, untouched);
             std::filesystem::remove(jet::journal::pathFor(path));
             // The program dies right before the sync of its file (the last
             // operations are that sync, the journal's clearing and its sync):
             // every page of the change is in the file, and the journal is whole.
             stopAt(ops - 2, path, 50, 400);
             if (!halfWritten(path, untouched)) throw std::runtime_error("the stop left no half-written change");
         },
         [](const std::string& path) { return jet::Database::open(path, forWriting()); }, true},
    };
    return all;
}

// Parts put together by appending (GCC 12 warns falsely on "text" + string&&).
template <class... Parts>
std::string joined(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

std::string textOf(const jet::Value& v) {
    struct Visit {
        std::string operator()(jet::Null) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(uint8_t n) const { return std::to_string(n); }
        std::string operator()(int16_t n) const { return std::to_string(n); }
        std::string operator()(int32_t n) const { return std::to_string(n); }
        std::string operator()(float n) const { return exact(n); }
        std::string operator()(double n) const { return exact(n); }
        std::string operator()(const jet::Currency& c) const { return std::to_string(c.units) + "c"; }
        std::string operator()(const jet::DateTime& d) const { return exact(d.days) + "d"; }
        std::string operator()(const std::u16string& s) const { return joined("'", jet::toUtf8(s), "'"); }
        std::string operator()(const jet::Bytes& b) const { return hex(b.data(), b.size()); }
        std::string operator()(const jet::Guid& g) const { return hex(g.bytes.data(), g.bytes.size()); }
        std::string operator()(const jet::Decimal& d) const {
            return std::string(d.negative ? "-" : "") + hex(reinterpret_cast<const uint8_t*>(d.magnitude.data()), 16) +
                   "e-" + std::to_string(d.scale);
        }
        static std::string exact(double n) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", n);
            return buf;
        }
        static std::string hex(const uint8_t* p, size_t n) {
            static const char digits[] = "0123456789abcdef";
            std::string out = "0x";
            for (size_t i = 0; i < n; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
            return out;
        }
    };
    return std::visit(Visit{}, v);
}

constexpr const char* noDatabase = "no database\n";

// All a reader can tell of a database: its catalog and every row of every
// table, the system tables included. rows counts the user tables' rows.
struct Contents {
    std::string text;
    std::map<std::string, size_t> rows;
    bool operator==(const Contents& o) const { return text == o.text; }
};

Contents contentsOf(const jet::Database& db) {
    Contents c;
    for (const jet::CatalogEntry& e : db.catalog()) {
        c.text += joined(jet::toUtf8(e.name), " kind ", std::to_string(int(e.kind)), " id ", std::to_string(e.id),
                         " flags ", std::to_string(e.flags), " page ", std::to_string(e.definitionPage), "\n");
        if (e.kind != jet::ObjectKind::Table && e.kind != jet::ObjectKind::SystemTable) continue;
        jet::Table t = db.table(e.name);
        for (const jet::Column& col : t.columns())
            c.text += joined("  column ", jet::toUtf8(col.name), " ", std::to_string(int(col.type)), "\n");
        for (const jet::Index& ix : t.indexes()) c.text += joined("  index ", jet::toUtf8(ix.name), "\n");
        size_t count = 0;
        for (jet::Cursor cur = t.scan(); cur.next(); ++count) {
            c.text += "  row";
            for (const jet::Value& v : cur.values()) c.text += joined(" ", textOf(v));
            c.text += "\n";
        }
        if (e.kind == jet::ObjectKind::Table && !e.system) c.rows[jet::toUtf8(e.name)] = count;
    }
    return c;
}

// What the next program finds in folder: it opens the file for writing,
// which rolls back whatever a journal says was left half done. Damage that
// check() finds goes into problems.
Contents openAsNextProgram(const std::string& folder, std::string& problems) {
    const std::string path = folder + "/" + dbName;
    if (!std::filesystem::exists(path)) return {noDatabase, {}};
    jet::Database db = jet::Database::open(path, forWriting());
    for (const jet::Problem& p : db.check())
        if (p.damage) problems += "\n  " + p.text;
    return contentsOf(db);
}

// A workload whose record allows more states than this checks an evenly
// spread, deterministic sample of its one-lost and torn states (every
// prefix and every all-unsynced-lost state still), so that CI stays quick.
constexpr size_t stateBudget = 5000;

// Every how many-th one-lost or torn state is checked: 1 for all of them.
size_t strideFor(const powercut::Replay& record, bool full) {
    powercut::Replay walk = record;
    size_t total = 0;
    do total += walk.variants().size();
    while (walk.advance());
    return full || total <= stateBudget ? 1 : (total + stateBudget - 1) / stateBudget;
}

uint64_t fingerprint(const Files& files) {
    uint64_t h = 0;
    for (const auto& [name, bytes] : files) {
        h = h * 31 + std::hash<std::string>{}(name);
        const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        h = h * 31 + std::hash<std::string_view>{}(content);
    }
    return h;
}

enum class Outcome { AsBefore, AsAfter, Neither };

std::ostream& operator<<(std::ostream& out, Outcome o) {
    return out << (o == Outcome::AsBefore ? "as before" : o == Outcome::AsAfter ? "as after" : "neither");
}

// Opens the state in folder as the next program would and tells which of the
// two it holds; a failing open or damage is a failure of the test (and neither).
Outcome openAndJudge(const std::string& folder, const Contents& before, const Contents& after, Contents& found) {
    std::string problems;
    try {
        found = openAsNextProgram(folder, problems);
    } catch (const jet::Error& e) {
        ADD_FAILURE() << "the next open fails: " << e.what();
        return Outcome::Neither;
    }
    if (!problems.empty()) {
        ADD_FAILURE() << "check finds damage:" << problems;
        return Outcome::Neither;
    }
    // A rollback reads the same before and after: it counts as after.
    return found == after ? Outcome::AsAfter : found == before ? Outcome::AsBefore : Outcome::Neither;
}

// mdb-tables lists the user tables we found and mdb-export reads each in full.
void expectOutsideReadersAgree(const std::string& file, const Contents& found) {
    try {
        std::set<std::string> tables;
        for (const auto& [table, rows] : found.rows) tables.insert(table);
        auto listed = test_support::mdbTables(file);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), tables) << "mdb-tables";
        for (const auto& [table, rows] : found.rows)
            EXPECT_EQ(test_support::mdbExport(file, table).size(), rows + 1)
                << "mdb-export reads another count of rows in " << table;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

class PowerCut : public ::testing::TestWithParam<size_t> {};

TEST_P(PowerCut, EveryStateACutMayLeaveHoldsTheChangeWholeOrNotAtAll) {
    const Workload& w = workloads()[GetParam()];
    const bool full = std::getenv("TIMETABLE_REPLAY_FULL") != nullptr;
    const bool readers = test_support::haveMdbtools();
    if (!readers) std::cout << "[ note ] mdbtools is not installed: the replayed files are not read by mdb-export\n";
    const auto started = std::chrono::steady_clock::now();

    TempDir work, replayed;
    const std::string path = work.file(dbName);
    if (w.prepare) w.prepare(path);
    const Files start = powercut::readFolder(work.path());

    jet::fault::startLog();
    std::optional<jet::Database> db;
    try {
        db.emplace(w.change(path));
    } catch (...) {
        jet::fault::takeLog();
        throw;
    }
    std::vector<jet::fault::Event> record = jet::fault::takeLog();
    const size_t committed = record.size();  // the commit has returned once this many operations were done
    jet::fault::startLog();
    db.reset();
    for (auto& e : jet::fault::takeLog()) record.push_back(std::move(e));

    std::string problems;
    powercut::writeFolder(replayed.path(), start);
    const Contents before = openAsNextProgram(replayed.path(), problems);
    const Contents after = openAsNextProgram(work.path(), problems);
    ASSERT_TRUE(problems.empty()) << "the workload itself leaves damage:" << problems;
    if (w.rollsBack) {
        ASSERT_TRUE(before == after) << "the rollback does not give back the file as it was";
    } else {
        ASSERT_FALSE(before == after) << "the workload changes nothing";
    }

    powercut::Replay replay(start, work.path(), std::move(record));
    std::array<size_t, powercut::kindCount> allowed{}, checked{};
    // What the next open made of each state already opened, by fingerprint:
    // a state met again at a later point is judged again, by that point's rule.
    std::map<uint64_t, Outcome> outcomes;
    size_t asBefore = 0, asAfter = 0, read = 0, sampled = 0;
    const size_t stride = strideFor(replay, full);
    do {
        for (const Variant& v : replay.variants()) {
            ++allowed[size_t(v.kind)];
            const bool always = v.kind == Kind::Prefix || v.kind == Kind::AllUnsyncedLost;
            if (!always && sampled++ % stride != 0) continue;
            ++checked[size_t(v.kind)];
            SCOPED_TRACE(replay.describe(v));
            const Files files = replay.build(v);
            auto [known, isNew] = outcomes.try_emplace(fingerprint(files));
            if (isNew) {
                powercut::writeFolder(replayed.path(), files);
                Contents found;
                known->second = openAndJudge(replayed.path(), before, after, found);
                asBefore += known->second == Outcome::AsBefore;
                asAfter += known->second == Outcome::AsAfter;
                // mdbtools, an outside reader, on a sample of the files as recovered.
                const bool firstOfItsOutcome = known->second == Outcome::AsBefore ? asBefore == 1 : asAfter == 1;
                if (readers && (firstOfItsOutcome || outcomes.size() % 16 == 1) && found.text != noDatabase) {
                    ++read;
                    expectOutsideReadersAgree(replayed.file(dbName), found);
                }
            }
            if (v.point >= committed) {
                EXPECT_EQ(known->second, Outcome::AsAfter) << "the commit had returned, yet its change is not there";
            } else {
                EXPECT_NE(known->second, Outcome::Neither) << "the change is there in part";
            }
            if (::testing::Test::HasFailure()) break;
        }
    } while (!::testing::Test::HasFailure() && replay.advance());
    const size_t distinct = outcomes.size();

    if (!w.rollsBack) {
        EXPECT_GT(asBefore, 0u) << "no replay found the file as it was";
    }
    EXPECT_GT(asAfter, 0u) << "no replay found the change";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string scope = stride == 1 ? "every state" : "one in " + std::to_string(stride) + " lost or torn states";
    std::printf("[ replay ] %s (%s): %zu operations, %zu committed; states allowed / checked: prefix %zu/%zu, "
                "all-unsynced-lost %zu/%zu, one-lost %zu/%zu, torn %zu/%zu; %zu distinct opened (%zu as before, "
                "%zu as after), %zu read by mdb-export; %.1f s\n",
                w.name, scope.c_str(), replay.size(), committed, allowed[0], checked[0], allowed[1], checked[1],
                allowed[2], checked[2], allowed[3], checked[3], distinct, asBefore, asAfter, read, seconds);
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerCut, ::testing::Range(size_t(0), workloads().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return workloads()[info.param].id; });

}  // namespace
