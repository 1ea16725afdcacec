// One page of a real file damaged by the input (see damagedFixture): the
// header and the other pages stay sound, so the damage reaches the structure
// it hits instead of failing at the first check.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fuzz::Fixture> fixtures = fuzz::loadFixtures(300 * 1024);
    std::vector<uint8_t> file = fuzz::damagedFixture(fixtures, std::span(data, size));
    if (file.empty()) return 0;  // no fixtures, or a recipe too short
    std::string path = fuzz::scratchFile();
    fuzz::writeBytes(path, file);
    fuzz::openAndReadAll(path);
    return 0;
}
