// Makes a copy of a database whose table holds FACTOR times its rows: the
// table's data pages are appended again and again and marked in its usage
// map. Only for measuring: the indexes and the stored row count are left as
// they were, so the copy is not a file to give to Access.
//   bench-make_bigger_table IN.mdb TABLE FACTOR OUT.mdb
#include <cstdio>
#include <cstdlib>

#include "database/table_state.h"
#include "format/data_page.h"
#include "format/usage_map.h"

using namespace jet;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench-make_bigger_table IN.mdb TABLE FACTOR OUT.mdb\n");
        return 1;
    }
    try {
        Database db = Database::open(argv[1]);
        Table t = db.table(fromUtf8(argv[2]));
        int factor = std::atoi(argv[3]);
        const auto& s = EngineAccess::state(t);
        Pager& pager = s->db->pager();
        const Format& fmt = s->db->format();
        uint32_t pageSize = fmt.pageSize;

        // The map must be a reference map whose first bitmap page covers the grown file.
        PageRef mapRowPage = pager.page(s->def->usedPages.page);
        DataPage mp(mapRowPage->data(), fmt, s->def->usedPages.page);
        RowSlot mapRow = mp.row(s->def->usedPages.row);
        ByteReader mr(mapRow.bytes);
        if (mr.u8(0) != 1) throw Error(ErrorCode::Unsupported, "the table's usage map is not a reference map");
        uint32_t bitmapPage = mr.u32(1);

        std::vector<uint32_t> dataPages;
        UsageMap map = UsageMap::read(pager, fmt, s->def->usedPages);
        for (uint32_t p : map.pages()) {
            PageRef page = pager.page(p);
            if (page->type() == uint8_t(PageType::Data) && DataPage(page->data(), fmt, p).tdefPage() == s->def->firstPage)
                dataPages.push_back(p);
        }
        uint32_t count = pager.pageCount();
        uint64_t total = count + uint64_t(dataPages.size()) * (factor - 1);
        if (total > uint64_t(pageSize - 4) * 8) throw Error(ErrorCode::Unsupported, "the grown file needs a second bitmap page");

        std::FILE* out = std::fopen(argv[4], "wb");
        if (!out) throw Error(ErrorCode::Io, std::string("cannot create ") + argv[4]);
        std::vector<uint8_t> bitmap = std::vector<uint8_t>(pager.page(bitmapPage)->bytes);
        uint32_t next = count;
        for (int f = 1; f < factor; ++f)
            for (size_t i = 0; i < dataPages.size(); ++i, ++next) bitmap[4 + next / 8] |= uint8_t(1u << (next % 8));
        for (uint32_t p = 0; p < count; ++p) {
            std::vector<uint8_t> bytes = p == 0 ? pager.rawPage(0) : std::vector<uint8_t>(pager.page(p)->bytes);
            if (p == bitmapPage) bytes = bitmap;
            Pager::codePage(pager.databaseKey(), p, bytes);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
        }
        next = count;
        for (int f = 1; f < factor; ++f)
            for (uint32_t p : dataPages) {
                std::vector<uint8_t> bytes = pager.page(p)->bytes;
                Pager::codePage(pager.databaseKey(), next++, bytes);
                std::fwrite(bytes.data(), 1, bytes.size(), out);
            }
        if (std::fclose(out) != 0) throw Error(ErrorCode::Io, "write failed");
        std::printf("%s: %zu data pages x %d, %llu pages\n", argv[4], dataPages.size(), factor,
                    static_cast<unsigned long long>(total));
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "bench-make_bigger_table: %s\n", e.what());
        return 1;
    }
}
