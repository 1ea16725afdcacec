// Indexes of the real files: every entry Access (or another writer) stored
// must be the key we compute from its row, the index walk must give the rows
// in key order, and find() must land on the first matching row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "database/table_state.h"
#include "fixture_util.h"
#include "jet/database.h"
#include "table/index_reader.h"
#include "table/key_shape.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

using testing::fixtureFiles;
using testing::optionsFor;

struct IndexCase {
    std::string where;
    Table table;
    size_t index;
};

// Every index of every user table in the fixtures whose keys we can compute.
template <typename F>
void forEachIndex(F&& body) {
    auto files = fixtureFiles();
    SKIP_WITHOUT_FIXTURES();
    for (const auto& path : files) {
        Database db = Database::open(path, optionsFor(path));
        for (const auto& e : db.catalog()) {
            if (e.kind != ObjectKind::Table) continue;
            Table t = db.table(e.name);
            for (size_t i = 0; i < t.indexes().size(); ++i) {
                IndexCase c{fs::path(path).filename().string() + " " + toUtf8(e.name) + " " +
                                toUtf8(t.indexes()[i].name),
                            t, i};
                body(db, c);
            }
        }
    }
}

TEST(IndexFixtures, StoredKeysAreTheKeysOfTheirRows) {
    size_t checkedTextIndexes = 0;
    forEachIndex([&](Database& db, IndexCase& c) {
        auto& s = *EngineAccess::state(c.table);
        const RealIndexDef& real = s.def->realIndexes[size_t(s.indexes[c.index].physicalNumber)];
        IndexKeyShape shape = keyShape(*s.def, real, db.version());
        if (!shape.computable) return;  // Jet 3 text: sort order not supported
        bool text = std::any_of(shape.columns.begin(), shape.columns.end(),
                                [](const KeyColumn& k) { return k.type == ColumnType::Text; });
        IndexReader reader = indexReader(s.db->pager(), db.version(), real);
        auto it = reader.begin();
        size_t entries = 0;
        while (it.next()) {
            std::vector<Value> row = c.table.read(it.entry().rowId());
            ASSERT_EQ(rowKey(shape, row), it.entry().key) << c.where << " row " << it.entry().dataPage << ":"
                                                          << int(it.entry().dataRow);
            ++entries;
        }
        if (text && entries > 0) ++checkedTextIndexes;
    });
    // The General sort order is exercised by real text keys, not only by ours.
    if (IsSkipped()) return;  // the helper skipped: no fixtures here
    EXPECT_GT(checkedTextIndexes, 0u);
}

TEST(IndexFixtures, ScanIndexIsKeyOrder) {
    forEachIndex([&](Database& db, IndexCase& c) {
        auto& s = *EngineAccess::state(c.table);
        const RealIndexDef& real = s.def->realIndexes[size_t(s.indexes[c.index].physicalNumber)];
        IndexKeyShape shape = keyShape(*s.def, real, db.version());
        if (!shape.computable) return;
        // The independent order: every row's key, sorted (ties by row address).
        std::vector<std::pair<Bytes, RowId>> expected;
        Cursor all = c.table.scan();
        while (all.next()) {
            if (real.ignoreNulls() && allKeyColumnsNull(shape, all.values())) continue;
            expected.emplace_back(rowKey(shape, all.values()), all.rowId());
        }
        std::sort(expected.begin(), expected.end());
        std::vector<RowId> walked;
        Cursor byIndex = c.table.scanIndex(c.index);
        while (byIndex.next()) walked.push_back(byIndex.rowId());
        ASSERT_EQ(walked.size(), expected.size()) << c.where;
        for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(walked[i], expected[i].second) << c.where << " #" << i;
    });
}

TEST(IndexFixtures, FindLandsOnTheFirstMatchingRow) {
    forEachIndex([&](Database& db, IndexCase& c) {
        auto& s = *EngineAccess::state(c.table);
        const RealIndexDef& real = s.def->realIndexes[size_t(s.indexes[c.index].physicalNumber)];
        IndexKeyShape shape = keyShape(*s.def, real, db.version());
        if (!shape.computable) return;
        Cursor byIndex = c.table.scanIndex(c.index);
        Bytes prevKey;
        size_t n = 0;
        while (byIndex.next() && n++ < 300) {
            const auto& row = byIndex.values();
            Bytes key = rowKey(shape, row);
            std::vector<Value> values;
            for (size_t p : shape.positions) values.push_back(row[p]);
            auto hit = c.table.find(c.index, values);
            ASSERT_TRUE(hit) << c.where;
            // The first of equal keys: the row itself unless an earlier one shares its key.
            if (key != prevKey) {
                EXPECT_EQ(*hit, byIndex.rowId()) << c.where;
            }
            EXPECT_EQ(rowKey(shape, c.table.read(*hit)), key) << c.where;
            prevKey = key;
        }
    });
}

