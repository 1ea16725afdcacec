// What a power cut may take away: a write, truncate or new name that no later
// sync of its file or folder covers. Once a commit (or a create) has returned,
// nothing it did may be in that state, or the next open could undo it.
#include <gtest/gtest.h>

#include <functional>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

// Every logged operation that no later sync of the same file (or, for a name,
// the same folder) covers, as readable lines.
std::vector<std::string> unsynced(const std::vector<jet::fault::Event>& log) {
    std::vector<std::string> left;
    for (size_t i = 0; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.op == jet::fault::Op::Sync) continue;
        bool covered = false;
        for (size_t k = i + 1; k < log.size() && !covered; ++k)
            covered = log[k].op == jet::fault::Op::Sync && log[k].path == e.path;
        if (!covered) {
            const char* what = e.op == jet::fault::Op::Write ? "write to " : e.op == jet::fault::Op::Truncate ? "truncate of " : "name change in ";
            left.push_back(std::string(what) + e.path + " (operation " + std::to_string(i + 1) + ")");
        }
    }
    return left;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += "\n  " + l;
    return all;
}

jet::TableSpec oneColumnTable(const std::u16string& name) {
    jet::TableSpec t;
    t.name = name;
    t.columns.push_back({u"n", jet::ColumnType::Long});
    return t;
}

TEST(Durability, NothingACommitOrCreateDidIsLeftForAPowerCutToUndo) {
    TempDir dir;
    const std::string pagesPath = dir.file("pages.mdb");
    writeFile(pagesPath, pagesOf({0xA0, 0xA1, 0xA2, 0xA3}));
    auto pager = openPager(pagesPath);
    const std::string dbPath = dir.file("rows.mdb");
    std::optional<jet::Database> db;

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"first commit of a pager, which makes its journal",
         [&] {
             pager->beginWrite();
             pager->writePage(1, filled(0xB1));
             pager->commit();
         }},
        {"later commit that changes a page and appends one",
         [&] {
             pager->beginWrite();
             pager->writePage(2, filled(0xB2));
             pager->appendPage(filled(0xB4));
             pager->commit();
         }},
        {"a new database", [&] { db.emplace(jet::Database::create(dbPath)); }},
        {"a new table", [&] { db->createTable(oneColumnTable(u"T")); }},
        {"one row", [&] { db->table(u"T").insert({jet::Value(int32_t(7))}); }},
        {"many rows in one transaction",
         [&] {
             jet::Table t = db->table(u"T");
             db->transaction([&] {
                 for (int32_t i = 0; i < 2000; ++i) t.insert({jet::Value(i)});
             });
         }},
    };
    for (const Case& c : cases) {
        jet::fault::startLog();
        c.run();
        auto log = jet::fault::takeLog();
        EXPECT_FALSE(log.empty()) << c.name;
        auto left = unsynced(log);
        EXPECT_TRUE(left.empty()) << c.name << " returned with" << joined(left);
    }
    // The journal of a finished commit reads as cleared, on disk as in memory.
    jet::File side = jet::File::openReadOnly(jet::journal::pathFor(pagesPath));
    EXPECT_FALSE(jet::journal::pending(side));
}

}  // namespace
