// Helpers shared by the engine tests that read the shared fixtures.
#pragma once

#include <cstdint>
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

// Every value of every row; throws what the engine throws.
inline size_t readAll(const Table& t) {
    size_t rows = 0;
    Cursor c = t.scan();
    while (c.next()) ++rows;
    return rows;
}

}  // namespace jet::testing
