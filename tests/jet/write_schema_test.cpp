// New databases, tables created and dropped: what Jet, mdbtools and our
// reader see in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "format/free_page_map.h"
#include "format/header.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/table_def.h"
#include "format/text.h"
#include "format/usage_map.h"
#include "jet/database.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "table/table_writer.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

// A date as a count of days with the time as the fraction, so .5 is noon. A double holds this
// number exactly, which lets the header test compare it with EXPECT_EQ and no tolerance.
constexpr double kCreated = 46000.5;

using testing::groupSpec;

// Builds the database in memory and writes the whole image in one go. The path returned lies
// inside dir, which the caller owns and has to keep while it uses the file.
std::string newDatabase(const TempDir& dir, const std::string& name) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    std::string path = dir.file(name);
    testing::writeImage(pages, path);
    return path;
}

// Problems that check() reports without the damage flag are let through. EXPECT rather than ASSERT
// makes one run print the text of each damaging problem instead of stopping at the first.
void expectNoDamage(const Database& db) {
    for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
}

// The kind filter leaves the MSys tables out, so the tests below can compare the result with
// exactly the names they created.
std::set<std::u16string> tableNames(const Database& db) {
    std::set<std::u16string> names;
    for (const CatalogEntry& e : db.catalog())
        if (e.kind == ObjectKind::Table) names.insert(e.name);
    return names;
}

// Catalog rows by name: parent, type and flags (ids of tables are their
// definition pages, so they differ between files).
std::map<std::u16string, std::tuple<int32_t, int, uint32_t>> catalogShape(const Database& db) {
    std::map<std::u16string, std::tuple<int32_t, int, uint32_t>> out;
    // The catalog is read here as an ordinary table, by column position: 1 is the parent, 2 the
    // name, 3 the type and 7 the flags. std::get throws if one of these comes back null or with
    // another type, which fails the test at once.
    Table objects = db.table(u"MSysObjects");
    for (Cursor c = objects.scan(); c.next();) {
        const auto& v = c.values();
        out[std::get<std::u16string>(v[2])] = {std::get<int32_t>(v[1]), std::get<int16_t>(v[3]),
                                               uint32_t(std::get<int32_t>(v[7]))};
    }
    return out;
}

TEST(WriteSchema, NewDatabaseMatchesABlankJetDatabase) {
    const std::string blank = testing::fixture("jet4/adox_jet4.mdb");
    SKIP_WITHOUT(blank);
    TempDir dir;
    Database ours = Database::open(newDatabase(dir, "new.mdb"));
    Database jet = Database::open(blank);
    EXPECT_EQ(ours.version(), 4);
    expectNoDamage(ours);
    EXPECT_EQ(catalogShape(ours), catalogShape(jet));

    // The system tables: the same columns and indexes, field by field.
    for (const char16_t* name : {u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships"}) {
        Table a = ours.table(name), b = jet.table(name);
        // A fatal check, because the loop below indexes both column lists with one counter and
        // would run past the end of the shorter one.
        ASSERT_EQ(a.columns().size(), b.columns().size()) << toUtf8(name);
        for (size_t i = 0; i < a.columns().size(); ++i) {
            const Column &x = a.columns()[i], &y = b.columns()[i];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.type, y.type) << toUtf8(x.name);
            EXPECT_EQ(x.number, y.number) << toUtf8(x.name);
            EXPECT_EQ(x.size, y.size) << toUtf8(x.name);
            EXPECT_EQ(x.fixed, y.fixed) << toUtf8(x.name);
            EXPECT_EQ(x.compressedUnicode, y.compressedUnicode) << toUtf8(x.name);
        }
        // Keyed by index name, so the order in which a table lists its indexes does not matter.
        // The order of columns inside an index does, since the column numbers are compared as a
        // vector.
        auto indexes = [](const Table& t) {
            std::map<std::u16string, std::tuple<std::vector<uint16_t>, bool, bool, bool, bool>> m;
            for (const Index& ix : t.indexes()) {
                std::vector<uint16_t> cols;
                for (const IndexColumn& c : ix.columns) cols.push_back(c.column);
                m[ix.name] = {cols, ix.primaryKey, ix.unique, ix.ignoreNulls, ix.required};
            }
            return m;
        };
        EXPECT_EQ(indexes(a), indexes(b)) << toUtf8(name);
    }
    // Permissions: the same grants on the same objects.
    auto aces = [](const Database& db) {
        // Grants refer to objects by id, and ids differ between the two files, so they are
        // translated to names before comparing. An id that the catalog lacks would come out as an
        // empty name.
        std::map<int32_t, std::u16string> nameOf;
        for (const CatalogEntry& e : db.catalog()) nameOf[e.id] = e.name;
        // A multiset ignores the order of the rows but still counts repeats, so a grant written
        // twice in one file and once in the other makes the comparison fail.
        std::multiset<std::tuple<std::u16string, Bytes, int32_t, bool>> out;
        for (Cursor c = db.table(u"MSysACEs").scan(); c.next();) {
            const auto& v = c.values();
            out.insert({nameOf[std::get<int32_t>(v[0])], std::get<Bytes>(v[1]), std::get<int32_t>(v[2]),
                        std::get<bool>(v[3])});
        }
        return out;
    };
    EXPECT_EQ(aces(ours), aces(jet));
}

