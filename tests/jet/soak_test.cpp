// Many processes on one file for a bounded time: writers that insert, update
// and delete batches of rows and create and drop tables, each change one
// transaction, and a reader that checks every state it sees. A writer logs a
// change only once its commit has returned; afterwards the file holds exactly
// the logged changes, and no operation failed on a lock wait.
//
// SOAK_SECONDS (default 3) and SOAK_WRITERS (default 4) make longer runs by
// hand; the figures go to standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "jet/database.h"
#include "os/lock.h"
#include "support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Text that is no number becomes 0 through atof,
// which the test raises to 1 for the writer count.
double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// std::get throws when the cell is Null or of another type. That is no jet::Error, so in a child
// it passes the loops' handlers and ends the process with status 2.
int32_t asLong(const jet::Value& v) { return std::get<int32_t>(v); }
std::string asText(const jet::Value& v) { return jet::toUtf8(std::get<std::u16string>(v)); }
jet::Value text(const std::string& s) { return jet::Value(jet::fromUtf8(s)); }

// A batch of size b at version v has rows seq 0..b-1, each with txt "b<b> v<v>".
std::string batchText(int size, int version) {
    std::string t = "b";  // appended piece by piece: GCC 12 misreads "b" + std::to_string(...) as overlapping
    t += std::to_string(size);
    t += " v";
    t += std::to_string(version);
    return t;
}
// Skips the leading "b" and lets atoi stop at the space: "b3 v17" gives 3.
int sizeOf(const std::string& txt) { return std::atoi(txt.c_str() + 1); }

// Rows(tag, seq, txt): the batches; Tally(writer, batches, rows): one row per
// writer, moved on in the same transaction as each of its batches.
void createSoakDatabase(const std::string& path, int writers) {
    jet::Database db = jet::Database::create(path);
    jet::TableSpec rows;
    rows.name = u"Rows";
    rows.columns = {{u"tag", jet::ColumnType::Long}, {u"seq", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 40}};
    db.createTable(rows);
    jet::TableSpec tally;
    tally.name = u"Tally";
    tally.columns = {{u"writer", jet::ColumnType::Long}, {u"batches", jet::ColumnType::Long}, {u"rows", jet::ColumnType::Long}};
    db.createTable(tally);
    jet::Table t = db.table(u"Tally");
    // Every writer gets its row up front, because moveTally updates a row and does not create one.
    for (int32_t w = 1; w <= writers; ++w) t.insert({jet::Value(w), jet::Value(int32_t(0)), jet::Value(int32_t(0))});
}

jet::Database openShared(const std::string& path) {
    jet::OpenOptions options;
    options.mode = jet::OpenMode::SharedReadWrite;
    return jet::Database::open(path, options);
}

// The first row for which match holds, if any.
template <class Match>
std::optional<jet::RowId> findRow(const jet::Table& t, Match match) {
    // Scans from the start on each call. The cursor is gone by the time the caller has the id, so
    // callers can change the row and then search again.
    for (jet::Cursor c = t.scan(); c.next();)
        if (match(c.values())) return c.rowId();
    return std::nullopt;
}

// Adds to the stored counts, with negative amounts for a delete. Call it inside the transaction
// that changes the batch: on its own, a reader could see the tally and the rows disagree.
void moveTally(jet::Table& tally, int32_t writer, int32_t batches, int32_t rows) {
    auto id = findRow(tally, [&](const std::vector<jet::Value>& v) { return asLong(v[0]) == writer; });
    if (!id) throw std::runtime_error("no tally row for writer " + std::to_string(writer));
    std::vector<jet::Value> now = tally.read(*id);
    tally.update(*id, {{1, jet::Value(asLong(now[1]) + batches)}, {2, jet::Value(asLong(now[2]) + rows)}});
}

// What a process did, as its last log line says.
struct Stats {
    // locked counts operations given up with Locked, waits the lock waits met on the way,
    // including those that ended well. longestUs is divided by 1000 to print milliseconds.
    long ops = 0, locked = 0, waits = 0, longestUs = 0;
};

// Takes ops and locked from s but the two wait figures from jet::lockWaits(). readLog reads the
// four numbers back in this order.
void logStats(std::FILE* log, const Stats& s) {
    jet::LockWaits w = jet::lockWaits();
    std::fprintf(log, "stats %ld %ld %llu %lld\n", s.ops, s.locked, static_cast<unsigned long long>(w.count),
                 static_cast<long long>(w.longest.count()));
}

