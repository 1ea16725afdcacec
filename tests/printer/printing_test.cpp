// Printing end to end: the real main window presses "Распечатать", a private
// CUPS scheduler runs the job through the "Generic PDF Printer" driver, and
// the PDF that reaches the device is read back with poppler's tools.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "access/termination.h"
#include "app/application.h"
#include "app/sql.h"
#include "cups_daemon.h"
#include "db/query.h"
#include "modal_driver.h"
#include "print/default_printer.h"
#include "print/page_layout.h"
#include "ui_sql.h"
#include "support/qt_support.h"

#define REQUIRE_FIXTURES()                                                                  \
    do {                                                                                    \
        if (!test_support::fixturesPresent())                                               \
            QSKIP(qPrintable("shared fixtures are absent (" + QString::fromStdString(test_support::fixturesDir()) + ")")); \
    } while (0)

namespace {

const QString kTitle = QStringLiteral("База данных лекций текущего семестра");
const QString kGroup = QStringLiteral("ИВТ-21");
// A4 from the driver: 210 x 297 mm read as 209 x 297 whole millimetres, so
// (2970 - 300) div 36 = 74 rows a page.
constexpr int kRowsPerPage = 74;

// A tool's standard output, or a note of its failure that no check will match.
QString runTool(const QString& tool, const QStringList& arguments)
{
    std::vector<std::string> argv{tool.toStdString()};
    for (const QString& a : arguments)
        argv.push_back(QFile::encodeName(a).toStdString());
    const test_support::CommandResult result = test_support::run(argv);
    if (result.status != 0)
        return QStringLiteral("<%1 failed>").arg(tool);
    return QString::fromStdString(result.out);
}

// A received document, kept as a file for poppler's tools.
class Pdf {
public:
    explicit Pdf(const QByteArray& bytes) : path_(dir_.filePath(QStringLiteral("job.pdf")))
    {
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    int pages() const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool(QStringLiteral("pdfinfo"), {path_}));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The text of one page, line by line as laid out.
    QString text(int page) const
    {
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"),
                                                     QString::number(page), QStringLiteral("-l"),
                                                     QString::number(page), path_, QStringLiteral("-")});
    }
    // The left edge in millimetres of each word on one page.
    QMap<QString, double> wordLeftEdges(int page) const
    {
        const QString html = runTool(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                      QStringLiteral("-l"), QString::number(page), path_, QStringLiteral("-")});
        QMap<QString, double> out;
        static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
        for (const QRegularExpressionMatch& m : word.globalMatch(html))
            if (!out.contains(m.captured(2)))
                out.insert(m.captured(2), m.captured(1).toDouble() * 25.4 / 72);
        return out;
    }
    // One page rendered at 254 pixels per inch: a pixel is a tenth of a millimetre.
    QImage render(int page) const
    {
        const QString base = dir_.filePath(QStringLiteral("page"));
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"),
                                             QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-aaVector"),
                                             QStringLiteral("no"), QStringLiteral("-f"), QString::number(page),
                                             QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                                             path_, base});
        return QImage(base + QStringLiteral(".pgm"));
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

bool dark(const QImage& image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 128;
}

}  // namespace

class PrintingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CupsDaemon> cups_;
    std::unique_ptr<QTemporaryDir> tmp_;
    QPointF origin_;  // the printable area's top left corner on the page, in tenths of a millimetre

    // The main window in user mode on a copy of the small timetable, on screen.
    std::unique_ptr<TForm1> openWindow(ModalDriver& driver, const QString& fixture = QStringLiteral("timetable/timetable-small.mdb"))
    {
        const QString program = tmp_->filePath(QStringLiteral("program"));
        if (!test_support::qt::copyFixture(fixture, program + QStringLiteral("/Data/Lekchii.mdb")))
            qWarning("cannot copy %s", qPrintable(fixture));
        TForm1::Options options;
        options.programFolder = program;
        auto form = std::make_unique<TForm1>(std::move(options));
        driver.thenPress(QStringLiteral("Button1"));  // the access-mode dialog: user mode
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the window did not come on screen");
        driver.clearSeen();
        return form;
    }

    static void press(TForm1& form)
    {
        QPushButton* button = form.controls()->Button1;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // The scheduler has no new job (a job is handed over before the press
    // returns), and nothing reached the printer.
    void expectNoJob(int jobsBefore)
    {
        QCOMPARE(cups_->jobCount(), jobsBefore);
        QCOMPARE(cups_->receivedCount(), 0);
    }

private slots:
    void initTestCase()
    {
        const QStringList missing = CupsDaemon::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("printing tests need CUPS and poppler; missing: ") + missing.join(", ")));
        cups_ = std::make_unique<CupsDaemon>();
        QVERIFY2(cups_->start(), qPrintable(cups_->error()));
        const QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        origin_ = printer.pageLayout().paintRect(QPageLayout::Millimeter).topLeft() * 10;
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
    }

    void init() { tmp_ = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        if (cups_)
            QVERIFY2(cups_->setDefault(true) && cups_->setAccepting(true), qPrintable(cups_->error()));
    }

    void printsTheShownGroupOnTwoPages()
    {
        REQUIRE_FIXTURES();
        ModalDriver driver;
        auto form = openWindow(driver);
        db::Query& dataset = *form->ADOQuery1;
        QComboBox* groups = form->controls()->ComboBox3;
        groups->setCurrentIndex(groups->findText(kGroup));
        form->LoadGroup(kGroup);
        QCOMPARE(dataset.recordCount(), 40);
        // One row more than a page holds: 40 of the fixture and 35 more.
        for (int i = 0; i < kRowsPerPage + 1 - 40; ++i) {
            dataset.append();
            dataset.setFieldValue(QStringLiteral("NameDis"), QStringLiteral("Ядерная физика %1").arg(i, 2, 10, QLatin1Char('0')));
            dataset.setFieldValue(QStringLiteral("Prepod"), QStringLiteral("Щукин Я.Я."));
            dataset.setFieldValue(QStringLiteral("WeekDay"), QStringLiteral("Суббота"));
            dataset.setFieldValue(QStringLiteral("DisTime"), QTime(8, 30));
            dataset.post();
        }
        form->LoadGroup(kGroup);  // sorted by discipline: the added ones come last
        QCOMPARE(dataset.recordCount(), kRowsPerPage + 1);
        QStringList disciplines;
        int timesOnFirstPage = 0;
        QString untimed;  // the fixture has one class without a time
        for (int r = 0; r < dataset.recordCount(); ++r) {
            disciplines << dataset.value(r, 0).toString();
            if (dataset.value(r, 3).isValid())
                timesOnFirstPage += r < kRowsPerPage ? 1 : 0;
            else
                untimed = QStringList{dataset.value(r, 0).toString(), dataset.value(r, 1).toString(),
                                      dataset.value(r, 2).toString()}
                              .join(QStringLiteral("\\s+"));
        }
        QCOMPARE(timesOnFirstPage, kRowsPerPage - 1);
        const int jobsBefore = cups_->jobCount();

        press(*form);
        QCOMPARE(driver.summary(), QStringList());
        const Pdf pdf(cups_->takeDocument(60000));
        QCOMPARE(cups_->jobCount(), jobsBefore + 1);
        QCOMPARE(cups_->lastJobTitle(), QStringLiteral("Группа ИВТ-21"));
        QCOMPARE(pdf.pages(), 2);
        // After a whole printout the last row is current.
        QCOMPARE(dataset.recNo(), kRowsPerPage);

        const QStringList headings{QStringLiteral("Наименование дисциплины"), QStringLiteral("Преподаватель"),
                                   QStringLiteral("День недели"), QStringLiteral("Время")};
        for (int page = 1; page <= 2; ++page) {
            const QString text = pdf.text(page);
            QVERIFY2(text.contains(QStringLiteral("Группа ИВТ-21")), qPrintable(text));
            QVERIFY2(text.contains(QRegularExpression(headings.join(QStringLiteral("\\s+")))), qPrintable(text));
        }
        // Rows in the grid's order, 74 on the first page and the last one alone
        // on the second; times with seconds.
        const QString first = pdf.text(1);
        qsizetype at = 0;
        for (int r = 0; r < kRowsPerPage; ++r) {
            const qsizetype found = first.indexOf(disciplines[r], at);
            QVERIFY2(found >= 0, qPrintable(disciplines[r] + QStringLiteral(" is not on page 1 in order")));
            at = found + 1;
        }
        const QString second = pdf.text(2);
        QVERIFY2(second.contains(QRegularExpression(QStringLiteral("Ядерная физика 34\\s+Щукин Я.Я.\\s+Суббота\\s+8:30:00"))),
                 qPrintable(second));
        QCOMPARE(second.count(QStringLiteral("Ядерная физика")), 1);
        const QRegularExpression longTime(QStringLiteral("\\b\\d{1,2}:\\d\\d:\\d\\d\\b"));
        QCOMPARE(first.count(longTime), timesOnFirstPage);
        // The class without a time prints with an empty time cell.
        QVERIFY2(first.contains(QRegularExpression(untimed + QStringLiteral("\\s*$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(untimed));

        // The rules where the layout puts them: the top rule at depth 120,
        // the left rule at x = 0, the right one at 3 * 567 = 1701 and the
        // horizontal rules 3 units past it, to 1704.
        const QImage page = pdf.render(1);
        QVERIFY(!page.isNull());
        // The pixel that holds the origin.
        const int left = int(std::floor(origin_.x())), top = int(std::floor(origin_.y()));
        auto rowOfRule = [&](int x, int from, int to) {
            for (int y = from; y <= to; ++y)
                if (dark(page, x, y))
                    return y;
            return -1;
        };
        const int topRule = rowOfRule(left + 450, top + 100, top + 140);
        QVERIFY2(qAbs(topRule - (top + 120)) <= 1, qPrintable(QString::number(topRule - top)));
        int ruleEnd = left + 1000;
        while (dark(page, ruleEnd + 1, topRule))
            ++ruleEnd;
        QVERIFY2(qAbs(ruleEnd - (left + 1704)) <= 1, qPrintable(QString::number(ruleEnd - left)));
        const int below = topRule + 18;  // halfway to the first row's rule
        QVERIFY(dark(page, left, below) || dark(page, left + 1, below) || dark(page, left - 1, below));
        QVERIFY(dark(page, left + 1701, below) || dark(page, left + 1700, below) || dark(page, left + 1702, below));
        QVERIFY(!dark(page, left + 1704, below) && !dark(page, left + 1706, below));

        // The title stands upright in its cell, depth 20 to 68: its capitals
        // and descenders ("Гр", "у") fill most of the cell and none of it
        // spills out, as a mirrored or misplaced text would.
        int inkTop = -1, inkBottom = -1;
        for (int y = top; y < top + 100; ++y)
            for (int x = left; x < left + 2090; ++x)
                if (dark(page, x, y)) {
                    inkTop = inkTop < 0 ? y : inkTop;
                    inkBottom = y;
                    break;
                }
        QVERIFY2(inkTop >= top + 19 && inkBottom <= top + 69, qPrintable(QStringLiteral("%1..%2").arg(inkTop - top).arg(inkBottom - top)));
        QVERIFY2(inkBottom - inkTop >= 48 * 7 / 10, qPrintable(QString::number(inkBottom - inkTop)));
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void printsMovedWiderColumnsOfASearchResult()
    {
        REQUIRE_FIXTURES();
        ModalDriver driver;
        auto form = openWindow(driver);
        Ui::TForm1* ui = form->controls();
        ui->CheckBox2->click();
        ui->Edit3->setText(QStringLiteral("Ф"));
        const int found = form->ADOQuery1->recordCount();
        QVERIFY(found > 0 && found < 40);
        // The teacher's column to the front, and 50 pixels wider.
        QHeaderView* titles = ui->DBGrid1->horizontalHeader();
        titles->moveSection(1, 0);
        titles->resizeSection(1, 170);

        press(*form);
        QCOMPARE(driver.summary(), QStringList());
        const Pdf pdf(cups_->takeDocument(60000));
        QCOMPARE(pdf.pages(), 1);
        const QString text = pdf.text(1);
        const QString teacher = form->ADOQuery1->value(0, 1).toString();
        const QString discipline = form->ADOQuery1->value(0, 0).toString();
        QVERIFY2(text.contains(QRegularExpression(QRegularExpression::escape(teacher) + QStringLiteral("\\s+") +
                                                  QRegularExpression::escape(discipline))),
                 qPrintable(text));
        int rows = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
                ++rows;
        QCOMPARE(rows, found);  // the found rows only

        // The titles keep their order at the moved columns' places: the
        // second starts at 3 + 3 * 170 = 513 units, the third at 3 + 3 * 470 = 1413.
        const QMap<QString, double> words = pdf.wordLeftEdges(1);
        const double left = origin_.x() / 10;
        QVERIFY(words.contains(QStringLiteral("Наименование")) && words.contains(QStringLiteral("Преподаватель")));
        QVERIFY2(qAbs(words[QStringLiteral("Наименование")] - left - 0.3) < 0.6, qPrintable(QString::number(words[QStringLiteral("Наименование")] - left)));
        QVERIFY2(qAbs(words[QStringLiteral("Преподаватель")] - left - 51.3) < 0.6, qPrintable(QString::number(words[QStringLiteral("Преподаватель")] - left)));
        QVERIFY2(qAbs(words[QStringLiteral("День")] - left - 141.3) < 0.6, qPrintable(QString::number(words[QStringLiteral("День")] - left)));
    }

    void anEmptyResultPrintsTheEmptyFirstPage()
    {
        REQUIRE_FIXTURES();
        ModalDriver driver;
        auto form = openWindow(driver);
        form->controls()->CheckBox2->click();
        form->controls()->Edit3->setText(QStringLiteral("Ъ"));
        QCOMPARE(form->ADOQuery1->recordCount(), 0);
        press(*form);
        QCOMPARE(driver.summary(), QStringList());
        const Pdf pdf(cups_->takeDocument(60000));
        QCOMPARE(pdf.pages(), 1);
        QCOMPARE(pdf.text(1).trimmed(), QString());
    }

    void aRefusedRecordDropsTheJobAndTheNextPrintoutWorks()
    {
        REQUIRE_FIXTURES();
        ModalDriver driver;
        auto form = openWindow(driver);
        db::Query& dataset = *form->ADOQuery1;
        // A record being edited that the database refuses (Prepod holds 20
        // characters): the printout's first move, after the job has begun,
        // fails writing it.
        dataset.setRecNo(5);
        dataset.edit();
        dataset.setFieldValue(QStringLiteral("Prepod"), QStringLiteral("Преподавательницаабвг"));
        form->DataChanged = true;
        const int jobsBefore = cups_->jobCount();
        driver.thenPress(QStringLiteral("OK"));
        press(*form);
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().caption, kTitle);
        QVERIFY2(driver.seen().first().text.contains(QStringLiteral("Prepod")), qPrintable(driver.seen().first().text));
        expectNoJob(jobsBefore);
        QVERIFY2(form->DataChanged, "the refused record is still pending");
        QCOMPARE(dataset.state(), db::Query::State::Edit);

        driver.clearSeen();
        dataset.cancel();
        form->DataChanged = false;
        press(*form);
        QCOMPARE(driver.summary(), QStringList());
        const Pdf pdf(cups_->takeDocument(60000));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(pdf.text(1).contains(dataset.value(5, 1).toString()));
    }

    void anErrorInTheMiddleOfAJobPrintsNothing()
    {
        const int jobsBefore = cups_->jobCount();
        const print::DefaultPrinter printer;
        // Half a printout: a page drawn, the next begun, then a failure.
        auto halfThenFail = [](print::Canvas& canvas) {
            canvas.setFontHeight(48);
            canvas.drawText(100, -20, u"Половина");
            canvas.setPenWidth(1);
            canvas.drawLine(0, -120, 1000, -120);
            canvas.newPage();
            canvas.drawText(100, -20, u"Вторая");
            throw print::PrintError("сбой посреди задания");
        };
        QVERIFY_THROWS_EXCEPTION(print::PrintError, printer.print(QStringLiteral("Группа X"), halfThenFail));
        expectNoJob(jobsBefore);

        // Nothing is left open: the next job goes through whole.
        printer.print(QStringLiteral("Группа Y"), [](print::Canvas& canvas) {
            canvas.setFontHeight(48);
            canvas.drawText(100, -20, u"Целиком");
        });
        const Pdf pdf(cups_->takeDocument(60000));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(pdf.text(1).contains(QStringLiteral("Целиком")));
        QCOMPARE(cups_->lastJobTitle(), QStringLiteral("Группа Y"));
    }

    void refusedPrintoutsPrintNothing_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        const QString noPrinter = QStringLiteral(
            "Принтер по умолчанию не выбран. Установите принтер и сделайте его принтером по умолчанию.");
        QTest::newRow("no default printer") << "timetable/timetable-small.mdb" << "no default" << noPrinter;
        QTest::newRow("no group loaded") << "timetable/timetable-empty.mdb" << "" << "Группа не загружена: печатать нечего.";
        QTest::newRow("no printer and no group") << "timetable/timetable-empty.mdb" << "no default" << noPrinter;
        QTest::newRow("the queue refuses jobs") << "timetable/timetable-small.mdb" << "rejecting"
                                                << "Принтер «timetable-pdf» не принял задание: ";
    }

    void refusedPrintoutsPrintNothing()
    {
        REQUIRE_FIXTURES();
        QFETCH(QString, fixture);
        QFETCH(QString, situation);
        QFETCH(QString, message);
        ModalDriver driver;
        auto form = openWindow(driver, fixture);
        if (situation == QLatin1String("no default"))
            QVERIFY2(cups_->setDefault(false), qPrintable(cups_->error()));
        if (situation == QLatin1String("rejecting"))
            QVERIFY2(cups_->setAccepting(false), qPrintable(cups_->error()));
        const bool open = form->ADOQuery1->isOpen();
        if (open)
            form->ADOQuery1->setRecNo(3);
        const int jobsBefore = cups_->jobCount();
        driver.thenPress(QStringLiteral("OK"));
        press(*form);
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().caption, kTitle);
        QVERIFY2(driver.seen().first().text.startsWith(message), qPrintable(driver.seen().first().text));
        expectNoJob(jobsBefore);
        QCOMPARE(form->ADOQuery1->isOpen(), open);
        if (open && situation != QLatin1String("rejecting"))
            QCOMPARE(form->ADOQuery1->recNo(), 3);  // the dataset did not move
        QCOMPARE(form->DataChanged, false);
    }
};

int main(int argc, char** argv)
{
    // No settings of the user's: no password, and Qt's own settings, which
    // it writes up to its exit, into a folder that outlives the application.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    timetable::Application app(argc, argv);
    timetable::setTerminateHandler([] { qWarning("the program asked to end"); });
    timetable::loadRussianTranslation(app);
    PrintingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "printing_test.moc"
