// The window's start-up over a file that a writer left half-changed: where
// the user may write it, the connection rolls the change back and opens;
// where not, no "not found" warning and file dialog (another file would not
// help) but the connection's Russian message for the default error display,
// naming the command that mends the file, which keeps every byte.
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>

#include "crash_support.h"
#include "data/startup.h"
#include "db/connection.h"
#include "db/error.h"

namespace {

using test_support::Bytes;
using test_support::readFile;

// Asks for no file: the start-up must not come to that.
class NoDialogs : public timetable::StartupDialogs {
public:
    void warnDatabaseNotFound() override { ++warnings; }
    QString chooseDatabaseFile() override { throw std::logic_error("the start-up asked for another file"); }
    int warnings = 0;
};

class KilledCommitAtStartup : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir.path() + "/program";
        std::filesystem::create_directories(program + "/Data");
        path = program + "/Data/Lekchii.mdb";
        crashtest::createSmallDatabase(path);
        base = readFile(path);
        ASSERT_TRUE(crashtest::killChangeHalfWay(path, base)) << "no death left the file half-changed";
    }

    test_support::TempDir dir;
    std::string program, path;
    Bytes base;
};

TEST_F(KilledCommitAtStartup, TheConnectionRollsTheChangeBackWhereItMayWrite) {
    db::Connection connection;
    NoDialogs dialogs;
    timetable::connectAtStartup(connection, QString::fromStdString(program), QString(), dialogs);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(dialogs.warnings, 0);
    EXPECT_TRUE(readFile(path) == base);
    EXPECT_FALSE(crashtest::journalPending(path));
}

TEST_F(KilledCommitAtStartup, AUserWhoMayNotWriteIsToldWhichCommandMendsTheFile) {
    const std::optional<crashtest::Restricted> user = crashtest::restrictedUser();
    if (!user) GTEST_SKIP() << "running as root without the right to become another user: permission bits stop nothing";
    const std::string side = jet::journal::pathFor(path);
    const Bytes crashed = readFile(path), journal = readFile(side);
    for (const std::string& folder : {dir.path(), program, program + "/Data"}) ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), user->readOnly);
    ::chmod(side.c_str(), user->writable);
    ::chmod((program + "/Data").c_str(), user->folder);

    // The start-up runs as that user in a child; its exit code says what it met.
    enum Met { Refused = 0, CannotBecome = 1, Opened = 2, OtherError = 3, WrongText = 4, Warned = 5 };
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!crashtest::become(*user)) ::_exit(CannotBecome);
        int met = OtherError;
        NoDialogs dialogs;
        try {
            db::Connection connection;
            timetable::connectAtStartup(connection, QString::fromStdString(program), QString(), dialogs);
            met = Opened;
        } catch (const db::Error& e) {
            const QString text = QString::fromUtf8(e.what());
            std::fprintf(stderr, "the error display shows: %s\n", e.what());
            met = e.code() != jet::ErrorCode::NeedsRecovery ? OtherError
                  : text.contains(QStringLiteral("mdbtool recover ") + QString::fromStdString(path)) &&
                          text.contains(QStringLiteral("Файл не изменён"))
                      ? Refused
                      : WrongText;
        } catch (...) {
        }
        if (met == Refused && dialogs.warnings != 0) met = Warned;
        ::_exit(met);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod((program + "/Data").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), Refused);
    EXPECT_TRUE(readFile(path) == crashed);
    EXPECT_TRUE(readFile(side) == journal);
}

}  // namespace
