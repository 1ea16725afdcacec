// The message boxes: captions, icons, button order, default and escape
// buttons, the error display's full stop, the input box.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/application.h"
#include "app/dialogs.h"
#include "modal_driver.h"

using timetable::Button;
using timetable::Buttons;

// QTest hands column values around as metatypes, so Buttons must be declared as one before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(timetable::Buttons)
Q_DECLARE_METATYPE(timetable::Button)

// An event handler that fails outside any handler's own guard.
class Thrower : public QObject {
public:
    // QEvent::User is the trigger; other events keep their normal handling. The message ends
    // without a full stop, which exceptionsNeverCrossTheEventLoop expects the display to add.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("ADOQuery1: Cannot perform this operation on a closed dataset");
        return QObject::event(e);
    }
};

// A modal call does not return until its box closes, so a test that opens one queues its steps on
// a ModalDriver first and checks what was recorded afterwards.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // The button names are object names, not captions. The rows fix three rules: the order is Yes,
    // No, OK, Cancel however the flags are combined; the default is OK, or Yes when there is no
    // OK; Escape answers Cancel, else No, else OK. So Yes with No gives Yes as the default and No
    // on Escape.
    void buttons_data()
    {
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("escapeButton");
        QTest::newRow("OK") << Buttons(Button::Ok) << QStringList{"OK"} << "OK" << "OK";
        QTest::newRow("No, OK") << (Buttons(Button::Ok) | Button::No) << QStringList{"No", "OK"} << "OK" << "No";
        QTest::newRow("all four") << (Buttons(Button::Cancel) | Button::Ok | Button::No | Button::Yes)
                                  << QStringList{"Yes", "No", "OK", "Cancel"} << "OK" << "Cancel";
        QTest::newRow("Yes, No") << (Buttons(Button::No) | Button::Yes) << QStringList{"Yes", "No"} << "Yes" << "No";
        QTest::newRow("Yes, Cancel") << (Buttons(Button::Cancel) | Button::Yes) << QStringList{"Yes", "Cancel"}
                                     << "Yes" << "Cancel";
    }

    void buttons()
    {
        QFETCH(Buttons, buttons);
        QFETCH(QStringList, order);
        QFETCH(QString, defaultButton);
        QFETCH(QString, escapeButton);
        for (const bool isWarning : {true, false}) {
            ModalDriver driver;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            // The icon is read inside the step, while the box is still open, because the driver's
            // own record of a box leaves it out.
            driver.then([&](QWidget* box) {
                icon = static_cast<QMessageBox*>(box)->icon();
                QTest::keyClick(box, Qt::Key_Escape);
            });
            timetable::QtDialogs dialogs(nullptr, nullptr);
            const Button answer = isWarning ? dialogs.warning(QStringLiteral("Текст"), buttons)
                                            : dialogs.error(QStringLiteral("Текст"), buttons);
            QCOMPARE(driver.seen().size(), 1);
            const SeenBox& seen = driver.seen().front();
            QCOMPARE(seen.caption, isWarning ? QStringLiteral("Warning") : QStringLiteral("Error"));
            QCOMPARE(icon, isWarning ? QMessageBox::Warning : QMessageBox::Critical);
            QCOMPARE(seen.text, QStringLiteral("Текст"));
            QCOMPARE(seen.buttons, order);
            QCOMPARE(seen.defaultButton, defaultButton);
            QCOMPARE(seen.escapeButton, escapeButton);
            // Turns the answer back into an object name, so that one column checks both the button
            // Escape is bound to and the value returned.
            QCOMPARE(answer == Button::Ok ? "OK" : answer == Button::No ? "No" : answer == Button::Yes ? "Yes"
                                                                                                     : "Cancel",
                     qPrintable(escapeButton));
        }
    }

    void enterAnswersTheDefault()
    {
        ModalDriver driver;
        // Return goes to the box itself, not to a button, so it is the box's default that answers:
        // OK, though No is offered too.
        driver.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
        timetable::QtDialogs dialogs(nullptr, nullptr);
        QCOMPARE(dialogs.warning(QStringLiteral("Удалить?"), Buttons(Button::No) | Button::Ok), Button::Ok);
    }

    void standardButtonsSpeakRussian()
    {
        ModalDriver driver;
        QStringList texts;
        driver.then([&](QWidget* box) {
            // Buttons are found by their untranslated object names; the captions are what the
            // translation changes. The ampersand marks the shortcut letter and is dropped before
            // comparing.
            for (const char* name : {"Yes", "No", "Cancel"})
                texts << box->findChild<QPushButton*>(QString::fromLatin1(name))->text().remove(QLatin1Char('&'));
            box->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        });
        timetable::QtDialogs dialogs(nullptr, nullptr);
        QCOMPARE(dialogs.question(QStringLiteral("Сохранить изменения в БД перед выходом?")), Button::Cancel);
        QCOMPARE(texts, (QStringList{"Да", "Нет", "Отмена"}));
        const SeenBox& seen = driver.seen().front();
        QCOMPARE(seen.caption, QStringLiteral("Выход"));
        QCOMPARE(seen.buttons, (QStringList{"Yes", "No", "Cancel"}));
        QCOMPARE(seen.defaultButton, QStringLiteral("Yes"));
    }

    void plainMessageAndErrorDisplay()
    {
        ModalDriver driver;
        QList<QMessageBox::Icon> icons;
        // One step for each of the two calls below; steps are used up in the order they were
        // queued, so icons ends up in call order.
        for (int i = 0; i < 2; ++i)
            driver.then([&](QWidget* box) {
                icons << static_cast<QMessageBox*>(box)->icon();
                box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            });
        timetable::QtDialogs dialogs(nullptr, nullptr);
        dialogs.message(QStringLiteral("Таблица ИВТ-21 успешно создана"));
        dialogs.showError(QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset"));
        QCOMPARE(driver.summary(),
                 (QStringList{"message box|База данных лекций текущего семестра|Таблица ИВТ-21 успешно создана",
                              "message box|База данных лекций текущего семестра|ADOQuery1: Cannot perform this "
                              "operation on a closed dataset."}));
        QCOMPARE(icons, (QList<QMessageBox::Icon>{QMessageBox::NoIcon, QMessageBox::Critical}));
        QCOMPARE(driver.seen()[0].buttons, QStringList{"OK"});
    }

    // A full stop is added after a letter, a digit, a closing bracket or a slash, but not after a
    // full stop, quote, exclamation mark or comma. Empty text stays empty rather than becoming a
    // lone stop.
    void fullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Ошибка" << "Ошибка.";
        QTest::newRow("full stop kept") << "Ошибка." << "Ошибка.";
        QTest::newRow("closing quote") << "Нет \"x\"" << "Нет \"x\"";
        QTest::newRow("closing bracket") << "таблица [a]" << "таблица [a].";
        QTest::newRow("digit") << "код 7" << "код 7.";
        QTest::newRow("exclamation") << "Стоп!" << "Стоп!";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
    }

    void fullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(timetable::errorDisplayText(text), shown);
    }

    void exceptionsNeverCrossTheEventLoop()
    {
        ModalDriver driver;
        driver.thenPress(QStringLiteral("OK"));
        Thrower thrower;
        // Posted rather than sent, so the exception is thrown while the event loop delivers it and
        // not inside this function's own call. The queue takes ownership of the event, hence the
        // new.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // Runs the event loop while waiting, which delivers the event and lets the driver's timer
        // find the box.
        QTRY_COMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.summary().front(), QStringLiteral("message box|База данных лекций текущего семестра|"
                                                          "ADOQuery1: Cannot perform this operation on a closed "
                                                          "dataset."));
        // The driver records a box before it presses the button, so a count of one does not show
        // that the box is gone; this waits until none is active.
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void inputBox()
    {
        timetable::QtDialogs dialogs(nullptr, nullptr);
        {
            ModalDriver driver;
            int maxLength = 0;
            QString prompt;
            driver.then([&](QWidget* box) {
                auto* edit = box->findChild<QLineEdit*>(QStringLiteral("InputEdit"));
                maxLength = edit->maxLength();
                prompt = box->findChild<QLabel*>()->text();
                // The spaces around the name must come back untrimmed.
                typeText(edit, QStringLiteral(" ИВТ-99 "));
                QTest::keyClick(edit, Qt::Key_Return);
            });
            QCOMPARE(dialogs.input(QStringLiteral("База данных лекций текущего семестра"),
                                   QStringLiteral("Введите название группы")),
                     QStringLiteral(" ИВТ-99 "));
            QCOMPARE(driver.seen().front().caption, QStringLiteral("База данных лекций текущего семестра"));
            QCOMPARE(prompt, QStringLiteral("Введите название группы"));
            QCOMPARE(maxLength, 255);
        }
        {
            ModalDriver driver;
            driver.then([&](QWidget* box) {
                typeText(box->findChild<QLineEdit*>(QStringLiteral("InputEdit")), QStringLiteral("abc"));
                QTest::keyClick(box, Qt::Key_Escape);
            });
            // Escape discards the typed abc. QString compares null and empty as equal, so either
            // result would pass.
            QCOMPARE(dialogs.input(QStringLiteral("T"), QStringLiteral("P")), QString());
        }
    }
};

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    // standardButtonsSpeakRussian depends on this; it needs the application object and has to run
    // before the boxes are built.
    timetable::loadRussianTranslation(app);
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
