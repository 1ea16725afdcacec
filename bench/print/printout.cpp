// How long printing a group takes: from the press of "Распечатать" in the real
// window until the job is in the spooler of a PDF queue, then the pages drawn
// into a PDF file without CUPS, and the page layout alone (rows in memory, a
// canvas that draws nothing). The queue is a private CUPS scheduler of this
// run, as the printing tests start it. Medians of the runs are printed.
//
//   bench-print-printout [rows] [runs]      (default: 1000 rows, 7 runs)
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/dialogs.h"
#include "app/sql.h"
#include "cups_daemon.h"
#include "data/group_management.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/query.h"
#include "jet/database.h"
#include "print/page_layout.h"
#include "print/printer_canvas.h"
#include "ui_sql.h"

namespace {

const QString kGroup = QStringLiteral("ИВТ-21");

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Every box the window would show goes to stderr instead: nobody answers here.
class NoBoxes : public timetable::Dialogs {
public:
    int errors = 0;
    void message(const QString& text) override { report(text); }
    timetable::Button warning(const QString& text, timetable::Buttons) override { return report(text); }
    timetable::Button error(const QString& text, timetable::Buttons) override { return report(text); }
    timetable::Button question(const QString& text) override { return report(text); }
    QString input(const QString&, const QString&) override { return {}; }
    QString chooseDatabaseFile() override { return {}; }
    void showError(const QString& text) override { report(text); }

private:
    timetable::Button report(const QString& text)
    {
        ++errors;
        std::fprintf(stderr, "bench-print-printout: %s\n", qPrintable(text));
        return timetable::Button::Ok;
    }
};

// A timetable of one group with the given number of classes: the table as
// the program creates a group, then the rows in one transaction.
void makeTimetable(const QString& path, int rows)
{
    jet::Database::create(QFile::encodeName(path).toStdString());
    {
        db::Connection connection;
        connection.setConnectionString(db::buildConnectionString(path, {}));
        connection.open();
        db::Query query;
        query.setConnection(&connection);
        timetable::createGroup(query, kGroup);
    }
    jet::OpenOptions writable;
    writable.mode = jet::OpenMode::SharedReadWrite;
    jet::Database db = jet::Database::open(QFile::encodeName(path).toStdString(), writable);
    jet::Table table = db.table(kGroup.toStdU16String());
    const std::u16string days[] = {u"Понедельник", u"Вторник", u"Среда", u"Четверг", u"Пятница"};
    db.transaction([&] {
        for (int i = 0; i < rows; ++i) {
            const std::u16string n = QString::number(i).toStdU16String();
            table.insert({jet::Value(u"Дисциплина " + n), jet::Value(u"Преподаватель " + n.substr(0, 2)),
                          jet::Value(days[i % 5]), jet::Value(jet::DateTime{(8 * 60 + 30 + 100 * (i % 6)) / 1440.0}),
                          jet::Value(jet::Null{})});
        }
    });
}

// Rows that cost nothing to read: every one the same.
class MemoryRows : public print::RowSource {
public:
    explicit MemoryRows(int rows) : rows_(rows) {}
    int count() override { return rows_; }
    void first() override {}
    void next() override {}
    std::u16string cellText(int field) override
    {
        static const std::u16string texts[] = {u"Дисциплина 123", u"Преподаватель 12", u"Среда", u"8:30:00"};
        return texts[field];
    }

private:
    int rows_;
};

// A4 at 1200 dpi; text 20 units a character.
class NullCanvas : public print::Canvas {
public:
    long calls = 0;
    Device device() override { return {9917, 14033, 1200, 1200}; }
    void setFontHeight(int) override { ++calls; }
    int textWidth(std::u16string_view text) override { return 20 * int(text.size()); }
    void drawText(int, int, std::u16string_view) override { ++calls; }
    void setPenWidth(int) override { ++calls; }
    void drawLine(int, int, int, int) override { ++calls; }
    void newPage() override { ++calls; }
};

constexpr print::GridColumns kGrid{{{0, 300}, {1, 120}, {2, 90}, {3, 57}}};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(0, atoi(argv[1])) : 1000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    const QStringList missing = CupsDaemon::missingTools();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "bench-print-printout: needs %s\n", qPrintable(missing.join(", ")));
        return 2;
    }
    CupsDaemon cups;
    if (!cups.start()) {
        std::fprintf(stderr, "bench-print-printout: %s\n", qPrintable(cups.error()));
        return 2;
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    try {
        makeTimetable(dir.filePath(QStringLiteral("Data/Lekchii.mdb")), rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-print-printout: %s\n", e.what());
        return 2;
    }

    auto boxes = std::make_unique<NoBoxes>();
    NoBoxes& seen = *boxes;
    TForm1 form(TForm1::Options{dir.path(), std::move(boxes)});
    if (form.ADOQuery1->recordCount() != rows) {
        std::fprintf(stderr, "bench-print-printout: the group did not load\n");
        return 1;
    }

    std::vector<double> press, spool, layout;
    qsizetype pdfBytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        form.controls()->Button1->click();
        press.push_back(msSince(start));
        const QByteArray pdf = cups.takeDocument(120000);  // the job went through whole
        if (seen.errors > 0 || pdf.isEmpty())
            return 1;
        pdfBytes = pdf.size();

        // The same pages into a PDF file, without CUPS.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(dir.filePath(QStringLiteral("pages.pdf")));
        const auto drawn = Clock::now();
        {
            QPainter painter(&printer);
            print::PrinterCanvas canvas(printer, painter);
            MemoryRows memory(rows);
            print::layOutTimetable(canvas, memory, kGroup.toStdU16String(), kGrid);
        }
        spool.push_back(msSince(drawn));

        NullCanvas canvas;
        MemoryRows memory(rows);
        const auto laid = Clock::now();
        print::layOutTimetable(canvas, memory, kGroup.toStdU16String(), kGrid);
        layout.push_back(msSince(laid));
    }
    std::printf("printing %d rows (%lld bytes of PDF), medians of %d runs:\n", rows, static_cast<long long>(pdfBytes), runs);
    std::printf("  press until the job is in the spooler: %8.2f ms\n", median(press));
    std::printf("  the pages drawn into a PDF file:       %8.2f ms\n", median(spool));
    std::printf("  the page layout alone:                 %8.3f ms\n", median(layout));
    return 0;
}
