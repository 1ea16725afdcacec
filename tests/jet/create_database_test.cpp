// Database::create builds the new file beside its name and links it into place
// whole, so no failure ever leaves a partial database (or a stray temporary).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "jet/database.h"
#include "txn_support.h"

namespace {

// Directory iteration has no fixed order, so a whole-list comparison fits only where at most one
// name is expected.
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

// A create killed before its file took its name leaves the temporary; the
// next create of that name removes it and succeeds, wherever the kill fell.
TEST(CreateDatabase, AKilledCreateLeavesATemporaryThatTheNextCreateRemoves) {
    for (uint64_t at : {1u, 2u}) {  // before the image is written; before it is synced
        txntest::TempDir dir;
        const std::string target = dir.file("new.mdb");
        EXPECT_TRUE(txntest::killedInChild([&] {
            jet::fault::arm({at, jet::fault::Action::Kill});
            jet::Database::create(target);
        })) << "kill at disk operation " << at;
        auto left = namesIn(dir.path());
        ASSERT_EQ(left.size(), 1u) << "kill at disk operation " << at;
        EXPECT_EQ(left.front().rfind(".new.mdb.", 0), 0u) << left.front();

        { jet::Database db = jet::Database::create(target); }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"new.mdb"}) << "kill at disk operation " << at;
    }
}

// Only an abandoned temporary of this very name goes: one whose creator is
// alive and writing it, another name's, and any other file stay.
TEST(CreateDatabase, TheCleanupKeepsWhatIsNotAnAbandonedTemporaryOfItsName) {
    txntest::TempDir dir;
    const std::string target = dir.file("new.mdb");
    jet::File live = jet::File::createTemporaryBeside(target);  // a create in progress
    const std::string liveName = std::filesystem::path(live.path()).filename().string();
    const std::vector<std::string> kept = {".other.mdb.0123456789abcdef.tmp", ".new.mdb.backup.tmp",
                                           ".new.mdb.0123456789abcdef.tmp.old", "new.mdb.0123456789abcdef.tmp"};
    for (const auto& name : kept) txntest::writeFile(dir.file(name), {1, 2, 3});
    txntest::writeFile(dir.file(".new.mdb.fedcba9876543210.tmp"), {1, 2, 3});  // abandoned

    { jet::Database db = jet::Database::create(target); }
    auto names = namesIn(dir.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    expected.push_back(liveName);
    expected.push_back("new.mdb");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
