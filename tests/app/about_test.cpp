// The About window: its layout as designed, its pictures decoded by our JPEG
// decoder (and damaged ones refused without harm), Enter and Tab, and the one
// window that the menu shows every time.
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>

#include "access/termination.h"
#include "app/About.h"
#include "app/application.h"
#include "app/jpeg_picture.h"
#include "app/panel.h"
#include "app/sql.h"
#include "modal_driver.h"
#include "ui_About.h"
#include "ui_sql.h"
#include "support/qt_support.h"

namespace {

QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(":/images/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The spread between the darkest and the lightest channel value: a blank
// (one-colour) picture has none.
int contrast(const QImage& image)
{
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            for (int v : {c.red(), c.green(), c.blue()}) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    return high - low;
}

// The banner with its frame header's height and width replaced.
QByteArray withSize(QByteArray jpeg, int height, int width)
{
    for (qsizetype i = 0; i + 9 < jpeg.size(); ++i) {
        const auto marker = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = char(height >> 8), jpeg[i + 6] = char(height);
            jpeg[i + 7] = char(width >> 8), jpeg[i + 8] = char(width);
            return jpeg;
        }
    }
    return {};
}

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAsDesigned()
    {
        TAboutBox box;
        Ui::TAboutBox* ui = box.controls();
        QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
        QCOMPARE(box.windowTitle(), QStringLiteral("О программе "));
        QCOMPARE(box.size(), QSize(343, 295));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                       Qt::WindowContextHelpButtonHint)));
        QCOMPARE(QFontInfo(box.font()).pixelSize(), 11);
        QCOMPARE(ui->Panel1->outerBevel(), Panel::Lowered);
        QCOMPARE(ui->Panel1->innerBevel(), Panel::Raised);

        struct Control {
            QWidget* widget;
            QRect geometry;
            QString text;
        };
        const Control controls[] = {
            {ui->Panel1, {0, 0, 345, 297}, {}},
            {ui->Image1, {0, 0, 345, 57}, {}},
            {ui->Label8, {5, 16, 330, 23}, "БД: Расписание учебных занятий"},
            {ui->Image2, {0, 241, 345, 7}, {}},
            {ui->Image3, {0, 248, 345, 49}, {}},
            {ui->OKButton, {135, 260, 75, 25}, "OK"},
        };
        for (const Control& c : controls) {
            QCOMPARE(c.widget->geometry(), c.geometry);
            if (auto* label = qobject_cast<QLabel*>(c.widget))
                QCOMPARE(label->text(), c.text);
        }
        QCOMPARE(ui->OKButton->parentWidget(), &box);  // on top of the panel, over the footer
        QVERIFY(box.children().indexOf(ui->OKButton) > box.children().indexOf(ui->Panel1));

        // The further lines: left-aligned at x = 16 from y = 88 to 216, each
        // wholly inside the window.
        QList<QLabel*> lines;
        for (QLabel* label : ui->Panel1->findChildren<QLabel*>())
            if (label->y() >= 88 && !label->text().isEmpty())
                lines << label;
        QVERIFY(lines.size() >= 3);
        int top = 1000, bottom = 0;
        for (QLabel* line : lines) {
            QCOMPARE(line->x(), 16);
            QVERIFY(!(line->alignment() & (Qt::AlignRight | Qt::AlignHCenter)));
            QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(line->text()) <= line->width(),
                     qPrintable(line->text()));
            QVERIFY(line->geometry().right() < box.width());
            top = std::min(top, line->y());
            bottom = std::max(bottom, line->y());
        }
        QCOMPARE(top, 88);
        QCOMPARE(bottom, 216);

        // Fonts: the designer's faces mapped, pixel heights and styles kept; the title fits.
        const QFont title = ui->Label8->font();
        QCOMPARE(QFontInfo(title).pixelSize(), 19);
        QVERIFY(title.bold() && title.italic());
        QCOMPARE(QFontInfo(title).family(), QStringLiteral("Liberation Sans"));
        QVERIFY(QFontMetrics(title).horizontalAdvance(ui->Label8->text()) <= ui->Label8->width());
        QCOMPARE(QFontInfo(ui->Version->font()).pixelSize(), 12);
        // The version label sizes itself to its text, as the designer's does, from 16, 64.
        QCOMPARE(ui->Version->text(), QStringLiteral("Версия: 1.0"));
        QCOMPARE(ui->Version->pos(), QPoint(16, 64));
        QCOMPARE(ui->Version->height(), 13);
        QVERIFY(ui->Version->width() >= 58);
        QVERIFY(QFontMetrics(ui->Version->font()).horizontalAdvance(ui->Version->text()) <= ui->Version->width());
        QCOMPARE(ui->Version->palette().color(QPalette::WindowText), QColor(Qt::black));

        // OK: the default button, skipped by Tab, closes with OK.
        QVERIFY(ui->OKButton->isDefault());
        QVERIFY(!(ui->OKButton->focusPolicy() & Qt::TabFocus));
    }

    void picturesAreOursDecodedAndShown()
    {
        TAboutBox box;
        Ui::TAboutBox* ui = box.controls();
        const struct {
            const char* file;
            QLabel* image;
        } pictures[] = {
            {"about-banner.jpg", ui->Image1},
            {"about-separator.jpg", ui->Image2},
            {"about-footer.jpg", ui->Image3},
        };
        for (const auto& p : pictures) {
            const QImage decoded = timetable::decodeJpeg(resource(QString::fromLatin1(p.file)));
            QCOMPARE(decoded.size(), p.image->size());
            QVERIFY2(contrast(decoded) >= 24, p.file);
            QVERIFY(p.image->hasScaledContents());
            QCOMPARE(p.image->pixmap().size(), decoded.size());
        }

        // The title is transparent over the banner: beside its letters the banner shows.
        QVERIFY(!ui->Label8->autoFillBackground());
        QVERIFY(ui->Panel1->children().indexOf(ui->Label8) > ui->Panel1->children().indexOf(ui->Image1));
        const QImage shown = box.grab().toImage();
        const QImage banner = timetable::decodeJpeg(resource(QStringLiteral("about-banner.jpg")));
        QCOMPARE(shown.pixel(6, 17), banner.pixel(6, 17));

        // The panel's bevels, where no picture covers them: a lowered outer
        // frame (shadow on the left, light on the right) round a raised inner one.
        const QImage panel = ui->Panel1->grab().toImage();
        const QColor shadow = ui->Panel1->palette().color(QPalette::Dark);
        const QColor light = ui->Panel1->palette().color(QPalette::Light);
        QCOMPARE(panel.pixel(0, 150), shadow.rgb());
        QCOMPARE(panel.pixel(1, 150), light.rgb());
        QCOMPARE(panel.pixel(343, 150), shadow.rgb());
        QCOMPARE(panel.pixel(344, 150), light.rgb());
        QCOMPARE(panel.pixel(2, 150), ui->Panel1->palette().color(QPalette::Window).rgb());
    }

    void damagedPicturesAreRefused()
    {
        const QByteArray banner = resource(QStringLiteral("about-banner.jpg"));
        QVERIFY(banner.size() > 1000);
        QVERIFY(!withSize(banner, 57, 345).isEmpty());  // the frame header is found
        const struct {
            const char* what;
            QByteArray data;
        } damaged[] = {
            {"empty", {}},
            {"not a JPEG", QByteArrayLiteral("GIF89a, or a text that is no picture at all")},
            {"start marker only", banner.left(2)},
            {"cut in the header", banner.left(100)},
            {"cut in the picture data", banner.left(banner.size() / 2)},
            {"end marker missing", banner.left(banner.size() - 2)},
            {"no width", withSize(banner, 57, 0)},
            {"wider than allowed", withSize(banner, 57, timetable::kMaxJpegSide + 1)},
            {"a huge size", withSize(banner, 65535, 65535)},
        };
        for (const auto& d : damaged) {
            bool refused = false;
            try {
                timetable::decodeJpeg(d.data);
            } catch (const timetable::JpegError& e) {
                refused = true;
                QVERIFY2(QByteArrayView(e.what()).size() > 0, d.what);
            }
            QVERIFY2(refused, d.what);
        }

        // Bytes changed anywhere: a picture of the header's size or an error,
        // never a crash (the sanitizers watch) and never anything else thrown.
        std::mt19937 random(7);
        for (int round = 0; round < 300; ++round) {
            QByteArray data = banner;
            for (int n = 0; n < 1 + round % 4; ++n)
                data[qsizetype(random() % quint32(data.size()))] = char(random());
            try {
                const QImage image = timetable::decodeJpeg(data);
                QVERIFY(!image.isNull());
                QVERIFY(image.width() <= timetable::kMaxJpegSide && image.height() <= timetable::kMaxJpegSide);
            } catch (const timetable::JpegError&) {
            }
        }
    }

    void enterClosesWithOkAndTabSkipsTheButton()
    {
        TAboutBox box;
        QPointer<QPushButton> ok = box.controls()->OKButton;
        ModalDriver driver;
        QWidget* focusAfterTab = nullptr;
        driver.then([&](QWidget* shown) {
            QTest::keyClick(shown, Qt::Key_Tab);
            focusAfterTab = QApplication::focusWidget();
            QTest::keyClick(shown, Qt::Key_Return);

        });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(focusAfterTab != ok);
        QCOMPARE(driver.summary(), QStringList{"TAboutBox|О программе |"});
        QVERIFY(box.isHidden());

        driver.then([&](QWidget*) { ok->click(); });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void theMenuShowsTheOneWindowMadeAtStartUp()
    {
        if (!test_support::fixturesPresent())
            QSKIP("shared fixtures are absent (../shared/fixtures); the main window needs a timetable");
        QTemporaryDir tmp;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        const QString program = tmp.filePath(QStringLiteral("program"));
        QVERIFY(test_support::qt::copyFixture(QStringLiteral("timetable/timetable-small.mdb"),
                                              program + QStringLiteral("/Data/Lekchii.mdb")));
        TForm1::Options options;
        options.programFolder = program;
        auto form = std::make_unique<TForm1>(std::move(options));

        ModalDriver driver;
        int madeDuringAccessDialog = -1;
        driver.then([&](QWidget* dialog) {
            madeDuringAccessDialog = int(form->findChildren<TAboutBox*>().size());
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();  // user mode
        });
        QVERIFY(form->findChildren<TAboutBox*>().isEmpty());
        form->show();
        QCOMPARE(madeDuringAccessDialog, 0);  // made after the access-mode dialog
        const QList<TAboutBox*> made = form->findChildren<TAboutBox*>();
        QCOMPARE(made.size(), 1);
        QPointer<TAboutBox> about = made.first();
        QVERIFY(about->isHidden());

        QList<QWidget*> shown;
        for (int i = 0; i < 2; ++i) {
            driver.then([&](QWidget* box) {
                shown << box;
                QTest::keyClick(box, Qt::Key_Return);
            });
            form->controls()->N8->trigger();
            QVERIFY(about);  // hidden, never destroyed
            QVERIFY(about->isHidden());
        }
        QCOMPARE(shown, (QList<QWidget*>{about.data(), about.data()}));
        QCOMPARE(form->findChildren<TAboutBox*>().size(), 1);
        QCOMPARE(driver.summary(), (QStringList{"TPassDlg|Ввод пароля|", "TAboutBox|О программе |",
                                                "TAboutBox|О программе |"}));
        QCOMPARE(driver.unexpected(), QStringList());
    }
};

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    timetable::setTerminateHandler([] { qWarning("the program asked to end"); });
    AboutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "about_test.moc"