// Writer w: its batches have tags w*100000 + i, its tables are named X<w>_<i>.
void runWriter(const std::string& path, const std::string& logPath, int32_t w, Clock::time_point until) {
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    if (!log) throw std::runtime_error("cannot write " + logPath);
    // Seeded with the writer's number, so each writer draws its own repeatable sequence; the
    // interleaving of processes still varies.
    std::mt19937 rng{uint32_t(w)};
    jet::Database db = openShared(path);
    // Changed after a transaction has returned, like the log, so an operation that fails with
    // Locked leaves both as they were.
    std::map<int32_t, int> batches;  // tag -> size, as committed
    std::vector<std::string> tables;
    // Counted up before the change is tried, so a failed insert or create leaves a gap in the
    // numbers and its number is not used again.
    int32_t nextTag = 0, nextTable = 0;
    Stats stats;
    while (Clock::now() < until) {
        // 0 to 39 inserts, up to 64 updates, up to 84 deletes, up to 92 creates a table, the rest
        // drop one. With no batches it inserts whatever the draw; with eight, the insert draws
        // become updates; with no tables, a drop becomes a create.
        int pick = int(rng() % 100);
        std::string done;
        try {
            if (batches.empty() || (pick < 40 && batches.size() < 8)) {
                // Writer 2's third batch gets 200003, and wrongInState gets the writer back as
                // 200003 / 100000 = 2. This holds while a writer makes fewer than 100000 batches.
                int32_t tag = w * 100000 + ++nextTag;
                int size = 1 + int(rng() % 4);
                db.transaction([&] {
                    jet::Table rows = db.table(u"Rows");
                    for (int32_t seq = 0; seq < size; ++seq)
                        rows.insert({jet::Value(tag), jet::Value(seq), text(batchText(size, 0))});
                    jet::Table tally = db.table(u"Tally");
                    moveTally(tally, w, 1, size);
                });
                batches[tag] = size;
                done = "insert " + std::to_string(tag) + " " + batchText(size, 0);
            } else if (pick < 85) {
                // The first branch has taken the case of no batches, so the remainder is not by
                // zero and the iterator points at an entry.
                auto it = std::next(batches.begin(), long(rng() % batches.size()));
                int32_t tag = it->first;
                int size = it->second;
                if (pick < 65) {
                    // Versions 1 to 1000 set an updated batch apart from a new one at version 0.
                    // The size stays in the text, since the checks read it from there.
                    std::string txt = batchText(size, 1 + int(rng() % 1000));
                    db.transaction([&] {
                        jet::Table rows = db.table(u"Rows");
                        // Each turn rewrites one row that lacks the new text. That comparison is
                        // what ends the loop: matching on the tag alone would find the same rows
                        // again for ever. If the draw repeats the present version, no row matches
                        // and the update changes nothing.
                        while (auto id = findRow(rows, [&](const std::vector<jet::Value>& v) {
                                   return asLong(v[0]) == tag && asText(v[2]) != txt;
                               }))
                            rows.update(*id, {{2, text(txt)}});
                    });
                    done = "update " + std::to_string(tag) + " " + txt;
                } else {
                    db.transaction([&] {
                        jet::Table rows = db.table(u"Rows");
                        // Ends when the tag has no rows left. The tally then drops by the batch
                        // and its rows in the same transaction.
                        while (auto id = findRow(rows, [&](const std::vector<jet::Value>& v) { return asLong(v[0]) == tag; }))
                            rows.remove(*id);
                        jet::Table tally = db.table(u"Tally");
                        moveTally(tally, w, -1, -size);
                    });
                    batches.erase(tag);
                    done = "delete " + std::to_string(tag);
                }
            } else if (pick < 93 || tables.empty()) {
                std::string name = "X" + std::to_string(w) + "_" + std::to_string(++nextTable);
                jet::TableSpec layout;
                layout.name = jet::fromUtf8(name);
                layout.columns = {{u"a", jet::ColumnType::Long}};
                db.createTable(layout);
                tables.push_back(name);
                done = "create " + name;
            } else {
                // Copies the name before the front entry is erased, as the log line still needs
                // it.
                std::string name = tables.front();
                db.dropTable(jet::fromUtf8(name));
                tables.erase(tables.begin());
                done = "drop " + name;
            }
            ++stats.ops;
            // Reached after the change has returned without an exception. The order of these lines
            // is the order of the commits, which readLog relies on.
            std::fprintf(log, "%s\n", done.c_str());
        } catch (const jet::Error& e) {
            // Any other error ends this writer's loop, and its line makes the test fail later. The
            // statistics are still written.
            if (e.code() != jet::ErrorCode::Locked) {
                std::fprintf(log, "error %s\n", e.what());
                break;
            }
            // Not tried again: the next turn draws a new operation. The test expects this count to
            // be zero at the end.
            ++stats.locked;
        }
        // Written out every turn, so changes already logged are in the file even if the process
        // dies later.
        std::fflush(log);
    }
    logStats(log, stats);
    std::fclose(log);
}

