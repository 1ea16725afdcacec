// The stored structures of every fixture, decoded and encoded again. Each
// structure has one account that reads it and writes it: what it writes from
// what it read must be what the file holds, and its read side and write side
// must see the same thing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "database/database_impl.h"
#include "database/table_state.h"
#include "fixture_util.h"
#include "format/data_page.h"
#include "format/long_value.h"
#include "format/page_space.h"
#include "format/row.h"
#include "format/text.h"
#include "format/usage_map.h"

namespace jet {
namespace {

// The fixture folders read by the engine's other tests, and the files that
// other programs wrote.
std::vector<std::string> everyFixture() {
    std::vector<std::string> out = testing::fixtureFiles();
    std::filesystem::path elsewhere = testing::fixture("written-elsewhere");
    if (std::filesystem::exists(elsewhere))
        for (const auto& e : std::filesystem::directory_iterator(elsewhere))
            if (e.path().extension() == ".mdb") out.push_back(e.path().string());
    return out;
}

std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The pages of an open file as the write side sees them, in the file's own
// format (Jet 3 files too, which the engine never writes).
class FilePages final : public PageSpace {
public:
    explicit FilePages(const DatabaseImpl& db) : db_(db) {}
    const Format& format() const override { return db_.format(); }
    uint32_t pageSize() const override { return db_.pager().pageSize(); }
    uint32_t pageCount() const override { return db_.pager().pageCount(); }
    PageBytes readPage(uint32_t n) override { return db_.pager().page(n)->bytes; }
    void writePage(uint32_t, std::span<const uint8_t>) override { ADD_FAILURE() << "a reader wrote a page"; }
    uint32_t appendPage() override { throw Error(ErrorCode::ReadOnly, "the fixtures stay as they are"); }

private:
    const DatabaseImpl& db_;
};

// A copy of the whole file in memory, to store structures into.
MemoryPages copyOf(const DatabaseImpl& db) {
    MemoryPages pages(db.pager().pageSize());
    for (uint32_t n = 0; n < db.pager().pageCount(); ++n) pages.appendPage();
    for (uint32_t n = 1; n < db.pager().pageCount(); ++n) pages.writePage(n, db.pager().page(n)->bytes);
    return pages;
}

struct OpenFixture {
    Database db;
    const DatabaseImpl& impl;
    const Format& fmt;
    const Pager& pager;
    explicit OpenFixture(const std::string& path)
        : db(Database::open(path, testing::optionsFor(path))), impl(*EngineAccess::impl(db)), fmt(impl.format()),
          pager(impl.pager()) {}
};

void forEachFixture(const std::function<void(OpenFixture&)>& check) {
    SKIP_WITHOUT_FIXTURES();
    const std::vector<std::string> files = everyFixture();
    for (const std::string& path : files) {
        SCOPED_TRACE(nameOf(path));
        OpenFixture f(path);
        Pager::ReadScope scope(f.pager);
        check(f);
    }
}

void forEachTable(const OpenFixture& f, const std::function<void(const TableDef&)>& check) {
    for (const CatalogEntry& e : f.impl.catalog())
        if (e.kind == ObjectKind::Table || e.kind == ObjectKind::SystemTable) check(*f.impl.tableDef(e.definitionPage));
}

// Every live row of a table, where its page holds it.
void forEachRow(const OpenFixture& f, const TableDef& def,
                const std::function<void(std::span<const uint8_t> row, const RowLayout& layout)>& check) {
    for (uint32_t n : UsageMap::read(f.pager, f.fmt, def.usedPages).pages()) {
        PageRef p = f.pager.page(n);
        if (!DataPage::belongsTo(p->data(), f.fmt, def.firstPage)) continue;
        DataPage page(p->data(), f.fmt, n);
        for (uint16_t i = 0; i < page.rowCount(); ++i) {
            RowSlot s = page.row(i);
            if (s.deleted || s.lookup) continue;
            SCOPED_TRACE("row " + std::to_string(n) + ":" + std::to_string(i));
            check(s.bytes, parseRowLayout(s.bytes, f.fmt, def.varColumnCount > 0));
        }
    }
}

std::span<const uint8_t> variableField(const RowLayout& L, uint16_t varIndex) {
    return L.row.subspan(L.varOffsets[varIndex], L.varOffsets[varIndex + 1] - L.varOffsets[varIndex]);
}

// A column's variable field, when the row stores one.
std::optional<std::span<const uint8_t>> fieldOf(const RowLayout& L, const ColumnDef& c) {
    if (c.fixed() || !L.columnPresent(c.number) || size_t(c.varIndex) + 1 >= L.varOffsets.size())
        return std::nullopt;
    return variableField(L, c.varIndex);
}

void expectSameSlots(const DataPage& view, const EditableDataPage& edit) {
    ASSERT_EQ(view.rowCount(), edit.slotCount());
    for (uint16_t i = 0; i < view.rowCount(); ++i) {
        RowSlot s = view.row(i);
        const EditableDataPage::Slot& e = edit.slot(i);
        EXPECT_EQ(s.deleted, e.deleted) << "slot " << i;
        EXPECT_EQ(s.lookup, e.lookup) << "slot " << i;
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), e.bytes.begin(), e.bytes.end())) << "slot " << i;
    }
}

