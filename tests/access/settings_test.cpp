/*
 * Checks reading, writing and clearing of the two stored settings against a real file in a private
 * folder. The tests call the static Settings functions, then look past them at the file's bytes,
 * its mode bits and the folder's entries through the fixture's helpers. FileSizeLimit makes a
 * write fail part way, and a forked child competes with the parent for the same file. The first
 * test runs outside the fixture and so saves and restores XDG_CONFIG_HOME itself.
 */
#include "data/settings.h"
#include "settings_env.h"

#include <QFileInfo>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using timetable::Settings;
using timetable::SettingsError;

namespace {

// Returns the permission bits with setuid, setgid and sticky, without the file type. If stat
// fails, the zeroed struct gives 0 and the test is marked failed but goes on.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Sets the file size limit for the scope; writes past it fail with EFBIG
// (as root too, unlike permission bits).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends
        // the process instead of letting write return EFBIG.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, which the destructor relies on.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order, so the signal stays ignored for as long as the low limit
        // applies.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    struct rlimit saved_ {};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace

TEST(SettingsPath, FollowsXdgConfigHomeAndIgnoresRelativeValues)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString home = QDir::homePath() + QStringLiteral("/.config/timetable/timetable.conf");
    // An absent value means the variable is unset, which is a different case from set but empty.
    // Both, like a relative path, must fall back to .config in the home folder, and a trailing
    // slash must not end up doubled in the path.
    struct Case {
        std::optional<QByteArray> value;
        QString expected;
    } cases[] = {
        {QByteArray("/srv/conf"), QStringLiteral("/srv/conf/timetable/timetable.conf")},
        {QByteArray("/srv/conf/"), QStringLiteral("/srv/conf/timetable/timetable.conf")},
        {QByteArray("relative/conf"), home},
        {QByteArray(""), home},
        {std::nullopt, home},
    };
    for (const Case& c : cases) {
        if (c.value)
            qputenv("XDG_CONFIG_HOME", *c.value);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(Settings::filePath(), c.expected) << (c.value ? c.value->constData() : "(unset)");
    }
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

using SettingsFile = SettingsEnv;

TEST_F(SettingsFile, NothingSetWithoutAFile)
{
    EXPECT_EQ(Settings::databasePassword(), std::nullopt);
    EXPECT_EQ(Settings::adminPasswordHash(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder()));  // reading creates nothing
    Settings::clearDatabasePassword();
    Settings::clearAdminPasswordHash();
    EXPECT_FALSE(QFileInfo::exists(file()));  // nor does clearing what was never set
}

TEST_F(SettingsFile, DatabasePasswordRoundTripsExactly)
{
    // The engine gets the value as it stands, so nothing may be trimmed,
    // unescaped twice or read as a list.
    const QString values[] = {
        QStringLiteral("simple"),
        QStringLiteral("  spaces around  "),
        QStringLiteral("quote\" and back\\slash\\"),
        QStringLiteral("a=b;c#d,e"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("Пароль №1"),
        QStringLiteral("@Variant(x)"),
        QStringLiteral("tab\there\nline\rend\x01\x7f"),
        QStringLiteral("\\x41 is not A"),
        QString(),
    };
    for (const QString& value : values) {
        Settings::setDatabasePassword(value);
        // The last value is an empty QString: it must come back as a set but empty password, not
        // as nullopt, which means that nothing is stored.
        EXPECT_EQ(Settings::databasePassword(), std::optional(value)) << value.toStdString();
    }
    // Whatever was written is one line per key: the file still parses for
    // the other key.
    Settings::setAdminPasswordHash("$argon2id$v=19$m=65536,t=2,p=1$salt$hash");
    // A line break written raw would end the value early and leave "line" as a stray line in the
    // file.
    Settings::setDatabasePassword(QStringLiteral("new\nline"));
    EXPECT_EQ(Settings::adminPasswordHash(), std::optional(QByteArray("$argon2id$v=19$m=65536,t=2,p=1$salt$hash")));
}

TEST_F(SettingsFile, FileIsPrivateWhateverTheUmask)
{
    // The mask belongs to the whole process, so it is put back right after the one call. With a
    // mask of 0 nothing is taken away from the modes requested, and 0600 and 0700 must come from
    // the writer itself.
    const mode_t savedMask = ::umask(0);  // the most open a caller could ask for
    Settings::setDatabasePassword(QStringLiteral("secret"));
    ::umask(savedMask);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);

    // An existing folder that others can enter is closed on the next write,
    // and a file someone opened up is replaced by a private one.
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    // No hash was ever stored, so there is nothing to remove, yet the call must still tighten both
    // modes because a file exists. With no file at all the same call creates nothing.
    Settings::clearAdminPasswordHash();
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(SettingsFile, ChangesKeepEverythingElseInTheFile)
{
    // Mixes what a hand-edited file may hold: a byte-order mark right before the first section,
    // CRLF line ends, spaces around the equals sign, a comment and a section that Settings does
    // not use.
    writeFile("\xEF\xBB\xBF[Database]\r\n"  // a byte-order mark some editors add
              "; written by hand\r\n"
              "Password = unquoted value \r\n"
              "Other=kept\r\n"
              "\r\n"
              "[Window]\r\n"
              "Width=616\r\n");
    // The mark must not hide the [Database] section, and an unquoted value loses the spaces around
    // it and the carriage return.
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("unquoted value")));

