// Row writes through the public API: bulk inserts of timetable rows in one
// transaction, into a table without an index and into a group's table (its
// counter is the primary key), and single-row transactions (each its own
// commit and syncs). Syncs are counted by the File layer.
//
//   bench-write_rows [folder] [rows without index] [rows with key] [single-row transactions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jet/database.h"
#include "os/fault.h"

namespace {

// Measures insert speed on a new database file and prints rates and sync counts. main makes three
// tables from groupTable, fills two inside one transaction each and the third insert by insert,
// all with rows from timetableRow. The clock and the sync counter are read before and after each
// run, and the differences are reported. A jet::Error ends the run with exit code 1 and leaves the
// file on disk.
double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char16_t* const subjects[] = {u"Математический анализ", u"Программирование на C++", u"Физика",
                                    u"Операционные системы", u"Философия", u"Иностранный язык"};
const char16_t* const teachers[] = {u"Петрова А.С.", u"Попова Н.Н.", u"Волков С.М.", u"Соколов М.Ю."};
const char16_t* const days[] = {u"Понедельник", u"Вторник", u"Среда", u"Четверг", u"Пятница", u"Суббота"};

// A class of the timetable; the counter column gets its next number.
std::vector<jet::Value> timetableRow(int i) {
    // The values stand in the column order of groupTable. The day changes after seven rows, the
    // other values with each row: i = 8 gives subject 2, teacher 0, day 8 / 7 % 6 = 1 and the time
    // (8.5 + 3 * 1.75) / 24 = 0.573, which is 13:45 as a fraction of a day.
    return {std::u16string(subjects[i % 6]), std::u16string(teachers[i % 4]), std::u16string(days[i / 7 % 6]),
            jet::DateTime{(8.5 + (i % 5) * 1.75) / 24.0}, jet::Null{}};
}

jet::TableSpec groupTable(const std::u16string& name, bool keyed = true) {
    jet::TableSpec layout;
    layout.name = name;
    layout.columns = {{u"NameDis", jet::ColumnType::Text, 50},
                    {u"Prepod", jet::ColumnType::Text, 20},
                    {u"WeekDay", jet::ColumnType::Text, 15},
                    {u"DisTime", jet::ColumnType::DateTime},
                    {u"id", jet::ColumnType::Long, 0, true, false}};
    // Both variants share the same columns, so the two bulk runs differ only in the key.
    if (keyed) layout.primaryKey = {u"id"};
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const int plainRows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int keyedRows = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int singles = argc > 4 ? std::atoi(argv[4]) : 1000;
    const std::string path = (folder / "bench-write-rows.mdb").string();
    std::filesystem::remove(path);
    try {
        jet::Database db = jet::Database::create(path);
        db.createTable(groupTable(u"Plain", false));
        db.createTable(groupTable(u"Keyed"));
        db.createTable(groupTable(u"Single"));

        for (const auto& run : {std::pair{u"Plain", plainRows}, std::pair{u"Keyed", keyedRows}}) {
            const auto name = run.first;
            const auto rows = run.second;  // not a structured binding: clang before 16 cannot capture one
            jet::Table table = db.table(name);
            const auto syncs = jet::fault::counts().syncs;
            const auto start = std::chrono::steady_clock::now();
            db.transaction([&] {
                for (int i = 0; i < rows; ++i) table.insert(timetableRow(i));
            });
            const double s = seconds(std::chrono::steady_clock::now() - start);
            std::printf("bulk, %s: %d rows in one transaction: %.3f s = %.0f rows per second; %llu syncs\n",
                        jet::toUtf8(name).c_str(), rows, s, rows / s,
                        static_cast<unsigned long long>(jet::fault::counts().syncs - syncs));
        }

        jet::Table single = db.table(u"Single");
        const auto syncs = jet::fault::counts().syncs;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < singles; ++i) single.insert(timetableRow(i));
        const double s = seconds(std::chrono::steady_clock::now() - start);
        std::printf("single-row transactions: %d in %.3f s = %.0f rows per second; %.2f syncs each\n", singles, s,
                    singles / s, double(jet::fault::counts().syncs - syncs) / singles);

        std::printf("file: %.1f MB; %zu problems found by check\n", double(std::filesystem::file_size(path)) / 1e6,
                    db.check().size());
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "bench-write_rows: %s\n", e.what());
        return 1;
    }
    std::filesystem::remove(path);
    return 0;
}
