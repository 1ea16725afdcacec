// Range walks of an index's leading column: exactly the rows whose key lies
// between the bounds, in key order (ties by row), never a null; and a clear
// refusal where keys cannot stand for a range.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fixture_util.h"
#include "jet/database.h"

namespace jet {
namespace {

using testing::TempDir;

// An absent bound leaves that side open, and its inclusive flag is then ignored. The bounds are
// plain doubles so that one list of ranges serves Long, Currency and DateTime columns, each with
// its own conversion.
struct Range {
    std::optional<double> low;
    bool lowInclusive;
    std::optional<double> high;
    bool highInclusive;
};

// The rows of a table as (leading value, row): what a range must return.
struct Keyed {
    double value;
    RowId row;
    // Equal values are ordered by row id, the order in which a walk must return duplicates.
    // Without the second comparison the expected list would not be fixed.
    bool operator<(const Keyed& o) const { return value != o.value ? value < o.value : row < o.row; }
};

// Works out the answer from the value alone, with no keys involved. A range that excludes its low
// end 2 rejects 2 in the first test. The reversed range from 5 to 1 admits nothing: 3 fails the
// low test and 6 the high one.
bool inside(double v, const Range& r) {
    if (r.low && (v < *r.low || (v == *r.low && !r.lowInclusive))) return false;
    if (r.high && (v > *r.high || (v == *r.high && !r.highInclusive))) return false;
    return true;
}

std::vector<RowId> walk(const Table& t, size_t index, const Range& r, Value (*make)(double)) {
    auto bound = [&](const std::optional<double>& v, bool inclusive) -> std::optional<KeyBound> {
        // An open end is passed as no bound at all. A bound holding Null is something else, which
        // scanIndex refuses.
        if (!v) return std::nullopt;
        return KeyBound{make(*v), inclusive};
    };
    std::vector<RowId> out;
    Cursor c = t.scanIndex(index, bound(r.low, r.lowInclusive), bound(r.high, r.highInclusive));
    while (c.next()) out.push_back(c.rowId());
    return out;
}

// Bounds such as -3, 2 and 7 are values stored in all three tables, so including or excluding an
// end changes the result. From -3 inclusive to 2 exclusive, Child gives -3 and 0, and Day gives
// -3, -0.5 and 0. The ranges beyond 100 and -100 are empty for Child, while Money and Day each
// have one extreme row there.
const Range kRanges[] = {
    {std::nullopt, true, std::nullopt, true},  // open both ways: every non-null row
    {2, true, 2, true},                        // one value, duplicates included
    {2, false, 2, true},                       // empty: one end excludes the value
    {-3, true, 2, false},
    {-3, false, 7, true},
    {std::nullopt, true, 0, true},
    {0, true, std::nullopt, true},
    {100, true, std::nullopt, true},           // above every row
    {std::nullopt, true, -100, true},          // below every row
    {5, true, 1, true},                        // reversed: empty
};

// A child table's foreign key index has duplicates and nulls; the parent's
// keys are currency and dates, including the edges of each type.
class IndexRange : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = Database::create(tmp_.file("r.mdb"));
        db_->createTable({u"Parent", {{u"id", ColumnType::Long, 0, true}, {u"money", ColumnType::Currency}}, {u"id"}});
        TableSpec child{u"Child", {{u"n", ColumnType::Long, 0, true}, {u"parent", ColumnType::Long}}, {u"n"}};
        child.foreignKeys.push_back({u"", {u"parent"}, u"Parent", {u"id"}});
        db_->createTable(child);
        db_->createTable({u"Money", {{u"m", ColumnType::Currency, 0, false, false}}, {u"m"}});
        db_->createTable({u"Day", {{u"d", ColumnType::DateTime, 0, false, false}}, {u"d"}});
        db_->createTable({u"Name", {{u"s", ColumnType::Text, 20, false, false}}, {u"s"}});
        Table parent = db_->table(u"Parent");
        // Parents -5 to 10 go in first, because each non-null parent in Child has to exist here
        // under the foreign key.
        for (int i = -5; i <= 10; ++i) parent.insert({Value(int32_t(i)), Null{}});
        Table c = db_->table(u"Child");
        // Three rows share 2 and two share 7, to test the order of duplicates. The two nulls must
        // not come back from any range, not even the one open both ways.
        const std::optional<int32_t> parents[] = {2, std::nullopt, -3, 2, 7, 0, std::nullopt, 2, -5, 10, 7};
        for (const auto& p : parents) c.insert({Null{}, p ? Value(*p) : Value(Null{})});
        Table money = db_->table(u"Money");
        // Currency counts ten-thousandths: 20000 is 2 and 20001 is 2.0001, the nearest value above
        // it, so a bound of 2 that lets in its neighbour shows up. -1 does the same just below 0.
        for (int64_t units : {INT64_MIN, int64_t(-30000), int64_t(-1), int64_t(0), int64_t(20000), int64_t(20001),
                              int64_t(70000), INT64_MAX})
            money.insert({Currency{units}});
        Table day = db_->table(u"Day");
        for (double d : {-657434.0, -3.0, -0.5, 0.0, 2.0, 2.25, 7.0, 2958465.99})
            day.insert({DateTime{d}});
    }

