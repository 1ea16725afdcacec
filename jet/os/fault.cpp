/*
 * Counts disk operations, fails or kills at a chosen one and keeps the event log, with all state
 * behind one mutex. arm() sets the plan; beforeDiskOp() then adds to the totals, asks planned()
 * for a verdict and logs the operation only when that verdict is 0. The name functions go through
 * logName(), which neither counts nor consults the plan.
 */
#include "os/fault.h"

#include <csignal>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace jet::fault {

namespace {
std::mutex mutex;
Plan plan;
uint64_t seen = 0;  // disk operations since arm()
Counts totals;
bool logging = false;
std::vector<Event> log;
}  // namespace

// Restarting seen makes plan.at relative to this call; the totals and the log carry on.
void arm(const Plan& p) {
    std::lock_guard lock(mutex);
    plan = p;
    seen = 0;
}

void disarm() { arm(Plan{}); }

Counts counts() {
    std::lock_guard lock(mutex);
    return totals;
}

void startLog() {
    std::lock_guard lock(mutex);
    log.clear();
    logging = true;
}

std::vector<Event> takeLog() {
    std::lock_guard lock(mutex);
    logging = false;
    // The exchange hands the events over and leaves log empty.
    return std::exchange(log, {});
}

namespace {
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void logName(NameChange change, const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex);
    if (!logging) return;
    // A removal has no to, so its folder comes from from.
    Event e{Op::Name, folderOf(to.empty() ? from : to)};
    e.change = change;
    e.from = from;
    e.to = to;
    log.push_back(std::move(e));
}
}  // namespace

void nameMade(const std::string& path) { logName(NameChange::Made, "", path); }
void nameMoved(const std::string& from, const std::string& to) { logName(NameChange::Moved, from, to); }
void nameRemoved(const std::string& path) { logName(NameChange::Removed, path, ""); }

namespace {
// What the plan makes of the next operation (mutex held): 0 to go ahead.
int planned() {
    if (plan.at == 0) return 0;
    ++seen;
    if (seen < plan.at) return 0;
    switch (plan.action) {
    case Action::Kill:
        ::kill(::getpid(), SIGKILL);
        ::_exit(137);  // not reached
    case Action::FailOnce:
        // With at = 3, calls 1 and 2 pass, call 3 gets the error, and call 4 finds seen at 4 and
        // passes.
        if (seen != plan.at) return 0;
        return plan.error;
    case Action::FailFromNow:
        return plan.error;
    }
    return 0;
}
}  // namespace

int beforeDiskOp(Op op, const std::string& path, uint64_t offset, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex);
    switch (op) {
    case Op::Write: ++totals.writes; break;
    case Op::Sync: ++totals.syncs; break;
    case Op::Truncate: ++totals.truncates; break;
    case Op::Name: break;
    }
    int err = planned();
    if (logging && err == 0) {
        Event e{op, path, offset};
        // Copied, because the span only borrows the caller's buffer.
        e.bytes.assign(bytes.begin(), bytes.end());
        log.push_back(std::move(e));
    }
    return err;
}

}  // namespace jet::fault
