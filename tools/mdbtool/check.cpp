// mdbtool check FILE: the integrity walk. Prints one line per problem
// ("damage: ..." or "note: ..."), then a summary; exits 1 when anything is
// damaged. Notes are inconsistencies Jet itself tolerates.
#include "commands.h"
#include "output.h"

namespace mdbtool {

int runCheck(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (!c.rest.empty()) throw UsageError{"unexpected argument " + c.rest[0]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    const std::vector<jet::Problem> problems = db.check();
    size_t damage = 0;
    Output out;
    for (const jet::Problem& p : problems) {
        damage += p.damage;
        out.put(p.damage ? "damage: " : "note: ");
        out.put(p.text);
        out.put('\n');
    }
    out.put(damage ? std::to_string(damage) + " damaged, " + std::to_string(problems.size() - damage) + " notes\n"
                   : problems.empty() ? std::string("ok\n") : "ok, " + std::to_string(problems.size()) + " notes\n");
    out.flush();
    return damage ? 1 : 0;
}

}  // namespace mdbtool
