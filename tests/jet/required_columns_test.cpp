// Columns that must have a value: the rule goes into the file as Access
// keeps it (the column's Required property), reads back from ours and from
// Access's files alike, and every write that would leave such a column null
// is refused whole, naming the table and the column.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "format/property_blob.h"
#include "format/text.h"
#include "jet/database.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

// Returns every byte of the file, so that a test can hold a snapshot from before a write against
// the file after it. It reads through its own stream while a Database may still be open on the
// path, so it sees what has reached the file and not what an object holds in memory. A file that
// can't be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
    // Binary mode matters: a text-mode read may translate line ends on some platforms, and offsets
    // found in the result would then not match the file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ColumnSpec column(const char16_t* name, ColumnType type, bool nullable, uint16_t length = 0, bool autoNumber = false) {
    ColumnSpec c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.nullable = nullable;
    c.autoNumber = autoNumber;
    return c;
}

// Required: id (a Counter), Name, Hours, Done (Yes/No); Note may be null.
TableSpec lessons() {
    TableSpec t;
    t.name = u"Занятия";
    // The order here fixes the positions the tests use in update pairs and row values: id 0, Name
    // 1, Note 2, Hours 3, Done 4. Moving a column means changing those numbers too.
    t.columns = {column(u"id", ColumnType::Long, false, 0, true), column(u"Name", ColumnType::Text, false, 40),
                 column(u"Note", ColumnType::Text, true, 40), column(u"Hours", ColumnType::Long, false),
                 column(u"Done", ColumnType::Boolean, false)};
    t.primaryKey = {u"id"};
    return t;
}

// One flag per column in table order, true where null is allowed; lessons() gives false, false,
// true, false, false.
std::vector<bool> nullability(const Table& t) {
    std::vector<bool> out;
    for (const Column& c : t.columns()) out.push_back(c.nullable);
    return out;
}

