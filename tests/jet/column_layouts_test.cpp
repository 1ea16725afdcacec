// Every column layout real files hold, written and read back: each type in
// the row part Access gives it, and fixed text, fixed binary and numbers in
// the part Access gives them less often. Each column is inserted, changed to
// a longer and a shorter value, to null and from null, its row deleted; our
// reader, mdbtools and mdb-reader read the same values and the file checks
// clean after every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format.h"
#include "format/row.h"
#include "jet/database.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::CsvField;
using testing::CsvRecord;
using testing::TempDir;

// A value, how each outside reader prints it (nullopt: null), and what our
// reader gives back when that differs from what was written (padding).
struct Cell {
    Value value;
    CsvField mdbtools;
    CsvField mdbReader;
    std::optional<Value> readAs;
    const Value& read() const { return readAs ? *readAs : value; }
};

Guid guid(uint8_t first) {
    Guid g;
    for (size_t k = 0; k < 16; ++k) g.bytes[k] = uint8_t(first + k);
    return g;
}

// mdb-export -b hex prints a GUID as the hex of its text (which has no
// hyphen before the last group).
std::string hexOfText(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) out += {digits[ch >> 4], digits[ch & 15]};
    return out;
}

Cell guidCell(uint8_t first, const std::string& text, const std::string& lower) {
    return {guid(first), hexOfText(text), lower};
}

const Cell kNull{Null{}, std::nullopt, std::nullopt};

ColumnSpec column(const char16_t* name, ColumnType type, uint16_t length = 0, std::optional<bool> fixed = {}) {
    ColumnSpec c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.fixed = fixed;
    return c;
}

ColumnSpec decimalColumn(const char16_t* name, std::optional<bool> fixed) {
    ColumnSpec c = column(name, ColumnType::Numeric, 0, fixed);
    c.precision = 12;
    c.scale = 3;
    return c;
}

Decimal decimal(bool negative, uint32_t magnitude) {
    Decimal d;
    d.negative = negative;
    d.precision = 12;
    d.scale = 3;
    d.magnitude = {magnitude, 0, 0, 0};
    return d;
}

// One column: its layout and three values, the second longer than the first
// and the third shorter than the second where length means anything.
struct Layout {
    ColumnSpec definition;
    Cell a, b, c;
};