TEST(StoredDataPages, ReadForAScanAndForAWriteTheyHoldTheSameRowsAndKeepThemWhenLaidOutAgain) {
    forEachFixture([](OpenFixture& f) {
        for (uint32_t n = 1; n < f.pager.pageCount(); ++n) {
            PageRef p = f.pager.page(n);
            if (p->type() != uint8_t(PageType::Data)) continue;
            SCOPED_TRACE("page " + std::to_string(n));
            DataPage view(p->data(), f.fmt, n);
            EditableDataPage edit = EditableDataPage::parse(p->data(), f.fmt, n);
            expectSameSlots(view, edit);
            EXPECT_EQ(edit.owner(), view.tdefPage());
            // Laid out again, every row and flag is where a reader looks for it.
            std::vector<uint8_t> image = edit.image();
            expectSameSlots(DataPage(image, f.fmt, n), edit);
            EXPECT_EQ(EditableDataPage::freeForNewRowOf(image, f.fmt), edit.freeForNewRow());
        }
    });
}

TEST(StoredRows, EveryJet4RowIsLaidOutAgainFromItsParts) {
    forEachFixture([](OpenFixture& f) {
        if (f.fmt.isJet3()) return;  // the engine lays out Jet 4 rows only
        forEachTable(f, [&](const TableDef& def) {
            forEachRow(f, def, [&](std::span<const uint8_t> row, const RowLayout& L) {
                const size_t varCount = L.varOffsets.empty() ? 0 : L.varOffsets.size() - 1;
                const size_t dataEnd = row.size() - L.nullMask.size();
                // A row may keep unused bytes between its data and its offset
                // table (Access pads short rows): the layout has no place for them.
                const bool offsetTable = !L.varOffsets.empty();
                const size_t dataLength = offsetTable ? L.varOffsets[varCount] : dataEnd;
                const size_t tableStart = offsetTable ? dataEnd - 2 * (varCount + 2) : dataEnd;
                const size_t fixedEnd = offsetTable ? L.varOffsets[0] : dataEnd;
                RowBuilder b(f.fmt, L.columnCount, fixedEnd - 2, varCount, offsetTable);
                std::span<const uint8_t> fixed = row.subspan(2, fixedEnd - 2);
                std::copy(fixed.begin(), fixed.end(), b.fixedPart().begin());
                // Access leaves bits set past the last column, in the mask's last byte.
                for (uint16_t c = 0; c < L.nullMask.size() * 8; ++c)
                    if (L.nullMask[c / 8] & (1u << (c % 8))) b.markPresent(c);
                for (size_t v = 0; v < varCount; ++v) b.addVariable(variableField(L, uint16_t(v)));
                std::vector<uint8_t> want(row.begin(), row.begin() + long(dataLength));
                want.insert(want.end(), row.begin() + long(tableStart), row.end());
                EXPECT_EQ(b.finish(), want);
            });
        });
    });
}

// The bytes of a map row, and of the bitmap pages of a reference map, made
// again from what was decoded.
void expectMapEncodesBack(const OpenFixture& f, std::span<const uint8_t> row) {
    auto pageOf = [&](uint32_t n) { return f.pager.page(n)->bytes; };
    UsageMapContent m = decodeUsageMap(row, f.fmt, UINT64_MAX, pageOf);
    if (m.type == kInlineUsageMap) {
        std::vector<uint8_t> again = emptyInlineMapRow(m.start, row.size());
        MapBits bits = MapBits::ofInlineRow(again);
        for (uint32_t p : m.pages) bits.mark(p);
        EXPECT_TRUE(std::equal(again.begin(), again.end(), row.begin(), row.end()));
        return;
    }
    EXPECT_EQ(bitmapPagesNamedIn(row).size(),
              size_t(std::count_if(m.slots.begin(), m.slots.end(),
                                   [](uint32_t s) { return UsageMapContent::bitmapPageIn(s).has_value(); })));
    for (size_t k = 0; k < m.slots.size(); ++k) {
        auto at = UsageMapContent::bitmapPageIn(m.slots[k]);
        if (!at) continue;
        std::vector<uint8_t> page = emptyBitmapPage(f.fmt);
        MapBits bits = MapBits::ofBitmapPage(page, f.fmt, k);
        for (uint32_t p : m.pages)
            if (p >= bits.first && p < bits.end()) bits.mark(p);
        EXPECT_EQ(page, pageOf(*at)) << "bitmap page " << *at;
    }
}

