// A table that another process changes while this one holds a handle on it
// and reads: the handle follows every change (rows added, the table made
// again with other columns, the table dropped), and a scan never mixes two
// states of the file. The other process runs its steps when told, over pipes.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "jet/database.h"
#include "txn_support.h"

using namespace txntest;

namespace {

jet::Value text(const std::u16string& s) { return jet::Value(s); }

int32_t idOf(const std::vector<jet::Value>& row) { return std::get<int32_t>(row.at(0)); }

// The other layout G's place is taken by: a room number as its key.
jet::TableSpec roomLayout(const std::u16string& name) {
    jet::TableSpec layout;
    layout.name = name;
    layout.columns = {{u"id", jet::ColumnType::Long},
                      {u"subject", jet::ColumnType::Text, 30},
                      {u"room", jet::ColumnType::Integer}};
    layout.primaryKey = {u"room"};
    return layout;
}

class ChangingTable : public ::testing::Test {
protected:
    void SetUp() override { path = dir.file("g.mdb"); }
    void TearDown() override { jet::setLockTimeout(std::chrono::milliseconds(3000)); }

    TempDir dir;
    std::string path;
};

TEST_F(ChangingTable, AHandleReadsTheTableAsAnotherProcessLeftIt) {
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"G";
        layout.columns = {{u"id", jet::ColumnType::Long, 0, true}, {u"name", jet::ColumnType::Text, 20}};
        layout.primaryKey = {u"id"};
        db.createTable(layout);
        jet::Table t = db.table(u"G");
        for (const char16_t* name : {u"a", u"b", u"c"}) t.insert({jet::Null{}, text(name)});
    }
    enum Step { AddRows = 1, MakeAgain, Drop };
    Partner other([&](int step) {
        jet::Database db = jet::Database::open(path, forWriting());
        switch (step) {
        case AddRows:
            db.transaction([&] {
                jet::Table t = db.table(u"G");
                t.insert({jet::Null{}, text(u"d")});
                t.insert({jet::Null{}, text(u"e")});
            });
            return 0;
        case MakeAgain: {
            db.dropTable(u"G");
            db.createTable(roomLayout(u"G"));
            db.table(u"G").insert({jet::Value(int32_t(70)), text(u"Физика"), jet::Value(int16_t(12))});
            return 0;
        }
        case Drop: {
            // Another table in its place, free to take the pages G had.
            db.dropTable(u"G");
            db.createTable(roomLayout(u"H"));
            db.table(u"H").insert({jet::Value(int32_t(80)), text(u"Химия"), jet::Value(int16_t(12))});
            return 0;
        }
        }
        return 99;
    });

    jet::Database db = jet::Database::open(path, forWriting());
    jet::Table t = db.table(u"G");
    EXPECT_EQ(t.storedRowCount(), 3u);
    const jet::Column& oldName = t.columns().at(1);  // a reference a caller may keep

    ASSERT_EQ(other.run(AddRows), 0);
    EXPECT_EQ(t.storedRowCount(), 5u);
    std::vector<int32_t> ids;
    for (jet::Cursor c = t.scan(); c.next();) ids.push_back(idOf(c.values()));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    auto found = t.find(0, {jet::Value(int32_t(5))});
    ASSERT_TRUE(found);
    EXPECT_EQ(t.read(*found).at(1), text(u"e"));
    // The Counter goes on from the rows the other process added.
    jet::RowId mine = t.insert({jet::Null{}, text(u"f")});
    EXPECT_EQ(idOf(t.read(mine)), 6);
    EXPECT_EQ(&t.columns().at(1), &oldName);  // rows only: the layout callers hold stays

    ASSERT_EQ(other.run(MakeAgain), 0);
    ASSERT_EQ(t.columns().size(), 3u);
    EXPECT_EQ(t.columns()[1].name, u"subject");
    EXPECT_EQ(t.columnIndex(u"room"), 2);
    EXPECT_EQ(oldName.name, u"name");  // still readable where the caller kept it
    ASSERT_EQ(t.indexes().size(), 1u);
    ASSERT_EQ(t.indexes()[0].columns.size(), 1u);
    EXPECT_EQ(t.indexes()[0].columns[0].column, 2);
    EXPECT_EQ(t.storedRowCount(), 1u);
    std::vector<std::vector<jet::Value>> rows;
    for (jet::Cursor c = t.scanIndex(0); c.next();) rows.push_back(c.values());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<jet::Value>{jet::Value(int32_t(70)), text(u"Физика"), jet::Value(int16_t(12))}));
    EXPECT_TRUE(t.find(0, {jet::Value(int16_t(12))}));

    ASSERT_EQ(other.run(Drop), 0);
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"columns", [&] { t.columns(); }},
        {"indexes", [&] { t.indexes(); }},
        {"row count", [&] { t.storedRowCount(); }},
        {"scan", [&] { t.scan(); }},
        {"index scan", [&] { t.scanIndex(0); }},
        {"find", [&] { t.find(0, {jet::Value(int16_t(12))}); }},
        {"read", [&] { t.read(mine); }},
        {"insert", [&] { t.insert({jet::Value(int32_t(1)), text(u"x"), jet::Value(int16_t(1))}); }},
        {"update", [&] { t.update(mine, {{1, text(u"x")}}); }},
        {"remove", [&] { t.remove(mine); }},
    };
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        EXPECT_EQ(codeOf(use), jet::ErrorCode::NotFound);
    }
    EXPECT_EQ(codeOf([&] { db.table(u"G"); }), jet::ErrorCode::NotFound);
    EXPECT_EQ(db.table(u"H").storedRowCount(), 1u);  // the failed writes through G's handle touched nothing
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

