// Times a database of many tables, each a timetable group: creating them
// (a transaction each), listing them, opening each, the integrity check (on
// the file freshly opened), and dropping them all. Fails when the list, the
// check or the drops come out wrong.
//   bench-many_tables [COUNT] [FILE]   (COUNT 1000; FILE a temporary file)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jet/database.h"

using namespace jet;

namespace {

TableSpec group(int n) {
    TableSpec t;
    t.name = u"Группа " + fromUtf8(std::to_string(n));
    t.columns = {{u"NameDis", ColumnType::Text, 50},
                 {u"Prepod", ColumnType::Text, 20},
                 {u"WeekDay", ColumnType::Text, 15},
                 {u"DisTime", ColumnType::DateTime},
                 {u"id", ColumnType::Long, 0, true}};
    t.primaryKey = {u"id"};
    return t;
}

size_t userTables(const Database& db) {
    size_t n = 0;
    for (const CatalogEntry& e : db.catalog()) n += e.kind == ObjectKind::Table;
    return n;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // A COUNT that is not a number becomes 0: the loops then do nothing and the expected totals
    // are 0 as well.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string path =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "bench-many-tables.mdb").string();
    // Deletes whatever file is already at the path, one named on the command line included.
    std::filesystem::remove(path);
    try {
        auto start = std::chrono::steady_clock::now();
        {
            Database db = Database::create(path);
            for (int i = 0; i < count; ++i) db.createTable(group(i));
        }
        // Printed after the block ends, so the time includes the destruction of db as well as the
        // creates.
        std::printf("create %d tables: %.3f s\n", count, since(start));

        OpenOptions writing;
        writing.mode = OpenMode::SharedReadWrite;
        {
            start = std::chrono::steady_clock::now();
            Database db = Database::open(path, writing);
            size_t listed = userTables(db);
            std::printf("open and list: %.3f s (%zu tables)\n", since(start), listed);
            if (listed != size_t(count)) throw Error(ErrorCode::Corrupt, "the list misses tables");

            start = std::chrono::steady_clock::now();
            size_t columns = 0;
            for (int i = 0; i < count; ++i) columns += db.table(group(i).name).columns().size();
            std::printf("open every table: %.3f s\n", since(start));
            // Each group adds its five columns to the sum: 1000 tables must give 5000.
            if (columns != size_t(count) * 5) throw Error(ErrorCode::Corrupt, "a table lost columns");
        }
        {
            start = std::chrono::steady_clock::now();
            Database db = Database::open(path);
            // Only problems marked as damage end the run; others are passed over without a
            // message.
            for (const Problem& p : db.check())
                if (p.damage) throw Error(ErrorCode::Corrupt, "check: " + p.text);
            std::printf("check: %.3f s (%.1f MB)\n", since(start), double(std::filesystem::file_size(path)) / 1e6);
        }
        {
            Database db = Database::open(path, writing);
            // The clock starts after the open, unlike in the blocks above, so the drops alone are
            // timed. The check below runs once the time is printed.
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) db.dropTable(group(i).name);
            std::printf("drop every table: %.3f s\n", since(start));
            if (userTables(db) != 0) throw Error(ErrorCode::Corrupt, "tables left after the drops");
            for (const Problem& p : db.check())
                if (p.damage) throw Error(ErrorCode::Corrupt, "check after the drops: " + p.text);
        }
    } catch (const Error& e) {
        // Returning here skips the removal below, so a failed run leaves its file behind.
        std::fprintf(stderr, "bench-many_tables: %s\n", e.what());
        return 1;
    }
    // Only the default temporary file is removed; a FILE given by the caller stays, with its
    // tables dropped.
    if (argc <= 2) std::filesystem::remove(path);
    return 0;
}
