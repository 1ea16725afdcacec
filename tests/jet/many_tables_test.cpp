// A thousand tables in one file: the catalog and its indexes grow over many
// pages and shrink again, and every reader follows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "write_support.h"

namespace jet {
namespace {

// The number alone picks the name, so making, opening and dropping a table all reach it by the
// same i, and the prefix keeps each name outside ASCII.
std::u16string groupName(int i) { return u"Группа " + fromUtf8(std::to_string(i)); }

// Gathers only the problems flagged as damage, one to a line, and passes over the others.
// Comparing the result with an empty string makes a failing test print what was wrong.
std::string damageOf(const Database& db) {
    std::string out;
    for (const Problem& p : db.check())
        if (p.damage) out += p.text + "\n";
    return out;
}

TEST(ManyTables, AThousandAreMadeListedOpenedAndDropped) {
    constexpr int kTables = 1000;
    testing::TempDir dir;
    const std::string path = dir.file("many.mdb");
    {
        Database db = Database::create(path);
        db.transaction([&] {
            for (int i = 0; i < kTables; ++i) db.createTable(testing::groupSpec(groupName(i)));
        });
        db.table(groupName(kTables - 1))
            .insert({Value(std::u16string(u"Математика")), Value(std::u16string(u"Иванов")),
                     Value(std::u16string(u"Понедельник")), Value(Null{}), Value(Null{})});
    }
    {
        Database db = Database::open(path);
        size_t listed = 0;
        // The comparison adds 1 for a table and 0 for other kinds of catalog entry.
        for (const CatalogEntry& e : db.catalog()) listed += e.kind == ObjectKind::Table;
        EXPECT_EQ(listed, size_t(kTables));
        // Steps of 37 sample 28 tables, from 0 to 999 (27 * 37), so the last one made is among
        // them.
        for (int i = 0; i < kTables; i += 37) EXPECT_EQ(db.table(groupName(i)).columns().size(), 5u) << i;
        EXPECT_EQ(testing::readAll(db.table(groupName(kTables - 1))), 1u);
        EXPECT_EQ(damageOf(db), "");
    }
    if (testing::haveMdbtools()) {
        EXPECT_EQ(testing::mdbTables(path).size(), size_t(kTables));
    }

    {
        Database db = Database::open(path, {.mode = OpenMode::SharedReadWrite});
        // The 500 even tables go inside one transaction and the 500 odd ones by separate calls
        // outside it, so both ways of dropping run against the same catalog.
        db.transaction([&] {
            for (int i = 0; i < kTables; i += 2) db.dropTable(groupName(i));
        });
        for (int i = 1; i < kTables; i += 2) db.dropTable(groupName(i));
        for (const CatalogEntry& e : db.catalog()) EXPECT_NE(e.kind, ObjectKind::Table) << toUtf8(e.name);
        EXPECT_EQ(damageOf(db), "");
        // The pages the tables held are free again: a new table takes them, not new ones.
        const auto size = std::filesystem::file_size(path);
        db.createTable(testing::groupSpec(u"ИВТ-21"));
        EXPECT_EQ(std::filesystem::file_size(path), size);
    }
    if (testing::haveMdbtools()) {
        EXPECT_EQ(testing::mdbTables(path), std::vector<std::string>{"ИВТ-21"});
    }
}

}  // namespace
}  // namespace jet
