// Decimal (Numeric) columns: created with their precision and scale, written
// exactly, read back exactly by our reader and by mdbtools.
#include <gtest/gtest.h>

#include <string>

#include "jet/database.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "table/table_writer.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;
// Handed to both buildEmptyDatabase and createTable, so a test's database and its table carry the
// same creation value.
constexpr double kCreated = 46000.5;

// "-123.45" as a decimal of the given precision; its scale is the digits after the point.
Decimal dec(const std::string& text, uint8_t precision) {
    // Precision is taken as given and not checked against the digits: dec("1000000.0000", 10)
    // yields an 11-digit magnitude, which the refusal cases below rely on.
    Decimal d;
    d.precision = precision;
    // 128 bits hold any 38-digit number; the longest text here has 29 digits.
    unsigned __int128 m = 0;
    bool point = false;
    for (char ch : text) {
        if (ch == '-') d.negative = true;
        else if (ch == '.') point = true;
        else {
            // The point leaves the magnitude alone and just starts the count of decimals: "12.5"
            // gives 125 with scale 1, "12.5000" gives 125000 with scale 4.
            m = m * 10 + unsigned(ch - '0');
            if (point) ++d.scale;
        }
    }
    // Least significant word first: 4294967296 is 2^32, so magnitude[1] is 1 and the rest are 0;
    // 18446744073709551616 is 2^64 and sets magnitude[2] alone.
    for (size_t k = 0; k < 4; ++k) d.magnitude[k] = uint32_t(m >> (32 * k));
    return d;
}

// Moves the point without touching the digits, unlike a rescale: 125000 at scale 4 reads as
// 12.5000.
Decimal atScale(Decimal d, uint8_t scale) {
    d.scale = scale;
    return d;
}

TableSpec decimalSpec() {
    TableSpec t;
    t.name = u"Amounts";
    t.columns = {{u"id", ColumnType::Long, 0, true}, {u"Wide", ColumnType::Numeric}, {u"Money", ColumnType::Numeric},
                 {u"Tiny", ColumnType::Numeric}};
    // Scale counts within precision: Wide takes 28 whole digits and no decimals, Money six whole
    // digits and four decimals, Tiny nothing beyond 0.9 either side of zero.
    t.columns[1].precision = 28, t.columns[1].scale = 0;
    t.columns[2].precision = 10, t.columns[2].scale = 4;
    t.columns[3].precision = 1, t.columns[3].scale = 1;
    t.primaryKey = {u"id"};
    return t;
}

TEST(WriteDecimal, ValuesRoundTripExactlyThroughBothReaders) {
    TempDir dir;
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    uint32_t tdef = createTable(pages, decimalSpec(), kCreated);
    // Each case holds what is inserted, what our reader must return at the column's own precision
    // and scale, and the text mdbtools must export, where nullopt stands for null.
    struct Case {
        Value wide, money, tiny;
        Decimal wantWide, wantMoney, wantTiny;
        testing::CsvField exported[3];
    };
    const Decimal big = dec("9999999999999999999999999999", 28);  // 28 nines: all 96 bits and more in use
    const std::vector<Case> cases = {
        {big, dec("123456.7890", 10), dec("0.9", 1), big, dec("123456.7890", 10), dec("0.9", 1),
         {"9999999999999999999999999999", "123456.7890", "0.9"}},
        {dec("-4294967296", 28), dec("-0.0001", 10), dec("-0.5", 1), dec("-4294967296", 28), dec("-0.0001", 10),
         dec("-0.5", 1), {"-4294967296", "-0.0001", "-0.5"}},
        // Other scales and plain integers are rescaled when nothing is lost.
        {int32_t(-7), dec("12.5", 10), dec("0.0", 1), dec("-7", 28), atScale(dec("125000", 10), 4), dec("0.0", 1),
         {"-7", "12.5000", "0.0"}},
        {dec("18446744073709551616", 28), Currency{-15000}, Null{}, dec("18446744073709551616", 28),
         dec("-1.5000", 10), Decimal{}, {"18446744073709551616", "-1.5000", std::nullopt}},
    };
    {
        TableWriter w(pages, tdef);
        // Null in the id column lets the counter number the row.
        for (const Case& c : cases) w.insert({Null{}, c.wide, c.money, c.tiny});
        // Digits past the precision, or decimal places that rescaling would drop, are refused.
        const std::vector<std::pair<size_t, Value>> refused = {
            {1, dec("10000000000000000000000000000", 28)}, {1, dec("1.5", 28)},
            {2, dec("1000000.0000", 10)},                  {2, dec("0.00001", 10)},
            {3, dec("1.0", 1)},                            {3, int32_t(1)},
            {3, 0.5},                                      {2, std::u16string(u"1.5")}};
        // The number is the column's position in the row, with id at 0. The other columns stay
        // null, so the refusal can come from this value alone. For example, 1000000.0000 needs 11
        // digits where Money has 10, and the integer 1 becomes 1.0, two digits where Tiny has one.
        for (const auto& [column, value] : refused) {
            std::vector<Value> r = {Null{}, Null{}, Null{}, Null{}};
            r[column] = value;
            try {
                w.insert(r);
                // Records the failure without leaving the loop, so the remaining values are still
                // tried.
                ADD_FAILURE() << "accepted a value for column " << column;
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::Range) << e.what();
            }
        }
    }
    std::string path = dir.file("decimal.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table t = db.table(u"Amounts");
    EXPECT_EQ(t.columns()[2].precision, 10);
    EXPECT_EQ(t.columns()[2].scale, 4);
    size_t i = 0;
    for (Cursor c = t.scan(); c.next(); ++i) {
        // Stops before cases[i] below could be read past its end if a refused row had been stored
        // after all.
        ASSERT_LT(i, cases.size());
        std::vector<Value> got = c.values();
        EXPECT_EQ(got[1], Value(cases[i].wantWide)) << "row " << i;
        EXPECT_EQ(got[2], Value(cases[i].wantMoney)) << "row " << i;
        // The last case stores null in Tiny, so its wantTiny is a mere filler and is not compared.
        if (i == 3)
            EXPECT_TRUE(isNull(got[3]));
        else
            EXPECT_EQ(got[3], Value(cases[i].wantTiny)) << "row " << i;
    }
    // Fewer rows than cases would pass the loop unnoticed; this catches them.
    EXPECT_EQ(i, cases.size());

    SKIP_WITHOUT_MDBTOOLS();
    auto records = testing::mdbExport(path, "Amounts");
    // The export starts with a header record, hence one more than the rows; below, r + 1 skips
    // that header and k + 1 skips the id column.
    ASSERT_EQ(records.size(), cases.size() + 1);
    for (size_t r = 0; r < cases.size(); ++r)
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(records[r + 1][k + 1], cases[r].exported[k]) << "row " << r;
    std::string schema = testing::run({"mdb-schema", path, "access"}).out;
    EXPECT_NE(schema.find("[Money]\t\t\tNumeric (10, 4)"), std::string::npos) << schema;
}

