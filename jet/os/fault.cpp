#include "os/fault.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

namespace jet::fault {

namespace {
std::mutex mutex;
Plan plan;
uint64_t seen = 0;  // disk operations since arm()
Counts totals;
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

int beforeDiskOp(Op op) {
    std::lock_guard lock(mutex);
    switch (op) {
    case Op::Write: ++totals.writes; break;
    case Op::Sync: ++totals.syncs; break;
    case Op::Truncate: ++totals.truncates; break;
    }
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
