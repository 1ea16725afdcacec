// A writer dies in the middle of a commit, and then mdbtool opens the file
// only to read it. Each command rolls the change back by itself where it may
// write the file, and reads the rows from before. Where it may not, it
// refuses, names the command that recovers the file, and changes no byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "jet/database.h"
#include "os/fault.h"
#include "pager/journal.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using test_support::Bytes;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

struct Ran {
    int status = -1;  // exit status; -1 when killed
    std::string out, err;
};

std::string contentsOf(const std::string& path) {
    Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Starts mdbtool with args, its output going to files in scratch; as the
// user uid when given (a test running as root drops to one whom the
// permission bits stop).
pid_t startMdbtool(const std::vector<std::string>& args, const std::string& scratch, int tag,
                   std::optional<uid_t> uid = {}) {
    const std::string tool = test_support::builtProgram("mdbtool");
    const std::string out = scratch + "/out" + std::to_string(tag), err = scratch + "/err" + std::to_string(tag);
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(125);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

Ran finish(pid_t pid, const std::string& scratch, int tag) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ran r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = contentsOf(scratch + "/out" + std::to_string(tag));
    r.err = contentsOf(scratch + "/err" + std::to_string(tag));
    return r;
}

Ran mdbtool(const std::vector<std::string>& args, const std::string& scratch, std::optional<uid_t> uid = {}) {
    return finish(startMdbtool(args, scratch, 0, uid), scratch, 0);
}

// Runs fn in a child process; true when the child was killed by a signal.
template <class Fn>
bool killedInChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            fn();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

jet::Value row(int32_t n) {
    std::string text = "row " + std::to_string(n);
    return jet::Value(std::u16string(text.begin(), text.end()));
}

// A file with three rows; the change adds three more and a table, in one
// transaction, so that export, tables and schema all tell before from after.
class KilledCommit : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        side = jet::journal::pathFor(path);
        {
            jet::Database db = jet::Database::create(path);
            jet::TableSpec layout;
            layout.name = u"Rows";
            layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 20}};
            db.createTable(layout);
            jet::Table t = db.table(u"Rows");
            for (int32_t n = 1; n <= 3; ++n) t.insert({jet::Value(n), row(n)});
        }
        std::filesystem::remove(side);
        base = readFile(path);
        before = outputs();
        change();
        after = outputs();
        EXPECT_NE(before, after);
        writeFile(path, base);
    }

    void change() const {
        jet::OpenOptions options;
        options.mode = jet::OpenMode::SharedReadWrite;
        jet::Database db = jet::Database::open(path, options);
        jet::Table t = db.table(u"Rows");
        db.transaction([&] {
            for (int32_t n = 10; n <= 12; ++n) t.insert({jet::Value(n), row(n)});
            jet::TableSpec extra;
            extra.name = u"Extra";
            extra.columns = {{u"k", jet::ColumnType::Long}};
            db.createTable(extra);
        });
    }

    // Kills a writer right before its nth disk operation of the change;
    // false when the change finished first.
    bool killAt(uint64_t n) const {
        writeFile(path, base);
        std::filesystem::remove(side);
        return killedInChild([&] {
            jet::fault::arm({n, jet::fault::Action::Kill});
            change();
        });
    }

    // The first death that leaves the file half-changed, with its journal.
    void killHalfWay() {
        for (uint64_t n = 1; n < 400; ++n) {
            ASSERT_TRUE(killAt(n)) << "no death left the file half-changed";
            if (readFile(path) != base && jet::File::exists(side) &&
                jet::journal::pending(jet::File::openReadOnly(side)))
                return;
        }
        FAIL() << "no death left the file half-changed";
    }

    std::vector<std::vector<std::string>> commands() const {
        return {{"export", path, "Rows"}, {"tables", path}, {"schema", path}, {"check", path}};
    }

    std::map<std::string, std::string> outputs() const {
        std::map<std::string, std::string> o;
        for (const auto& c : commands()) {
            Ran r = mdbtool(c, scratch.path());
            EXPECT_EQ(r.status, 0) << c[0] << ": " << r.err;
            o[c[0]] = r.out;
        }
        return o;
    }

    bool journalPending() const {
        return jet::File::exists(side) && jet::journal::pending(jet::File::openReadOnly(side));
    }

    TempDir dir, scratch;
    std::string path, side;
    Bytes base;
    std::map<std::string, std::string> before, after;
};

