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

#include "crash_support.h"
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

// The small database of crash_support.h and its change, killed at chosen
// points; before and after are mdbtool's outputs on the file either side of it.
class KilledCommit : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("t.mdb");
        side = jet::journal::pathFor(path);
        crashtest::createSmallDatabase(path);
        base = readFile(path);
        before = outputs();
        crashtest::change(path);
        after = outputs();
        EXPECT_NE(before, after);
        writeFile(path, base);
    }

    bool killAt(uint64_t n) const { return crashtest::killChangeAt(path, base, n); }

    void killHalfWay() const { ASSERT_TRUE(crashtest::killChangeHalfWay(path, base)) << "no death left the file half-changed"; }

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

    bool journalPending() const { return crashtest::journalPending(path); }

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
            // Past its last disk operation (the sync of the clearing).
            EXPECT_EQ(outputs(), after);
            break;
        }
        ++deaths;
        const Bytes crashed = readFile(path);
        const std::optional<Bytes> journal = jet::File::exists(side) ? std::optional(readFile(side)) : std::nullopt;
        // Killed between the clearing and its sync: the kernel has the
        // clearing, so the change is the file's (only a power cut could undo it).
        const bool cleared = !journalPending() && crashed != base;
        for (const auto& c : commands()) {
            SCOPED_TRACE(c[0]);
            writeFile(path, crashed);
            if (journal) writeFile(side, *journal);
            Ran r = mdbtool(c, scratch.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, (cleared ? after : before).at(c[0]));
            EXPECT_FALSE(jet::File::exists(side)) << "the journal is left behind";
            EXPECT_TRUE(readFile(path) == (cleared ? crashed : base)) << "not the file from before the change";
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

TEST_F(KilledCommit, AReaderThatMayNotWriteRefusesNamesTheCommandAndChangesNothing) {
    const std::optional<crashtest::Restricted> user = crashtest::restrictedUser();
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
            EXPECT_EQ(r.status, 4);  // mdbtool's status for a file that needs recovery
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
