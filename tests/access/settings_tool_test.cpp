// The settings tool run as an administrator would run it: a separate process,
// the secret on standard input.
#include "access/admin_password.h"
#include "data/settings.h"
#include "settings_env.h"
#include "support/fixtures.h"

#include <QProcess>
#include <QProcessEnvironment>


#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace timetable;

namespace {

QString toolPath() { return QString::fromStdString(test_support::builtProgram("timetable-settings")); }

struct ToolRun {
    // Stays -1 unless the tool exits by itself, so a crash matches neither the 0 nor the 1 the
    // tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

}  // namespace

// The tool writes in its own process, and the tests then read the result through Settings in this
// one. Both must therefore look at the same configuration folder, which run passes on in the
// environment.
class SettingsTool : public SettingsEnv {
protected:
    ToolRun run(const QStringList& args, const QByteArray& input = QByteArray(),
            const QString& shellPrefix = QString())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited; only the configuration folder is replaced.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        process.setProcessEnvironment(env);
        if (shellPrefix.isEmpty()) {
            process.start(toolPath(), args);
        } else {
            // A shell sets up limits first, then becomes the tool.
            QStringList shellArgs{QStringLiteral("-c"), shellPrefix + QStringLiteral("; exec \"$0\" \"$@\""),
                                  toolPath()};
            // With -c, the first argument after the script becomes $0 and the others "$@", so
            // arguments with spaces stay whole. Because of exec the exit code is the tool's own,
            // and the limits set before it still hold.
            process.start(QStringLiteral("/bin/sh"), shellArgs + args);
        }
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(process.waitForStarted()) << toolPath().toStdString();
        process.write(input);
        // Ends the tool's input. Without it a tool that reads to the end would wait until the
        // timeout.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        ToolRun result;
        // After a crash exitCode() means nothing, so it is not passed on.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
};

TEST_F(SettingsTool, SetsBothPasswordsFromStandardInput)
{
    const QString admin = QStringLiteral("Админ Пароль 7");
    ToolRun r = run({QStringLiteral("set-admin-password")}, admin.toUtf8() + '\n');
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(CheckAdminPassword(admin));
    // The same password without its last part must fail, which shows that the whole line was
    // taken, spaces included.
    EXPECT_FALSE(CheckAdminPassword(QStringLiteral("Админ Пароль")));

    // Outer spaces, quotes, a backslash, a semicolon and an equals sign can all upset a settings
    // file. They must come back unchanged, with only the CR LF taken off.
    const QString database = QStringLiteral("  db \"pass\" \\ ;=  ");
    r = run({QStringLiteral("set-db-password")}, database.toUtf8() + "\r\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Settings::databasePassword(), std::optional(database));
    EXPECT_TRUE(CheckAdminPassword(admin));  // the other setting is kept

    // The last line may lack its line end.
    r = run({QStringLiteral("set-db-password")}, "no newline");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("no newline")));

    const QByteArray file = fileBytes();
    EXPECT_FALSE(file.contains(admin.toUtf8()));
    struct stat st {};
    // The local variable hides the fixture's file(), hence this->.
    ASSERT_EQ(::stat(QFile::encodeName(this->file()).constData(), &st), 0);
    // Read and write for the owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary or lock file may stay behind.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
}