TEST(RequiredColumns, WritesThatLeaveARequiredColumnNullAreRefusedWhole) {
    TempDir dir;
    const std::string path = dir.file("required.mdb");
    Database db = Database::create(path);
    db.createTable(lessons());
    Table t = db.table(u"Занятия");
    const RowId first = t.insert({Null{}, std::u16string(u"Физика"), Null{}, int32_t(2), true});
    // Taken once, after the first row is in. Every refused case is compared with this same
    // snapshot, so a case that does change the file makes the later ones fail as well.
    const std::string before = contents(path);
    struct Case {
        const char* what;
        std::function<void()> write;
        const char16_t* column;  // the column named in the refusal
    };
    // An update takes pairs of column position and new value, so {3, Null{}} clears Hours. Each
    // case leaves one required column null that the engine can't fill itself, which makes the
    // column named in the refusal unambiguous.
    const Case refused[] = {
        {"insert a null", [&] { t.insert({Null{}, Null{}, Null{}, int32_t(1), false}); }, u"Name"},
        {"insert without the column", [&] { t.insert({Null{}, std::u16string(u"Химия"), Null{}, Null{}, Null{}}); },
         u"Hours"},
        {"update to null", [&] { t.update(first, {{1, Null{}}}); }, u"Name"},
        {"update that also sets a value", [&] { t.update(first, {{2, std::u16string(u"x")}, {3, Null{}}}); }, u"Hours"},
        {"a later statement of a transaction",
         [&] {
             // The first two writes are valid alone; the third is refused and its exception leaves
             // the lambda. The unchanged file then shows that the new row and the change of Hours
             // to 4 went with it.
             db.transaction([&] {
                 t.insert({Null{}, std::u16string(u"Химия"), Null{}, int32_t(1), false});
                 t.update(first, {{3, int32_t(4)}});
                 t.insert({Null{}, Null{}, Null{}, int32_t(1), false});
             });
         },
         u"Name"},
    };
    // ADD_FAILURE doesn't stop the test, so an accepted write is reported and the remaining cases
    // still run. The handler for MissingValueError has to stand before the general one, which
    // would otherwise take the refusal and report it as a wrong reason.
    for (const Case& c : refused) {
        try {
            c.write();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const MissingValueError& e) {
            EXPECT_EQ(e.code(), ErrorCode::Constraint) << c.what;
            EXPECT_EQ(e.table(), u"Занятия") << c.what;
            EXPECT_EQ(e.column(), c.column) << c.what;
            const std::string text = e.what();
            EXPECT_NE(text.find("\"Занятия\""), std::string::npos) << text;
            EXPECT_NE(text.find("\"" + toUtf8(c.column) + "\""), std::string::npos) << text;
        } catch (const Error& e) {
            ADD_FAILURE() << c.what << ": refused for another reason: " << e.what();
        }
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both whole binary
        // files on a failure.
        EXPECT_TRUE(contents(path) == before) << c.what << ": the file changed";
    }
    EXPECT_EQ(t.storedRowCount(), 1u);

    // An empty text is a value; a Counter and a Yes/No column left null get
    // theirs from the engine; a column that may be null may be.
    const RowId second = t.insert({Null{}, std::u16string(), Null{}, int32_t(0), Null{}});
    // The id is 2 although several inserts were refused in between, one of them after a valid
    // insert in the same transaction: none of them used up a counter value. Done was passed as
    // null and reads back as false.
    EXPECT_EQ(t.read(second), (std::vector<Value>{int32_t(2), std::u16string(), Null{}, int32_t(0), false}));
    t.update(first, {{2, std::u16string(u"лаборатория")}});
    // Note gets its text in the update before, so this one takes a real value back to null. The
    // pairs are not in column order, and Hours, which neither update names, must still be 2.
    t.update(first, {{2, Null{}}, {1, std::u16string(u"Физика 2")}});
    EXPECT_EQ(t.read(first), (std::vector<Value>{int32_t(1), std::u16string(u"Физика 2"), Null{}, int32_t(2), true}));
    // Only problems marked as damage fail the test; other findings of the check are let through.
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

TEST(RequiredColumns, TheRuleReadsBackHereAndInMdbtools) {
    TempDir dir;
    const std::string path = dir.file("required.mdb");
    {
        Database db = Database::create(path);
        db.createTable(lessons());
        db.createTable(testing::groupSpec(u"Свободная"));  // no column required: no properties at all
        db.table(u"Занятия").insert({Null{}, std::u16string(u"Физика"), Null{}, int32_t(2), true});
    }
    // The Database that wrote the tables ended with the block above, so the rules below come from
    // the file and not from the specs still in memory.
    Database db = Database::open(path);
    EXPECT_EQ(nullability(db.table(u"Занятия")), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(nullability(db.table(u"Свободная")), std::vector<bool>(5, true));
    // Placed after the checks of our own reading, so those run even where mdbtools is not
    // installed.
    SKIP_WITHOUT_MDBTOOLS();
    const std::string schema = testing::run({"mdb-schema", "-T", "Занятия", path, "access"}).out;
    // The Note entry ends in a comma right after the type, so it doesn't match if NOT NULL follows
    // there.
    for (const char* line : {"[id]\t\t\tLong Integer NOT NULL", "[Name]\t\t\tText (40) NOT NULL",
                             "[Note]\t\t\tText (40), ", "[Hours]\t\t\tLong Integer NOT NULL"})
        EXPECT_NE(schema.find(line), std::string::npos) << line << " in\n" << schema;
    auto rows = testing::mdbExport(path, "Занятия");
    // Row 0 is the header and row 1 the single record. The size is asserted because rows[1] would
    // otherwise be read out of range. The null Note must come out as nullopt, which is distinct
    // from an empty text.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (testing::CsvRecord{"1", "Физика", std::nullopt, "2", "1"}));
}

// mdb-reader reads no properties: it shows our required columns as it shows
// Access's, as columns that may be null (from a flag both leave set).
TEST(RequiredColumns, MdbReaderReadsATableWithRequiredColumns) {
    TempDir dir;
    const std::string path = dir.file("required.mdb");
    {
        Database db = Database::create(path);
        db.createTable(lessons());
        db.table(u"Занятия").insert({Null{}, std::u16string(u"Физика"), Null{}, int32_t(2), true});
    }
    SKIP_WITHOUT_MDB_READER();
    auto rows = test_support::mdbReaderExport(path, "Занятия");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (testing::CsvRecord{"1", "Физика", std::nullopt, "2", "1"}));
}

// Access keeps Required in the column's properties and leaves the column's
// flags as on any other column.
TEST(RequiredColumns, AccessFilesEnforceTheirRequiredColumns) {
    SKIP_WITHOUT_FIXTURES();
    const std::string fixture = testing::fixture("jet4/fixedTextTestV2000.mdb");
    SKIP_WITHOUT(fixture);
    TempDir dir;
    const std::string path = dir.file("fixedText.mdb");
    // The test opens the database for writing, so it works on a copy and leaves the fixture as it
    // was.
    ASSERT_TRUE(test_support::copyWritable(fixture, path));
    Database db = Database::open(path, OpenOptions{.mode = OpenMode::SharedReadWrite});
    Table users = db.table(u"users");
    EXPECT_EQ(nullability(users), std::vector<bool>(users.columns().size(), false));
    // The opposite case: a table where no column is required, so that a reader calling every
    // column required would fail here.
    const Table other = Database::open(testing::fixture("jet4/testV2000.mdb")).table(u"Table1");
    EXPECT_EQ(nullability(other), std::vector<bool>(other.columns().size(), true));
    Cursor c = users.scan();
    ASSERT_TRUE(c.next());
    // An existing row serves as the pattern: its other values are known to fit the table, which
    // leaves the null at position 4 as the thing to refuse. The first value becomes 777 so that
    // the new row doesn't repeat the one it was copied from.
    std::vector<Value> row = c.values();
    const RowId id = c.rowId();
    const std::string before = contents(path);
    row[0] = int32_t(777);
    row[4] = Null{};
    try {
        users.insert(row);
        ADD_FAILURE() << "a null in a required column was accepted";
    } catch (const MissingValueError& e) {
        EXPECT_EQ(e.column(), u"c_user_name");
    }
    EXPECT_THROW(users.update(id, {{9, Null{}}}), MissingValueError);
    EXPECT_TRUE(contents(path) == before);
}

// A table whose property list is damaged reads, but takes no writes: which
// of its columns must have a value is unknown.
TEST(RequiredColumns, DamagedPropertiesRefuseWritesAndKeepReads) {
    TempDir dir;
    const std::string path = dir.file("damaged.mdb");
    {
        Database db = Database::create(path);
        db.createTable(lessons());
        db.table(u"Занятия").insert({Null{}, std::u16string(u"Физика"), Null{}, int32_t(2), true});
    }
    std::string bytes = contents(path);
    // The length 4 is given because the signature ends in a zero byte, which a plain C string
    // would drop. The assertion after the next one requires a single match, so the changed byte
    // can't belong to some other property list.
    const size_t magic = bytes.find(std::string("MR2\0", 4));
    ASSERT_NE(magic, std::string::npos);
    ASSERT_EQ(bytes.find(std::string("MR2\0", 4), magic + 1), std::string::npos);
    bytes[magic] = 'X';
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the database is opened again. The file keeps its length; just one byte differs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Database db = Database::open(path, OpenOptions{.mode = OpenMode::SharedReadWrite});
    Table t = db.table(u"Занятия");
    Cursor c = t.scan();
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.values()[1], Value(std::u16string(u"Физика")));
    const RowId id = c.rowId();
    const std::string before = contents(path);
    // Both writes would satisfy the column rules, so the refusal can come only from the damage.
    // That is why Corrupt is expected below and not Constraint.
    const std::function<void()> writes[] = {
        [&] { t.insert({Null{}, std::u16string(u"Химия"), Null{}, int32_t(1), false}); },
        [&] { t.update(id, {{2, std::u16string(u"x")}}); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "a write was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"Занятия\""), std::string::npos) << e.what();
        }
        EXPECT_TRUE(contents(path) == before);
    }
    bool named = false;
    for (const Problem& p : db.check())
        named = named || (p.damage && p.text.find("Занятия: its properties are damaged") != std::string::npos);
    EXPECT_TRUE(named) << "the check does not name the damaged properties";
}

