/*
 * Hands the buffered text to the C stream and flushes it, throwing when either step falls short.
 */
#include "output.h"

#include <stdexcept>

namespace mdbtool {

void Output::flush() {
    if (buf_.empty()) return;
    size_t n = std::fwrite(buf_.data(), 1, buf_.size(), f_);
    bool ok = n == buf_.size();
    // Cleared before the throw, so the flush in the destructor does not write the same text again.
    buf_.clear();
    if (!ok || std::fflush(f_) != 0) throw std::runtime_error("cannot write the output");
}

}  // namespace mdbtool
