// Runs part of a test in a child process, for crashes that must not take the
// test with them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Runs fn in a child process; true when the child was killed by a signal.
template <class Fn>
bool killedInChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            fn();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

}  // namespace test_support