TEST(RequiredColumns, PropertyListsRoundTripAndDamagedOnesAreRefused) {
    const std::vector<PropertyBlock> blocks = requiredColumnBlocks({u"Name", u"Часы"});
    const Bytes blob = encodeProperties(blocks);
    const Charset charset;
    const std::vector<PropertyBlock> back = decodeProperties(blob, 4, charset);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].owner, PropertyOwner::Column);
    EXPECT_EQ(back[1].properties.at(0).flags, kPropertyDdl);
    EXPECT_EQ(requiredColumns(back), (std::vector<std::u16string>{u"Name", u"Часы"}));

    // A Required property that is false, beside another property, names no column.
    std::vector<PropertyBlock> mixed = blocks;
    // Name's Required becomes false, and Часы gets another property in front of its own. Only Часы
    // may remain, so the reader has to look at the value and find Required by name, not take the
    // first property.
    mixed[0].properties[0].value = {0x00};
    mixed[1].properties.insert(mixed[1].properties.begin(), Property{u"ColumnWidth", 0, 0x04, {0xFF, 0xFF, 0xFF, 0xFF}});
    EXPECT_EQ(requiredColumns(decodeProperties(encodeProperties(mixed), 4, charset)),
              std::vector<std::u16string>{u"Часы"});

    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;  // written over the blob at `at`; empty: the blob cut at `at`
    };
    // This comes to 28. The column's chunk starts there with a 6-byte header, then 14 bytes that
    // give its own length (4), the name's length (2) and "Name" in UTF-16 (8). The first property
    // therefore starts at 48, with its name index at 52 and its value length at 54. The offsets
    // hold only while Name is the first block and Required the only name, which also makes index 9
    // point past the names.
    const size_t firstChunk = 4 + 6 + 2 + 2 * 8;  // magic, then the names chunk: "Required"
    const Damage damages[] = {
        {"another version's magic", 0, {'K', 'K', 'D', 0}},
        {"cut inside the names", 12, {}},
        {"cut inside a property", blob.size() - 3, {}},
        {"a chunk longer than the list", 4, {0xFF, 0xFF, 0, 0}},
        {"a name longer than its chunk", 10, {0xFF, 0x00}},
        {"a chunk header longer than the chunk", firstChunk + 6, {0xFF, 0, 0, 0}},
        {"a property longer than its chunk", firstChunk + 6 + 14, {0xFF, 0x00}},
        {"a property naming no name", firstChunk + 6 + 14 + 4, {0x09, 0x00}},
        {"a value longer than its property", firstChunk + 6 + 14 + 6, {0x09, 0x00}},
    };
    for (const Damage& d : damages) {
        // Each case starts from a fresh copy of the good blob, so it carries one fault only.
        // Overwriting keeps the size; only the cuts shorten it.
        Bytes bad = blob;
        if (d.bytes.empty())
            bad.resize(d.at);
        else
            std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + long(d.at));
        try {
            decodeProperties(bad, 4, charset);
            ADD_FAILURE() << d.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Corrupt) << d.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace jet
