// How long the program takes to show a large group: open the connection and
// the sorted dataset until the first screen of rows is ready, a jump to the
// last screen, one change of sort order and one search keystroke on the open
// connection; against mdb-export reading the same table once. Runs
// alternate; the medians are printed, and the peak memory of this process.
//
//   bench-db-group_open [file.mdb] [table] [runs] [search letter]
#include <sys/resource.h>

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

int readScreen(const db::Query& q, int from = 0)
{
    int filled = 0;
    for (int r = from; r < std::min(from + kScreenRows, q.recordCount()); ++r)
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

    std::vector<double> openTimes, endTimes, sortTimes, searchTimes, exportTimes;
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

                const auto end = Clock::now();
                readScreen(query, std::max(0, rows - kScreenRows));
                endTimes.push_back(msSince(end));

                // A click on another column's title: the same rows in another order.
                const auto sort = Clock::now();
                query.close();
                query.setSql(QStringLiteral("SELECT * FROM %1 ORDER BY Prepod").arg(db::quoteIdentifier(table)));
                query.open();
                readScreen(query);
                sortTimes.push_back(msSince(sort));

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
    std::printf("the last %d rows shown after it:           %8.1f ms\n", kScreenRows, median(endTimes));
    std::printf("sort order changed to Prepod:              %8.1f ms\n", median(sortTimes));
    std::printf("search keystroke (LIKE '%s%%'):              %8.1f ms\n", letter.toUtf8().constData(), median(searchTimes));
    std::printf("mdb-export of the table:                   %8.1f ms\n", median(exportTimes));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of this process:               %8.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
