// A usage map kept by a writer and stored again and again rewrites only the
// bits that changed; read back after every store, it must still list exactly
// the pages it was given, in the inline form and in the reference form,
// including pages added and removed again between two stores.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "format/usage_map.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "table/table_writer.h"
#include "write_support.h"

using namespace jet;

namespace {

constexpr double kCreated = 46000.5;

TEST(UsageMapStore, AMapStoredAgainAndAgainListsExactlyItsPages) {
    struct Case {
        const char* name;
        uint32_t lowest, highest;  // where the pages lie
    };
    const Case cases[] = {
        {"inline", 10, 400},
        {"reference, one bitmap page", 10, 30000},
        {"reference, several bitmap pages", 10, 120000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPages pages;
        buildEmptyDatabase(pages, kCreated);
        uint32_t tdef = createTable(pages, jet::testing::groupSpec(u"Карта"), kCreated);
        const RowPointer at = TableWriter(pages, tdef).layout().usedPages;
        auto allocate = [&] { return pages.appendPage(); };

        const std::vector<uint32_t> first = UsageMap::load(pages, at).pages();
        std::set<uint32_t> want(first.begin(), first.end());
        UsageMap kept = UsageMap::load(pages, at);
        std::mt19937 random(20270102);
        std::uniform_int_distribution<uint32_t> page(c.lowest, c.highest);
        for (int round = 0; round < 60; ++round) {
            for (int i = 0; i < 20; ++i) {
                uint32_t p = page(random);
                if (random() % 3 == 0 && !want.empty()) {
                    // Mostly pages it lists, sometimes one it does not.
                    if (random() % 4) {
                        auto it = want.lower_bound(p);
                        p = it == want.end() ? *want.begin() : *it;
                    }
                    kept.remove(p);
                    want.erase(p);
                } else {
                    kept.add(p);
                    want.insert(p);
                    if (random() % 5 == 0) {  // added and gone again before the store
                        uint32_t q = page(random);
                        if (!want.count(q)) {
                            kept.add(q);
                            kept.remove(q);
                        }
                    }
                }
            }
            bool grew = false;
            kept.store(pages, [&] {
                grew = true;
                return allocate();
            });
            if (grew) kept = UsageMap::load(pages, at);  // as the writer does
            const std::vector<uint32_t> listed = UsageMap::load(pages, at).pages();
            ASSERT_EQ(std::vector<uint32_t>(want.begin(), want.end()), listed) << "round " << round;
        }
        if (c.highest > 4000) {
            EXPECT_EQ(kept.type(), kReferenceUsageMap);
        }
    }
}

}  // namespace
