#include "ddl.h"

#include <algorithm>
#include <set>

namespace mdbtool {

namespace {

using T = jet::ColumnType;

std::string name(Dialect d, const std::u16string& n) { return quoteName(d, jet::toUtf8(n)); }

std::string sized(const char* type, unsigned n) { return std::string(type) + "(" + std::to_string(n) + ")"; }

// Names of indexes and constraints: SQLite and PostgreSQL keep index names
// for the whole database (Jet per table, where "PrimaryKey" is in every
// one), and PostgreSQL cuts a name at 63 bytes, so every name is made
// unique here and short enough.
class NameBook {
public:
    explicit NameBook(const std::vector<std::u16string>& taken) {
        for (const auto& t : taken) used_.insert(fold(jet::toUtf8(t)));
    }
    std::string take(const std::string& wanted) {
        for (int n = 1;; ++n) {
            std::string suffix;
            if (n > 1) suffix = '_' + std::to_string(n);
            std::string candidate = cut(wanted, limit - suffix.size()) + suffix;
            if (used_.insert(fold(candidate)).second) return candidate;
        }
    }

private:
    static constexpr size_t limit = 63;
    static std::string cut(const std::string& s, size_t bytes) {
        if (s.size() <= bytes) return s;
        size_t end = bytes;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;  // not inside a character
        return s.substr(0, end);
    }
    // MySQL compares these names without case.
    static std::string fold(std::string s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        return s;
    }
    std::set<std::string> used_;
};

const jet::Index* primaryKey(const jet::Table& t) {
    for (const jet::Index& ix : t.indexes())
        if (ix.primaryKey) return &ix;
    return nullptr;
}

bool wholeKeyIs(const jet::Index* pk, size_t column) {
    return pk && pk->columns.size() == 1 && pk->columns[0].column == column;
}

// MySQL takes AUTO_INCREMENT only on a column that leads an index.
bool leadsAnIndex(const jet::Table& t, size_t column) {
    for (const jet::Index& ix : t.indexes())
        if (!ix.columns.empty() && ix.columns[0].column == column) return true;
    return false;
}

std::string columnList(Dialect d, const std::vector<std::u16string>& columns) {
    std::string out = "(";
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + name(d, columns[i]);
    return out + ")";
}

std::string references(Dialect d, const jet::Relationship& r) {
    std::string out = "FOREIGN KEY " + columnList(d, r.columns) + " REFERENCES " + name(d, r.referencedTable) + " " +
                      columnList(d, r.referencedColumns);
    if (r.cascadeUpdates) out += " ON UPDATE CASCADE";
    if (r.cascadeDeletes)
        out += " ON DELETE CASCADE";
    else if (r.cascadeToNull)
        out += " ON DELETE SET NULL";
    return out;
}

std::string createTable(Dialect d, const jet::Table& t, int version, const std::vector<jet::Relationship>& inlineKeys) {
    const jet::Index* pk = primaryKey(t);
    const auto& cols = t.columns();
    std::vector<std::string> parts;
    bool keyInColumn = false;
    for (size_t i = 0; i < cols.size(); ++i) {
        const jet::Column& c = cols[i];
        std::string line = name(d, c.name) + " " + columnType(d, c, version, wholeKeyIs(pk, i));
        if (d == Dialect::SQLite && c.autoNumber && c.type == T::Long && wholeKeyIs(pk, i)) keyInColumn = true;
        if (d == Dialect::MySQL && c.autoNumber && c.type == T::Long && leadsAnIndex(t, i)) line += " AUTO_INCREMENT";
        // A Yes/No field is never null in Jet.
        if (!c.nullable || c.type == T::Boolean) line += " NOT NULL";
        parts.push_back(line);
    }
    if (pk && !keyInColumn) {
        std::vector<std::u16string> names;
        for (const jet::IndexColumn& ic : pk->columns) names.push_back(cols[ic.column].name);
        parts.push_back("PRIMARY KEY " + columnList(d, names));
    }
    for (const jet::Relationship& r : inlineKeys) parts.push_back(references(d, r));
    std::string out = "CREATE TABLE " + name(d, t.name()) + " (\n";
    for (size_t i = 0; i < parts.size(); ++i) out += "  " + parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
    return out + ")";
}

// MySQL indexes a text or binary long value only by a prefix.
bool needsPrefix(const jet::Column& c) { return c.type == T::Memo || c.type == T::OLE; }

std::string createIndex(Dialect d, const jet::Table& t, const jet::Index& ix, NameBook& names) {
    const auto& cols = t.columns();
    std::string key = "(";
    std::string allNull;
    for (size_t i = 0; i < ix.columns.size(); ++i) {
        const jet::Column& c = cols[ix.columns[i].column];
        key += (i ? ", " : "") + name(d, c.name);
        if (d == Dialect::MySQL && needsPrefix(c)) key += "(255)";
        if (!ix.columns[i].ascending) key += " DESC";
        allNull += (i ? " OR " : "") + name(d, c.name) + " IS NOT NULL";
    }
    key += ")";
    std::string indexName = d == Dialect::MySQL ? jet::toUtf8(ix.name) : jet::toUtf8(t.name()) + "_" + jet::toUtf8(ix.name);
    std::string out = std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " +
                      quoteName(d, names.take(indexName)) + " ON " + name(d, t.name()) + " " + key;
    // Jet leaves out of an index that ignores nulls the rows whose key is all
    // null. A unique index needs no such clause: nulls never clash in SQL, and
    // a foreign key may need the index whole.
    if (ix.ignoreNulls && !ix.unique && d != Dialect::MySQL) out += " WHERE " + allNull;
    return out;
}

bool listed(const std::vector<std::u16string>& tables, const std::u16string& t) {
    return std::find(tables.begin(), tables.end(), t) != tables.end();
}

}  // namespace

std::string columnType(Dialect d, const jet::Column& c, int jetVersion, bool wholePrimaryKey) {
    const bool pg = d == Dialect::PostgreSQL, my = d == Dialect::MySQL;
    switch (c.type) {
        case T::Boolean: return pg ? "boolean" : "BOOLEAN";
        case T::Byte: return pg ? "smallint" : my ? "TINYINT UNSIGNED" : "TINYINT";
        case T::Integer: return pg ? "smallint" : "SMALLINT";
        case T::Long:
        case T::Complex:
            if (c.autoNumber && c.type == T::Long) {
                if (pg) return "integer GENERATED BY DEFAULT AS IDENTITY";
                if (d == Dialect::SQLite && wholePrimaryKey) return "INTEGER PRIMARY KEY AUTOINCREMENT";
            }
            return pg ? "integer" : my ? "INT" : "INTEGER";
        // SQLite would keep a decimal in a NUMERIC column as a double, losing
        // digits past the fifteenth; a type that names TEXT keeps it as text.
        case T::Currency: return pg ? "decimal(19,4)" : d == Dialect::SQLite ? "DECIMAL TEXT(19,4)" : "DECIMAL(19,4)";
        case T::Numeric:
            return (pg ? "numeric(" : d == Dialect::SQLite ? "NUMERIC TEXT(" : "NUMERIC(") + std::to_string(c.precision) +
                   "," + std::to_string(c.scale) + ")";
        case T::Single: return pg ? "real" : my ? "FLOAT" : "FLOAT4";  // SQLite's REAL is a double
        case T::Double: return pg ? "double precision" : my ? "DOUBLE" : "DOUBLE PRECISION";
        case T::DateTime: return pg ? "timestamp(0)" : "DATETIME";
        case T::Text: {
            const unsigned chars = jetVersion == 3 ? c.size : c.size / 2u;
            return sized(pg ? "varchar" : "VARCHAR", std::max(chars, 1u));
        }
        case T::Memo: return pg ? "text" : my ? "LONGTEXT" : "TEXT";
        case T::Guid:
            if (pg) return c.autoNumber ? "uuid DEFAULT gen_random_uuid()" : "uuid";
            return my ? "CHAR(36)" : "UUID";
        case T::Binary: return pg ? "bytea" : sized("VARBINARY", std::max<unsigned>(c.size, 1u));
        case T::OLE: break;
    }
    return pg ? "bytea" : my ? "LONGBLOB" : "BLOB";  // OLE, and a type we do not know as its bytes
}

std::vector<std::u16string> userTables(const jet::Database& db) {
    std::vector<std::u16string> out;
    for (const jet::CatalogEntry& e : db.catalog())
        if (e.kind == jet::ObjectKind::Table) out.push_back(e.name);
    return out;
}

Ddl makeDdl(Dialect d, const jet::Database& db, const std::vector<std::u16string>& tables) {
    std::vector<jet::Relationship> keys;
    for (const jet::Relationship& r : db.relationships())
        if (r.enforced && listed(tables, r.table) && listed(tables, r.referencedTable) && !r.columns.empty() &&
            r.columns.size() == r.referencedColumns.size())
            keys.push_back(r);
    Ddl out;
    NameBook names(tables);
    for (const std::u16string& tn : tables) {
        jet::Table t = db.table(tn);
        std::vector<jet::Relationship> inlineKeys;
        if (d == Dialect::SQLite)
            for (const jet::Relationship& r : keys)
                if (r.table == tn) inlineKeys.push_back(r);
        out.tables.push_back(createTable(d, t, db.version(), inlineKeys));
        // The primary key is in the table; the indexes Jet keeps for a
        // relationship come with its foreign key.
        for (const jet::Index& ix : t.indexes())
            if (!ix.primaryKey && !ix.foreignKey && !ix.columns.empty()) out.indexes.push_back(createIndex(d, t, ix, names));
    }
    if (d != Dialect::SQLite)
        for (const jet::Relationship& r : keys)
            out.foreignKeys.push_back("ALTER TABLE " + name(d, r.table) + " ADD CONSTRAINT " +
                                      quoteName(d, names.take(jet::toUtf8(r.name))) + " " + references(d, r));
    return out;
}

}  // namespace mdbtool