TEST(IndexFixtures, FindHitsMissesAndPrefixes) {
    const std::string path = testing::fixture("jet4/Northwind-Database-Example__Northwind.mdb");
    SKIP_WITHOUT(path);
    Database db = Database::open(path);
    Table customers = db.table(u"Customers");
    auto indexNamed = [&](const Table& t, const std::u16string& name) {
        for (size_t i = 0; i < t.indexes().size(); ++i)
            if (t.indexes()[i].name == name) return i;
        ADD_FAILURE() << "no index " << toUtf8(name);
        return size_t(0);
    };
    const int nameCol = customers.columnIndex(u"CompanyName");
    const size_t byName = indexNamed(customers, u"CompanyName");
    struct Case {
        std::u16string name;
        bool found;
    };
    const Case cases[] = {
        {u"Antonio Moreno Taquería", true},
        {u"antonio moreno taquería", true},   // the General order ignores case
        {u"Antonio Moreno Taqueria", false},  // but not accents
        {u"Wolski  Zajazd", true},
        {u"Zzz no such customer", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        auto hit = customers.find(byName, {Value(c.name)});
        EXPECT_EQ(hit.has_value(), c.found) << toUtf8(c.name);
        if (hit && c.found) {
            auto row = customers.read(*hit);
            KeyColumn k;
            k.type = ColumnType::Text;
            Bytes a, b;
            appendKey(a, k, row[size_t(nameCol)]);
            appendKey(b, k, Value(c.name));
            EXPECT_EQ(a, b);
        }
    }

    // A two-column index looked up by its leading column only.
    Table details = db.table(u"Order Details");
    const size_t pk = indexNamed(details, u"PrimaryKey");
    ASSERT_EQ(details.indexes()[pk].columns.size(), 2u);
    auto first = details.find(pk, {Value(int32_t(10248))});
    ASSERT_TRUE(first);
    auto row = details.read(*first);
    EXPECT_EQ(std::get<int32_t>(row[details.indexes()[pk].columns[0].column]), 10248);
    EXPECT_FALSE(details.find(pk, {Value(int32_t(1))}));
    // Another integer width, or a plain number, means the same key.
    EXPECT_EQ(details.find(pk, {Value(int16_t(10248))}), first);
    EXPECT_EQ(details.find(pk, {Value(uint8_t(1))}), std::nullopt);
    EXPECT_THROW(details.find(pk, {Value(int32_t(1)), Value(int32_t(2)), Value(int32_t(3))}), Error);
}

// An index that ignores nulls leaves out exactly the rows whose key columns
// are all null; a row with one null part of a two-column key stays in.
TEST(IndexFixtures, IgnoreNullsLeavesOutAllNullRows) {
    const std::string path = testing::fixture("jet4/testIndexPropertiesV2000.mdb");
    SKIP_WITHOUT(path);
    Database db = Database::open(path);
    struct Case {
        const char16_t* table;
        size_t rows, entries;
    };
    const Case cases[] = {{u"TableIgnoreNulls1", 10, 6}, {u"TableIgnoreNulls2", 11, 10}};
    for (const auto& c : cases) {
        Table t = db.table(c.table);
        size_t index = t.indexes().size();
        for (size_t i = 0; i < t.indexes().size(); ++i)
            if (t.indexes()[i].name == u"DataIndex") index = i;
        ASSERT_LT(index, t.indexes().size());
        ASSERT_TRUE(t.indexes()[index].ignoreNulls);
        std::set<RowId> inIndex;
        Cursor byIndex = t.scanIndex(index);
        while (byIndex.next()) inIndex.insert(byIndex.rowId());
        EXPECT_EQ(inIndex.size(), c.entries) << toUtf8(c.table);
        size_t rows = 0;
        Cursor all = t.scan();
        while (all.next()) {
            ++rows;
            bool allNull = true;
            for (const auto& col : t.indexes()[index].columns) allNull = allNull && isNull(all.values()[col.column]);
            EXPECT_EQ(inIndex.count(all.rowId()) == 0, allNull) << toUtf8(c.table);
        }
        EXPECT_EQ(rows, c.rows) << toUtf8(c.table);
    }
}

}  // namespace
}  // namespace jet
