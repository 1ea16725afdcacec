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
    return std::exchange(log, {});
}

void nameChanged(const std::string& folder) {
    std::lock_guard lock(mutex);
    if (logging) log.push_back({Op::Name, folder});
}

int beforeDiskOp(Op op, const std::string& path) {
    std::lock_guard lock(mutex);
    switch (op) {
    case Op::Write: ++totals.writes; break;
    case Op::Sync: ++totals.syncs; break;
    case Op::Truncate: ++totals.truncates; break;
    case Op::Name: break;
    }
    if (logging) log.push_back({op, path});
    if (plan.at == 0) return 0;
    ++seen;
    if (seen < plan.at) return 0;
    switch (plan.action) {
    case Action::Kill:
        ::kill(::getpid(), SIGKILL);
        ::_exit(137);  // not reached
    case Action::FailOnce:
        if (seen != plan.at) return 0;
        return plan.error;
    case Action::FailFromNow:
        return plan.error;
    }
    return 0;
}

}  // namespace jet::fault