TEST_F(SettingsTool, ShowTellsWhatIsSetButNeverAValue)
{
    // Nothing has been set yet, and show must still succeed.
    ToolRun r = run({QStringLiteral("show")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains(QFile::encodeName(file()))) << r.out.constData();
    EXPECT_TRUE(r.out.contains("Database password: not set")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("Administrator password: not set")) << r.out.constData();

    ASSERT_EQ(run({QStringLiteral("set-admin-password")}, "TopSecret1\n").exitCode, 0);
    ASSERT_EQ(run({QStringLiteral("set-db-password")}, "DbSecret2\n").exitCode, 0);
    r = run({QStringLiteral("show")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Database password: set")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("Administrator password: set")) << r.out.constData();
    // The optional may be dereferenced because the ASSERT above has shown that set-admin-password
    // succeeded.
    const QByteArray hash = *Settings::adminPasswordHash();
    // The hash counts as a secret too, and both output streams are searched.
    for (const QByteArray& secret : {QByteArray("TopSecret1"), QByteArray("DbSecret2"), hash}) {
        EXPECT_FALSE(r.out.contains(secret));
        EXPECT_FALSE(r.err.contains(secret));
    }

    // Written straight into the settings, past the tool, so that show meets a stored value that is
    // not a hash and has to tell it from a set one.
    Settings::setAdminPasswordHash("not a hash");
    r = run({QStringLiteral("show")});
    EXPECT_TRUE(r.out.contains("Administrator password: damaged")) << r.out.constData();
}

TEST_F(SettingsTool, ClearRemovesOneSettingOnly)
{
    ASSERT_EQ(run({QStringLiteral("set-admin-password")}, "a1\n").exitCode, 0);
    ASSERT_EQ(run({QStringLiteral("set-db-password")}, "d1\n").exitCode, 0);

    // One setting is cleared while the other is still there, so a clear that emptied the whole
    // file would fail the next check of the administrator password.
    ASSERT_EQ(run({QStringLiteral("clear-db-password")}).exitCode, 0);
    EXPECT_EQ(Settings::databasePassword(), std::nullopt);
    EXPECT_TRUE(CheckAdminPassword(QStringLiteral("a1")));

    ASSERT_EQ(run({QStringLiteral("clear-admin-password")}).exitCode, 0);
    EXPECT_EQ(Settings::adminPasswordHash(), std::nullopt);
    // With no hash stored, even the former password is refused.
    EXPECT_FALSE(CheckAdminPassword(QStringLiteral("a1")));
}

TEST_F(SettingsTool, BadUseIsAClearErrorAndChangesNothing)
{
    ASSERT_EQ(run({QStringLiteral("set-db-password")}, "keep me\n").exitCode, 0);
    // Taken once a value is stored, so each refused run below can be compared with it byte for
    // byte.
    const QByteArray before = fileBytes();
    // message is a piece of the expected error text. An empty input closes standard input at once,
    // and the 256-byte password is one over the 255 its message names.
    struct Case {
        const char* what;
        QStringList args;
        QByteArray input;
        const char* message;
    } cases[] = {
        {"no command", {}, {}, "no command"},
        {"unknown command", {QStringLiteral("set-password")}, {}, "unknown command"},
        {"password as an argument", {QStringLiteral("set-db-password"), QStringLiteral("ArgSecret")}, {}, "too many"},
        {"empty input", {QStringLiteral("set-db-password")}, {}, "empty"},
        {"empty line", {QStringLiteral("set-admin-password")}, "\n", "empty"},
        {"two lines", {QStringLiteral("set-db-password")}, "one\ntwo\n", "more than one line"},
        {"not UTF-8", {QStringLiteral("set-db-password")}, "bad \xff\xfe\n", "UTF-8"},
        {"too long for the check", {QStringLiteral("set-admin-password")}, QByteArray(256, 'a') + '\n', "255"},
        {"a whole file", {QStringLiteral("set-db-password")}, QByteArray(100000, 'x'), "too long"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure; the EXPECTs let the remaining cases run.
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // A password given as an argument must not be repeated in the error text.
        EXPECT_FALSE(r.err.contains("ArgSecret"));
        EXPECT_EQ(fileBytes(), before);
    }
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("keep me")));
    // The refused set-admin-password runs left no hash either.
    EXPECT_EQ(Settings::adminPasswordHash(), std::nullopt);
}

TEST_F(SettingsTool, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(run({QStringLiteral("set-db-password")}, "old\n").exitCode, 0);
    // An ignored signal stays ignored across exec, so the tool gets an error from its write and is
    // not killed. The limit covers regular files only, so its message still comes through the
    // pipe.
    const QByteArray before = fileBytes();
    // No file may grow at all; SIGXFSZ ignored so the write fails with EFBIG.
    const ToolRun r = run({QStringLiteral("set-db-password")}, "new\n", QStringLiteral("trap '' XFSZ; ulimit -f 0"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot write the settings file")) << r.err.constData();
    // The old bytes survive only if the tool does not empty or overwrite the file before the new
    // content is written.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
}

namespace {

struct TerminalRun {
    int exitCode = -1;
    QByteArray screen;  // everything the terminal showed
};

// Runs the tool on a pseudo-terminal and answers each prompt in turn.
TerminalRun runOnTerminal(const QString& configHome, const char* command, const QList<QByteArray>& answers)
{
    TerminalRun result;
    int master = -1;
    // Both paths are encoded before the fork, which leaves the child little to do but set one
    // variable and exec.
    const QByteArray tool = QFile::encodeName(toolPath());
    const QByteArray home = QFile::encodeName(configHome);
    // The child gets the new terminal as its standard input, output and error, so prompts and
    // error messages all arrive through master.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return result;
    if (child == 0) {
        ::setenv("XDG_CONFIG_HOME", home.constData(), 1);
        ::execl(tool.constData(), tool.constData(), command, static_cast<char*>(nullptr));
        // Reached only if execl fails. _Exit skips the exit handlers and static destructors of the
        // copied test process.
        std::_Exit(127);
    }
    qsizetype answered = 0;
    for (;;) {
        struct pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)  // a guard against a tool that hangs
            break;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the tool has gone
        // Prompts are counted over the whole screen, so one split between two reads is still
        // found. After the first answer the count is 1 and answered is 1, so nothing more is sent
        // until a second ": " appears.
        result.screen.append(buffer, n);
        // Answer a prompt only once it is on the screen, i.e. once echo is off.
        if (answered < answers.size() && result.screen.count(": ") > answered) {
            const QByteArray line = answers[answered++] + '\n';
            if (::write(master, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    // A tool ended by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

TEST_F(SettingsTool, OnATerminalAsksTwiceAndNeverEchoes)
{
    // Both answers must agree for the password to be stored.
    TerminalRun r = runOnTerminal(configHome(), "set-admin-password", {"Tty-Secret-1", "Tty-Secret-1"});
    ASSERT_EQ(r.exitCode, 0) << r.screen.constData();
    EXPECT_TRUE(r.screen.contains("New administrator password: ")) << r.screen.constData();
    EXPECT_TRUE(r.screen.contains("Repeat the administrator password: ")) << r.screen.constData();
    // A terminal with echo on would send the typed answers back into screen, so this fails if echo
    // was not off in time.
    EXPECT_FALSE(r.screen.contains("Tty-Secret")) << r.screen.constData();
    EXPECT_TRUE(CheckAdminPassword(QStringLiteral("Tty-Secret-1")));

    // The second answer differs: the tool must say so, exit with 1 and store nothing.
    r = runOnTerminal(configHome(), "set-db-password", {"Tty-Db-1", "Tty-Db-2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.screen.contains("differ")) << r.screen.constData();
    EXPECT_FALSE(r.screen.contains("Tty-Db")) << r.screen.constData();
    EXPECT_EQ(Settings::databasePassword(), std::nullopt);
}
