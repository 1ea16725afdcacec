// The access-mode dialog driven as a user drives it, against a stand-in for
// the main window.
#include "access/PasDlg.h"
#include "access/admin_password.h"
#include "access/termination.h"
#include "data/settings.h"
#include "dialog_test_support.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using namespace timetable;

namespace {

// The capital first letter matters: a row below tries the same text in lower case and must be
// refused.
const QString kPassword = QStringLiteral("Пароль-42");

// Builds an entry as FakeTarget logs it, so expected lists can be compared with the log directly.
QString caption(const QString& text)
{
    return QStringLiteral("caption:") + text;
}
QString message(const QString& text)
{
    return QStringLiteral("message:") + text;
}

// Finds a control by object name at any depth below the dialog. A missing one ends the whole run
// through qFatal, so callers use the result without a null check.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("the dialog has no %s", name);
    return w;
}

// One user action, by name: "user", "admin", "type:<text>", "yes", "enter"
// (in the password box), "return" (wherever the focus is), "no", "close",
// "escape".
void act(TPassDlg* dialog, const QString& step)
{
    // Words are compared whole, except "type:", whose 5 characters mid(5) cuts off, so "type:ab"
    // types "ab". Anything unknown ends the run, so a misspelt step can't be skipped unnoticed.
    if (step == u"user")
        QTest::mouseClick(child<QRadioButton>(dialog, "RadioGroup1Item0"), Qt::LeftButton);
    else if (step == u"admin")
        QTest::mouseClick(child<QRadioButton>(dialog, "RadioGroup1Item1"), Qt::LeftButton);
    else if (step.startsWith(u"type:"))
        typeText(child<QLineEdit>(dialog, "MaskEdit1"), step.mid(5));
    else if (step == u"yes")
        QTest::mouseClick(child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    else if (step == u"enter")
        QTest::keyClick(child<QLineEdit>(dialog, "MaskEdit1"), Qt::Key_Return);
    else if (step == u"return")
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    else if (step == u"no")
        QTest::mouseClick(child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
    else if (step == u"close")
        dialog->close();  // the title-bar button and Alt+F4 end up here
    else if (step == u"escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        qFatal("unknown step %s", qPrintable(step));
}

// What is left to check once the dialog has gone: runDialog copies the log and the boxes out of
// its local helpers.
struct Outcome {
    QStringList log;
    int terminations = 0;
    // True when the dialog had deleted itself after closing, before runDialog would do so.
    bool freed = false;
    bool stillOpen = false;
    QList<MessageBoxPresser::Seen> boxes;
};

// Runs the dialog modally, as the main window does, with the steps played
// from inside its loop.
Outcome runDialog(const QStringList& steps)
{
    Outcome outcome;
    FakeTarget target;
    MessageBoxPresser presser;
    // Replaces the real ending of the program by a counter. The handler refers to a local
    // variable, so the previous one must be back before this function returns.
    const TerminateHandler previous = setTerminateHandler([&] { ++outcome.terminations; });

    // The guarded pointer turns null when the dialog is destroyed, which is how both the steps and
    // the final check notice it.
    QPointer<TPassDlg> dialog = new TPassDlg(target);
    // The timer can't fire before exec below runs the event loop, so the steps meet a dialog that
    // is already modal. With the dialog as context, neither timer fires after it is destroyed.
    QTimer::singleShot(0, dialog, [&] {
        // Steps left over once the dialog has closed are skipped without an error.
        for (const QString& step : steps)
            if (dialog && dialog->isVisible())
                act(dialog, step);
    });
    // A dialog the steps failed to close would block the run forever.
    QTimer::singleShot(20000, dialog, [&] {
        // Noted before closing by force, so that a dialog that ignored its steps fails the test
        // instead of passing as a normal close.
        outcome.stillOpen = true;
        dialog->done(QDialog::Rejected);
    });
    dialog->exec();
    // A deleteLater call is carried out here. No event loop is running after exec, so without this
    // line the dialog would still exist when freed is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    setTerminateHandler(previous);
    outcome.log = target.log;
    outcome.freed = dialog.isNull();
    outcome.boxes = presser.seen;
    // Cleans up a dialog that did not free itself, after that has been recorded, while the target
    // it refers to still exists.
    if (dialog)
        delete dialog.data();
    return outcome;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. The tests share one stored administrator password, so a test that changes it has to
// put it back.
class PassDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        loadRussianTranslations();
        // Must come before the password is stored, or the hash would be written to the settings of
        // the user running the tests.
        config_ = std::make_unique<PrivateConfigHome>();
        Settings::setAdminPasswordHash(makeAdminPasswordHash(kPassword));
    }

    void layoutAndInitialState()
    {
        FakeTarget target;
        auto* dialog = new TPassDlg(target);
        dialog->show();
        // Position and focus are settled only when the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        QCOMPARE(dialog->objectName(), QStringLiteral("PassDlg"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ввод пароля"));
        QCOMPARE(dialog->size(), QSize(179, 137));
        // Minimum and maximum equal to the size mean that the user can't resize the dialog.
        QCOMPARE(dialog->minimumSize(), QSize(179, 137));
        QCOMPARE(dialog->maximumSize(), QSize(179, 137));
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags.testFlag(Qt::Dialog));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(dialog->font().pixelSize(), 11);
        // font() gives the family asked for, QFontInfo the one really used. Tahoma may be missing,
        // so two substitutes are accepted too.
        const QString face = QFontInfo(dialog->font()).family();
        QVERIFY2(face == u"Tahoma" || face == u"Liberation Sans" || face == u"DejaVu Sans", qPrintable(face));

        // Position, size and text expected of each control. The parent check in the loop makes
        // sure that the rectangles are measured from the dialog's own corner.
        struct Control {
            const char* name;
            QRect geometry;
            QString text;
        } controls[] = {
            {"RadioGroup1", {8, 8, 160, 50}, QStringLiteral("Выбор")},
            {"MaskEdit1", {8, 70, 155, 21}, QString()},
            {"Button1", {8, 104, 75, 25}, QStringLiteral("Да ")},
            {"Button2", {89, 104, 75, 25}, QStringLiteral("Нет")},
        };
        for (const Control& c : controls) {
            QWidget* w = child<QWidget>(dialog, c.name);
            QCOMPARE(w->geometry(), c.geometry);
            QCOMPARE(w->parentWidget(), dialog);
            // Each kind of control keeps its text under another name: title, text or caption. A
            // widget of no known kind leaves it empty.
            QString text;
            if (auto* box = qobject_cast<QGroupBox*>(w))
                text = box->title();
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                text = edit->text();
            else if (auto* button = qobject_cast<QPushButton*>(w))
                text = button->text();
            QCOMPARE(text, c.text);
        }
        auto* user = child<QRadioButton>(dialog, "RadioGroup1Item0");
        auto* admin = child<QRadioButton>(dialog, "RadioGroup1Item1");
        QCOMPARE(user->text(), QStringLiteral("Пользователь"));
        QCOMPARE(admin->text(), QStringLiteral("Администратор"));
        QVERIFY(user->isChecked());
        QVERIFY(!admin->isChecked());
        // The second item must lie completely inside the group box's frame, or part of it would be
        // cut off.
        QVERIFY(child<QGroupBox>(dialog, "RadioGroup1")->contentsRect().contains(admin->geometry()));

        auto* edit = child<QLineEdit>(dialog, "MaskEdit1");
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QPushButton>(dialog, "Button1")->property("tag").toInt(), 0);

        // Tab order: Да, Нет, the password box, the radio group; Да has the
        // focus first.
        QCOMPARE(dialog->focusWidget(), child<QWidget>(dialog, "Button1"));
        // The focus chain is a ring, so the walk starts at Button1 and stops on coming back to it.
        // The limit of 20 entries guards against a ring that never returns there. Only the focus
        // policy is tested, so the password box counts although it is disabled at this point.
        QList<QWidget*> order;
        QWidget* w = child<QWidget>(dialog, "Button1");
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
            w = w->nextInFocusChain();
        } while (w != child<QWidget>(dialog, "Button1") && order.size() < 20);
        // Both radio buttons are in the chain, though the Tab key stops only at the checked one,
        // as the next test shows.
        const QList<QWidget*> expectedOrder{child<QWidget>(dialog, "Button1"), child<QWidget>(dialog, "Button2"),
                                            edit, user, admin};
        QCOMPARE(order, expectedOrder);

        // Centred on the desktop.
        const QPoint offset = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        // The horizontal and vertical distances together may come to 2 pixels, which leaves room
        // for rounding.
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));

        // Closing the window counts as a refusal and calls the terminate handler. An empty one
        // keeps the test program running, and the real one returns afterwards.
        const TerminateHandler previous = setTerminateHandler([] {});
        dialog->close();
        setTerminateHandler(previous);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void passwordBoxFollowsTheChoiceAndMasksText()
    {
        FakeTarget target;
        QPointer<TPassDlg> dialog = new TPassDlg(target);
        dialog->show();
        // Keyboard focus needs an active window, and being visible is not enough for the focus
        // checks below.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* edit = child<QLineEdit>(dialog, "MaskEdit1");

        act(dialog, QStringLiteral("admin"));
        QVERIFY(edit->isEnabled());
        // Choosing the administrator also moves the focus, so the user can type at once.
        QCOMPARE(QApplication::focusWidget(), edit);
        act(dialog, QStringLiteral("type:ab Юя"));
        QCOMPARE(edit->text(), QStringLiteral("ab Юя"));
        // Five characters, the space among them, give five asterisks. This fixes the mask
        // character too, which would otherwise depend on the style.
        QCOMPARE(edit->displayText(), QStringLiteral("*****"));

        act(dialog, QStringLiteral("user"));
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->text(), QStringLiteral("ab Юя"));  // kept
        act(dialog, QStringLiteral("admin"));
        QVERIFY(edit->isEnabled());
        QCOMPARE(edit->text(), QStringLiteral("ab Юя"));
        QVERIFY(target.log.isEmpty());  // nothing happens before the dialog closes

        // Tab walks Да, Нет, the password box, the selected item.
        child<QWidget>(dialog, "Button1")->setFocus();
        QStringList visited;
        // Four Tabs from Button1 make one full round and end there again. The administrator item
        // is the checked one, so it is the group's only stop.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QStringList{"Button2", "MaskEdit1", "RadioGroup1Item1", "Button1"}));

        const TerminateHandler previous = setTerminateHandler([] {});
        dialog->close();
        setTerminateHandler(previous);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
    }

    // A row holds the steps and the exact log expected from them, order included: the
    // administrator commands are enabled before the caption changes, and a refusal is shown before
    // the user caption is set.
    void modeChosen_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString user = caption(TPassDlg::userCaption());
        const QString admin = caption(TPassDlg::administratorCaption());
        // Spelled out here on purpose of comparison: the log is held against this text, while
        // check() holds the box against wrongPasswordMessage(), so the two must agree.
        const QString wrong = message(QStringLiteral("Неверный пароль. форма откроется с правами пользователя."));
        const QString typeRight = QStringLiteral("type:") + kPassword;

        QTest::newRow("user") << QStringList{"yes"} << QStringList{user};
        // Enter is sent to whichever control has the focus at the start, which must be Button1.
        QTest::newRow("user, Enter on the first focus (Да)") << QStringList{"return"} << QStringList{user};
        QTest::newRow("administrator, right password")
            << QStringList{"admin", typeRight, "yes"} << QStringList{"administrator", admin};
        QTest::newRow("administrator, Enter in the password box")
            << QStringList{"admin", typeRight, "enter"} << QStringList{"administrator", admin};
        // Only the case of the first letter differs, so the comparison must be exact.
        QTest::newRow("administrator, wrong password")
            << QStringList{"admin", "type:пароль-42", "yes"} << QStringList{wrong, user};
        // The right password with a tail must fail as well, so a match on its beginning does not
        // count.
        QTest::newRow("administrator, password plus one character")
            << QStringList{"admin", typeRight + u'!', "enter"} << QStringList{wrong, user};
        QTest::newRow("administrator, empty password")
            << QStringList{"admin", "yes"} << QStringList{wrong, user};
        // The choice at the moment of closing decides. The right password is still in the box but
        // is not used, and no message appears.
        QTest::newRow("back to user after typing the password")
            << QStringList{"admin", typeRight, "user", "yes"} << QStringList{user};
    }

    void modeChosen()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        check(runDialog(steps), expected);
    }

    void noAdministratorWithoutAStoredPassword()
    {
        Settings::clearAdminPasswordHash();
        // Nothing is typed, so this also shows that a missing hash does not match an empty
        // password.
        const Outcome o = runDialog({"admin", "yes"});
        // Restored before the result is checked, because other tests need the stored password
        // whatever the outcome here.
        Settings::setAdminPasswordHash(makeAdminPasswordHash(kPassword));
        check(o, {message(TPassDlg::wrongPasswordMessage()), caption(TPassDlg::userCaption())});
    }

    void refusalEndsTheRun_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("Нет") << QStringList{"no"};
        // The right password has been typed, yet refusing must still not grant the administrator
        // mode.
        QTest::newRow("Нет after a password") << QStringList{"admin", QStringLiteral("type:") + kPassword, "no"};
        QTest::newRow("title-bar close") << QStringList{"close"};
        QTest::newRow("title-bar close after a password")
            << QStringList{"admin", QStringLiteral("type:") + kPassword, "close"};
        QTest::newRow("Escape") << QStringList{"escape"};
    }

    void refusalEndsTheRun()
    {
        QFETCH(QStringList, steps);
        const Outcome o = runDialog(steps);
        QVERIFY(!o.stillOpen);
        // Exactly one call: a refusal that passes through more than one closing step must not end
        // the program twice.
        QCOMPARE(o.terminations, 1);
        QCOMPARE(o.log, QStringList{});  // no mode, no caption, no message
        QVERIFY(o.boxes.isEmpty());
        QVERIFY(o.freed);
    }

private:
    // Common checks for runs that end with a mode chosen. A failed check returns from this
    // function only, so callers make it their last statement.
    static void check(const Outcome& o, const QStringList& expected)
    {
        QVERIFY(!o.stillOpen);
        QCOMPARE(o.terminations, 0);
        QCOMPARE(o.log, expected);
        QVERIFY(o.freed);
        // The number of boxes follows from the expected log: one message and one caption mean one
        // box, and no message means that none may have appeared.
        const qsizetype messages = expected.filter(QStringLiteral("message:")).size();
        QCOMPARE(o.boxes.size(), messages);
        for (const MessageBoxPresser::Seen& box : o.boxes) {
            QCOMPARE(box.text, TPassDlg::wrongPasswordMessage());
            QVERIFY(!box.hasIcon);
            // A single button leaves the user nothing to decide.
            QCOMPARE(box.buttons.size(), 1);
        }
    }

    // Held by the test object, so the temporary folder stays for all the tests and is removed with
    // it.
    std::unique_ptr<PrivateConfigHome> config_;
};

// Supplies main with an application object. The moc file is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(PassDlgTest)
#include "pass_dlg_test.moc"
