// Shares of a scan, each read through a handle of its own, put together
// stretch by stretch, give exactly a plain scan's rows in its order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "fixture_util.h"
#include "jet/database.h"

namespace jet {
namespace {

using testing::TempDir;

// One row copied out while its cursor stands on it, so rows read through different handles can be
// compared after those cursors have moved on.
struct SeenRow {
    RowId id;
    size_t stretch = 0;
    std::vector<Value> values;
    // Holds just the cells appendText accepted, in column order. A refused cell leaves no entry,
    // so a cell accepted on one side and refused on the other gives unequal lists.
    std::vector<std::string> texts;  // through appendText
};

// Reads text cells twice, through values() and through appendText, so both ways of reading are
// compared between a share and the plain scan.
SeenRow seen(const Table& t, const Cursor& c) {
    SeenRow r{c.rowId(), c.stretch(), c.values(), {}};
    for (size_t i = 0; i < t.columns().size(); ++i) {
        const ColumnType type = t.columns()[i].type;
        std::string text;
        if ((type == ColumnType::Text || type == ColumnType::Memo) && c.appendText(i, text)) r.texts.push_back(text);
    }
    return r;
}

// shares: a handle each, on the file db reads.
void expectSharesMakeTheScan(const Database& db, const std::vector<Database>& shares, const std::u16string& name) {
    const size_t parts = shares.size();
    const std::string what = db.path() + " " + toUtf8(name) + " in " + std::to_string(parts);
    // The plain scan and the shares run inside one readConsistently: a commit landing between them
    // could make the two sides differ though the split is right.
    db.readConsistently([&] {
        const Table t = db.table(name);
        std::vector<SeenRow> whole;
        for (Cursor c = t.scan(TextCells::Utf8); c.next();) whole.push_back(seen(t, c));
        // Ordered by stretch, which does the putting together: with 3 parts, part 0 brings
        // stretches 0, 3, 6 and part 1 brings 1, 4, 7, and walking the map yields 0, 1, 2, 3 and
        // so on.
        std::map<size_t, std::vector<SeenRow>> byStretch;
        for (size_t part = 0; part < parts; ++part) {
            const Table share = shares[part].table(name);
            size_t last = 0;
            for (Cursor c = share.scan(TextCells::Utf8, {part, parts}); c.next();) {
                ASSERT_EQ(c.stretch() % parts, part) << what;
                // Equal is allowed because many rows share a stretch. Going backwards is not: the
                // merge keeps rows of a stretch in the order they arrive.
                ASSERT_GE(c.stretch(), last) << what;
                last = c.stretch();
                byStretch[c.stretch()].push_back(seen(share, c));
            }
        }
        // Position in the plain scan. It runs on across stretches, so a row lost or doubled in one
        // share shifts all comparisons after it.
        size_t at = 0;
        for (const auto& [stretch, rows] : byStretch)
            for (const SeenRow& r : rows) {
                // Guards the indexing below when the shares yield more rows than the scan.
                ASSERT_LT(at, whole.size()) << what;
                EXPECT_EQ(r.id, whole[at].id) << what << " row " << at;
                EXPECT_EQ(r.stretch, whole[at].stretch) << what << " row " << at;
                EXPECT_EQ(r.values, whole[at].values) << what << " row " << at;
                EXPECT_EQ(r.texts, whole[at].texts) << what << " row " << at;
                ++at;
            }
        // The loop alone would not notice shares that stop early; this count does.
        EXPECT_EQ(at, whole.size()) << what;
    });
}

// Opens the file anew for each share, so that no two shares go through one handle.
std::vector<Database> handles(const std::string& path, const OpenOptions& options, size_t n) {
    std::vector<Database> out;
    for (size_t i = 0; i < n; ++i) out.push_back(Database::open(path, options));
    return out;
}

// Rows over many stretches, with a run of pages left empty by deletes and
// rows moved off their pages by updates that made them longer.
TEST(ScanShares, PutTogetherAreTheScan) {
    TempDir tmp;
    const std::string path = tmp.file("s.mdb");
    {
        Database db = Database::create(path);
        db.createTable({u"T",
                        {{u"id", ColumnType::Long, 0, true},
                         {u"name", ColumnType::Text, 200},
                         {u"note", ColumnType::Memo},
                         {u"n", ColumnType::Double}},
                        {u"id"}});
        Table t = db.table(u"T");
        // ids[i] stays the row inserted as number i, which lets the second transaction pick rows
        // by number.
        std::vector<RowId> ids;
        db.transaction([&] {
            for (int i = 0; i < 6000; ++i)
                ids.push_back(t.insert({Null{}, std::u16string(size_t(20 + i % 60), char16_t(u'а' + i % 32)),
                                        i % 5 ? Value(Null{}) : Value(std::u16string(size_t(100 + i), u'ж')),
                                        double(i) / 7}));
        });
        db.transaction([&] {
            // Takes out 1500 neighbouring rows, enough to empty whole pages in the middle of the
            // table.
            for (int i = 2000; i < 3500; ++i) t.remove(ids[size_t(i)]);
            // Every ninth row outside the deleted range grows from 20 to 79 characters of name to
            // the column's full 200. The deleted rows must be skipped, as their ids no longer name
            // a row.
            for (int i = 0; i < 6000; i += 9)
                if (i < 2000 || i >= 3500) t.update(ids[size_t(i)], {{1, std::u16string(200, u'ё')}});
        });
        for (const Problem& p : db.check()) EXPECT_FALSE(p.damage) << p.text;
    }
    Database db = Database::open(path);
    size_t stretches = 0;
    // The last row's stretch plus one, which is the number of stretches reached since the numbers
    // do not fall along a scan.
    for (Cursor c = db.table(u"T").scan(); c.next();) stretches = c.stretch() + 1;
    // With at least four stretches a split in three wraps round: stretch 3 falls to part 0 again.
    EXPECT_GE(stretches, 4u);
    for (size_t parts : {1u, 2u, 3u, 7u}) expectSharesMakeTheScan(db, handles(path, {}, parts), u"T");
    // Parts count from 0, so of two parts the last is 1; a split into zero parts is refused as
    // well. The throw comes from scan itself, before a row is asked for.
    EXPECT_THROW(db.table(u"T").scan(TextCells::Utf8, {2, 2}), Error);
    EXPECT_THROW(db.table(u"T").scan(TextCells::Utf8, {0, 0}), Error);
}

// A share checks that its handle reads the file its caller's does.
TEST(ScanShares, HandlesTellWhetherTheyReadOneFile) {
    TempDir tmp;
    const std::string path = tmp.file("a.mdb"), link = tmp.file("b.mdb"), other = tmp.file("c.mdb");
    Database::create(path);
    Database::create(other);
    // A hard link gives one file a second name, so the ids compared below must come from the file
    // and not from its path.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    const Database a = Database::open(path);
    EXPECT_EQ(Database::open(path).fileId(), a.fileId());
    EXPECT_EQ(Database::open(link).fileId(), a.fileId());
    EXPECT_NE(Database::open(other).fileId(), a.fileId());
}

TEST(ScanShares, PutTogetherAreTheScanOnEveryFixture) {
    SKIP_WITHOUT_FIXTURES();
    for (const std::string& path : testing::fixtureFiles()) {
        const OpenOptions options = testing::optionsFor(path);
        Database db = Database::open(path, options);
        // Two handles serve all tables of the file, so each share handle is also used for one scan
        // after another.
        const std::vector<Database> shares = handles(path, options, 2);
        for (const CatalogEntry& e : db.catalog())
            if (e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable)
                expectSharesMakeTheScan(db, shares, e.name);
    }
}

}  // namespace
}  // namespace jet
