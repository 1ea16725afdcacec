/*
 * Reads sample databases into memory, with the page size and key from their headers, and builds
 * damaged copies from them. The list loadFixtures returns feeds damagedFixture, which overlays
 * recipe bytes on one decoded page of a copy and codes it again. The loaded bytes stay unchanged,
 * so one list serves many runs.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>

#include "format/header.h"
#include "pager/pager.h"

namespace fuzz {

std::vector<Fixture> loadFixtures(size_t maxBytes) {
    std::vector<Fixture> out;
    const char* env = std::getenv("JET_FUZZ_FIXTURES");
    std::filesystem::path root = env ? env : FUZZ_FIXTURES_DIR;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"jet4", "jet3", "timetable"}) {
        for (auto it = std::filesystem::directory_iterator(root / sub, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            if (it->path().extension() == ".mdb" && it->file_size() <= maxBytes) files.push_back(it->path());
        }
        ec.clear();
    }
    std::sort(files.begin(), files.end());  // the recipe's fixture byte means the same file every run
    for (const auto& p : files) {
        Fixture f;
        f.name = p.string();
        f.bytes = readBytes(f.name);
        try {
            jet::Header h = jet::readHeader(f.bytes, "");
            f.pageSize = h.pageSize;
            f.databaseKey = h.databaseKey;
        } catch (const jet::Error&) {
            // Dropped, since damagedFixture cannot find or decode a page without the header's page
            // size and key.
            continue;
        }
        out.push_back(std::move(f));
    }
    if (out.empty()) std::fprintf(stderr, "no fixtures under %s (set JET_FUZZ_FIXTURES)\n", root.c_str());
    return out;
}

std::vector<uint8_t> damagedFixture(const std::vector<Fixture>& fixtures, std::span<const uint8_t> recipe) {
    if (fixtures.empty() || recipe.size() < 3) return {};
    const Fixture& fx = fixtures[recipe[0] % fixtures.size()];
    std::vector<uint8_t> file = fx.bytes;
    uint32_t pages = uint32_t(file.size() / fx.pageSize);
    // Low byte first: bytes 5 and 1 give 261, which in a file of 100 pages is page 61.
    uint32_t n = uint32_t(recipe[1] | recipe[2] << 8) % pages;
    std::span<uint8_t> page(file.data() + size_t(n) * fx.pageSize, fx.pageSize);
    jet::Pager::codePage(fx.databaseKey, n, page);
    size_t at = 3;
    while (at + 3 <= recipe.size()) {
        size_t offset = size_t(recipe[at] | recipe[at + 1] << 8) % fx.pageSize;
        size_t length = std::min<size_t>(recipe[at + 2], recipe.size() - at - 3);
        // Stops at the page end: offset 4090 with length 10 writes 6 bytes of a 4096-byte page.
        length = std::min(length, fx.pageSize - offset);
        std::copy_n(recipe.data() + at + 3, length, page.data() + offset);
        // Steps by the length byte, not the clipped length, so clipping never shifts where the
        // next chunk starts.
        at += 3 + recipe[at + 2];
    }
    // RC4 undoes itself, so the same key and page number code the page back.
    jet::Pager::codePage(fx.databaseKey, n, page);
    return file;
}

}  // namespace fuzz
