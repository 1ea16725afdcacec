// Helpers shared by the engine tests that read the shared fixtures.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/database.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/skips.h"

namespace jet::testing {

using test_support::fixture;
using test_support::fixtureFiles;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// The two fixtures with a database password (see the fixtures' manifest).
inline OpenOptions optionsFor(const std::string& path) {
    OpenOptions o;
    if (path.find("V2000_with-password") != std::string::npos) o.password = u"password";
    if (path.find("/password.mdb") != std::string::npos) o.password = u"ucanaccess";
    return o;
}

// The bytes of a page in a file image; a logic error when the image is shorter.
inline uint8_t* pageAt(std::vector<uint8_t>& file, uint32_t page, uint32_t pageSize) {
    if (uint64_t(page + 1) * pageSize > file.size()) throw std::logic_error("fixture smaller than expected");
    return file.data() + uint64_t(page) * pageSize;
}

// The file as a power cut leaves a change written without its journal: each
// page the change rewrote that torn(number, new bytes) picks holds its first
// head bytes new and the rest as before; the other pages are all new.
inline std::vector<uint8_t> tornChange(const std::vector<uint8_t>& before, const std::function<void(Database&)>& change,
                                       const std::function<bool(uint32_t, const uint8_t*)>& torn, size_t head = 512) {
    TempDir dir;
    const std::string path = dir.file("torn.mdb");
    writeFile(path, before);
    {
        Database db = Database::open(path, {.mode = OpenMode::SharedReadWrite});
        change(db);
    }
    std::vector<uint8_t> after = readFile(path);
    const size_t pageSize = after.at(0x14) == 0 ? 2048 : 4096;
    for (size_t n = 0; (n + 1) * pageSize <= std::min(before.size(), after.size()); ++n) {
        uint8_t* page = after.data() + n * pageSize;
        const uint8_t* old = before.data() + n * pageSize;
        if (std::memcmp(page, old, pageSize) != 0 && torn(uint32_t(n), page))
            std::memcpy(page + head, old + head, pageSize - head);
    }
    return after;
}

// A data page holding rows of the table whose definition starts at tdef.
inline bool dataPageOf(const uint8_t* page, uint32_t tdef) {
    return page[0] == 0x01 && uint32_t(page[4] | page[5] << 8 | page[6] << 16 | uint32_t(page[7]) << 24) == tdef;
}

// Every value of every row; throws what the engine throws.
inline size_t readAll(const Table& t) {
    size_t rows = 0;
    Cursor c = t.scan();
    while (c.next()) ++rows;
    return rows;
}

}  // namespace jet::testing
