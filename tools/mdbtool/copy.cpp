// mdbtool copy: every table of a Jet file into a new SQLite file or a
// PostgreSQL database, in one transaction, then read back and compared row
// by row before the commit; and an SQLite file's tables into a new Jet file.
#include <algorithm>
#include <cmath>

#include "commands.h"
#include "copy_back.h"
#include "ddl.h"
#include "progress.h"
#include "sql_link.h"
#include "sql_values.h"

namespace mdbtool {

namespace {

struct Target {
    enum Kind { Jet, Sqlite, Postgres } kind = Jet;
    std::string where;  // path or URI
};

Target targetOf(const std::string& word) {
    if (word.starts_with("sqlite:")) return {Target::Sqlite, word.substr(7)};
    if (word.starts_with("postgresql://") || word.starts_with("postgres://")) return {Target::Postgres, word};
    return {Target::Jet, word};
}

const char* nameOf(Dialect d) { return d == Dialect::PostgreSQL ? "PostgreSQL" : "SQLite"; }

std::string columnNames(Dialect d, const jet::Table& t) {
    std::string out;
    for (const jet::Column& c : t.columns()) out += (out.empty() ? "" : ", ") + quoteName(d, jet::toUtf8(c.name));
    return out;
}

uint64_t copyRows(SqlLink& link, const jet::Table& t, const std::string& where) {
    const Dialect d = link.dialect();
    std::string marks;
    for (size_t i = 0; i < t.columns().size(); ++i) marks += (i ? ", " : "") + link.placeholder(i + 1);
    link.prepare("INSERT INTO " + quoteName(d, jet::toUtf8(t.name())) + " (" + columnNames(d, t) + ") VALUES (" +
                 marks + ")");
    Progress progress("copying " + jet::toUtf8(t.name()), false);
    const uint64_t expected = t.storedRowCount();
    uint64_t rows = 0;
    SqlRow params;
    jet::Cursor cur = t.scan();
    while (cur.next()) {
        params.clear();
        for (const jet::Value& v : cur.values()) params.push_back(toSql(v, d));
        if (d == Dialect::PostgreSQL)
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i].kind == SqlCell::Text && params[i].bytes.find('\0') != std::string::npos)
                    throw Failure{where + ": table " + jet::toUtf8(t.name()) + ", row " + std::to_string(rows + 1) +
                                  ", column " + jet::toUtf8(t.columns()[i].name) +
                                  ": a text holding the character U+0000, which PostgreSQL cannot keep; nothing was kept"};
        link.runPrepared(params);
        ++rows;
        progress.update(rows, rows <= expected && expected ? int(rows * 100 / expected) : -1);
    }
    return rows;
}

using Cells = std::vector<std::optional<std::string>>;

// Both sides' rows in one order of their compared forms, the primary key's
// columns first: neither SQLite (whose rowid may be the key) nor PostgreSQL
// (which may put a short row into room an earlier page had left) gives rows
// back in the order they went in.
void sortRows(std::vector<Cells>& rows, const std::vector<size_t>& key) {
    std::sort(rows.begin(), rows.end(), [&](const Cells& a, const Cells& b) {
        for (size_t k : key)
            if (a[k] != b[k]) return a[k] < b[k];
        return a < b;
    });
}

std::vector<size_t> keyColumns(const jet::Table& t) {
    std::vector<size_t> key;
    for (const jet::Index& ix : t.indexes())
        if (ix.primaryKey)
            for (const jet::IndexColumn& c : ix.columns) key.push_back(c.column);
    return key;
}

// A row as a message names it: by its key, or by its first column.
std::string rowName(const jet::Table& t, const Cells& row, const std::vector<size_t>& key) {
    std::vector<size_t> shownColumns = key;
    if (shownColumns.empty() && !row.empty()) shownColumns.push_back(0);
    std::string out = "the row with ";
    for (size_t i = 0; i < shownColumns.size(); ++i) {
        const size_t c = shownColumns[i];
        out += (i ? ", " : "") + jet::toUtf8(t.columns()[c].name) + " = " + shown(row[c], t.columns()[c].type);
    }
    return out;
}