// A handle this process changed through another handle, or dropped through
// the database, reads the same as one another process changed.
TEST_F(ChangingTable, AHandleFollowsChangesMadeHereThroughOtherHandles) {
    jet::Database db = jet::Database::create(path);
    jet::TableSpec layout;
    layout.name = u"G";
    layout.columns = {{u"id", jet::ColumnType::Long}, {u"name", jet::ColumnType::Text, 20}};
    db.createTable(layout);
    jet::Table a = db.table(u"G"), b = db.table(u"G");
    EXPECT_EQ(a.storedRowCount(), 0u);
    b.insert({jet::Value(int32_t(1)), text(u"x")});
    EXPECT_EQ(a.storedRowCount(), 1u);
    db.dropTable(u"G");
    EXPECT_EQ(codeOf([&] { a.storedRowCount(); }), jet::ErrorCode::NotFound);
}

// 300 rows over several pages; the other process moves twenty of them (each
// deleted and inserted again, in one transaction) while this one is half-way
// through a scan.
TEST_F(ChangingTable, AScanSeesOneStateOfTheFile) {
    constexpr int32_t rowCount = 300;
    {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"G";
        layout.columns = {{u"id", jet::ColumnType::Long}, {u"txt", jet::ColumnType::Text, 100}};
        layout.primaryKey = {u"id"};
        db.createTable(layout);
        jet::Table t = db.table(u"G");
        db.transaction([&] {
            for (int32_t i = 0; i < rowCount; ++i)
                t.insert({jet::Value(i), text(std::u16string(60, u'a' + char16_t(i % 26)))});
        });
    }
    enum Step { MoveRows = 1 };
    Partner other([&](int step) {
        if (step != MoveRows) return 99;
        jet::setLockTimeout(std::chrono::milliseconds(200));
        jet::Database db = jet::Database::open(path, forWriting());
        jet::Table t = db.table(u"G");
        db.transaction([&] {
            for (int32_t i = 0; i < 20; ++i) {
                auto at = t.find(0, {jet::Value(i)});
                if (!at) throw std::runtime_error("row missing");
                std::vector<jet::Value> row = t.read(*at);
                t.remove(*at);
                t.insert(row);
            }
        });
        return 0;
    });

    jet::Database db = jet::Database::open(path, forWriting());
    jet::Table t = db.table(u"G");
    auto readWhole = [&](jet::Cursor c) {
        std::set<int32_t> seen;
        while (c.next()) EXPECT_TRUE(seen.insert(idOf(c.values())).second) << "row " << idOf(c.values()) << " twice";
        return seen.size();
    };
    const std::pair<const char*, std::function<jet::Cursor()>> kinds[] = {
        {"table scan", [&] { return t.scan(); }},
        {"index scan", [&] { return t.scanIndex(0); }},
    };
    for (const auto& [what, open] : kinds) {
        SCOPED_TRACE(what);
        jet::Cursor c = open();
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.next());
        // Idle between rows, the cursor holds no lock: the other process commits.
        ASSERT_EQ(other.run(MoveRows), 0);
        EXPECT_EQ(codeOf([&] { c.next(); }), jet::ErrorCode::Locked);
        EXPECT_EQ(readWhole(open()), size_t(rowCount));
    }

    // Inside readConsistently the scan runs to its end in the state it began
    // in; the writer waits no longer than its lock timeout and is told Locked.
    db.readConsistently([&] {
        jet::Cursor c = t.scan();
        std::set<int32_t> seen;
        for (int i = 0; i < 50 && c.next(); ++i) seen.insert(idOf(c.values()));
        EXPECT_EQ(other.run(MoveRows), Partner::failedWith(jet::ErrorCode::Locked));
        while (c.next()) EXPECT_TRUE(seen.insert(idOf(c.values())).second);
        EXPECT_EQ(seen.size(), size_t(rowCount));
    });
    EXPECT_EQ(other.run(MoveRows), 0);  // once the reader let go
    EXPECT_EQ(readWhole(t.scan()), size_t(rowCount));
    for (const jet::Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

}  // namespace