// A state read in one go: batches whole, every writer's tally agreeing with
// its batches. Returns what is wrong, or nothing.
std::string wrongInState(const jet::Database& db) {
    struct Seen {
        std::set<int32_t> seqs;
        std::set<std::string> texts;
        int rows = 0;
    };
    std::map<int32_t, Seen> tags;
    std::map<int32_t, std::pair<int32_t, int32_t>> tally;
    // Both tables are read in one consistent state. A commit between the two scans would show
    // batches and tallies from different moments and look like an error.
    db.readConsistently([&] {
        for (jet::Cursor c = db.table(u"Rows").scan(); c.next();) {
            // The entry is made by its first row, so texts and seqs hold at least one element when
            // they are looked into below.
            Seen& s = tags[asLong(c.values()[0])];
            s.seqs.insert(asLong(c.values()[1]));
            s.texts.insert(asText(c.values()[2]));
            ++s.rows;
        }
        for (jet::Cursor c = db.table(u"Tally").scan(); c.next();)
            tally[asLong(c.values()[0])] = {asLong(c.values()[1]), asLong(c.values()[2])};
    });
    std::map<int32_t, std::pair<int32_t, int32_t>> counted;
    for (const auto& [tag, s] : tags) {
        int size = sizeOf(*s.texts.begin());
        // For "b3 v17" this wants three rows, one text and seqs 0, 1, 2: three different numbers,
        // the largest 2. An update seen half done shows two texts; an insert or delete seen half
        // done shows too few rows.
        if (s.texts.size() != 1 || s.rows != size || int(s.seqs.size()) != size || *s.seqs.rbegin() != size - 1)
            return "batch " + std::to_string(tag) + " is not whole: " + std::to_string(s.rows) + " rows, " +
                   std::to_string(s.texts.size()) + " texts";
        auto& c = counted[tag / 100000];
        ++c.first;
        c.second += size;
    }
    for (const auto& [w, t] : tally) {
        // A writer without batches gets the pair 0, 0 here, which matches its tally as first
        // created.
        auto c = counted[w];
        if (t != c)
            return "writer " + std::to_string(w) + " tallies " + std::to_string(t.first) + " batches of " +
                   std::to_string(t.second) + " rows, the file holds " + std::to_string(c.first) + " of " +
                   std::to_string(c.second);
    }
    return {};
}

void runReader(const std::string& path, const std::string& logPath, Clock::time_point until) {
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    if (!log) throw std::runtime_error("cannot write " + logPath);
    // One handle stays open for the whole run, so the reader must notice the other processes'
    // commits by itself.
    jet::Database db = jet::Database::open(path);
    Stats stats;
    while (Clock::now() < until) {
        try {
            std::string wrong = wrongInState(db);
            // Now and then the whole integrity walk, as `mdbtool check` beside writers.
            if (wrong.empty() && stats.ops % 8 == 0)
                for (const jet::Problem& p : db.check())
                    if (p.damage) wrong = "check: " + p.text;
            // Unlike a writer, the reader goes on after an error and may log several.
            if (!wrong.empty()) std::fprintf(log, "error %s\n", wrong.c_str());
            ++stats.ops;
        } catch (const jet::Error& e) {
            if (e.code() == jet::ErrorCode::Locked)
                ++stats.locked;
            else
                std::fprintf(log, "error %s\n", e.what());
        }
        std::fflush(log);
    }
    logStats(log, stats);
    std::fclose(log);
}

// Runs body in a child process; its exit status (2: it threw).
template <class Body>
pid_t spawn(Body body) {
    pid_t pid = ::fork();
    // The child must not return from here, or it would carry on with the parent's test. _exit also
    // skips the destructors of objects copied by the fork, the test's directory object among them.
    // It does not flush stdio either, so the bodies close their logs themselves.
    if (pid == 0) {
        try {
            // Generous, so that an expiry here means a waiter was passed over,
            // not that the machine is slow under the sanitizers.
            jet::setLockTimeout(std::chrono::seconds(10));
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "soak child: %s\n", e.what());
            ::_exit(2);
        }
        ::_exit(0);
    }
    return pid;
}

