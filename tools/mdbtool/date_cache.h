// The fields of the dates an export wrote last. A timetable's rows repeat a
// few days and times of day, and a look-up costs less than writing a date.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace mdbtool {

class DateFieldCache {
public:
    // Appends the field for the date value days: make(text) writes it to an
    // empty text the first time, and again whenever another value took its
    // place in the cache. Values are told apart by every bit.
    template <class Make>
    void append(std::string& out, double days, Make make) {
        const uint64_t key = std::bit_cast<uint64_t>(days);
        Slot& s = slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (!s.filled || s.key != key) {
            s.filled = false;  // until make has written it
            s.text.clear();
            make(s.text);
            s.key = key;
            s.filled = true;
        }
        out += s.text;
    }

private:
    static constexpr int kBits = 8;
    struct Slot {
        bool filled = false;
        uint64_t key = 0;
        std::string text;
    };
    std::array<Slot, size_t(1) << kBits> slots_;
};

}  // namespace mdbtool
