// Buffered standard output: one write per 64 KiB, no stream formatting per cell.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mdbtool {

class Output {
public:
    explicit Output(std::FILE* f = stdout) : f_(f) { buf_.reserve(capacity); }
    ~Output() {
        try {
            flush();
        } catch (...) {
        }
    }
    void put(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= capacity) flush();
    }
    void put(char c) {
        buf_.push_back(c);
        if (buf_.size() >= capacity) flush();
    }
    // A piece as long as the buffer or longer goes out in one write of its own.
    void putBlock(std::string_view s) {
        if (s.size() < capacity) return put(s);
        flush();
        write(s);
    }
    std::string& buffer() { return buf_; }  // append directly, then call maybeFlush
    void maybeFlush() {
        if (buf_.size() >= capacity) flush();
    }
    // Throws std::runtime_error when the output cannot be written (full disk, closed pipe).
    void flush();

private:
    void write(std::string_view s);
    static constexpr size_t capacity = 1 << 16;
    std::FILE* f_;
    std::string buf_;
};

}  // namespace mdbtool
