/*
 * Runs outside programs through the shell and hands back their output, as text or as parsed
 * records. The exporters and the installation probes all go through run, and each exporter throws
 * on a nonzero status, so a failed program is not mistaken for an empty table.
 */
#include "programs.h"

#include <stdio.h>
#include <sys/wait.h>

#include <stdexcept>

namespace test_support {

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close, be escaped and reopen: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

CommandResult run(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& a : argv) command += shellQuoted(a) + " ";
    command += "2>/dev/null";
    CommandResult r;
    FILE* p = ::popen(command.c_str(), "r");
    // The result still has status -1 here, so callers see a failure.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    // The exit code means something only after a normal exit, hence the check first.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveMdbtools() {
    // The static makes the probe run once per process.
    static const bool installed = run({"sh", "-c", "command -v mdb-export && command -v mdb-tables"}).status == 0;
    return installed;
}

std::vector<CsvRecord> mdbExport(const std::string& file, const std::string& table) {
    const CommandResult r = run({"mdb-export", "-T", "%Y-%m-%d %H:%M:%S", "-b", "hex", file, table});
    if (r.status != 0) throw std::runtime_error("mdb-export failed on " + file + " / " + table);
    return parseCsv(r.out);
}

bool haveMdbReader() {
    static const bool installed =
        run({"sh", "-c", "command -v node"}).status == 0 &&
        run({"test", "-d", std::string(READERS_DIR) + "/node_modules/mdb-reader"}).status == 0;
    return installed;
}

std::vector<CsvRecord> mdbReaderExport(const std::string& file, const std::string& table) {
    const CommandResult r = run({"node", std::string(READERS_DIR) + "/dump.mjs", file, table});
    if (r.status != 0) throw std::runtime_error("mdb-reader failed on " + file + " / " + table);
    return parseCsv(r.out);
}

std::vector<std::string> mdbTables(const std::string& file, bool system) {
    std::vector<std::string> argv{"mdb-tables", "-1"};
    if (system) argv.push_back("-S");
    argv.push_back(file);
    const CommandResult r = run(argv);
    if (r.status != 0) throw std::runtime_error("mdb-tables failed on " + file);
    std::vector<std::string> names;
    std::string line;
    // The added line break closes a last line that lacks one; empty lines are dropped.
    for (char c : r.out + "\n") {
        if (c != '\n') {
            line += c;
        } else if (!line.empty()) {
            names.push_back(line);
            line.clear();
        }
    }
    return names;
}

}  // namespace test_support
