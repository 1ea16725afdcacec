// mdbtool tables: the user tables in catalog order; --all adds everything else.
#include "commands.h"
#include "output.h"

namespace mdbtool {

namespace {
// Supplies the second field of the --all listing. The switch has no default, so the return after
// it covers values outside the enumerators.
const char* kindName(jet::ObjectKind k) {
    switch (k) {
        case jet::ObjectKind::Table: return "table";
        case jet::ObjectKind::SystemTable: return "system table";
        case jet::ObjectKind::LinkedTable: return "linked table";
        case jet::ObjectKind::Query: return "query";
        case jet::ObjectKind::Other: return "other";
    }
    return "other";
}
}  // namespace

int runTables(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {"--all"}, flags);
    if (!c.rest.empty()) throw UsageError{"unexpected argument " + c.rest[0]};
    // parseCommon throws on flags it was not told about, so a non-empty list can only mean --all,
    // given once or more.
    bool all = !flags.empty();
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    Output out;
    for (const jet::CatalogEntry& e : db.catalog()) {
        // Entries of kind Other are left out even with --all.
        if (e.kind == jet::ObjectKind::Other) continue;
        if (!all) {
            if (e.kind == jet::ObjectKind::Table) {
                out.put(jet::toUtf8(e.name));
                out.put('\n');
            }
            continue;
        }
        out.put(jet::toUtf8(e.name));
        out.put('\t');
        out.put(kindName(e.kind));
        // The third field is optional: a linked table shows its source database and a query its
        // SQL, each only when there is one. Other lines have two fields.
        if (e.kind == jet::ObjectKind::LinkedTable && !e.linkedDatabase.empty()) {
            out.put('\t');
            out.put(jet::toUtf8(e.linkedDatabase));
        }
        if (e.kind == jet::ObjectKind::Query && e.sql) {
            out.put('\t');
            out.put(jet::toUtf8(*e.sql));
        }
        out.put('\n');
    }
    // Flushed here because an error in the destructor would be lost and the command would return
    // 0.
    out.flush();
    return 0;
}

}  // namespace mdbtool
