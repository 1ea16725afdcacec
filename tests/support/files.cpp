/*
 * Reads, writes and copies whole files, and keeps a scratch folder for as long as its TempDir
 * lives.
 */
#include "files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

// A file that cannot be opened gives the same empty result as an empty one.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing here brings a late write error to light, which the stream's destructor would
    // swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool copyWritable(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path target(to);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), failed);
    // copy_file refuses an existing target, so the old one goes first.
    fs::remove(target, failed);
    fs::copy_file(from, target, failed);
    if (failed) return false;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, failed);
    return !failed;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "timetable-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so path_ is set only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