TEST_F(KilledCommit, EveryReadOnlyCommandRollsItBackAndReadsTheRowsFromBefore) {
    int deaths = 0;
    for (uint64_t n = 1; n < 400; ++n) {
        SCOPED_TRACE("killed before disk operation " + std::to_string(n));
        if (!killAt(n)) {
            // Past its last disk operation (the clearing that makes it the file's).
            EXPECT_EQ(outputs(), after);
            break;
        }
        ++deaths;
        const Bytes crashed = readFile(path);
        const std::optional<Bytes> journal = jet::File::exists(side) ? std::optional(readFile(side)) : std::nullopt;
        for (const auto& c : commands()) {
            SCOPED_TRACE(c[0]);
            writeFile(path, crashed);
            if (journal) writeFile(side, *journal);
            Ran r = mdbtool(c, scratch.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, before.at(c[0]));
            EXPECT_FALSE(jet::File::exists(side)) << "the journal is left behind";
            EXPECT_TRUE(readFile(path) == base) << "not the file from before the change";
        }
        Ran check = mdbtool({"check", path}, scratch.path());
        EXPECT_EQ(check.status, 0) << check.out;
    }
    EXPECT_GE(deaths, 4);
}

// Two readers start at once after a crash: the locks let one roll back, and
// neither reads the change half done.
TEST_F(KilledCommit, TwoReadersAtOnceBothReadTheRowsFromBefore) {
    killHalfWay();
    const Bytes crashed = readFile(path), journal = readFile(side);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(path, crashed);
        writeFile(side, journal);
        pid_t a = startMdbtool({"export", path, "Rows"}, scratch.path(), 1);
        pid_t b = startMdbtool({"export", path, "Rows"}, scratch.path(), 2);
        for (auto [pid, tag] : {std::pair{a, 1}, std::pair{b, 2}}) {
            Ran r = finish(pid, scratch.path(), tag);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, before.at("export"));
        }
        EXPECT_TRUE(readFile(path) == base);
        EXPECT_FALSE(journalPending());
    }
}

// Who may not write: as root, an ordinary user (root writes whatever the
// permission bits say); otherwise the bits stop the test's own user.
struct Restricted {
    std::optional<uid_t> uid;
    mode_t writable, readOnly, folder;
};

std::optional<Restricted> restrictedUser() {
    if (::geteuid() != 0) return Restricted{std::nullopt, 0644, 0444, 0555};
    constexpr uid_t nobody = 65534;
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Restricted{nobody, 0666, 0644, 0755};
}

TEST_F(KilledCommit, AReaderThatMayNotWriteRefusesNamesTheCommandAndChangesNothing) {
    const std::optional<Restricted> user = restrictedUser();
    if (!user) GTEST_SKIP() << "running as root without the right to become another user: permission bits stop nothing";
    killHalfWay();
    const Bytes crashed = readFile(path), journal = readFile(side);
    ::chmod(dir.path().c_str(), 0755);  // the restricted user must reach the files
    ::chmod(scratch.path().c_str(), 0777);

    struct Case {
        const char* what;
        bool fileWritable, journalWritable, refused;
    };
    const Case cases[] = {
        {"the file is read-only", false, true, true},
        {"the journal is read-only", true, false, true},
        {"only the folder is read-only: nothing new is named", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(path.c_str(), 0644);
        ::chmod(side.c_str(), 0644);
        writeFile(path, crashed);
        writeFile(side, journal);
        ::chmod(path.c_str(), c.fileWritable ? user->writable : user->readOnly);
        ::chmod(side.c_str(), c.journalWritable ? user->writable : user->readOnly);
        ::chmod(dir.path().c_str(), user->folder);

        for (const auto& command : commands()) {
            SCOPED_TRACE(command[0]);
            Ran r = mdbtool(command, scratch.path(), user->uid);
            if (!c.refused) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, before.at(command[0]));
                EXPECT_FALSE(journalPending());
                break;  // rolled back: the other commands would read a sound file
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("mdbtool recover " + path), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the file is unchanged"), std::string::npos) << r.err;
            EXPECT_TRUE(readFile(path) == crashed);
            EXPECT_TRUE(readFile(side) == journal);
        }
        ::chmod(dir.path().c_str(), 0755);
        if (!c.refused) continue;

        // Once it may write, the command the message names recovers the file.
        ::chmod(path.c_str(), user->writable);
        ::chmod(side.c_str(), user->writable);
        Ran recover = mdbtool({"recover", path}, scratch.path(), user->uid);
        EXPECT_EQ(recover.status, 0) << recover.err;
        EXPECT_EQ(recover.out, path + ": rolled back a change that was left half-done\n");
        EXPECT_TRUE(readFile(path) == base);
        EXPECT_FALSE(journalPending());  // the folder may keep its name
        Ran again = mdbtool({"recover", path}, scratch.path(), user->uid);
        EXPECT_EQ(again.out, path + ": no change was left half-done\n");
        EXPECT_EQ(mdbtool({"export", path, "Rows"}, scratch.path(), user->uid).out, before.at("export"));
    }
}

}  // namespace
