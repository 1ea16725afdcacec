// What the tests of a commit killed halfway share: a small database and a
// change to it, a writer killed at a chosen disk operation, and a user whom
// the permission bits stop.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "jet/database.h"
#include "os/fault.h"
#include "os/file_posix.h"
#include "pager/journal.h"
#include "support/child_process.h"
#include "support/files.h"

namespace crashtest {

using test_support::killedInChild;

inline jet::Value text(int32_t n) {
    std::string t = "row " + std::to_string(n);
    return jet::Value(std::u16string(t.begin(), t.end()));
}

// Table Rows(n, txt) with rows 1..3; no journal beside it.
inline void createSmallDatabase(const std::string& path) {
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Rows";
        layout.columns = {{u"n", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 20}};
        db.createTable(layout);
        jet::Table t = db.table(u"Rows");
        for (int32_t n = 1; n <= 3; ++n) t.insert({jet::Value(n), text(n)});
    }
    std::filesystem::remove(jet::journal::pathFor(path));
}

// One transaction that adds rows 10..12 and a table Extra, so that rows,
// table list and schema all tell before from after.
inline void change(const std::string& path) {
    jet::OpenOptions options;
    options.mode = jet::OpenMode::SharedReadWrite;
    jet::Database db = jet::Database::open(path, options);
    jet::Table t = db.table(u"Rows");
    db.transaction([&] {
        for (int32_t n = 10; n <= 12; ++n) t.insert({jet::Value(n), text(n)});
        jet::TableSpec extra;
        extra.name = u"Extra";
        extra.columns = {{u"k", jet::ColumnType::Long}};
        db.createTable(extra);
    });
}

// Puts base back at path and kills a writer of change() right before its nth
// disk operation; false when the change finished first.
inline bool killChangeAt(const std::string& path, const test_support::Bytes& base, uint64_t n) {
    test_support::writeFile(path, base);
    std::filesystem::remove(jet::journal::pathFor(path));
    return killedInChild([&] {
        jet::fault::arm({n, jet::fault::Action::Kill});
        change(path);
    });
}

inline bool journalPending(const std::string& path) {
    const std::string side = jet::journal::pathFor(path);
    return jet::File::exists(side) && jet::journal::pending(jet::File::openReadOnly(side));
}

// The first death that leaves the file at path (base before) half-changed,
// with its journal; false when none does.
inline bool killChangeHalfWay(const std::string& path, const test_support::Bytes& base) {
    for (uint64_t n = 1; n < 400; ++n) {
        if (!killChangeAt(path, base, n)) return false;
        if (test_support::readFile(path) != base && journalPending(path)) return true;
    }
    return false;
}

// Who may not write: as root, an ordinary user (root writes whatever the
// permission bits say); otherwise the bits stop the test's own user. The
// modes are those of a file that user may write or only read, and of a
// folder it may not write; nullopt when root cannot become another user.
struct Restricted {
    std::optional<uid_t> uid;
    mode_t writable, readOnly, folder;
};

inline std::optional<Restricted> restrictedUser() {
    if (::geteuid() != 0) return Restricted{std::nullopt, 0644, 0444, 0555};
    constexpr uid_t nobody = 65534;
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Restricted{nobody, 0666, 0644, 0755};
}

// Becomes the restricted user (in a child process that is about to do its
// part): false when that fails.
inline bool become(const Restricted& user) {
    return !user.uid || (::setgid(*user.uid) == 0 && ::setuid(*user.uid) == 0);
}

}  // namespace crashtest
