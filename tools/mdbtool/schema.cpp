// mdbtool schema: columns and indexes of one table or of every user table,
// then the relationships among them; or, with --ddl, the same as another
// database's CREATE statements.
#include "commands.h"
#include "ddl.h"
#include "output.h"
#include "value_text.h"

namespace mdbtool {

namespace {

void describe(Output& out, const jet::Table& t) {
    // Goes through the table handle alone, so the caller must hold the steady scope that makes
    // columns and indexes one state.
    out.put("TABLE ");
    out.put(jet::toUtf8(t.name()));
    out.put("\n");
    for (const jet::Column& c : t.columns()) {
        std::string line = "  " + jet::toUtf8(c.name) + "\t" + typeName(c);
        if (!c.nullable) line += " NOT NULL";
        if (c.fixed) line += " fixed";
        if (c.compressedUnicode) line += " compressed";
        line += "\n";
        out.put(line);
    }
    for (const jet::Index& ix : t.indexes()) {
        std::string line = "  INDEX " + jet::toUtf8(ix.name) + " (";
        for (size_t i = 0; i < ix.columns.size(); ++i) {
            if (i) line += ", ";
            // An index names its columns by position in t.columns(), so the name is looked up
            // there: position 0 with ascending false prints the first column's name and DESC.
            line += jet::toUtf8(t.columns()[ix.columns[i].column].name);
            if (!ix.columns[i].ascending) line += " DESC";
        }
        line += ")";
        if (ix.primaryKey) line += " PRIMARY KEY";
        if (ix.foreignKey) line += " FOREIGN KEY";
        // PRIMARY KEY already says that the values are unique and required, so neither word is
        // added to such an index.
        if (ix.unique && !ix.primaryKey) line += " UNIQUE";
        if (ix.ignoreNulls) line += " IGNORE NULLS";
        if (ix.required && !ix.primaryKey) line += " REQUIRED";
        line += "\n";
        out.put(line);
    }
}

// Keeps the order given, which pairs the two sides of a relationship: the first name in one list
// belongs to the first in the other.
std::string columnList(const std::vector<std::u16string>& columns) {
    std::string out = "(";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += jet::toUtf8(columns[i]);
    }
    return out + ")";
}

// One line per relationship, unindented so that it never reads as a column.
void describe(Output& out, const jet::Relationship& r) {
    std::string line = "RELATIONSHIP " + jet::toUtf8(r.name) + ": " + jet::toUtf8(r.table) + " " +
                       columnList(r.columns) + " REFERENCES " + jet::toUtf8(r.referencedTable) + " " +
                       columnList(r.referencedColumns);
    line += r.enforced ? " ENFORCED" : " NOT ENFORCED";
    // The cascade flags are shown only for an enforced relationship; one that is not enforced
    // prints NOT ENFORCED even if such a flag is set.
    if (r.enforced && r.cascadeUpdates) line += " ON UPDATE CASCADE";
    if (r.enforced && r.cascadeDeletes) line += " ON DELETE CASCADE";
    if (r.enforced && r.cascadeToNull) line += " ON DELETE SET NULL";
    if (r.oneToOne) line += " ONE TO ONE";
    out.put(line + "\n");
}

// The name must match exactly, and an entry of another kind with the same name does not count.
bool isUserTable(const std::vector<jet::CatalogEntry>& catalog, const std::u16string& name) {
    for (const jet::CatalogEntry& e : catalog)
        if (e.kind == jet::ObjectKind::Table && e.name == name) return true;
    return false;
}

// Every flag is checked, so one bad word throws even when a good one follows; of several good ones
// the last wins. No flags give nothing, which selects the plain listing.
std::optional<Dialect> dialectOf(const std::vector<std::string>& flags) {
    std::optional<Dialect> d;
    for (const std::string& f : flags) {
        const std::string word = f.substr(6);  // after "--ddl="
        d = parseDialect(word);
        if (!d) throw UsageError{"no SQL dialect \"" + word + "\" (sqlite, postgresql or mysql)"};
    }
    return d;
}

// Foreign keys go out last, when the tables they refer to have been created. Each table statement
// ends in a blank line of its own, so only indexes and foreign keys need one put between them.
void printDdl(Output& out, Dialect d, const jet::Database& db, const std::vector<std::u16string>& tables) {
    const Ddl ddl = makeDdl(d, db, tables);
    for (const std::string& s : ddl.tables) out.put(s + ";\n\n");
    for (const std::string& s : ddl.indexes) out.put(s + ";\n");
    if (!ddl.indexes.empty() && !ddl.foreignKeys.empty()) out.put("\n");
    for (const std::string& s : ddl.foreignKeys) out.put(s + ";\n");
}

}  // namespace

int runSchema(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags, {"--ddl"});  // as the command list declares
    // The arguments are checked before the file is opened, so a usage error never depends on the
    // file.
    const std::optional<Dialect> dialect = dialectOf(flags);
    if (c.rest.size() > 1) throw UsageError{"unexpected argument " + c.rest[1]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    Output out;
    if (dialect) {
        db.readConsistently([&] {
            // One table: its relationships to the others are left out, as those are not made.
            printDdl(out, *dialect, db, c.rest.empty() ? userTables(db) : std::vector{db.table(jet::fromUtf8(c.rest[0])).name()});
        });
        out.flush();
        return 0;
    }
    // Catalog, tables and relationships are read in one scope, so that a relationship cannot name
    // a table from another state of the file.
    db.readConsistently([&] {
        const std::vector<jet::CatalogEntry> catalog = db.catalog();
        // Collected before anything is printed, so that the separating blank line appears only
        // when a relationship follows.
        std::vector<jet::Relationship> shown;
        if (!c.rest.empty()) {
            jet::Table t = db.table(jet::fromUtf8(c.rest[0]));
            describe(out, t);
            // Either side counts, so the listing also shows which tables refer to this one; a
            // table related to itself is still added once.
            for (const jet::Relationship& r : db.relationships())
                if (r.table == t.name() || r.referencedTable == t.name()) shown.push_back(r);
        } else {
            bool first = true;
            for (const jet::CatalogEntry& e : catalog) {
                if (e.kind != jet::ObjectKind::Table) continue;
                if (!first) out.put("\n");
                first = false;
                describe(out, db.table(e.name));
            }
            // Access's own relationships between its system tables are not shown.
            for (const jet::Relationship& r : db.relationships())
                if (isUserTable(catalog, r.table) && isUserTable(catalog, r.referencedTable)) shown.push_back(r);
        }
        if (!shown.empty()) out.put("\n");
        for (const jet::Relationship& r : shown) describe(out, r);
    });
    out.flush();
    return 0;
}

}  // namespace mdbtool
