// Helpers of the write-side tests: temporary folders, the files we build,
// and mdbtools as an independent reader of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture_util.h"
#include "jet/page_space.h"

namespace jet::testing {

// The program's group table: the layout every timetable group has.
inline TableSpec groupSpec(const std::u16string& name) {
    TableSpec layout;
    layout.name = name;
    // Rows are given by position in this order; readBack and expectMdbExport take the id from
    // position 4, so a new column must not shift it.
    layout.columns = {{u"NameDis", ColumnType::Text, 50},
                    {u"Prepod", ColumnType::Text, 20},
                    {u"WeekDay", ColumnType::Text, 15},
                    {u"DisTime", ColumnType::DateTime},
                    {u"id", ColumnType::Long, 0, true}};
    layout.primaryKey = {u"id"};
    return layout;
}

inline void writeImage(const MemoryPages& pages, const std::string& path) {
    std::vector<uint8_t> img = pages.image();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
}

struct CommandResult {
    int status = -1;
    std::string out;
};

// Nothing is special inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string quoteArg(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs argv through the shell with each argument quoted, collecting standard output and dropping
// standard error. Status stays -1 when the pipe can't be opened or the command doesn't exit
// normally, for example when a signal ends it.
inline CommandResult run(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const std::string& a : argv) cmd += quoteArg(a) + " ";
    cmd += "2>/dev/null";
    CommandResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool haveMdbtools() { return run({"sh", "-c", "command -v mdb-export"}).status == 0; }

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, after
// the checks that need no mdbtools.
#define SKIP_WITHOUT_MDBTOOLS() \
    if (!::jet::testing::haveMdbtools()) GTEST_SKIP() << "mdbtools (mdb-export) is not installed"

// RFC 4180 records.
inline std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    // any means that the current record has begun. It lets a last record without a line end be
    // kept, while the newline closing "a,b\n" adds no empty record.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one; the extra ++i skips its second half so
            // that it doesn't end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
            any = true;
        } else if (c == '\n') {
            row.push_back(cell);
            rows.push_back(row);
            row.clear();
            cell.clear();
            any = false;
        } else if (c != '\r') {
            cell += c;
            any = true;
        }
    }
    if (any) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// mdb-export with ISO dates, as records (header first).
inline std::vector<std::vector<std::string>> mdbExport(const std::string& file, const std::string& table) {
    CommandResult r = run({"mdb-export", "-T", "%Y-%m-%d %H:%M:%S", "-b", "hex", file, table});
    // An ASSERT can't be used in a function that returns a value, so after a failure the caller
    // still gets whatever was printed.
    EXPECT_EQ(r.status, 0) << "mdb-export failed on " << table;
    return parseCsv(r.out);
}

// Expects one name per line; blank lines are dropped, and a last name without a line end is kept.
inline std::vector<std::string> mdbTables(const std::string& file, bool system = false) {
    std::vector<std::string> args{"mdb-tables", "-1"};
    if (system) args.push_back("-S");
    args.push_back(file);
    CommandResult r = run(args);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> names;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            if (!line.empty()) names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) names.push_back(line);
    return names;
}

}  // namespace jet::testing
