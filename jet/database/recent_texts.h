// The UTF-8 of the texts a column of a scan gave last, by their stored bytes.
// A timetable repeats its teachers, rooms and days of the week row after row,
// and finding a text costs less than turning its bytes into UTF-8 again. A
// column whose texts seldom repeat soon stops looking.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace jet {

class RecentTexts {
public:
    // Appends the UTF-8 of the stored text bytes to out: convert(bytes, out)
    // appends it when this text is not among the recent ones. Texts are told
    // apart by every byte.
    template <class Convert>
    void append(std::span<const uint8_t> bytes, std::string& out, Convert convert) {
        if (off_ || bytes.size() > kLongest) return convert(bytes, out);
        if (++lookups_ == kTrial) off_ = hits_ < kTrial / 4;  // decided once
        Slot& s = slots_[slotOf(bytes)];
        if (s.filled && s.stored.size() == bytes.size() &&
            (bytes.empty() || std::memcmp(s.stored.data(), bytes.data(), bytes.size()) == 0)) {
            ++hits_;
            out += s.utf8;
            return;
        }
        const size_t at = out.size();
        convert(bytes, out);
        s.filled = false;  // until both halves are in
        s.stored.assign(bytes.begin(), bytes.end());
        s.utf8.assign(out, at);
        s.filled = true;
    }

private:
    static constexpr size_t kSlots = 64;      // a power of two
    static constexpr size_t kLongest = 256;   // stored bytes; longer texts are not kept
    static constexpr uint32_t kTrial = 4096;  // look-ups before a column is judged

    static size_t slotOf(std::span<const uint8_t> b) {
        uint64_t h = b.size();
        if (b.size() >= 8) {
            uint64_t first, last;
            std::memcpy(&first, b.data(), 8);
            std::memcpy(&last, b.data() + b.size() - 8, 8);
            h ^= first * 0x9E3779B97F4A7C15ull ^ last * 0xC2B2AE3D27D4EB4Full;
        } else {
            for (uint8_t x : b) h = h * 0x100000001B3ull ^ x;
        }
        return size_t((h * 0x9E3779B97F4A7C15ull) >> 58) & (kSlots - 1);
    }

    struct Slot {
        bool filled = false;
        std::vector<uint8_t> stored;
        std::string utf8;
    };
    std::array<Slot, kSlots> slots_;
    uint32_t lookups_ = 0, hits_ = 0;
    bool off_ = false;
};

}  // namespace jet
