// Database::create builds the new file beside its name and links it into place
// whole, so no failure ever leaves a partial database (or a stray temporary).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "jet/database.h"
#include "txn_support.h"

namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

TEST(CreateDatabase, AFailingDiskOperationAtAnyPointLeavesNothingBehind) {
    txntest::TempDir dir;
    const std::string target = dir.file("new.mdb");
    bool created = false;
    for (uint64_t at = 1; at < 50 && !created; ++at) {
        for (int error : {EIO, ENOSPC}) {
            jet::fault::arm({at, jet::fault::Action::FailOnce, error});
            try {
                jet::Database db = jet::Database::create(target);
                jet::fault::disarm();
                created = true;
                EXPECT_FALSE(db.catalog().empty());
                break;
            } catch (const jet::Error&) {
                jet::fault::disarm();
                EXPECT_FALSE(jet::File::exists(target)) << "failure at disk operation " << at;
                EXPECT_TRUE(namesIn(dir.path()).empty()) << "failure at disk operation " << at << " left "
                                                         << namesIn(dir.path()).front();
            }
        }
    }
    ASSERT_TRUE(created);
    // Only the database (and whatever side files open keeps) remains: no temporary.
    for (const std::string& name : namesIn(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(CreateDatabase, AnExistingFileIsNeverTouched) {
    txntest::TempDir dir;
    const std::string target = dir.file("kept.mdb");
    const txntest::Bytes original = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'};
    txntest::writeFile(target, original);
    try {
        jet::Database::create(target);
        FAIL() << "create replaced an existing file";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::Exists);
    }
    EXPECT_EQ(txntest::readFile(target), original);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept.mdb"});
}

TEST(CreateDatabase, TheNewFileHasTheModeOfAnyNewFile) {
    txntest::TempDir dir;
    const std::string target = dir.file("mode.mdb");
    mode_t old = ::umask(022);
    { jet::Database db = jet::Database::create(target); }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
