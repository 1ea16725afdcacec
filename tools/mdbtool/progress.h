// A progress line on standard error for a long export or import. It shows
// only when standard error is a terminal and the work has run for a second,
// so scripts and quick commands never see it; it is erased when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mdbtool {

class Progress {
public:
    // what: "exporting T". An export passes quietWhenStdoutIsTerminal: its
    // rows on the terminal would break the line and the line the rows.
    Progress(std::string what, bool quietWhenStdoutIsTerminal);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Rows done so far; percent below 0 when the whole is unknown. Cheap
    // enough to call once a row.
    void update(uint64_t rows, int percent = -1) {
        if (enabled_ && ++calls_ % 256 == 0) maybeShow(rows, percent);
    }
    // The same for a caller that comes by a block of rows at a time.
    void updateBlock(uint64_t rows, int percent = -1) {
        if (enabled_) maybeShow(rows, percent);
    }

private:
    void maybeShow(uint64_t rows, int percent);

    using Clock = std::chrono::steady_clock;
    std::string what_;
    bool enabled_ = false;
    bool shown_ = false;
    uint64_t calls_ = 0;
    Clock::time_point start_, next_;
};

}  // namespace mdbtool