std::vector<Layout> layouts() {
    const Cell guid0 = guidCell(0, "{03020100-0504-0706-08090A0B0C0D0E0F}", "03020100-0504-0706-0809-0a0b0c0d0e0f");
    const Cell guid16 = guidCell(16, "{13121110-1514-1716-18191A1B1C1D1E1F}", "13121110-1514-1716-1819-1a1b1c1d1e1f");
    // mdbtools prints binary data only up to its first zero byte.
    return {
        // The fixed part.
        {column(u"FixedText", ColumnType::Text, 4, true), {u"ab", "ab  ", "ab  ", u"ab  "}, {u"abcd", "abcd", "abcd"},
         {u"", "    ", "    ", u"    "}},
        {column(u"FixedBinary", ColumnType::Binary, 4, true), {Bytes{1, 2}, "0102", "01020000", Bytes{1, 2, 0, 0}},
         {Bytes{1, 2, 3, 4}, "01020304", "01020304"}, {Bytes{}, std::nullopt, "00000000", Bytes{0, 0, 0, 0}}},
        {column(u"Byte", ColumnType::Byte), {uint8_t(7), "7", "7"}, {uint8_t(255), "255", "255"},
         {uint8_t(0), "0", "0"}},
        {column(u"Integer", ColumnType::Integer), {int16_t(-2), "-2", "-2"}, {int16_t(32767), "32767", "32767"},
         {int16_t(-32768), "-32768", "-32768"}},
        {column(u"Long", ColumnType::Long), {int32_t(123456), "123456", "123456"},
         {int32_t(-2147483647 - 1), "-2147483648", "-2147483648"}, {int32_t(0), "0", "0"}},
        {column(u"Single", ColumnType::Single), {1.5f, "1.5", "1.5"}, {-2.25f, "-2.25", "-2.25"},
         {0.0f, "0", "0"}},
        {column(u"Double", ColumnType::Double), {-0.125, "-0.125", "-0.125"}, {1e10, "10000000000", "10000000000"},
         {2.5, "2.5", "2.5"}},
        {column(u"Money", ColumnType::Currency), {Currency{12345}, "1.2345", "1.2345"},
         {Currency{-99990000}, "-9999.0000", "-9999.0000"}, {Currency{0}, "0.0000", "0.0000"}},
        {decimalColumn(u"FixedDecimal", true), {decimal(false, 12345), "12.345", "12.345"},
         {decimal(true, 1110554), "-1110.554", "-1110.554"}, {decimal(false, 0), "0.000", "0.000"}},
        {column(u"Stamp", ColumnType::DateTime), {DateTime{45293.5}, "2024-01-02 12:00:00", "2024-01-02 12:00:00"},
         {DateTime{2.25}, "1900-01-01 06:00:00", "1900-01-01 06:00:00"},
         {DateTime{0}, "1899-12-30 00:00:00", "1899-12-30 00:00:00"}},
        {column(u"Replica", ColumnType::Guid), guid0, guid16, guid0},
        // The variable part.
        {column(u"Text", ColumnType::Text, 40), {u"short", "short", "short"},
         {u"a longer text: длиннее", "a longer text: длиннее", "a longer text: длиннее"}, {u"", std::nullopt, ""}},
        {column(u"Binary", ColumnType::Binary, 8), {Bytes{0xAB}, "AB", "AB"},
         {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "0102030405060708", "0102030405060708"}, {Bytes{0}, std::nullopt, "00"}},
        {column(u"Notes", ColumnType::Memo), {u"memo", "memo", "memo"},
         {std::u16string(3000, u'м'), std::string(6000, ' '), std::string(6000, ' ')}, {u"m", "m", "m"}},
        {column(u"Picture", ColumnType::OLE), {Bytes{9, 8}, "0908", "0908"},
         {Bytes(5000, 0x5A), std::string(10000, ' '), std::string(10000, ' ')}, {Bytes{1}, "01", "01"}},
        {decimalColumn(u"VarDecimal", false), {decimal(true, 1110554), "-1110.554", "-1110.554"},
         {decimal(false, 999999999), "999999.999", "999999.999"}, {decimal(false, 1), "0.001", "0.001"}},
        {column(u"VarLong", ColumnType::Long, 0, false), {int32_t(-5), "-5", "-5"}, {int32_t(70000), "70000", "70000"},
         {int32_t(1), "1", "1"}},
        {column(u"VarDouble", ColumnType::Double, 0, false), {0.5, "0.5", "0.5"}, {-3.75, "-3.75", "-3.75"},
         {1.0, "1", "1"}},
        {column(u"VarStamp", ColumnType::DateTime, 0, false),
         {DateTime{45293.25}, "2024-01-02 06:00:00", "2024-01-02 06:00:00"},
         {DateTime{1.0}, "1899-12-31 00:00:00", "1899-12-31 00:00:00"},
         {DateTime{0.5}, "1899-12-30 12:00:00", "1899-12-30 12:00:00"}},
        {column(u"VarGuid", ColumnType::Guid, 0, false), guid0, guid16, guid0},
        {column(u"VarMoney", ColumnType::Currency, 0, false), {Currency{5000}, "0.5000", "0.5000"},
         {Currency{123456789}, "12345.6789", "12345.6789"}, {Currency{1}, "0.0001", "0.0001"}},
        {column(u"VarByte", ColumnType::Byte, 0, false), {uint8_t(1), "1", "1"}, {uint8_t(200), "200", "200"},
         {uint8_t(2), "2", "2"}},
        {column(u"VarInteger", ColumnType::Integer, 0, false), {int16_t(300), "300", "300"},
         {int16_t(-300), "-300", "-300"}, {int16_t(3), "3", "3"}},
        {column(u"VarSingle", ColumnType::Single, 0, false), {0.75f, "0.75", "0.75"}, {-8.5f, "-8.5", "-8.5"},
         {4.0f, "4", "4"}},
    };
}

const std::u16string kTable = u"Layouts";

TableSpec layoutTable() {
    TableSpec t;
    t.name = kTable;
    ColumnSpec id = column(u"id", ColumnType::Long);
    id.autoNumber = true;
    t.columns.push_back(id);
    ColumnSpec yes = column(u"YesNo", ColumnType::Boolean);
    t.columns.push_back(yes);
    for (const Layout& l : layouts()) t.columns.push_back(l.definition);
    t.primaryKey = {u"id"};
    return t;
}

// What one row should read as: its id, its Yes/No and a cell per layout.
struct Expected {
    int32_t id;
    bool yes;
    std::vector<Cell> cells;
};

// id 0: the Counter's next number.
std::vector<Value> valuesOf(const Expected& e) {
    std::vector<Value> v{e.id == 0 ? Value(Null{}) : Value(e.id), e.yes};
    for (const Cell& c : e.cells) v.push_back(c.value);
    return v;
}

std::vector<Value> readBackOf(const Expected& e) {
    std::vector<Value> v{e.id, e.yes};
    for (const Cell& c : e.cells) v.push_back(c.read());
    return v;
}