TEST(StoredUsageMaps, EveryMapEncodesBackToItsBytesAndStoresBackToItsPages) {
    forEachFixture([](OpenFixture& f) {
        DataPage pageOne(f.pager.page(1)->data(), f.fmt, 1);
        expectMapEncodesBack(f, pageOne.row(0).bytes);
        MemoryPages copy = copyOf(f.impl);
        forEachTable(f, [&](const TableDef& def) {
            for (RowPointer at : def.usageMaps()) {
                SCOPED_TRACE("map " + std::to_string(at.page) + ":" + std::to_string(at.row));
                DataPage page(f.pager.page(at.page)->data(), f.fmt, at.page);
                expectMapEncodesBack(f, page.row(at.row).bytes);
                if (f.fmt.isJet3()) continue;  // the engine stores Jet 4 maps only
                // Read for a write and stored unchanged, a map lists the
                // same pages and keeps its bitmap pages as they were.
                UsageMap read = UsageMap::read(f.pager, f.fmt, at);
                UsageMap::load(copy, at).store(copy, [&]() -> uint32_t {
                    ADD_FAILURE() << "an unchanged map took a new page";
                    return 0;
                });
                EXPECT_EQ(UsageMap::load(copy, at).pages(), read.pages());
                for (uint32_t b : read.bitmapPages()) EXPECT_EQ(copy.readPage(b), f.pager.page(b)->bytes);
            }
        });
    });
}

TEST(StoredLongValues, TheReaderAndTheWriteSideWalkerFollowTheSameRows) {
    forEachFixture([](OpenFixture& f) {
        FilePages pages(f.impl);
        forEachTable(f, [&](const TableDef& def) {
            forEachRow(f, def, [&](std::span<const uint8_t>, const RowLayout& L) {
                for (const ColumnDef& c : def.columns) {
                    auto field = fieldOf(L, c);
                    if (!c.isLongValue() || !field || field->size() < LongValueField::kSize) continue;
                    LongValueField lv = LongValueField::parse(*field);
                    std::array<uint8_t, LongValueField::kSize> encoded = lv.encode();
                    EXPECT_TRUE(std::equal(encoded.begin(), encoded.begin() + 8, field->begin()));
                    if (lv.kind == kLongValueInline) continue;
                    std::vector<uint8_t> walked;
                    forEachLongValueRow(pages, *field, [&](RowPointer at, EditableDataPage& page) {
                        std::span<const uint8_t> row = page.slot(at.row).bytes;
                        if (lv.kind == kLongValueChain) row = row.subspan(4);
                        walked.insert(walked.end(), row.begin(), row.end());
                    });
                    ASSERT_GE(walked.size(), lv.length);
                    walked.resize(lv.length);
                    EXPECT_EQ(readLongValue(f.pager, f.fmt, *field), walked);
                }
            });
        });
    });
}

TEST(StoredText, EveryJet4TextEncodesAgainToTheSameTextAndNoLonger) {
    forEachFixture([](OpenFixture& f) {
        if (f.fmt.isJet3()) return;
        forEachTable(f, [&](const TableDef& def) {
            forEachRow(f, def, [&](std::span<const uint8_t>, const RowLayout& L) {
                for (const ColumnDef& c : def.columns) {
                    auto field = fieldOf(L, c);
                    if (c.type != ColumnType::Text || !field) continue;
                    std::u16string text = decodeJet4Text(*field);
                    // Access switches to one-byte characters even for a
                    // single space between Cyrillic words; we switch only
                    // where it saves a byte, so ours is never longer.
                    std::vector<uint8_t> ours = encodeJet4Text(text, c.compressedUnicode());
                    EXPECT_EQ(decodeJet4Text(ours), text);
                    EXPECT_LE(ours.size(), field->size()) << toUtf8(text);
                }
            });
        });
    });
}

}  // namespace
}  // namespace jet
