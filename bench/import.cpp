// Row writes through the whole engine: single-row inserts, each its own
// transaction, and a bulk import of many rows in one transaction.
//
//   bench-import [folder]      (default: the system's temp folder)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "jet/database.h"
#include "os/fault.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The values follow the column order of the layout in main, with Null for id. Copying char by char
// into UTF-16 works because the text is plain ASCII.
std::vector<jet::Value> row(int32_t n) {
    std::string text = "Discipline " + std::to_string(n);
    return {jet::Value(std::u16string(text.begin(), text.end())), jet::Value(std::u16string(u"Teacher")),
            jet::Value(std::u16string(u"Monday")), jet::Value(jet::DateTime{0.375}), jet::Value(jet::Null{})};
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering shows each result as soon as it is measured, even when the output goes to a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    std::string path = (folder / "bench-import.mdb").string();
    // A file left by an interrupted run would get in the way of create; a missing one is no error
    // here.
    std::filesystem::remove(path);
    try {
        jet::Database db = jet::Database::create(path);
        jet::TableSpec layout;
        layout.name = u"Group";
        layout.columns = {{u"NameDis", jet::ColumnType::Text, 50},
                        {u"Prepod", jet::ColumnType::Text, 20},
                        {u"WeekDay", jet::ColumnType::Text, 15},
                        {u"DisTime", jet::ColumnType::DateTime},
                        {u"id", jet::ColumnType::Long, 0, true, false}};
        layout.primaryKey = {u"id"};
        db.createTable(layout);
        jet::Table t = db.table(u"Group");

        const int single = 200;
        // The counter keeps running, so each measurement takes its value first and subtracts it
        // afterwards.
        auto syncs = jet::fault::counts().syncs;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < single; ++i) t.insert(row(i));
        double s = seconds(std::chrono::steady_clock::now() - start);
        std::printf("single-row insert transactions: %d in %.3f s = %.0f per second; %.2f syncs each\n", single, s,
                    single / s, double(jet::fault::counts().syncs - syncs) / single);

        // The table is not emptied between rounds: the first starts on 200 rows, the second on
        // 10200.
        for (int bulk : {10000, 50000}) {
            syncs = jet::fault::counts().syncs;
            start = std::chrono::steady_clock::now();
            db.transaction([&] {
                for (int i = 0; i < bulk; ++i) t.insert(row(single + i));
            });
            // Read after transaction() returns, so the time covers the commit as well as the
            // inserts.
            s = seconds(std::chrono::steady_clock::now() - start);
            std::printf("bulk import of %d rows in one transaction: %.3f s = %.0f rows per second; %llu syncs\n", bulk,
                        s, bulk / s, static_cast<unsigned long long>(jet::fault::counts().syncs - syncs));
        }
    } catch (const jet::Error& e) {
        std::printf("bench-import: %s\n", e.what());
    }
    // Reached after an engine error too; db and t ended with the try block, before the file goes.
    std::filesystem::remove(path);
    return 0;
}
