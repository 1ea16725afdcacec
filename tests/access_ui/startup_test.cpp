// The start-up order of the program with the real way of ending the run: the
// dialog opens inside the main window's show event, before the main event
// loop exists. Refusing it must end the program without the main loop ever
// serving the window; accepting it must leave the main loop alone.
//
// One scenario per process (argv[1]): no, close, escape, user, admin.
#include "access/PasDlg.h"
#include "access/admin_password.h"
#include "access/termination.h"
#include "data/settings.h"
#include "dialog_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>

using namespace timetable;

namespace {

int failures = 0;

void expect(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

// Stands in for the main window: asks for the mode once, when first shown.
class MainWindow : public QWidget, public FakeTarget {
public:
    int keysSeen = 0;
    bool exitOnKey = false;

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (asked_)
            return;
        asked_ = true;
        TPassDlg::Execute(*this, this);
    }
    void keyPressEvent(QKeyEvent*) override
    {
        ++keysSeen;
        if (exitOnKey)
            QCoreApplication::exit(7);
    }

private:
    bool asked_ = false;
};

TPassDlg* openDialog()
{
    return qobject_cast<TPassDlg*>(QApplication::activeModalWidget());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    loadRussianTranslations();
    PrivateConfigHome config;
    Settings::setAdminPasswordHash(makeAdminPasswordHash(QStringLiteral("Пароль-42")));
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool ends = scenario == u"no" || scenario == u"close" || scenario == u"escape";

    MainWindow window;
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        TPassDlg* dialog = openDialog();
        dialogSeen = dialog != nullptr;
        if (!dialog)
            return;
        if (scenario == u"no") {
            dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        } else if (scenario == u"close") {
            dialog->close();
        } else if (scenario == u"escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (scenario == u"user") {
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        } else if (scenario == u"admin") {
            dialog->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item1"))->click();
            typeText(dialog->findChild<QLineEdit*>(QStringLiteral("MaskEdit1")), QStringLiteral("Пароль-42"));
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        }
    });

    window.show();  // returns once the dialog has closed
    expect(dialogSeen, "the dialog was modal before the main loop");
    expect(terminationRequested() == ends, "the run ends exactly when the dialog is refused");
    if (scenario == u"user")
        expect(window.log == QStringList{QStringLiteral("caption:") + TPassDlg::userCaption()}, "user mode");
    else if (scenario == u"admin")
        expect(window.log
                   == QStringList{QStringLiteral("administrator"),
                                  QStringLiteral("caption:") + TPassDlg::administratorCaption()},
               "administrator mode");
    else if (ends)
        expect(window.log.isEmpty(), "no mode is set when the run ends");
    else
        expect(false, "a known scenario");

    // A key for the main window: once the run has ended it must never arrive;
    // otherwise it arrives and ends this test's main loop.
    window.exitOnKey = !ends;
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    // A guard against a main loop that never ends, not a measurement.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    const int rc = QApplication::exec();

    expect(rc != 99, "the main loop ended");
    expect(rc == (ends ? 0 : 7), "the main loop ended the way the scenario asks");
    if (ends)
        expect(window.keysSeen == 0, "no key reaches the main window after the run has ended");
    std::fprintf(stderr, "%s: %s\n", qPrintable(scenario), failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
