// timetable-settings: sets and clears the program's two passwords. Secrets
// come from standard input only (never the command line, where other users
// can see them) and are never printed.
#include "access/admin_password.h"
#include "data/settings.h"
#include "secret_input.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

using namespace timetable;
using timetable::settings_tool::readSecretLine;
using timetable::settings_tool::scrub;

namespace {

// Printed on standard output for a help request and on standard error after a wrong call. The
// command names here must match the strings compared in main.
const char* const kUsage =
    "usage: timetable-settings COMMAND\n"
    "\n"
    "  set-admin-password   read the administrator password from standard input\n"
    "  set-db-password      read the database password from standard input\n"
    "  clear-admin-password remove the administrator password (no administrator mode)\n"
    "  clear-db-password    remove the database password\n"
    "  show                 the settings file and which settings are set\n"
    "\n"
    "A password is one line of standard input; on a terminal it is asked for twice\n"
    "and not echoed.\n";

// The secret as text; the raw bytes are scrubbed whatever happens.
QString readNewSecret(const char* what)
{
    // The wording in what serves the prompts and the error messages alike: "database password"
    // gives "New database password: ".
    const std::string prompt = std::string("New ") + what + ": ";
    std::string first = readSecretLine(prompt.c_str());
    // Only a terminal is asked twice. Piped input has to be a single line, so a second read would
    // find the end of input, return an empty string and fail the comparison.
    if (settings_tool::inputIsTerminal()) {
        const std::string again = std::string("Repeat the ") + what + ": ";
        std::string second = readSecretLine(again.c_str());
        // The result is kept so that the second entry can be scrubbed before the mismatch is
        // reported.
        const bool same = first == second;
        scrub(second);
        if (!same) {
            scrub(first);
            throw std::runtime_error("the two entries differ; nothing was changed");
        }
    }
    // fromUtf8 doesn't fail on malformed bytes but puts U+FFFD in their place, so encoding the
    // text again and comparing reveals them. A lone byte FF comes back as EF BF BD, which differs.
    // The comparison needs the raw bytes, hence the scrub comes after it but before either throw.
    QString text = QString::fromUtf8(first.data(), qsizetype(first.size()));
    const bool validUtf8 = text.toUtf8() == QByteArray(first.data(), qsizetype(first.size()));
    scrub(first);
    if (!validUtf8)
        throw std::runtime_error(std::string("the ") + what + " is not valid UTF-8 text");
    // Reached by an empty pipe or by pressing Enter at both prompts, since two empty entries
    // match.
    if (text.isEmpty())
        throw std::runtime_error(std::string("the ") + what
                                 + " is empty; use a clear- command to remove it");
    return text;
}

void setAdminPassword()
{
    QString password = readNewSecret("administrator password");
    // size() counts UTF-16 units, so a character outside the basic plane counts as two. With the
    // limit of 255 named in the message, 255 plain letters pass and 128 emoji of two units each
    // (256) are refused.
    if (password.size() > kAdminPasswordMaxLength) {
        password.fill(u'\0');
        throw std::runtime_error("the administrator password is longer than 255 characters; "
                                 "the dialog checks only the first 255");
    }
    const QByteArray hash = makeAdminPasswordHash(password);
    // Once the hash exists the plain text has no further use, so it is wiped before the settings
    // are touched.
    password.fill(u'\0');
    Settings::setAdminPasswordHash(hash);
    std::printf("Administrator password set in %s\n", qPrintable(Settings::filePath()));
}

void setDatabasePassword()
{
    QString password = readNewSecret("database password");
    // Passed on as text, not as a hash, unlike the administrator password.
    Settings::setDatabasePassword(password);
    password.fill(u'\0');
    std::printf("Database password set in %s\n", qPrintable(Settings::filePath()));
}

void show()
{
    const QString path = Settings::filePath();
    std::printf("Settings file: %s", qPrintable(path));
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        std::printf(" (does not exist)\n");
    } else {
        // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. Of
        // these, 077 covers group and others, so 0640 leaves 040 and prints the hint, while 0600
        // leaves nothing.
        const unsigned mode = st.st_mode & 0777;
        std::printf(" (mode %04o%s)\n", mode, (mode & 077) ? ", readable by others: run any set- or clear- command" : "");
    }
    const auto database = Settings::databasePassword();
    std::printf("Database password: %s\n", database ? "set" : "not set");
    // Three outcomes: no hash, a stored value that cannot serve as one, and a usable hash. The
    // absence test must come first because the next one dereferences hash.
    const auto hash = Settings::adminPasswordHash();
    if (!hash)
        std::printf("Administrator password: not set (administrator mode cannot be entered)\n");
    else if (!isUsableAdminPasswordHash(*hash))
        std::printf("Administrator password: damaged (not an Argon2id hash; administrator mode cannot be entered)\n");
    else
        std::printf("Administrator password: set\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // argc includes the program name, so a single command makes 2.
    if (argc != 2) {
        std::fputs(argc < 2 ? "timetable-settings: no command given\n"
                            : "timetable-settings: too many arguments (passwords are read from standard input)\n",
                   stderr);
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string command = argv[1];
    try {
        if (command == "set-admin-password")
            setAdminPassword();
        else if (command == "set-db-password")
            setDatabasePassword();
        else if (command == "clear-admin-password") {
            Settings::clearAdminPasswordHash();
            std::printf("Administrator password removed from %s\n", qPrintable(Settings::filePath()));
        } else if (command == "clear-db-password") {
            Settings::clearDatabasePassword();
            std::printf("Database password removed from %s\n", qPrintable(Settings::filePath()));
        } else if (command == "show")
            show();
        else {
            // Not echoed: a password typed as an argument by mistake stays unprinted.
            std::fputs("timetable-settings: unknown command\n", stderr);
            std::fputs(kUsage, stderr);
            return 1;
        }
    } catch (const std::exception& e) {
        // Failures thrown by the commands end here with exit status 1. Catching them also ensures
        // the stack is unwound, which lets the destructor that turns terminal echo back on run.
        std::fprintf(stderr, "timetable-settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
