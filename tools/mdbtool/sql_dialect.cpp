#include "sql_dialect.h"

namespace mdbtool {

std::optional<Dialect> parseDialect(const std::string& word) {
    if (word == "sqlite") return Dialect::SQLite;
    if (word == "postgresql" || word == "postgres") return Dialect::PostgreSQL;
    if (word == "mysql") return Dialect::MySQL;
    return std::nullopt;
}

std::string quoteName(Dialect d, const std::string& name) {
    const char q = d == Dialect::MySQL ? '`' : '"';
    std::string out(1, q);
    for (char ch : name) {
        if (ch == q) out.push_back(q);
        out.push_back(ch);
    }
    out.push_back(q);
    return out;
}

}  // namespace mdbtool
