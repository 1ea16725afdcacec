// Runs two commands in turn, several times, and reports the median wall time
// and the peak resident memory of each (stdout goes to /dev/null).
//   bench-measure [--runs N] COMMAND... --vs COMMAND...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The status is the raw value from wait4, not an exit code; 0 means a normal exit with code 0.
struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = 0;
};

Run runOnce(const std::vector<std::string>& cmd) {
    std::vector<char*> argv;
    // execvp wants non-const pointers and a null at the end. They point into cmd, which outlives
    // the call.
    for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, and the parent sees a non-zero status.
        _exit(127);
    }
    Run r;
    struct rusage ru {};
    // wait4 reports the usage of this one child, so the peak of an earlier run cannot leak into
    // it.
    wait4(pid, &r.status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = ru.ru_maxrss;
    return r;
}

// Sorts its own copy and needs at least one value: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::vector<std::string> a, b;
    std::vector<std::string>* into = &a;
    for (int i = 1; i < argc; ++i) {
        // Recognised only before the first command word, so a command can have its own --runs
        // option.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && into == &a && a.empty()) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--vs")) {
            into = &b;
        } else {
            into->push_back(argv[i]);
        }
    }
    if (a.empty() || b.empty()) {
        std::fprintf(stderr, "usage: bench-measure [--runs N] COMMAND... --vs COMMAND...\n");
        return 1;
    }
    std::vector<double> ta, tb;
    long rssA = 0, rssB = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first so neither always finds a warmer cache.
        bool aFirst = i % 2 == 0;
        // The declarators are evaluated left to right, so the first command has ended before the
        // second starts.
        Run first = runOnce(aFirst ? a : b), second = runOnce(aFirst ? b : a);
        // Maps the results back to their commands whichever went first.
        Run& ra = aFirst ? first : second;
        Run& rb = aFirst ? second : first;
        if (ra.status != 0 || rb.status != 0) {
            std::fprintf(stderr, "a command failed (status %d / %d)\n", ra.status, rb.status);
            return 1;
        }
        ta.push_back(ra.seconds);
        tb.push_back(rb.seconds);
        // Memory keeps the highest peak of the runs, while time is reduced to a median.
        rssA = std::max(rssA, ra.maxRssKb);
        rssB = std::max(rssB, rb.maxRssKb);
    }
    double ma = median(ta), mb = median(tb);
    std::printf("first : median %.4f s, peak RSS %ld KB\n", ma, rssA);
    std::printf("second: median %.4f s, peak RSS %ld KB\n", mb, rssB);
    // Above 1 the second command is slower: 0.2 s against 0.1 s prints 2.00.
    std::printf("second/first time ratio: %.2f (%d runs each)\n", mb / ma, runs);
    return 0;
}