TEST(WriteSchema, NewDatabaseHeader) {
    // The masked header reads back as a plain Jet 4 file: no key, no password,
    // General sort order, code page 1252, our creation date.
    Header h = readHeader(newHeaderPage(kCreated), "");
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.databaseKey, 0u);
    EXPECT_FALSE(h.hasPassword());
    // Compares the low 16 bits, which hold the language id (0x0409 is US English); whatever the
    // upper bits carry is left out of the check.
    EXPECT_EQ(h.sortOrder & 0xFFFF, 0x0409u);
    EXPECT_EQ(h.codePage, 1252);
    EXPECT_EQ(h.creationDate, kCreated);
    TempDir dir;
    std::string path = newDatabase(dir, "h.mdb");
    Database db = Database::open(path);
    EXPECT_EQ(db.pageSize(), 4096u);
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::run({"mdb-ver", path}).out, "JET4\n");
    // With true the list includes the system tables. It is compared as a vector, so the order in
    // which mdbtools finds them counts too; the call without the flag below must give nothing, as
    // no user table exists yet.
    EXPECT_EQ(testing::mdbTables(path, true),
              (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
    EXPECT_TRUE(testing::mdbTables(path).empty());
}

TEST(WriteSchema, NamesJetAcceptsAndNamesItRefuses) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    // These tables stay in the file for the rest of the test: the refused list reuses two of the
    // names to provoke collisions. The run of 64 characters sits exactly on the length limit, and
    // a trailing space is allowed where a leading one is not.
    const std::u16string accepted[] = {u"ИВТ-21", u"Group A", u"МО 41", u"a,b;c(d)'e\"f#%&", u"Ёё",
                                       std::u16string(64, u'я'), u"trailing space "};
    for (const auto& name : accepted) EXPECT_NO_THROW(createTable(pages, groupSpec(name), kCreated)) << toUtf8(name);
    struct Refused {
        std::u16string name;
        ErrorCode code;
    };
    // Two kinds of refusal. InvalidName covers the empty name, 65 characters (one past the limit),
    // a leading space and forbidden characters. Exists covers names already taken, also in another
    // case and beyond Latin letters: ивт-21 collides with ИВТ-21. A system table's name counts as
    // taken as well.
    const Refused refused[] = {
        {u"", ErrorCode::InvalidName},           {std::u16string(65, u'я'), ErrorCode::InvalidName},
        {u" leading", ErrorCode::InvalidName},   {u"a.b", ErrorCode::InvalidName},
        {u"a!b", ErrorCode::InvalidName},        {u"a`b", ErrorCode::InvalidName},
        {u"[a]", ErrorCode::InvalidName},        {u"a]", ErrorCode::InvalidName},
        {u"tab\there", ErrorCode::InvalidName},  {u"ИВТ-21", ErrorCode::Exists},
        {u"ивт-21", ErrorCode::Exists},          {u"group a", ErrorCode::Exists},
        {u"MSysObjects", ErrorCode::Exists},
    };
    // Taken after the accepted tables are in place, so the comparison after the loop covers just
    // the refused calls. It compares whole images, so even a page appended before the name was
    // turned down would show.
    const std::vector<uint8_t> before = pages.image();
    for (const Refused& r : refused) {
        try {
            createTable(pages, groupSpec(r.name), kCreated);
            ADD_FAILURE() << toUtf8(r.name) << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), r.code) << toUtf8(r.name) << ": " << e.what();
            // The code alone does not tell a user what is wrong, so the message has to mention the
            // name too.
            EXPECT_NE(std::string(e.what()).find("name"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(pages.image() == before) << "a refused name changed the file";

    TempDir dir;
    std::string path = dir.file("names.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    expectNoDamage(db);
    EXPECT_EQ(tableNames(db), std::set<std::u16string>(std::begin(accepted), std::end(accepted)));
    SKIP_WITHOUT_MDBTOOLS();
    std::set<std::string> theirs;
    for (const std::string& n : testing::mdbTables(path)) theirs.insert(n);
    std::set<std::string> want;
    for (const auto& n : accepted) want.insert(toUtf8(n));
    EXPECT_EQ(theirs, want);
    // The tables have no rows, so an export holds one record, the line of column names. Getting it
    // also shows that mdbtools can open a table by each of these names, punctuation and trailing
    // space included.
    for (const auto& n : accepted) EXPECT_EQ(testing::mdbExport(path, toUtf8(n)).size(), 1u) << toUtf8(n);
}

TEST(WriteSchema, ManyTablesThenDropsFreeTheirPages) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    // Enough names to split the catalog's name index over several pages.
    std::vector<std::u16string> names;
    // The number keeps the names distinct, and the long Cyrillic text around it makes the index
    // keys long, so 150 of them overflow one page.
    for (int i = 0; i < 150; ++i) names.push_back(u"Группа " + fromUtf8(std::to_string(i)) + u" — очень длинное название");
    std::map<std::u16string, uint32_t> tdefs;
    for (const auto& n : names) tdefs[n] = createTable(pages, groupSpec(n), kCreated);
    // The loop below drops indexes 1, 4, 7 and so on. 10 is among them (10 % 3 == 1), so a table
    // with rows gets dropped; 12 is not, and its 300 rows must still be there at the end.
    for (size_t k : {10, 12}) {
        TableWriter w(pages, tdefs[names[k]]);
        for (int i = 0; i < 300; ++i) w.insert({std::u16string(u"Химия"), Null{}, Null{}, Null{}, Null{}});
    }
    // Drop every third table, among them the one with rows.
    std::set<std::u16string> kept(names.begin(), names.end());
    std::set<uint32_t> freed;
    // Drops 50 of the 150 tables, indexes 1 to 148. The drops are scattered through the catalog,
    // so its index loses entries between ones that stay.
    for (size_t i = 1; i < names.size(); i += 3) {
        dropTable(pages, names[i]);
        kept.erase(names[i]);
        freed.insert(tdefs[names[i]]);
        EXPECT_FALSE(objectExists(pages, names[i]));
    }
    // The first of these was dropped in the loop, so a second drop finds no such table; the next
    // is a system table, which may not be dropped at all.
    EXPECT_THROW(dropTable(pages, names[1]), Error);
    EXPECT_THROW(dropTable(pages, u"MSysObjects"), Error);
    // The global map lists the definition pages of dropped tables as free.
    FreePageMap global = FreePageMap::load(pages);
    for (uint32_t p : freed) EXPECT_TRUE(global.contains(p)) << p;
    // The map was loaded once, after the drops and before the name is reused below, so it shows
    // the state in between. Pages of surviving tables must not be in it, or a later allocation
    // could overwrite a live definition.
    for (const auto& n : kept) EXPECT_FALSE(global.contains(tdefs[n])) << toUtf8(n);
    // A dropped name can be used again.
    createTable(pages, groupSpec(names[1]), kCreated);
    kept.insert(names[1]);

    TempDir dir;
    std::string path = dir.file("many.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    expectNoDamage(db);
    EXPECT_EQ(tableNames(db), kept);
    size_t rows = 0;
    for (Cursor c = db.table(names[12]).scan(); c.next();) ++rows;
    EXPECT_EQ(rows, 300u);
    SKIP_WITHOUT_MDBTOOLS();
    EXPECT_EQ(testing::mdbTables(path).size(), kept.size());
}

// A dropped table gives back the pages of every long value its rows point
// to, listed in its maps or not, and never a page a damaged pointer names
// that holds no long values.
TEST(WriteSchema, ADroppedTableFreesThePagesOfItsLongValuesAndNoOtherTablesPage) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    const Format& fmt = pages.format();
    uint32_t other = createTable(pages, groupSpec(u"Другая"), kCreated);
    // This row is the bait: the damaged pointer made below will name it, and it has to survive the
    // drop of Notes.
    RowId otherRow = TableWriter(pages, other).insert({std::u16string(u"Химия"), Null{}, Null{}, Null{}, Null{}});
    TableSpec notes;
    notes.name = u"Notes";
    notes.columns = {{u"id", ColumnType::Long, 0, true}, {u"Body", ColumnType::Memo}};
    uint32_t tdef = createTable(pages, notes, kCreated);
    TableWriter w(pages, tdef);
    // 6000 Cyrillic characters take 12000 bytes, as compression gains nothing on them, so the
    // value needs three 4096-byte pages. The 900 characters of the next row take 1800 bytes and
    // fit on one.
    RowId chained = w.insert({Null{}, std::u16string(6000, u'Щ')});
    RowId damaged = w.insert({Null{}, std::u16string(900, u'ю')});
    const ColumnDef& body = w.layout().columns.at(1);
    // Entry 0 belongs to Body because that is the table's one long-value column; id has no such
    // map.
    const RowPointer bodyMap = w.layout().columnUsage.at(0).usedPages;

    // The chain's pages after its first are left out of the column's map.
    std::vector<uint32_t> chain;
    forEachLongValueRow(pages, *storedVariableField(w.rowBytes(chained), fmt, body.varIndex, body.number),
                        [&](RowPointer at, EditableDataPage&) { chain.push_back(at.page); });
    ASSERT_EQ(chain.size(), 3u);
    UsageMap listed = UsageMap::load(pages, bodyMap);
    // Starts at 1 to keep the chain's first page listed. The others can then be found just by
    // following the chain from the row, which is what the drop has to do.
    for (size_t i = 1; i < chain.size(); ++i) listed.remove(chain[i]);
    listed.store(pages, [&] { return pages.appendPage(); });
    // The other value's field points at the other table's row instead.
    EditableDataPage home = EditableDataPage::parse(pages.readPage(damaged.page), fmt, damaged.page);
    std::vector<uint8_t> row = home.slot(damaged.row).bytes;
    // The field is a view into row, not a copy; the offset computed below from the two data
    // pointers depends on that. Row must not be resized or reassigned until the new bytes are
    // copied in.
    auto field = *storedVariableField(row, fmt, body.varIndex, body.number);
    LongValueField pointer = LongValueField::parse(field);
    pointer.pointer = {otherRow.page, uint8_t(otherRow.row)};
    std::array<uint8_t, LongValueField::kSize> bytes = pointer.encode();
    // The encoded pointer has a fixed size and overwrites the old one in place, so the row keeps
    // its length and the rest of its layout.
    std::copy(bytes.begin(), bytes.end(), row.begin() + (field.data() - row.data()));
    ASSERT_TRUE(home.replace(damaged.row, row));
    pages.writePage(damaged.page, home.image());

    dropTable(pages, u"Notes");
    FreePageMap global = FreePageMap::load(pages);
    for (uint32_t p : chain) EXPECT_TRUE(global.contains(p)) << "long-value page " << p;
    EXPECT_FALSE(global.contains(otherRow.page));
    TempDir dir;
    std::string path = dir.file("dropped.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    expectNoDamage(db);
    Cursor c = db.table(u"Другая").scan();
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.values()[0], Value(std::u16string(u"Химия")));
}

TEST(WriteSchema, NamesMatchWhateverTheirCase) {
    struct Case {
        std::u16string a, b;
        bool same;
    };
    const Case cases[] = {
        {u"MSysRelationships", u"msysrelationships", true},
        {u"Group_1", u"GROUP_1", true},
        {u"Group", u"Groups", false},
        {u"a[b]", u"A[B]", true},
        {u"@", u"`", false},                          // a byte apart as 'A' and 'a' are, but no letters
        {u"Группа", u"ГРУППА", true},
        {u"\u212A", u"k", true},                     // the Kelvin sign folds to a plain k
        {u"Stra\u00DFe", u"STRASSE", true},          // and a sharp s to two letters
        {u"", u"", true},
    };
    // Tried both ways round, since a comparison that folds just one side could pass in one
    // direction. The sharp s pair has 6 characters against 7, so a check of lengths before folding
    // would wrongly tell them apart.
    for (const Case& c : cases) {
        EXPECT_EQ(sameName(c.a, c.b), c.same) << toUtf8(c.a) << " / " << toUtf8(c.b);
        EXPECT_EQ(sameName(c.b, c.a), c.same) << toUtf8(c.b) << " / " << toUtf8(c.a);
    }
}

TEST(WriteSchema, TextIsCompressedOnlyWhenThatIsShorter) {
    struct Case {
        std::u16string text;
        bool compressed;
    };
    // Compression saves a byte on each narrow character but costs a two-byte marker, plus switches
    // around wide runs. Monday takes 2 + 6 = 8 bytes instead of 12. The three separate narrow
    // letters in the fifth case could save 3 bytes at best, less than marker and switches
    // together.
    const Case cases[] = {
        {u"Monday", true},
        {u"Математика", false},             // two bytes a character either way
        {u"ИВТ-21 lab room 12", true},      // long one-byte runs pay for the switches
        {u"a\u0400b", false},               // a character with a zero low byte cannot be compressed
        {u"a\u041Ca\u041Ca\u041C", false},     // three narrow ones, but each run too short to switch to
        {u"", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = encodeJet4Text(c.text, true);
        // Appended to a row under way, the same bytes after what it holds.
        std::vector<uint8_t> row{0x55, 0x66};
        appendJet4Text(c.text, true, row);
        EXPECT_EQ(row.size(), b.size() + 2) << toUtf8(c.text);
        EXPECT_TRUE(std::equal(b.begin(), b.end(), row.begin() + 2)) << toUtf8(c.text);
        EXPECT_EQ(row[0], 0x55);
        // The size test comes first because empty text encodes to no bytes. Plain text starting
        // with U+FEFF would have the same two leading bytes as the marker; none of the cases does.
        bool marked = b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
        EXPECT_EQ(marked, c.compressed) << toUtf8(c.text);
        if (marked) {
            EXPECT_LT(b.size(), c.text.size() * 2);
        }
        EXPECT_EQ(encodeJet4Text(c.text, false).size(), c.text.size() * 2);
    }
    // Compressed text reads back through the engine and mdbtools.
    TempDir dir;
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    uint32_t t = createTable(pages, groupSpec(u"T"), kCreated);
    TableWriter w(pages, t);
    for (const Case& c : cases) w.insert({c.text, Null{}, Null{}, Null{}, Null{}});
    std::string path = dir.file("text.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    std::vector<std::u16string> got;
    // std::get throws on Null, so the last case also shows that empty text is stored as text and
    // does not come back as a null.
    for (Cursor c = db.table(u"T").scan(); c.next();) got.push_back(std::get<std::u16string>(c.values()[0]));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].text);
    SKIP_WITHOUT_MDBTOOLS();
    auto records = testing::mdbExport(path, "T");
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    // mdb-export writes empty text as it writes NULL: an empty field.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(records[i + 1][0].value_or(""), toUtf8(cases[i].text));
}

TEST(WriteSchema, ADefinitionLongerThanAPageIsChained) {
    MemoryPages pages;
    buildEmptyDatabase(pages, kCreated);
    TableSpec layout;
    layout.name = u"Широкая";
    for (int i = 0; i < 120; ++i) {
        // Each name has 56 to 58 characters, within the limit of 64. At two bytes a character, 120
        // names take at least 13440 bytes, more than three 4096-byte pages hold, hence the four
        // pages expected below.
        std::u16string name = u"Столбец номер " + fromUtf8(std::to_string(i)) + u" " + std::u16string(40, u'ж');
        layout.columns.push_back({name, i % 3 ? ColumnType::Text : ColumnType::Long, 10});
    }
    uint32_t tdef = createTable(pages, layout, kCreated);
    EXPECT_GE(readTableDef(pages, tdef).pages.size(), 4u);
    std::vector<Value> row;
    // Must follow the same i % 3 rule as the columns above: a Long in columns 0, 3, 6 and so on,
    // text elsewhere. The text is at most four characters, within the declared 10.
    for (int i = 0; i < 120; ++i) row.push_back(i % 3 ? Value(std::u16string(u"з") + fromUtf8(std::to_string(i))) : Value(int32_t(i)));
    TableWriter(pages, tdef).insert(row);

    TempDir dir;
    std::string path = dir.file("wide.mdb");
    testing::writeImage(pages, path);
    Database db = Database::open(path);
    expectNoDamage(db);
    Table t = db.table(u"Широкая");
    ASSERT_EQ(t.columns().size(), 120u);
    // The last column's name is stored far along the chain, so it reads correctly only if the
    // pages were linked and joined in order.
    EXPECT_EQ(t.columns()[119].name, layout.columns[119].name);
    Cursor c = t.scan();
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.values(), row);
    SKIP_WITHOUT_MDBTOOLS();
    auto records = testing::mdbExport(path, "Широкая");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 120u);
    EXPECT_EQ(records[0][119], toUtf8(layout.columns[119].name));
    EXPECT_EQ(records[1][119], "з119");
}

}  // namespace
}  // namespace jet