// The long memo and OLE values print too long to spell out: a blank
// expectation of that length stands for "as long as this".
bool sameField(const CsvField& got, const CsvField& want) {
    if (got == want) return true;
    if (!got || !want || want->empty() || want->find_first_not_of(' ') != std::string::npos) return false;
    return got->size() == want->size();
}

std::string show(const CsvField& f) {
    if (!f) return "null";
    std::string out = "\"";
    out.append(*f, 0, 80);
    out += '"';
    return out;
}

void expectReader(const char* reader, const std::vector<CsvRecord>& got, const std::vector<Expected>& rows,
                  CsvField Cell::*field) {
    ASSERT_EQ(got.size(), rows.size() + 1) << reader;
    const std::vector<Layout> all = layouts();
    for (size_t r = 0; r < rows.size(); ++r) {
        const CsvRecord& rec = got[r + 1];
        ASSERT_EQ(rec.size(), all.size() + 2) << reader;
        EXPECT_EQ(rec[0], CsvField(std::to_string(rows[r].id))) << reader;
        EXPECT_EQ(rec[1], CsvField(rows[r].yes ? "1" : "0")) << reader << " YesNo";
        for (size_t k = 0; k < all.size(); ++k)
            EXPECT_TRUE(sameField(rec[k + 2], rows[r].cells[k].*field))
                << reader << " row " << rows[r].id << " column " << toUtf8(all[k].definition.name) << ": "
                << show(rec[k + 2]) << " instead of " << show(rows[r].cells[k].*field);
    }
}

// Our reader, the check and both outside readers against the rows expected,
// in physical order.
void expectTable(const std::string& path, const std::vector<Expected>& rows) {
    {
        Database db = Database::open(path);
        Table t = db.table(kTable);
        std::vector<std::vector<Value>> got;
        for (Cursor c = t.scan(); c.next();) got.push_back(c.values());
        ASSERT_EQ(got.size(), rows.size());
        for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(got[r], readBackOf(rows[r])) << "row " << rows[r].id;
        for (const Problem& p : db.check()) ADD_FAILURE() << p.text;
    }
    if (test_support::haveMdbtools()) expectReader("mdbtools", testing::mdbExport(path, "Layouts"), rows, &Cell::mdbtools);
    if (test_support::haveMdbReader())
        expectReader("mdb-reader", test_support::mdbReaderExport(path, "Layouts"), rows, &Cell::mdbReader);
}

std::vector<std::pair<size_t, Value>> changesTo(const std::vector<Cell>& cells, bool yes) {
    std::vector<std::pair<size_t, Value>> changes{{1, yes}};
    for (size_t k = 0; k < cells.size(); ++k) changes.emplace_back(k + 2, cells[k].value);
    return changes;
}

std::vector<Cell> pick(Cell Layout::*which) {
    std::vector<Cell> cells;
    for (const Layout& l : layouts()) cells.push_back(l.*which);
    return cells;
}

TEST(ColumnLayouts, EveryLayoutIsWrittenAndReadAlikeByEveryReader) {
    if (!test_support::haveMdbtools()) std::cout << "mdbtools is absent: only our reader reads the file\n";
    if (!test_support::haveMdbReader()) std::cout << "mdb-reader is absent: only our reader and mdbtools read it\n";
    TempDir dir;
    const std::string path = dir.file("layouts.mdb");
    const std::vector<Cell> a = pick(&Layout::a), b = pick(&Layout::b), c = pick(&Layout::c);
    const std::vector<Cell> nulls(a.size(), kNull);
    RowId first, second, third;
    {
        Database db = Database::create(path);
        db.createTable(layoutTable());
        Table t = db.table(kTable);
        first = t.insert(valuesOf({0, true, a}));
        second = t.insert(valuesOf({0, false, b}));
        third = t.insert(valuesOf({0, false, nulls}));
        // What the insert put in was padded where the column is fixed.
        EXPECT_EQ(t.read(first)[2], Value(u"ab  "));
        EXPECT_EQ(t.read(first)[3], Value(Bytes{1, 2, 0, 0}));
    }
    expectTable(path, {{1, true, a}, {2, false, b}, {3, false, nulls}});
    {
        Database db = Database::open(path, {OpenMode::SharedReadWrite});
        Table t = db.table(kTable);
        t.update(first, changesTo(b, false));   // longer
        t.update(second, changesTo(c, true));   // shorter
        t.update(third, changesTo(a, true));    // from null
    }
    expectTable(path, {{1, false, b}, {2, true, c}, {3, true, a}});
    {
        Database db = Database::open(path, {OpenMode::SharedReadWrite});
        Table t = db.table(kTable);
        t.update(first, changesTo(nulls, false));  // to null
        t.remove(second);
    }
    expectTable(path, {{1, false, nulls}, {3, true, a}});
}

