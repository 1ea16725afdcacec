// Writes transactions into a file until it is killed, printing the number of
// each transaction once it has committed. Whoever kills it can then check that
// the file holds the state after exactly one transaction, no older than the
// last one printed.
//
//   crash-writer pages <file> <width>   transaction t writes t into pages
//                                       1..width, every fifth one appends a page
//   crash-writer rows <file.mdb> <batch> transaction b inserts rows b*batch ..
//                                       b*batch+batch-1 into table Import(n, txt)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "jet/database.h"
#include "pager/pager.h"

namespace {

constexpr uint32_t pageSize = 4096;

std::vector<uint8_t> pageHolding(uint64_t t) {
    std::vector<uint8_t> b(pageSize);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) std::memcpy(&b[i], &t, 8);
    return b;
}

void writeRows(const std::string& path, int batch) {
    jet::OpenOptions options;
    options.mode = jet::OpenMode::SharedReadWrite;
    jet::Database db = jet::Database::open(path, options);
    jet::Table table = db.table(u"Import");
    int32_t rows = 0;
    for (jet::Cursor c = table.scan(); c.next();) ++rows;
    for (int64_t b = rows / batch;; ++b) {
        db.transaction([&] {
            for (int i = 0; i < batch; ++i) {
                int32_t n = int32_t(b * batch + i);
                std::string text = "row " + std::to_string(n);
                table.insert({jet::Value(n), jet::Value(std::u16string(text.begin(), text.end()))});
            }
        });
        std::printf("%lld\n", static_cast<long long>(b + 1));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: crash-writer pages|rows <file> <width|batch>\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "rows") == 0) {
            writeRows(argv[2], std::atoi(argv[3]));
            return 0;
        }
        uint32_t width = uint32_t(std::atoi(argv[3]));
        jet::File file = jet::File::openReadWrite(argv[2]);
        jet::Pager::recoverBeforeOpen(file);
        jet::Pager pager(std::move(file), pageSize);
        uint64_t t;
        std::memcpy(&t, pager.page(1)->bytes.data(), 8);
        for (;;) {
            ++t;
            pager.beginWrite();
            auto page = pageHolding(t);
            for (uint32_t n = 1; n <= width; ++n) pager.writePage(n, page);
            if (t % 5 == 0) pager.appendPage(page);
            pager.commit();
            std::printf("%llu\n", static_cast<unsigned long long>(t));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash-writer: %s\n", e.what());
        return 1;
    }
}
