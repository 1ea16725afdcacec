// Statements through the plan chosen (an index where one serves) against the
// same statements through a scan, in one process on an open file, so that
// neither the start of a program nor the open of the file is counted.
//   bench-sql-access_paths FILE TABLE KEY [RUNS [TEXT PREFIX]]
// KEY is a whole-number column that leads an index; its values should be
// about 1..N, as a counter's are. TEXT, a text column that leads an index, is
// searched with LIKE 'PREFIX%' and = 'PREFIX'.
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sql/access_path.h"
#include "sql/eval.h"
#include "sql/jet_source.h"
#include "sql/parser.h"

namespace {

double medianMs(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-sql-access_paths FILE TABLE KEY [RUNS [TEXT PREFIX]]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 7;
    try {
        jet::Database database = jet::Database::open(argv[1]);
        const QString table = QStringLiteral("[%1]").arg(QString::fromUtf8(argv[2]));
        const QString key = QStringLiteral("[%1]").arg(QString::fromUtf8(argv[3]));
        const uint32_t rows = database.table(jet::fromUtf8(argv[2])).storedRowCount();
        const uint32_t middle = rows / 2;
        std::vector<QString> statements = {
            QStringLiteral("SELECT * FROM %1 WHERE %2 = %3").arg(table, key).arg(middle),
            QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN %3 AND %4").arg(table, key).arg(middle).arg(middle + 99),
            QStringLiteral("SELECT * FROM %1 WHERE %2 > %3 ORDER BY %2").arg(table, key).arg(rows - 1000),
            QStringLiteral("SELECT * FROM %1 WHERE %2 > 0 ORDER BY %2").arg(table, key),
            QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, key),
        };
        if (argc > 6) {
            const QString text = QStringLiteral("[%1]").arg(QString::fromUtf8(argv[5]));
            QString prefix = QString::fromUtf8(argv[6]);
            prefix.replace(QLatin1Char('\''), QLatin1String("''"));
            statements.push_back(QStringLiteral("SELECT * FROM %1 WHERE %2 LIKE '%3%'").arg(table, text, prefix));
            statements.push_back(QStringLiteral("SELECT * FROM %1 WHERE %2 LIKE '%3'").arg(table, text, prefix));
            statements.push_back(QStringLiteral("SELECT * FROM %1 WHERE %2 = '%3'").arg(table, text, prefix));
        }
        std::printf("%u rows, median of %d runs\n%-60s %12s %12s %8s\n", rows, runs, "statement", "chosen ms", "scan ms",
                    "ratio");
        const sql::JetCatalog catalog(database);
        for (const QString& text : statements) {
            const sql::Statement statement = sql::parse(text);
            const sql::Plan plan = sql::plan(std::get<sql::Select>(statement.body), catalog);
            const sql::AccessPath chosen = sql::chooseAccess(plan);
            size_t a = 0, b = 0;
            const double indexed = medianMs(runs, [&] { a = sql::run(plan, chosen, {}).size(); });
            const double scanned = medianMs(runs, [&] { b = sql::run(plan, sql::AccessPath{}, {}).size(); });
            if (a != b) {
                std::fprintf(stderr, "%s: %zu rows through the plan, %zu through a scan\n", text.toUtf8().constData(), a, b);
                return 1;
            }
            std::printf("%-60s %12.3f %12.3f %7.2f%%   %s\n", text.toUtf8().constData(), indexed, scanned,
                        100 * indexed / scanned, sql::explain(plan, chosen).toUtf8().constData());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
