// Shared by the fuzz harnesses: a scratch file per run, the full read walk,
// and the fixtures the structure-aware harnesses damage one page at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "jet/database.h"

namespace fuzz {

// A private folder in memory-backed storage where the system has it: the
// harness writes a whole file per run.
inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / ("jet-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string scratchFile() { return (scratchDir() / "input.mdb").string(); }

inline void removeScratch(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
}

inline void writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    removeScratch(path);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Read in one piece: harnesses compare whole files after every write.
inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(f.tellg(), 0)));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Everything a reader can ask of a database: the catalog, each table's
// columns and indexes, every row by scan, by index walk and by row id, an
// index lookup, and the integrity check. Errors end the walk of that part.
inline void readEverything(const jet::Database& db) {
    std::vector<jet::CatalogEntry> catalog;
    try {
        catalog = db.catalog();
    } catch (const jet::Error&) {
        return;
    }
    for (const jet::CatalogEntry& e : catalog) {
        if (e.kind != jet::ObjectKind::Table && e.kind != jet::ObjectKind::SystemTable) continue;
        try {
            jet::Table t = db.table(e.name);
            (void)t.columns().size();
            (void)t.storedRowCount();
            std::vector<jet::RowId> ids;
            std::vector<jet::Value> first;
            jet::Cursor c = t.scan();
            while (c.next()) {
                if (ids.size() < 4) ids.push_back(c.rowId());
                if (first.empty()) first = c.values();
            }
            for (jet::RowId id : ids) {
                try {
                    t.read(id);
                } catch (const jet::Error&) {
                }
            }
            for (size_t i = 0; i < t.indexes().size(); ++i) {
                try {
                    jet::Cursor ic = t.scanIndex(i);
                    while (ic.next()) {
                    }
                } catch (const jet::Error&) {
                }
                if (first.empty()) continue;
                try {
                    std::vector<jet::Value> key;
                    for (const jet::IndexColumn& col : t.indexes()[i].columns)
                        if (col.column < first.size()) key.push_back(first[col.column]);
                    t.find(i, key);
                } catch (const jet::Error&) {
                }
            }
        } catch (const jet::Error&) {
        }
    }
    try {
        db.check();
    } catch (const jet::Error&) {
    }
}

// Opens read-only without a password and, when one is asked for, with the
// passwords the fixtures use.
inline void openAndReadAll(const std::string& path) {
    static const std::u16string passwords[] = {u"password", u"ucanaccess"};
    try {
        jet::Database db = jet::Database::open(path);
        readEverything(db);
        return;
    } catch (const jet::Error& e) {
        if (e.code() != jet::ErrorCode::WrongPassword) return;
    }
    for (const std::u16string& pw : passwords) {
        try {
            jet::OpenOptions o;
            o.password = pw;
            jet::Database db = jet::Database::open(path, o);
            readEverything(db);
            return;
        } catch (const jet::Error&) {
        }
    }
}

// The fixtures small enough to keep in memory, from the folder the build
// names (FUZZ_FIXTURES_DIR) or the one in JET_FUZZ_FIXTURES.
struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t pageSize = 4096;
    uint32_t databaseKey = 0;  // pages are RC4-coded when non-zero
};

std::vector<Fixture> loadFixtures(size_t maxBytes);

// Applies a damage recipe to one page of a fixture and returns the file:
//   byte 0       which fixture
//   bytes 1..2   which page (taken modulo the page count)
//   then chunks: offset (2 bytes, modulo the page size), length (1 byte),
//                that many bytes written over the decoded page there.
// Coded pages are decoded first and coded again after, so the damage lands
// in the structure and not in the cipher.
std::vector<uint8_t> damagedFixture(const std::vector<Fixture>& fixtures, std::span<const uint8_t> recipe);

}  // namespace fuzz
