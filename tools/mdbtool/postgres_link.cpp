// PostgreSQL through libpq: one transaction from open to commit. Values go
// as parameters, never inside the statement's text: text in its text form,
// bytes in binary. libpq is loaded only when a link opens: linked in, it
// and the libraries it needs cost every run of mdbtool several milliseconds
// at start.
#include <dlfcn.h>
#include <libpq-fe.h>

#include "commands.h"
#include "sql_link.h"

namespace mdbtool {

namespace {

// The libpq functions the link calls, found in the library when first needed.
struct Libpq {
    decltype(&::PQconnectdb) PQconnectdb;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQsetClientEncoding) PQsetClientEncoding;
    decltype(&::PQexec) PQexec;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQexecPrepared) PQexecPrepared;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQclear) PQclear;
};

template <class F>
void bind(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    if (!f) throw Failure{std::string("the PostgreSQL client library has no ") + name};
}

const Libpq& libpq() {
    static const Libpq pq = [] {
        void* lib = nullptr;
        for (const char* name : {"libpq.so.5", "libpq.so"})
            if ((lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        if (!lib) {
            const char* why = ::dlerror();
            throw Failure{std::string("cannot load the PostgreSQL client library (libpq): ") + (why ? why : "not found")};
        }
        Libpq f;
#define MDBTOOL_BIND(name) bind(lib, f.name, #name)
        MDBTOOL_BIND(PQconnectdb);
        MDBTOOL_BIND(PQstatus);
        MDBTOOL_BIND(PQerrorMessage);
        MDBTOOL_BIND(PQfinish);
        MDBTOOL_BIND(PQsetClientEncoding);
        MDBTOOL_BIND(PQexec);
        MDBTOOL_BIND(PQprepare);
        MDBTOOL_BIND(PQexecPrepared);
        MDBTOOL_BIND(PQexecParams);
        MDBTOOL_BIND(PQresultStatus);
        MDBTOOL_BIND(PQresultErrorMessage);
        MDBTOOL_BIND(PQntuples);
        MDBTOOL_BIND(PQnfields);
        MDBTOOL_BIND(PQgetisnull);
        MDBTOOL_BIND(PQgetvalue);
        MDBTOOL_BIND(PQgetlength);
        MDBTOOL_BIND(PQclear);
#undef MDBTOOL_BIND
        return f;
    }();
    return pq;
}

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { libpq().PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

std::string firstLine(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& ch : s)
        if (ch == '\n') ch = ' ';
    return s;
}

class PostgresLink : public SqlLink {
public:
    explicit PostgresLink(const std::string& uri) : shown_(withoutPassword(uri)) {
        conn_ = libpq().PQconnectdb(uri.c_str());
        if (!conn_ || libpq().PQstatus(conn_) != CONNECTION_OK) {
            std::string why = conn_ ? firstLine(libpq().PQerrorMessage(conn_)) : "out of memory";
            libpq().PQfinish(conn_);
            conn_ = nullptr;
            throw Failure{shown_ + ": " + why};
        }
        if (libpq().PQsetClientEncoding(conn_, "UTF8") != 0) fail(libpq().PQerrorMessage(conn_));
        // Dates are read back in the form they went in; notices stay quiet.
        execute("SET DateStyle = ISO, YMD; SET IntervalStyle = postgres; SET client_min_messages = warning;"
                "SET extra_float_digits = 1; BEGIN");
        open_ = true;
    }
    ~PostgresLink() override {
        if (conn_) {
            if (open_) Result(libpq().PQexec(conn_, "ROLLBACK"));
            libpq().PQfinish(conn_);
        }
    }

    Dialect dialect() const override { return Dialect::PostgreSQL; }
    std::string placeholder(size_t n) const override {
        std::string mark(1, '$');
        return mark += std::to_string(n);
    }

    void execute(const std::string& sql) override {
        Result r(libpq().PQexec(conn_, sql.c_str()));
        check(r, PGRES_COMMAND_OK);
    }

    void prepare(const std::string& sql) override {
        ++statements_;
        name_ = "copy" + std::to_string(statements_);
        Result r(libpq().PQprepare(conn_, name_.c_str(), sql.c_str(), 0, nullptr));
        check(r, PGRES_COMMAND_OK);
    }

    void runPrepared(const SqlRow& params) override {
        Params p(params);
        Result r(libpq().PQexecPrepared(conn_, name_.c_str(), p.count(), p.values(), p.lengths(), p.formats(), 0));
        check(r, PGRES_COMMAND_OK);
    }

    void query(const std::string& sql, const SqlRow& params, const std::function<void(const SqlRow&)>& onRow) override {
        Params p(params);
        const Libpq& pq = libpq();
        Result r(pq.PQexecParams(conn_, sql.c_str(), p.count(), nullptr, p.values(), p.lengths(), p.formats(), 0));
        check(r, PGRES_TUPLES_OK);
        const int rows = pq.PQntuples(r.get()), cols = pq.PQnfields(r.get());
        SqlRow row(static_cast<size_t>(cols));
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                SqlCell& c = row[size_t(j)];
                if (pq.PQgetisnull(r.get(), i, j))
                    c = {};
                else
                    c = {SqlCell::Text, 0, 0, std::string(pq.PQgetvalue(r.get(), i, j), size_t(pq.PQgetlength(r.get(), i, j)))};
            }
            onRow(row);
        }
    }

    void commit() override {
        execute("COMMIT");
        open_ = false;
    }

private:
    // The parameters as libpq takes them: each value's text (or bytes), its
    // length, and its format (1: binary, for bytes).
    class Params {
    public:
        explicit Params(const SqlRow& row) {
            text_.resize(row.size());
            for (size_t i = 0; i < row.size(); ++i) {
                const SqlCell& c = row[i];
                switch (c.kind) {
                    case SqlCell::Null: break;
                    case SqlCell::Integer: text_[i] = std::to_string(c.integer); break;
                    case SqlCell::Real: text_[i] = c.bytes; break;  // its exact text, made by the caller
                    case SqlCell::Text:
                    case SqlCell::Blob: text_[i] = c.bytes; break;
                }
            }
            for (size_t i = 0; i < row.size(); ++i) {
                values_.push_back(row[i].kind == SqlCell::Null ? nullptr : text_[i].data());
                lengths_.push_back(int(text_[i].size()));
                formats_.push_back(row[i].kind == SqlCell::Blob ? 1 : 0);
            }
        }
        int count() const { return int(values_.size()); }
        const char* const* values() const { return values_.data(); }
        const int* lengths() const { return lengths_.data(); }
        const int* formats() const { return formats_.data(); }

    private:
        std::vector<std::string> text_;
        std::vector<const char*> values_;
        std::vector<int> lengths_, formats_;
    };

    void check(const Result& r, ExecStatusType wanted) {
        if (libpq().PQresultStatus(r.get()) != wanted)
            fail(r.get() ? libpq().PQresultErrorMessage(r.get()) : libpq().PQerrorMessage(conn_));
    }
    [[noreturn]] void fail(const char* message) { throw Failure{shown_ + ": " + firstLine(message)}; }

    std::string shown_, name_;
    PGconn* conn_ = nullptr;
    int statements_ = 0;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<SqlLink> openPostgres(const std::string& uri) { return std::make_unique<PostgresLink>(uri); }

std::string withoutPassword(const std::string& uri) {
    std::string out = uri;
    // postgresql://user:password@host...
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = out.find_first_of("/?", start);
        const size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start) {
            const size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=secret&... and the key=value form "password=secret".
    for (size_t at = 0; (at = out.find("password=", at)) != std::string::npos;) {
        const bool starts = at == 0 || out[at - 1] == '?' || out[at - 1] == '&' || out[at - 1] == ' ';
        at += 9;
        if (!starts) continue;
        const size_t end = out.find_first_of("& ", at);
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, "***");
    }
    return out;
}

}  // namespace mdbtool
