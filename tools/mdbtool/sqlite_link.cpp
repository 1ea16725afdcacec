// SQLite through libsqlite3: one transaction from open to commit.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "sql_link.h"

namespace mdbtool {

namespace {

// Owns the connection, one prepared statement and, when creating, the partial file. The database
// is written under a temporary name and gets its real one at the end of commit(), so a copy that
// stops halfway leaves nothing at path_.
class SqliteLink : public SqlLink {
public:
    SqliteLink(const std::string& path, bool create) : path_(path) {
        // NOMUTEX below leaves out SQLite's lock per connection, so one link must not be used from
        // two threads at once.
        int flags = SQLITE_OPEN_READONLY;
        std::string file = path;
        if (create) {
            if (::access(path.c_str(), F_OK) == 0) throw Failure{path + ": exists already; copy writes a new file"};
            // Beside the target, so that the commit is a link on the same disk.
            file = path + ".partial-" + std::to_string(::getpid());
            ::unlink(file.c_str());
            flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            partial_ = file;
        }
        if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // SQLite gives a handle even when opening fails, unless it has no memory for one. The
            // message belongs to that handle, so it is copied before close() frees it; close() is
            // called by hand because a constructor that throws runs no destructor.
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            close();
            throw Failure{path + ": " + why};
        }
        // IMMEDIATE takes the write lock now instead of at the first write.
        execute(create ? "BEGIN IMMEDIATE" : "BEGIN");
        open_ = true;
    }
    ~SqliteLink() override { close(); }

    Dialect dialect() const override { return Dialect::SQLite; }
    std::string placeholder(size_t) const override { return "?"; }

    // Runs every statement in sql and drops any rows. The message is SQLite's own allocation, so
    // it is copied and freed before fail() throws.
    void execute(const std::string& sql) override {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            fail(why);
        }
    }

    void prepare(const std::string& sql) override {
        sqlite3_finalize(insert_);
        insert_ = compile(sql);
    }

    // Needs prepare() first. The reset comes before the check so that the statement can be bound
    // again even after a failed row. It keeps the old bindings: params shorter than the
    // statement's list would reuse values of the row before.
    void runPrepared(const SqlRow& params) override {
        bind(insert_, params);
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    }

    // Calls onRow once for each row. The same row object is filled again for the next one, so
    // onRow must copy what it wants to keep.
    void query(const std::string& sql, const SqlRow& params, const std::function<void(const SqlRow&)>& onRow) override {
        sqlite3_stmt* s = compile(sql);
        // Frees the statement on every way out, as bind(), fail() and onRow may all throw.
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{s};
        bind(s, params);
        SqlRow row;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            row.resize(size_t(sqlite3_column_count(s)));
            for (int i = 0; i < int(row.size()); ++i) {
                SqlCell& c = row[size_t(i)];
                // The class is that of the stored value, not the declared type of the column, so
                // it can change from row to row.
                switch (sqlite3_column_type(s, i)) {
                    case SQLITE_INTEGER: c = {SqlCell::Integer, sqlite3_column_int64(s, i), 0, {}}; break;
                    case SQLITE_FLOAT: c = {SqlCell::Real, 0, sqlite3_column_double(s, i), {}}; break;
                    case SQLITE_TEXT: {
                        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                        // The length is asked after the text, since fetching the text may convert
                        // the value. Passing it keeps zero bytes inside the text.
                        c = {SqlCell::Text, 0, 0, std::string(p ? p : "", size_t(sqlite3_column_bytes(s, i)))};
                        break;
                    }
                    case SQLITE_BLOB: {
                        // SQLite returns a null pointer for a blob of no bytes, hence the ""
                        // below.
                        auto p = static_cast<const char*>(sqlite3_column_blob(s, i));
                        c = {SqlCell::Blob, 0, 0, std::string(p ? p : "", size_t(sqlite3_column_bytes(s, i)))};
                        break;
                    }
                    default: c = {}; break;
                }
            }
            onRow(row);
        }
        if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    }

    // The order matters: open_ stays true until COMMIT succeeds, so close() can still roll back;
    // sqlite3_close refuses while a statement is alive; and the file gets its name after the
    // connection is closed. If link fails, partial_ is still set and close() removes the file.
    void commit() override {
        execute("COMMIT");
        open_ = false;
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        if (sqlite3_close(db_) != SQLITE_OK) fail(sqlite3_errmsg(db_));
        db_ = nullptr;
        if (!partial_.empty()) {
            // link refuses a name that is taken: a file made meanwhile stays as it was.
            if (::link(partial_.c_str(), path_.c_str()) != 0)
                throw Failure{path_ + ": " + (errno == EEXIST ? std::string("exists already; copy writes a new file")
                                                              : std::strerror(errno))};
            ::unlink(partial_.c_str());
            partial_.clear();
        }
    }

private:
    [[noreturn]] void fail(const std::string& why) { throw Failure{path_ + ": " + why}; }

    // Compiles the first statement in sql and ignores what follows it. The caller must finalize
    // the result.
    sqlite3_stmt* compile(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
        return s;
    }

    void bind(sqlite3_stmt* s, const SqlRow& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlCell& p = params[i];
            // SQLite counts parameters from 1.
            const int at = int(i) + 1;
            int rc = SQLITE_OK;
            switch (p.kind) {
                case SqlCell::Null: rc = sqlite3_bind_null(s, at); break;
                case SqlCell::Integer: rc = sqlite3_bind_int64(s, at, p.integer); break;
                case SqlCell::Real: rc = sqlite3_bind_double(s, at, p.real); break;
                // TRANSIENT makes SQLite copy the bytes, so params need not outlive the call.
                case SqlCell::Text: rc = sqlite3_bind_text64(s, at, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
                case SqlCell::Blob: rc = sqlite3_bind_blob64(s, at, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT); break;
            }
            if (rc != SQLITE_OK) fail(sqlite3_errmsg(db_));
        }
    }

    // Undoes whatever commit() has not finished. Each member is cleared once released, so a second
    // call, or one after a full commit, does nothing.
    void close() {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        if (db_) {
            if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
        if (!partial_.empty()) {
            ::unlink(partial_.c_str());
            ::unlink((partial_ + "-journal").c_str());
            partial_.clear();
        }
    }

    std::string path_, partial_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<SqlLink> createSqlite(const std::string& path) { return std::make_unique<SqliteLink>(path, true); }
std::unique_ptr<SqlLink> openSqlite(const std::string& path) { return std::make_unique<SqliteLink>(path, false); }

}  // namespace mdbtool