// Every row of t read back and compared, cell by cell, with the file's.
void verify(SqlLink& link, const jet::Table& t, const std::string& where) {
    const Dialect d = link.dialect();
    const auto& cols = t.columns();
    const std::string table = jet::toUtf8(t.name());
    std::vector<Cells> ours, theirs;
    jet::Cursor cur = t.scan();
    while (cur.next()) {
        Cells row;
        for (const jet::Value& v : cur.values()) row.push_back(comparable(v));
        ours.push_back(std::move(row));
    }
    link.query("SELECT " + columnNames(d, t) + " FROM " + quoteName(d, table), {}, [&](const SqlRow& r) {
        Cells row;
        for (size_t i = 0; i < cols.size() && i < r.size(); ++i) row.push_back(comparable(r[i], cols[i]));
        theirs.push_back(std::move(row));
    });
    const auto failed = [&](const std::string& what) {
        throw Failure{where + ": table " + table + ": " + what + "; nothing was kept"};
    };
    if (ours.size() != theirs.size())
        failed("the file has " + std::to_string(ours.size()) + " rows, " + nameOf(d) + " " + std::to_string(theirs.size()));
    const std::vector<size_t> key = keyColumns(t);
    sortRows(ours, key);
    sortRows(theirs, key);
    for (size_t n = 0; n < ours.size(); ++n)
        for (size_t i = 0; i < cols.size(); ++i)
            if (ours[n][i] != theirs[n][i])
                failed(rowName(t, ours[n], key) + ", column " + jet::toUtf8(cols[i].name) + ": the file has " +
                       shown(ours[n][i], cols[i].type) + ", " + nameOf(d) + " " + shown(theirs[n][i], cols[i].type));
}

// PostgreSQL's identity columns go on after the largest value copied.
void advanceCounters(SqlLink& link, const jet::Table& t) {
    for (const jet::Column& c : t.columns()) {
        if (!c.autoNumber || c.type != jet::ColumnType::Long) continue;
        const std::string column = quoteName(Dialect::PostgreSQL, jet::toUtf8(c.name));
        const std::string table = quoteName(Dialect::PostgreSQL, jet::toUtf8(t.name()));
        link.query("SELECT setval(pg_get_serial_sequence($1, $2), coalesce(max(" + column + "), 1), max(" + column +
                       ") IS NOT NULL) FROM " + table,
                   {SqlCell{SqlCell::Text, 0, 0, table}, SqlCell{SqlCell::Text, 0, 0, jet::toUtf8(c.name)}},
                   [](const SqlRow&) {});
    }
}

int copyOut(const jet::Database& db, SqlLink& link, const std::string& where) {
    const Dialect d = link.dialect();
    db.readConsistently([&] {
        const std::vector<std::u16string> tables = userTables(db);
        const Ddl ddl = makeDdl(d, db, tables);
        for (const std::string& s : ddl.tables) link.execute(s);
        uint64_t rows = 0;
        for (const std::u16string& name : tables) rows += copyRows(link, db.table(name), where);
        // Indexes and keys once the rows are in: faster, and a key is checked once.
        for (const std::string& s : ddl.indexes) link.execute(s);
        for (const std::string& s : ddl.foreignKeys) link.execute(s);
        if (d == Dialect::PostgreSQL)
            for (const std::u16string& name : tables) advanceCounters(link, db.table(name));
        for (const std::u16string& name : tables) verify(link, db.table(name), where);
        link.commit();
        std::fprintf(stderr, "copied %zu tables, %llu rows; every row read back alike\n", tables.size(),
                     static_cast<unsigned long long>(rows));
    });
    return 0;
}

}  // namespace

int runCopy(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (c.rest.size() != 1) throw UsageError{c.rest.empty() ? "no target given" : "unexpected argument " + c.rest[1]};
    const Target from = targetOf(c.file), to = targetOf(c.rest[0]);
    if (from.kind == Target::Postgres) throw UsageError{"copying from PostgreSQL is not supported"};
    if (from.kind == Target::Sqlite) {
        if (to.kind != Target::Jet) throw UsageError{"an SQLite file copies only to a new Jet file"};
        return copyFromSqlite(from.where, to.where);
    }
    if (to.kind == Target::Jet) throw UsageError{"the target is sqlite:FILE or postgresql://...; a Jet file copies from sqlite:FILE"};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    std::unique_ptr<SqlLink> link = to.kind == Target::Sqlite ? createSqlite(to.where) : openPostgres(to.where);
    return copyOut(db, *link, to.kind == Target::Sqlite ? to.where : withoutPassword(to.where));
}

}  // namespace mdbtool
