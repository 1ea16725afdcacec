// The whole file is the input: header, catalog, definitions, rows, indexes.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::scratchFile();
    fuzz::writeBytes(path, std::span(data, size));
    fuzz::openAndReadAll(path);
    return 0;
}
