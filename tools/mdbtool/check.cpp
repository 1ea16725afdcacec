// mdbtool check: the engine's integrity walk. Prints one line per problem
// ("damage: ..." or "note: ..."); exits 1 if anything is damaged.
#include "commands.h"
#include "output.h"

namespace mdbtool {

int runCheck(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (!c.rest.empty()) throw UsageError{"unexpected argument " + c.rest[0]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    Output out;
    bool damaged = false;
    for (const jet::Problem& p : db.check()) {
        damaged = damaged || p.damage;
        out.put(p.damage ? "damage: " : "note: ");
        out.put(p.text);
        out.put('\n');
    }
    if (!damaged) out.put("no damage found\n");
    return damaged ? 1 : 0;
}

}  // namespace mdbtool