    static size_t indexOn(const Table& t, const std::u16string& column) {
        const int col = t.columnIndex(column);
        for (size_t i = 0; i < t.indexes().size(); ++i)
            if (t.indexes()[i].columns.at(0).column == col) return i;
        throw std::logic_error("no index");
    }

    // Checks every range of kRanges against a scan of the table.
    void checkRanges(const std::u16string& table, const std::u16string& column, double (*read)(const Value&),
                     Value (*make)(double)) {
        const Table t = db_->table(table);
        const int col = t.columnIndex(column);
        std::vector<Keyed> rows;
        for (Cursor c = t.scan(); c.next();)
            if (!isNull(c.values()[size_t(col)])) rows.push_back({read(c.values()[size_t(col)]), c.rowId()});
        // A table scan need not give rows in key order, so the expected list is sorted by value
        // and row.
        std::sort(rows.begin(), rows.end());
        for (const Range& r : kRanges) {
            std::vector<RowId> expected;
            for (const Keyed& k : rows)
                if (inside(k.value, r)) expected.push_back(k.row);
            // Comparing whole lists checks the order as well as the set of rows. In the message,
            // -1e300 and 1e300 mean an open end.
            EXPECT_EQ(walk(t, indexOn(t, column), r, make), expected)
                << toUtf8(table) << " low " << r.low.value_or(-1e300) << (r.lowInclusive ? " incl" : " excl")
                << " high " << r.high.value_or(1e300) << (r.highInclusive ? " incl" : " excl");
        }
    }

    // Declared before db_ and so destroyed after it: the database is gone before its directory is.
    TempDir tmp_;
    std::optional<Database> db_;
};

TEST_F(IndexRange, ReturnsTheRowsBetweenTheBoundsInKeyOrder) {
    checkRanges(u"Child", u"parent", [](const Value& v) { return double(std::get<int32_t>(v)); },
                [](double x) { return Value(int32_t(x)); });
    checkRanges(u"Money", u"m", [](const Value& v) { return double(std::get<Currency>(v).units) / 10000; },
                [](double x) { return Value(Currency{int64_t(x * 10000)}); });
    checkRanges(u"Day", u"d", [](const Value& v) { return std::get<DateTime>(v).days; },
                [](double x) { return Value(DateTime{x}); });
}

TEST_F(IndexRange, TheEdgesOfATypeAreBoundsLikeAnyOther) {
    const Table money = db_->table(u"Money");
    const size_t ix = indexOn(money, u"m");
    auto count = [&](std::optional<KeyBound> low, std::optional<KeyBound> high) {
        size_t n = 0;
        for (Cursor c = money.scanIndex(ix, low, high); c.next();) ++n;
        return n;
    };
    EXPECT_EQ(count(KeyBound{Currency{INT64_MIN}, true}, KeyBound{Currency{INT64_MIN}, true}), 1u);
    // Eight amounts are stored, so leaving out the lowest gives 7, and so does leaving out the
    // highest below.
    EXPECT_EQ(count(KeyBound{Currency{INT64_MIN}, false}, std::nullopt), 7u);
    EXPECT_EQ(count(std::nullopt, KeyBound{Currency{INT64_MAX}, false}), 7u);
    EXPECT_EQ(count(KeyBound{Currency{INT64_MAX}, true}, std::nullopt), 1u);
}

TEST_F(IndexRange, RefusesWhatKeysCannotBoundClearly) {
    // SetUp puts no row into Name, so the refusal follows from the column's type and not from a
    // stored key.
    const Table name = db_->table(u"Name");
    const Table child = db_->table(u"Child");
    const size_t fk = indexOn(child, u"parent");
    struct Case {
        const char* what;
        std::function<void()> call;
        ErrorCode code;
    } cases[] = {
        {"a text index", [&] { name.scanIndex(0, KeyBound{std::u16string(u"a"), true}, std::nullopt); },
         ErrorCode::Unsupported},
        {"a null bound", [&] { child.scanIndex(fk, KeyBound{Null{}, true}, std::nullopt); }, ErrorCode::Range},
        {"a bound of another type", [&] { child.scanIndex(fk, std::nullopt, KeyBound{std::u16string(u"7"), true}); },
         ErrorCode::Range},
        {"no such index", [&] { child.scanIndex(99, std::nullopt, std::nullopt); }, ErrorCode::NotFound},
    };
    for (const Case& c : cases) {
        try {
            // No cursor is advanced here, so the error has to come from scanIndex itself, before
            // the first row is asked for.
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace jet