TEST(WriteDecimal, PrecisionAndScaleOutsideTheirRangesAreRefused) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    // Precision just below and just above the range, then a scale larger than its precision. The
    // first element names the pair type, which the bare braces after it need.
    for (auto [precision, scale] : {std::pair{0, 0}, {29, 0}, {5, 6}}) {
        TableSpec t = decimalSpec();
        t.columns[2].precision = uint8_t(precision), t.columns[2].scale = uint8_t(scale);
        try {
            createTable(pages, t, kCreated);
            ADD_FAILURE() << "accepted precision " << precision << " scale " << scale;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Range);
        }
    }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// Keys go in out of order and at differing scales, then the file is reopened, so order and lookup
// are judged from what was stored.
TEST(WriteDecimal, ADecimalPrimaryKeyFindsRowsAndRefusesTwins) {
    TempDir dir;
    std::string path = dir.file("keyed.mdb");
    {
        Database db = Database::create(path);
        TableSpec t;
        t.name = u"Keyed";
        t.columns = {{u"Price", ColumnType::Numeric}, {u"Name", ColumnType::Text, 20}};
        t.columns[0].precision = 12, t.columns[0].scale = 2;
        t.primaryKey = {u"Price"};
        db.createTable(t);
        Table keyed = db.table(u"Keyed");
        keyed.insert({dec("-3.50", 12), std::u16string(u"minus")});
        keyed.insert({dec("10.25", 12), std::u16string(u"ten")});
        keyed.insert({dec("2.5", 12), std::u16string(u"two")});  // stored as 2.50
        // 2.50 is the key 2.5 took: a second row with it is refused.
        EXPECT_THROW(keyed.insert({dec("2.50", 12), std::u16string(u"twin")}), Error);
    }
    Database db = Database::open(path);
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    Table keyed = db.table(u"Keyed");
    std::vector<std::u16string> order;
    for (Cursor c = keyed.scanIndex(0); c.next();) order.push_back(std::get<std::u16string>(c.values()[1]));
    // Order is by signed value: -3.50, 2.50, 10.25. Comparing the digits as text would put 10.25
    // before 2.50, and ignoring the sign would put -3.50 between them.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"minus", u"two", u"ten"}));
    // The row went in as 2.5, magnitude 25 at scale 1; the search uses 250 at scale 2 and must
    // reach the same key.
    auto found = keyed.find(0, {dec("2.50", 12)});
    ASSERT_TRUE(found);
    EXPECT_EQ(keyed.read(*found)[1], Value(std::u16string(u"two")));
}

}  // namespace
}  // namespace jet