// A fixed text key holds the padded value, so a lookup by the value as
// stored finds the row, and a second value that pads to the same is a twin.
TEST(ColumnLayouts, AFixedTextKeyIsThePaddedValue) {
    TempDir dir;
    const std::string path = dir.file("keyed.mdb");
    Database db = Database::create(path);
    TableSpec definition;
    definition.name = u"Codes";
    definition.columns = {column(u"Code", ColumnType::Text, 3, true), column(u"Name", ColumnType::Text, 20)};
    definition.primaryKey = {u"Code"};
    db.createTable(definition);
    Table t = db.table(u"Codes");
    RowId id = t.insert({u"ab", u"first"});
    EXPECT_EQ(t.find(0, {u"ab "}), std::optional<RowId>(id));
    try {
        t.insert({u"ab ", u"twin"});
        ADD_FAILURE() << "a value that pads to a stored key was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint);
    }
    t.update(id, {{0, Value(u"x")}});
    EXPECT_EQ(t.find(0, {u"x  "}), std::optional<RowId>(id));
    EXPECT_EQ(t.find(0, {u"ab "}), std::nullopt);
    for (const Problem& p : db.check()) ADD_FAILURE() << p.text;
}

// A replication ID column left null gets a random GUID of its own, as Access
// gives it; one written keeps its value.
TEST(ColumnLayouts, AReplicationIdLeftNullIsMadeOnInsert) {
    TempDir dir;
    const std::string path = dir.file("replicas.mdb");
    Database db = Database::create(path);
    TableSpec definition;
    definition.name = u"Replicas";
    ColumnSpec id = column(u"id", ColumnType::Guid);
    id.autoNumber = true;
    definition.columns = {id, column(u"Name", ColumnType::Text, 10)};
    definition.primaryKey = {u"id"};
    db.createTable(definition);
    Table t = db.table(u"Replicas");
    EXPECT_TRUE(t.columns()[0].autoNumber);
    const Value first = t.read(t.insert({Null{}, u"a"}))[0];
    const Value second = t.read(t.insert({Null{}, u"b"}))[0];
    const Value given = t.read(t.insert({guid(0), u"c"}))[0];
    for (const Value& v : {first, second}) {
        const Guid* g = std::get_if<Guid>(&v);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->bytes[7] >> 4, 4);        // version 4: random
        EXPECT_EQ(g->bytes[8] & 0xC0, 0x80);  // the standard variant
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(given, Value(guid(0)));
    for (const Problem& p : db.check()) ADD_FAILURE() << p.text;
}

TEST(ColumnLayouts, ALayoutNoRowHoldsIsRefused) {
    TempDir dir;
    Database db = Database::create(dir.file("refused.mdb"));
    const std::vector<ColumnSpec> refused = {column(u"Notes", ColumnType::Memo, 0, true),
                                             column(u"Picture", ColumnType::OLE, 0, true),
                                             column(u"Flag", ColumnType::Boolean, 0, false)};
    for (const ColumnSpec& c : refused) {
        TableSpec definition;
        definition.name = u"T";
        definition.columns = {c};
        try {
            db.createTable(definition);
            ADD_FAILURE() << toUtf8(c.name) << " was created";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Unsupported) << toUtf8(c.name);
        }
    }
    EXPECT_EQ(db.catalog().size(), Database::open(db.path()).catalog().size());
}

// A text value longer than its fixed field is refused whole, and so is one
// of the wrong kind; the row keeps what it held.
TEST(ColumnLayouts, AValueTheFixedFieldCannotHoldIsRefused) {
    TempDir dir;
    Database db = Database::create(dir.file("long.mdb"));
    TableSpec definition;
    definition.name = u"T";
    definition.columns = {column(u"Code", ColumnType::Text, 2, true), column(u"Raw", ColumnType::Binary, 2, true),
                    column(u"Amount", ColumnType::Numeric, 0, false)};
    db.createTable(definition);
    Table t = db.table(u"T");
    RowId id = t.insert({u"ok", Bytes{1}, int32_t(5)});
    const std::vector<std::pair<size_t, Value>> refused = {
        {0, u"abc"}, {0, int32_t(1)}, {1, Bytes{1, 2, 3}}, {1, u"no"}, {2, u"text"}};
    for (const auto& [col, value] : refused) {
        try {
            t.update(id, {{col, value}});
            ADD_FAILURE() << "column " << col << " took a value it cannot hold";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Range) << "column " << col;
        }
    }
    Decimal five;
    five.scale = 0;
    five.magnitude = {5, 0, 0, 0};
    EXPECT_EQ(t.read(id), (std::vector<Value>{u"ok", Bytes{1, 0}, five}));
    for (const Problem& p : db.check()) ADD_FAILURE() << p.text;
}

}  // namespace
}  // namespace jet
