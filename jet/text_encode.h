// Jet 4 text as it is stored in rows: UTF-16LE, or the compressed form
// (0xFF 0xFE, then runs of one-byte characters and two-byte characters
// separated by 0x00 switches) when that is shorter.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jet {

std::vector<uint8_t> encodeJet4Text(std::u16string_view text, bool allowCompression);

}  // namespace jet
