#include "output.h"

#include <stdexcept>

namespace mdbtool {

void Output::flush() {
    if (buf_.empty()) return;
    const bool ok = std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
    buf_.clear();
    if (!ok) throw std::runtime_error("cannot write the output");
    write({});
}

void Output::write(std::string_view s) {
    const bool ok = s.empty() || std::fwrite(s.data(), 1, s.size(), f_) == s.size();
    if (!ok || std::fflush(f_) != 0) throw std::runtime_error("cannot write the output");
}

}  // namespace mdbtool
