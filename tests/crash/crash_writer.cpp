// Writes transactions into a file until it is killed. Transaction t writes the
// number t into pages 1..width and, every fifth time, appends a page holding t;
// after each commit it prints t. Whoever kills it can then check that the file
// holds exactly one transaction's state, and at least the last one printed.
//
//   crash-writer <file> <width>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "jet/database.h"
#include "jet/pager.h"

namespace {

constexpr uint32_t pageSize = 4096;

std::vector<uint8_t> pageHolding(uint64_t t) {
    std::vector<uint8_t> b(pageSize);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) std::memcpy(&b[i], &t, 8);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash-writer <file> <width>\n");
        return 2;
    }
    try {
        uint32_t width = uint32_t(std::atoi(argv[2]));
        jet::File file = jet::File::openReadWrite(argv[1]);
        jet::Pager::recoverBeforeOpen(file);
        jet::Pager pager(std::move(file), pageSize);
        uint64_t t;
        std::memcpy(&t, pager.page(1)->bytes.data(), 8);
        for (;;) {
            ++t;
            pager.beginWrite();
            auto page = pageHolding(t);
            for (uint32_t n = 1; n <= width; ++n) pager.writePage(n, page);
            if (t % 5 == 0) pager.appendPage(page);
            pager.commit();
            std::printf("%llu\n", static_cast<unsigned long long>(t));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash-writer: %s\n", e.what());
        return 1;
    }
}