// What the logs say the file must hold.
struct Expected {
    // Starts empty and is filled by replaying the logs: the last insert or update of a tag gives
    // its text, a delete removes it.
    std::map<int32_t, std::string> batches;  // tag -> txt
    std::set<std::string> tables;
    std::vector<std::string> errors;
    Stats total;
    long longestUs = 0;
};

// Replays one log from top to bottom. Writers use separate tags and table names, so their logs can
// be read one after another, whatever the real interleaving was. A line with any other first word,
// such as "error", is kept as an error.
void readLog(const std::string& path, const std::string& who, Expected& e) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op == "insert" || op == "update") {
            int32_t tag;
            words >> tag;
            std::string rest;
            std::getline(words, rest);
            // The rest of the line still begins with the space after the tag: "update 200003 b3
            // v17" leaves " b3 v17", stored without that space.
            e.batches[tag] = rest.substr(1);
        } else if (op == "delete") {
            int32_t tag;
            words >> tag;
            e.batches.erase(tag);
        } else if (op == "create" || op == "drop") {
            std::string name;
            words >> name;
            if (op == "create")
                e.tables.insert(name);
            else
                e.tables.erase(name);
        } else if (op == "stats") {
            Stats s;
            words >> s.ops >> s.locked >> s.waits >> s.longestUs;
            std::cout << "  " << who << ": " << s.ops << " done, " << s.locked << " failed on a lock wait, " << s.waits
                      << " lock waits, the longest " << s.longestUs / 1000.0 << " ms\n";
            e.total.ops += s.ops;
            e.total.locked += s.locked;
            e.total.waits += s.waits;
            // The maximum is kept apart from total, whose other figures are sums.
            e.longestUs = std::max(e.longestUs, s.longestUs);
        } else {
            e.errors.push_back(who + ": " + line);
        }
    }
}

TEST(Soak, WritersAndAReaderShareOneFileAndEveryCommittedChangeStays) {
    const int writers = std::max(1, int(envNumber("SOAK_WRITERS", 4)));
    const double seconds = envNumber("SOAK_SECONDS", 3);
    test_support::TempDir dir;
    const std::string path = dir.file("soak.mdb");
    createSoakDatabase(path, writers);

    auto started = Clock::now();
    // One deadline, set before the forks, so all children stop at about the same time.
    auto until = started + std::chrono::milliseconds(long(seconds * 1000));
    std::vector<pid_t> children;
    for (int32_t w = 1; w <= writers; ++w)
        children.push_back(spawn([&, w] { runWriter(path, dir.file("writer" + std::to_string(w)), w, until); }));
    children.push_back(spawn([&] { runReader(path, dir.file("reader"), until); }));
    for (pid_t pid : children) {
        int status = 0;
        // Waits for every child before any log is read; a log has its statistics line once its
        // process is finishing.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child ended with status " << status;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    Expected expected;
    std::cout << writers << " writers and a reader, " << elapsed << " s:\n";
    for (int w = 1; w <= writers; ++w)
        readLog(dir.file("writer" + std::to_string(w)), "writer " + std::to_string(w), expected);
    // Taken before the reader's log is added, since total.ops then also counts the reader's
    // passes, which are not commits.
    long writes = expected.total.ops;
    readLog(dir.file("reader"), "reader", expected);
    std::cout << "  " << writes / elapsed << " commits a second, " << expected.total.waits << " lock waits, the longest "
              << expected.longestUs / 1000.0 << " ms\n";
    for (const std::string& e : expected.errors) ADD_FAILURE() << e;
    // Covers the reader too, as its log has been added by now.
    EXPECT_EQ(expected.total.locked, 0) << "operations failed on a lock wait";
    // Had no writer done anything, the comparisons below would hold for an empty file.
    EXPECT_GT(writes, 0);

    // Exactly the logged changes, and a sound file with no journal left.
    jet::Database db = jet::Database::open(path);
    // Run before the comparison with the logs, because found keeps one text per tag and would hide
    // a batch with missing rows or mixed texts.
    EXPECT_EQ(wrongInState(db), "");
    std::map<int32_t, std::string> found;
    for (jet::Cursor c = db.table(u"Rows").scan(); c.next();) found[asLong(c.values()[0])] = asText(c.values()[2]);
    EXPECT_EQ(found, expected.batches);
    std::set<std::string> tables;
    // Leaves out the system tables, Rows and Tally; the writers' own tables are those starting
    // with X.
    for (const jet::CatalogEntry& e : db.catalog())
        if (e.kind == jet::ObjectKind::Table && !e.system && !e.name.empty() && e.name[0] == u'X') tables.insert(jet::toUtf8(e.name));
    EXPECT_EQ(tables, expected.tables);
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

}  // namespace