    Settings::setAdminPasswordHash("$argon2id$h");
    Settings::setDatabasePassword(QStringLiteral("changed"));
    Settings::clearDatabasePassword();
    const QByteArray after = fileBytes();
    EXPECT_TRUE(after.contains("; written by hand"));
    EXPECT_TRUE(after.contains("Other=kept"));
    // The two lines are matched with a bare line feed: the CRLF ends of the input do not survive
    // the rewrite here.
    EXPECT_TRUE(after.contains("[Window]\nWidth=616"));
    // This is the spelling without spaces that a write produces, so it shows that the line set
    // just before was removed again.
    EXPECT_FALSE(after.contains("Password="));
    EXPECT_EQ(Settings::databasePassword(), std::nullopt);
    EXPECT_EQ(Settings::adminPasswordHash(), std::optional(QByteArray("$argon2id$h")));

    Settings::clearAdminPasswordHash();
    EXPECT_EQ(Settings::adminPasswordHash(), std::nullopt);
}

TEST_F(SettingsFile, DuplicateKeysReadTheLastAndCollapseOnWrite)
{
    // The [Database] section itself occurs twice, so a reader that stops at the first one would
    // return "first".
    writeFile("[Database]\nPassword=first\n[Admin]\n[Database]\nPassword=\"second\"\n");
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("second")));
    Settings::setDatabasePassword(QStringLiteral("only"));
    // One write must drop both old lines. If either stayed, the count would be 2.
    EXPECT_EQ(fileBytes().count("Password="), 1);
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("only")));
}

TEST_F(SettingsFile, ReplaceLeavesNoTemporaryFiles)
{
    for (int i = 0; i < 5; ++i)
        Settings::setDatabasePassword(QStringLiteral("value %1").arg(i));
    Settings::clearDatabasePassword();
    // Clearing the only key leaves the file in place, and the listing includes hidden names, so a
    // forgotten temporary file would appear beside it.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFileWhole)
{
    Settings::setDatabasePassword(QStringLiteral("old password"));
    const QByteArray before = fileBytes();
    {
        // The new content is longer than the limit: the write fails half way.
        FileSizeLimit limit(rlim_t(before.size()));
        // The stored password has 12 characters and the new one 500, so the new content goes well
        // past before.size(), the size of the whole old file.
        EXPECT_THROW(Settings::setDatabasePassword(QString(500, u'x')), SettingsError);
    }
    // Read after the limit is lifted. The old bytes can only be intact if the failed write never
    // touched the file itself.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("old password")));

    if (::geteuid() != 0) {  // permission bits do not stop root
        ::chmod(QFile::encodeName(folder()).constData(), 0500);
        // Mode 0500 lets the folder be listed and entered, but nothing can be created or renamed
        // in it. The write bit returns right afterwards, which the removal of the temporary folder
        // needs too.
        EXPECT_THROW(Settings::setDatabasePassword(QStringLiteral("new")), SettingsError);
        ::chmod(QFile::encodeName(folder()).constData(), 0700);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
    }
}

TEST_F(SettingsFile, UnreadableFilesAreErrorsNamingTheFile)
{
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a folder in the file's place", [&] { QDir().mkpath(file()); }},
        {"a file too large to be ours", [&] { writeFile(QByteArray(2 << 20, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the folder: the first one leaves a directory named like the
        // file, and writeFile could not open that for the second.
        QDir(folder()).removeRecursively();
        c.make();
        try {
            Settings::databasePassword();
            ADD_FAILURE() << "no error";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(file().toStdString()), std::string::npos) << e.what();
        }
        // A file that cannot be read must not be overwritten either, since its other content would
        // be lost.
        EXPECT_THROW(Settings::setDatabasePassword(QStringLiteral("x")), SettingsError);
    }
}

TEST_F(SettingsFile, ErrorsNeverCarryTheValue)
{
    // A directory takes the file's name, so the call fails while it holds the secret, which is
    // when a careless message could quote it.
    QDir().mkpath(file());  // every write fails
    try {
        Settings::setDatabasePassword(QStringLiteral("Sekret-Value"));
        ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(std::string(e.what()).find("Sekret-Value"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsFile, TwoWritersAtOnceKeepBothChanges)
{
    // Without the folder lock one process's read-modify-write drops the
    // other's key now and then.
    constexpr int rounds = 100;
    // The child is a copy of this test process and inherits XDG_CONFIG_HOME, so both sides work on
    // the same file. Each writes only its own key.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        // No exception may leave this block, or the child would carry on as a second test runner.
        // Failure travels back as the exit status.
        try {
            for (int i = 0; i < rounds; ++i)
                Settings::setDatabasePassword(QStringLiteral("db %1").arg(i));
        } catch (...) {
            status = 1;
        }
        // Ends the child without destructors or exit handlers, so it does not delete the temporary
        // folder that the parent still uses.
        std::_Exit(status);
    }
    for (int i = 0; i < rounds; ++i)
        Settings::setAdminPasswordHash(QByteArray("$argon2id$") + QByteArray::number(i));
    int status = 0;
    // Waits before reading, so the child's last write is in the file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both keys must hold their value from round 99. A lost update would leave an older one or
    // none.
    EXPECT_EQ(Settings::databasePassword(), std::optional(QStringLiteral("db %1").arg(rounds - 1)));
    EXPECT_EQ(Settings::adminPasswordHash(), std::optional(QByteArray("$argon2id$") + QByteArray::number(rounds - 1)));
    // Locking must not leave a file of its own in the folder either.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("timetable.conf")});
}
