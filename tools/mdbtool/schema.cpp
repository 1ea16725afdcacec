// mdbtool schema: columns and indexes of one table or of every user table.
#include "commands.h"
#include "output.h"
#include "value_text.h"

namespace mdbtool {

namespace {

// Writes the table name, then one line per column with a tab before the type, then one line per
// index.
void describe(Output& out, const jet::Table& t) {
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
            // An index column holds a position in t.columns(), not a name, so the name is looked
            // up there.
            line += jet::toUtf8(t.columns()[ix.columns[i].column].name);
            if (!ix.columns[i].ascending) line += " DESC";
        }
        line += ")";
        if (ix.primaryKey) line += " PRIMARY KEY";
        if (ix.foreignKey) line += " FOREIGN KEY";
        // PRIMARY KEY stands for UNIQUE and REQUIRED too, so neither is repeated on such an index.
        if (ix.unique && !ix.primaryKey) line += " UNIQUE";
        if (ix.ignoreNulls) line += " IGNORE NULLS";
        if (ix.required && !ix.primaryKey) line += " REQUIRED";
        line += "\n";
        out.put(line);
    }
}

}  // namespace

int runSchema(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (c.rest.size() > 1) throw UsageError{"unexpected argument " + c.rest[1]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    Output out;
    // The catalog and the table definitions are read inside one call, so the listing describes a
    // single state of the file.
    db.readConsistently([&] {
        if (!c.rest.empty()) {
            describe(out, db.table(jet::fromUtf8(c.rest[0])));
            return;
        }
        // Puts a blank line between tables, with none before the first or after the last.
        bool first = true;
        for (const jet::CatalogEntry& e : db.catalog()) {
            if (e.kind != jet::ObjectKind::Table) continue;
            if (!first) out.put("\n");
            first = false;
            describe(out, db.table(e.name));
        }
    });
    // The destructor swallows write errors; flushing here lets them reach main, which then returns
    // 1.
    out.flush();
    return 0;
}

}  // namespace mdbtool
