// The accounts of the table definition and of the system tables' rows
// against what Access wrote: every definition of every Jet 4 fixture,
// decoded and encoded again unchanged, gives back its bytes, and written as
// a chain gives back its pages; every row of MSysObjects, MSysQueries and
// MSysACEs of every fixture gives back the values it was decoded from.
#include <gtest/gtest.h>

#include <functional>

#include "database/table_state.h"
#include "fixture_util.h"
#include "format/byte_writer.h"
#include "format/catalog_row.h"
#include "format/format.h"
#include "format/page_space.h"
#include "format/table_def.h"

namespace jet {
namespace {

using testing::fixture;

std::vector<std::string> jet4Fixtures() {
    std::vector<std::string> out;
    for (const std::string& f : testing::fixtureFiles())
        if (f.find("/jet3/") == std::string::npos) out.push_back(f);
    for (const char* f : {"written-elsewhere/testUnicodeCompV2003.mdb"})
        if (std::filesystem::exists(fixture(f))) out.push_back(fixture(f));
    return out;
}

// The pages of a definition's chain as the file holds them (decoded when
// the file's pages are encoded).
std::vector<PageBytes> chainPages(const DatabaseImpl& db, const TableDef& def) {
    std::vector<PageBytes> out;
    for (uint32_t n : def.pages) {
        auto d = db.pager().page(n)->data();
        out.emplace_back(d.begin(), d.end());
    }
    return out;
}

std::vector<uint8_t> glued(const std::vector<PageBytes>& pages, const Format& fmt) {
    std::vector<uint8_t> out;
    for (const PageBytes& p : pages)
        out.insert(out.end(), p.begin() + (out.empty() ? 0 : long(fmt.tdefContinuationHeader)), p.end());
    return out;
}

// Where two byte strings first differ in [from, to), as text; empty when they agree.
std::string difference(std::span<const uint8_t> ours, std::span<const uint8_t> theirs, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (ours[i] != theirs[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(ours[i]) + " instead of " +
                   std::to_string(theirs[i]);
    return {};
}

// A page space holding just the pages a definition's chain has in the file.
class ChainPages : public MemoryPages {
public:
    explicit ChainPages(const std::vector<uint32_t>& numbers, const std::vector<PageBytes>& pages) {
        for (uint32_t n = 0; n <= *std::max_element(numbers.begin(), numbers.end()); ++n) appendPage();
        for (size_t i = 0; i < numbers.size(); ++i) writePage(numbers[i], pages[i]);
    }
};

TEST(DefinitionRoundTrip, EveryAccessDefinitionEncodesToItsOwnBytes) {
    SKIP_WITHOUT_FIXTURES();
    const std::vector<std::string> files = jet4Fixtures();
    const Format& fmt = Format::jet4();
    size_t definitions = 0;
    for (const std::string& path : files) {
        Database db = Database::open(path, testing::optionsFor(path));
        const DatabaseImpl& impl = *EngineAccess::impl(db);
        for (const CatalogEntry& e : db.catalog()) {
            if (!e.definitionPage) continue;
            SCOPED_TRACE(path + ": " + toUtf8(e.name));
            const TableDef def = *impl.tableDef(e.definitionPage);
            const std::vector<PageBytes> pages = chainPages(impl, def);
            const std::vector<uint8_t> stored = glued(pages, fmt);
            const std::vector<uint8_t> encoded = encodeTableDef(def, fmt);
            ASSERT_EQ(encoded.size(), loadU32(stored, fmt.tdefLengthOffset));
            // Free space and next page belong to the pages: the chain writer sets them.
            EXPECT_EQ(difference(encoded, stored, 0, 2), "");
            EXPECT_EQ(difference(encoded, stored, 8, encoded.size()), "");

            // Written over the same pages, the chain holds what Access wrote up
            // to the definition's end (past it Access leaves old bytes we clear).
            ChainPages space(def.pages, pages);
            TableDef rewritten = def;
            EXPECT_TRUE(writeTableDef(space, rewritten, [] () -> uint32_t { throw std::logic_error("grew"); }).empty());
            EXPECT_EQ(rewritten.pages, def.pages);
            size_t left = encoded.size();
            for (size_t i = 0; i < pages.size(); ++i) {
                const size_t header = i ? fmt.tdefContinuationHeader : 0;
                const size_t used = std::min<size_t>(left + header, fmt.pageSize);
                PageBytes written = space.readPage(def.pages[i]);
                EXPECT_EQ(difference(written, pages[i], 0, used), "") << "page " << i << " of the chain";
                left -= used - header;
            }
            ++definitions;
        }
    }
    EXPECT_GT(definitions, 300u);
}

// One system table's account: the columns it names, and decode then encode.
struct SystemRows {
    const char16_t* table;
    std::vector<const char16_t*> named;
    std::function<std::vector<Value>(const TableDef&, const std::vector<Value>&)> roundTrip;
};

template <class Columns>
std::function<std::vector<Value>(const TableDef&, const std::vector<Value>&)> through() {
    return [](const TableDef& def, const std::vector<Value>& row) {
        Columns columns(def);
        return columns.encode(columns.decode(row));
    };
}

TEST(SystemRowRoundTrip, EveryAccessRowEncodesToTheValuesItWasDecodedFrom) {
    SKIP_WITHOUT_FIXTURES();
    const std::vector<std::string> files = testing::fixtureFiles();
    const SystemRows accounts[] = {
        {u"MSysObjects",
         {u"Id", u"ParentId", u"Name", u"Type", u"DateCreate", u"DateUpdate", u"Owner", u"Flags", u"Database",
          u"ForeignName"},
         through<CatalogColumns>()},
        {u"MSysQueries", {u"ObjectId", u"Attribute", u"Expression", u"Name1", u"Name2", u"Flag", u"Order"},
         through<QueryColumns>()},
        {u"MSysACEs", {u"ObjectId", u"SID", u"ACM", u"FInheritable"}, through<AceColumns>()},
    };
    size_t rows = 0;
    for (const std::string& path : files) {
        Database db = Database::open(path, testing::optionsFor(path));
        const std::vector<CatalogEntry> catalog = db.catalog();
        for (const SystemRows& account : accounts) {
            auto held = [&](const CatalogEntry& e) {
                return e.kind == ObjectKind::SystemTable && e.name == account.table;
            };
            if (std::none_of(catalog.begin(), catalog.end(), held)) continue;
            Table t = db.table(account.table);
            const TableDef& def = *EngineAccess::state(t)->def;
            const ColumnsByName columns(def);
            for (Cursor c = t.scan(); c.next(); ++rows) {
                const std::vector<Value> back = account.roundTrip(def, c.values());
                for (const char16_t* name : account.named) {
                    int at = columns.at(name);
                    if (at < 0) continue;
                    EXPECT_EQ(back[size_t(at)], c.values()[size_t(at)])
                        << path << ": " << toUtf8(account.table) << "." << toUtf8(name) << " of row " << rows;
                }
            }
        }
    }
    EXPECT_GT(rows, 2000u);
}

}  // namespace
}  // namespace jet
