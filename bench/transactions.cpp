// Transaction costs: syncs per commit (counted by the File layer), the rate of
// small one-page transactions, and a bulk transaction of appended pages.
//
//   bench-transactions [folder]      (default: the system's temp folder)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "os/fault.h"
#include "pager/pager.h"

namespace {

constexpr uint32_t pageSize = 4096;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    std::string path = (folder / "bench-transactions.mdb").string();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        std::vector<char> zero(pageSize * 64, 0);
        f.write(zero.data(), std::streamsize(zero.size()));
    }
    {
        jet::File file = jet::File::openReadWrite(path);
        jet::Pager::recoverBeforeOpen(file);
        jet::Pager pager(std::move(file), pageSize);
        std::vector<uint8_t> page(pageSize, 0x5A);

        // One page per transaction, as a single-row insert or update changes
        // its data page (a real row also touches its table definition: two pages).
        for (uint32_t pagesPerTxn : {1u, 2u}) {
            const int count = 300;
            auto syncs = jet::fault::counts().syncs;
            auto writes = jet::fault::counts().writes;
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                page[0] = uint8_t(i);
                pager.beginWrite();
                for (uint32_t k = 0; k < pagesPerTxn; ++k) pager.writePage(1 + (uint32_t(i) * 7 + k) % 60, page);
                pager.commit();
            }
            double s = seconds(std::chrono::steady_clock::now() - start);
            std::printf("%u-page transactions: %d in %.3f s = %.0f per second; %.2f syncs and %.2f writes each\n",
                        pagesPerTxn, count, s, count / s, double(jet::fault::counts().syncs - syncs) / count,
                        double(jet::fault::counts().writes - writes) / count);
        }

        // A bulk import's shape: many appended pages in one transaction.
        for (int pages : {1000, 10000}) {
            auto syncs = jet::fault::counts().syncs;
            auto start = std::chrono::steady_clock::now();
            pager.beginWrite();
            for (int i = 0; i < pages; ++i) pager.appendPage(page);
            pager.commit();
            double s = seconds(std::chrono::steady_clock::now() - start);
            std::printf("bulk transaction of %d appended pages: %.3f s = %.0f pages (%.1f MB) per second; %llu syncs\n",
                        pages, s, pages / s, pages * double(pageSize) / s / 1e6,
                        static_cast<unsigned long long>(jet::fault::counts().syncs - syncs));
        }

        // Reading: each page() outside a scope takes and drops the shared lock
        // itself; inside one scope only the cache is asked.
        uint32_t pages = pager.pageCount();
        for (bool oneScope : {false, true}) {
            auto start = std::chrono::steady_clock::now();
            uint64_t sum = 0;
            {
                std::optional<jet::Pager::ReadScope> scope;
                if (oneScope) scope.emplace(pager);
                for (int round = 0; round < 5; ++round)
                    for (uint32_t n = 0; n < pages; ++n) sum += pager.page(n)->bytes[0];
            }
            double s = seconds(std::chrono::steady_clock::now() - start);
            std::printf("page reads %s: %.0f per second (%u pages, cache of %zu)\n",
                        oneScope ? "inside one read scope" : "each in its own scope", 5.0 * pages / s, pages,
                        jet::Pager::defaultCachePages);
            if (sum == 42) std::printf(" ");
        }
    }
    std::filesystem::remove(path);
    return 0;
}
