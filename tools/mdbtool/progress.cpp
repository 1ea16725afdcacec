#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace mdbtool {

namespace {

// How long work runs before the line appears. MDBTOOL_PROGRESS_AFTER_MS
// changes it, for tests that cannot wait for a slow export.
std::chrono::milliseconds delay() {
    if (const char* v = std::getenv("MDBTOOL_PROGRESS_AFTER_MS"); v && *v) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (*end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(1);
}

constexpr auto refresh = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string what, bool quietWhenStdoutIsTerminal) : what_(std::move(what)) {
    enabled_ = ::isatty(STDERR_FILENO) && !(quietWhenStdoutIsTerminal && ::isatty(STDOUT_FILENO));
    start_ = Clock::now();
    next_ = start_ + delay();
}

Progress::~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);  // erased, so what follows starts a clean line
}

void Progress::maybeShow(uint64_t rows, int percent) {
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + refresh;
    shown_ = true;
    if (percent >= 0)
        std::fprintf(stderr, "\rmdbtool: %s: %llu rows (%d%%)\033[K", what_.c_str(), (unsigned long long)rows,
                     percent > 100 ? 100 : percent);
    else
        std::fprintf(stderr, "\rmdbtool: %s: %llu rows\033[K", what_.c_str(), (unsigned long long)rows);
    std::fflush(stderr);
}

}  // namespace mdbtool
