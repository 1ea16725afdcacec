// How long the program takes to show a large group: open the connection and
// the sorted dataset until the first screen of rows is ready, and one search
// keystroke on the open connection; against mdb-export reading the same table
// once. Runs alternate; the medians are printed.
//
//   bench-db-group_open [file.mdb] [table] [runs] [search letter]
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "data/schedule_fields.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/error.h"
#include "db/identifier.h"
#include "db/query.h"

namespace {

constexpr int kScreenRows = 20;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int readScreen(const db::Query& q)
{
    int filled = 0;
    for (int r = 0; r < std::min(kScreenRows, q.recordCount()); ++r)
        for (int f = 0; f < q.fieldCount(); ++f)
            filled += q.value(r, f).isValid();
    return filled;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/work/shared/fixtures/timetable/timetable-50k.mdb");
    const QString table = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("ИВТ-21");
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 7;
    // The first letter of a discipline: most rows begin with a Cyrillic one.
    const QString letter = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("Ф");

    std::vector<double> openTimes, searchTimes, exportTimes;
    int rows = 0, found = 0;
    try {
        for (int run = 0; run < runs; ++run) {
            {
                const auto start = Clock::now();
                db::Connection connection;
                connection.setConnectionString(db::buildConnectionString(file, {}));
                connection.open();
                db::Query query;
                query.setFieldDefs(timetable::scheduleFieldDefs());
                query.setConnection(&connection);
                query.setSql(QStringLiteral("SELECT * FROM %1 ORDER BY NameDis").arg(db::quoteIdentifier(table)));
                query.open();
                readScreen(query);
                openTimes.push_back(msSince(start));
                rows = query.recordCount();

                // One keystroke in the search box: a new statement on the open connection.
                const auto keystroke = Clock::now();
                query.close();
                query.setSql(QStringLiteral("SELECT * FROM %1 WHERE NameDis LIKE ?").arg(db::quoteIdentifier(table)));
                query.parameters().setValue(0, QStringLiteral("%1%").arg(letter));
                query.open();
                readScreen(query);
                searchTimes.push_back(msSince(keystroke));
                found = query.recordCount();
            }
            {
                const auto start = Clock::now();
                QProcess p;
                p.setStandardOutputFile(QProcess::nullDevice());
                p.start(QStringLiteral("mdb-export"), {file, table});
                if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                    std::fprintf(stderr, "mdb-export failed\n");
                    return 1;
                }
                exportTimes.push_back(msSince(start));
            }
        }
    } catch (const db::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("rows %d, search matches %d, %d runs (medians)\n", rows, found, runs);
    std::printf("open sorted by NameDis until %d rows shown: %8.1f ms\n", kScreenRows, median(openTimes));
    std::printf("search keystroke (LIKE '%s%%'):              %8.1f ms\n", letter.toUtf8().constData(), median(searchTimes));
    std::printf("mdb-export of the table:                   %8.1f ms\n", median(exportTimes));
    return 0;
}
