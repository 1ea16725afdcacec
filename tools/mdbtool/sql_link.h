// A connection to another SQL database that mdbtool copies to or from:
// statements, inserts with bound parameters, and rows read back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sql_dialect.h"

namespace mdbtool {

// One value on its way in or out. PostgreSQL gives every value back as its
// text; SQLite gives the class it stores (an integer, a real, text, a blob).
struct SqlCell {
    enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // Text (UTF-8) or Blob
};

using SqlRow = std::vector<SqlCell>;

class SqlLink {
public:
    virtual ~SqlLink() = default;
    virtual Dialect dialect() const = 0;
    virtual std::string placeholder(size_t n) const = 0;  // the n-th parameter, from 1
    // Runs statements that return nothing.
    virtual void execute(const std::string& sql) = 0;
    // One statement run again and again (an INSERT), its parameters bound.
    virtual void prepare(const std::string& sql) = 0;
    virtual void runPrepared(const SqlRow& params) = 0;
    // A query with parameters; each row goes to onRow.
    virtual void query(const std::string& sql, const SqlRow& params, const std::function<void(const SqlRow&)>& onRow) = 0;
    // Ends the transaction the link began when it opened; without it the
    // transaction is rolled back when the link goes.
    virtual void commit() = 0;
};

// A new SQLite file: written under a name of its own beside path, and given
// path only by commit (never over a file that is there).
std::unique_ptr<SqlLink> createSqlite(const std::string& path);
// An SQLite file to read.
std::unique_ptr<SqlLink> openSqlite(const std::string& path);
// A PostgreSQL database by a libpq connection string or URI; the password
// as libpq finds it (PGPASSWORD, ~/.pgpass, the URI).
std::unique_ptr<SqlLink> openPostgres(const std::string& uri);
// uri as a message may show it: without a password.
std::string withoutPassword(const std::string& uri);

}  // namespace mdbtool
