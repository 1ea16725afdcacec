// mdbtool import FILE TABLE CSVFILE: appends the rows of a CSV (as export
// prints it; "-" reads standard input) to a table, all in one transaction:
// either every row lands or none does.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.h"
#include "csv_reader.h"
#include "progress.h"
#include "value_parse.h"

namespace mdbtool {

namespace {

// A fault of the input, named by CSV line (and column when there is one).
struct InputError {
    std::string message;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f && f != stdin) std::fclose(f);
    }
};

// A value as the message shows it: one line, not too long.
std::string shown(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (out.size() >= 40 && (static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        out.push_back(ch == '\n' || ch == '\r' ? ' ' : ch);
    }
    return out;
}

// Which table column each CSV column fills; refuses unknown and repeated names.
std::vector<size_t> mapHeader(const std::vector<CsvField>& header, const jet::Table& table) {
    std::vector<size_t> target;
    std::vector<bool> taken(table.columns().size(), false);
    for (const CsvField& f : header) {
        const int c = table.columnIndex(jet::fromUtf8(f.text));
        if (c < 0) throw InputError{"line 1: table " + jet::toUtf8(table.name()) + " has no column \"" + f.text + "\""};
        if (taken[size_t(c)]) throw InputError{"line 1: column \"" + f.text + "\" named twice"};
        taken[size_t(c)] = true;
        target.push_back(size_t(c));
    }
    return target;
}

}  // namespace

int runImport(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (c.rest.size() != 2)
        throw UsageError{c.rest.size() < 2 ? "needs TABLE and CSVFILE" : "unexpected argument " + c.rest[2]};
    const std::string& csvName = c.rest[1];
    jet::Database db = jet::Database::open(c.file, c.writeOptions());
    jet::Table table = db.table(jet::fromUtf8(c.rest[0]));

    std::unique_ptr<std::FILE, FileCloser> in(csvName == "-" ? stdin : std::fopen(csvName.c_str(), "rb"));
    if (!in) {
        std::fprintf(stderr, "mdbtool: %s: %s\n", csvName.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string shownName = csvName == "-" ? "standard input" : csvName;
    CsvReader reader(in.get());
    size_t rows = 0;
    struct stat st;
    const uint64_t size = ::fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    try {
        Progress progress("importing into " + jet::toUtf8(table.name()), false);  // erased before any message
        std::vector<CsvField> fields;
        if (!reader.next(fields)) throw InputError{"line 1: no header row"};
        const std::vector<size_t> target = mapHeader(fields, table);
        const auto& columns = table.columns();
        std::vector<jet::Value> row(columns.size());
        const unsigned bytesPerCharacter = db.version() == 3 ? 1 : 2;
        db.transaction([&] {
            while (reader.next(fields)) {
                auto at = [&reader] { return "line " + std::to_string(reader.recordLine()); };
                if (fields.size() != target.size())
                    throw InputError{at() + ": " + std::to_string(fields.size()) + " fields, the header has " +
                                     std::to_string(target.size())};
                std::fill(row.begin(), row.end(), jet::Value(jet::Null{}));  // absent columns: NULL or the counter
                for (size_t i = 0; i < fields.size(); ++i) {
                    const jet::Column& col = columns[target[i]];
                    try {
                        row[target[i]] = parseValue(fields[i].text, fields[i].quoted, col, bytesPerCharacter);
                    } catch (const BadValue& e) {
                        throw InputError{at() + ", column " + jet::toUtf8(col.name) + ": \"" + shown(fields[i].text) + "\" " +
                                         e.reason};
                    }
                }
                try {
                    table.insert(row);
                } catch (const jet::Error& e) {
                    if (e.code() == jet::ErrorCode::Io || e.code() == jet::ErrorCode::Full ||
                        e.code() == jet::ErrorCode::DatabaseFull || e.code() == jet::ErrorCode::Locked)
                        throw;  // the database's fault, not the row's
                    throw InputError{at() + ": " + e.what()};
                }
                ++rows;
                progress.update(rows, size ? int(reader.bytesRead() * 100 / size) : -1);
            }
        });
    } catch (const InputError& e) {
        std::fprintf(stderr, "mdbtool: %s: %s (nothing imported)\n", shownName.c_str(), e.message.c_str());
        return 1;
    } catch (const CsvError& e) {
        std::fprintf(stderr, "mdbtool: %s: line %zu: %s (nothing imported)\n", shownName.c_str(), e.line,
                     e.reason.c_str());
        return 1;
    }
    std::printf("imported %zu rows into %s\n", rows, jet::toUtf8(table.name()).c_str());
    return 0;
}

}  // namespace mdbtool
