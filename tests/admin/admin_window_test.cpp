// Administrator mode end to end: the real main window over a copy of a real
// timetable, the access-mode dialog answered with the administrator password,
// every box answered from a timer, and what was written read back from the
// file by our mdbtool and by mdbtools' mdb-export.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "access/admin_password.h"
#include "access/termination.h"
#include "app/application.h"
#include "app/sql.h"
#include "data/settings.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/query.h"
#include "modal_driver.h"
#include "ui_sql.h"
#include "support/qt_support.h"

namespace {

// The same string is hashed into the settings by initTestCase and typed by answerAccessDialog, so
// the two ends cannot drift apart. It holds Cyrillic letters, which is why it goes in through
// typeText.
const QString kPassword = QStringLiteral("Админ-7");
const QString kTitle = QStringLiteral("База данных лекций текущего семестра");
const QString kGroupCaption = kTitle;

// Builds one line in the form the driver's summary uses, kind, caption and text parted by bars, so
// a whole run of boxes can be compared as a list of strings. A changed caption or a single extra
// space in the text makes the comparison fail.
QString message(const QString& text) { return QStringLiteral("message box|") + kTitle + QLatin1Char('|') + text; }
QString errorShown(const QString& text) { return message(text); }  // the default error display
// The bar at the end stands before an empty text part: for the input box the summary is expected
// to carry its kind and caption and nothing more.
QString inputBox() { return QStringLiteral("QDialog|") + kGroupCaption + QLatin1Char('|'); }

// Set by openWindow to the grid of the form it has just made. It is not owned, so keyTarget and
// typeHere must be used while that form is alive.
QTableView* currentGrid = nullptr;

// Where a user's key goes: the focused control of the window, or, when a
// closed box left no focus behind (offscreen), the grid's open editor or the grid.
QWidget* keyTarget()
{
    QWidget* focus = QApplication::focusWidget();
    // Focus counts here only when it lies in the grid's own window. A focused widget of another
    // window is passed over and the search goes on among the grid's children.
    if (focus && currentGrid && focus->window() == currentGrid->window())
        return focus;
    // A closed cell editor is hidden first and deleted later by Qt, so it can still be found among
    // the children. The visibility test keeps keys from going to such a leftover.
    for (QLineEdit* editor : currentGrid->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return currentGrid;
}

// One key event per character, to the grid, then to the cell editor it opens.
void typeHere(const QString& text)
{
    // The target is looked up again for each character, because the first one can change it. With
    // "Ab" the "A" goes to the grid and opens an editor, and the "b" must then go to that editor.
    for (QChar c : text)
        typeText(keyTarget(), QString(c));
}

// Runs an outside program to its end and gives back what it printed. A program that does not
// start, takes longer than a minute or exits with a nonzero code gives a text in angle brackets
// with its error output instead, so a check that looks for exported data fails and prints the
// reason.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order they are declared. Each of
// them makes its own driver and its own window through openWindow, which copies the fixture again,
// so no slot depends on rows or groups left by another. Temporary folder, configuration and
// password are shared by them all.
class AdminWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    QString programFolder_;

    // The window is given just the program folder, while the exports and the second connections
    // use this full path. Both must lead to the same file, or the tests would read back a database
    // the window never wrote.
    QString databasePath() const { return programFolder_ + QStringLiteral("/Data/Lekchii.mdb"); }

    void freshDatabase()
    {
        QVERIFY(test_support::qt::copyFixture(QStringLiteral("timetable/timetable-small.mdb"), databasePath()));
    }

    // The access-mode dialog: administrator with the right password, or user.
    static void answerAccessDialog(ModalDriver& driver, bool administrator)
    {
        // The answer is queued now and runs when the dialog is up, long after this function has
        // returned, so the flag is captured by value. In user mode the radio buttons are left
        // alone: the test counts on the dialog opening with the user choice already set.
        driver.then([administrator](QWidget* box) {
            if (administrator) {
                box->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item1"))->click();
                typeText(box->findChild<QLineEdit*>(QStringLiteral("MaskEdit1")), kPassword);
            }
            // Pressed last, as it closes the dialog; the mode and the password must be in place by
            // then.
            box->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        });
    }

    // Makes the window as a user would meet it: fresh database, access dialog answered, grid ready
    // for keys. The answer has to be queued before show(), because showing the window brings up
    // the modal dialog and waits for it. The caller owns the form and must keep the driver alive
    // beside it.
    std::unique_ptr<TForm1> openWindow(ModalDriver& driver, bool administrator = true)
    {
        freshDatabase();
        answerAccessDialog(driver, administrator);
        TForm1::Options options;
        options.programFolder = programFolder_;
        auto form = std::make_unique<TForm1>(std::move(options));
        currentGrid = form->controls()->DBGrid1;
        form->show();
        // A warning and not a failure: offscreen the window may not become active, and keyTarget
        // can still find the editor or the grid without any focus.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the window did not become active");
        // Drops the access dialog from the record, so that each slot counts its boxes from zero.
        // After this a driver.seen().size() of 1 means the first box the slot itself caused.
        driver.clearSeen();
        return form;
    }

    // Queues the answer to the group-name box, so it must be called before the command that opens
    // the box. A message box that follows needs its own thenPress after this call, since answers
    // are used up in the order they were queued.
    static void typeIntoInputBox(ModalDriver& driver, const QString& text, bool ok = true)
    {
        driver.then([text, ok](QWidget* box) {
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("InputEdit"));
            for (QChar c : text)
                typeText(edit, QString(c));
            auto* buttons = box->findChild<QDialogButtonBox*>();
            // With ok false the text has been typed all the same and is then dropped by Cancel,
            // which lets a test show that a cancelled name is not used.
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    }

    // Moves the cursor the way a user's click would, so leaving a row with pending changes makes
    // the grid write or drop it. Rows count from 0. Columns are those of the model, 0 NameDis, 1
    // Prepod, 2 WeekDay, 3 DisTime, and stay the same when the header shows them in another order.
    static void selectCell(TForm1& form, int row, int column)
    {
        QTableView* grid = form.controls()->DBGrid1;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, column));
    }

    // For slots that keep no local variable of their own; in the others a local named ui hides
    // this function.
    static Ui::TForm1* ui(TForm1& form) { return form.controls(); }

    // Reads through the grid's model, so a row that is inserted but not yet written is seen here
    // too. To learn what has reached the file, use the exports below.
    static QString cell(TForm1& form, int row, int column)
    {
        return form.controls()->DBGrid1->model()->index(row, column).data().toString();
    }

    // Keeps the order of the selector, so comparing two lists checks the place of each group as
    // well as its presence.
    static QStringList items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    // The table as our reader and as mdbtools read it from the file.
    QString ourExport(const QString& table) const
    {
        // Reading with the project's own tool alone could hide a mistake that reader and writer
        // share. The tests that check a write therefore also ask mdb-export, which knows nothing
        // of this code.
        return run(QString::fromStdString(test_support::builtProgram("mdbtool")), {QStringLiteral("export"), databasePath(), table});
    }
    QString mdbExport(const QString& table) const
    {
        return run(QStringLiteral("mdb-export"), {databasePath(), table});
    }
    // Opens a connection of its own on each call, so the answer comes from the database and not
    // from what the form or its selector remembers.
    QStringList fileTables() const
    {
        db::Connection c;
        c.setConnectionString(db::buildConnectionString(databasePath(), QString()));
        c.open();
        return c.tableNames();
    }

private slots:
    void initTestCase()
    {
        // Skipping inside initTestCase makes Qt Test skip the remaining slots too, so a checkout
        // without fixtures reports a skip and no failures.
        if (!test_support::fixturesPresent())
            QSKIP("shared fixtures are absent (../shared/fixtures)");
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        // Must come before the settings are touched in the next line: from here on they live in
        // the temporary folder, and the password of whoever runs the tests stays as it was.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_->filePath(QStringLiteral("config"))));
        timetable::Settings::setAdminPasswordHash(timetable::makeAdminPasswordHash(kPassword));
        programFolder_ = tmp_->filePath(QStringLiteral("program"));
    }

    void modesEnableTheCommandsOrNot()
    {
        // Both modes go through the same checks, each with its own driver, window and database
        // copy. The value of administrator is then the expected state of every control tested in
        // the two loops.
        for (const bool administrator : {true, false}) {
            ModalDriver driver;
            auto form = openWindow(driver, administrator);
            Ui::TForm1* ui = form->controls();
            QCOMPARE(form->windowTitle(),
                     administrator ? QStringLiteral("База данных: Расписание учебных занятий для администратора")
                                   : QStringLiteral("База данных: Расписание учебных занятий для пользователя"));
            for (QWidget* w : std::initializer_list<QWidget*>{ui->Button2, ui->Button6, ui->Button7, ui->BitBtn1,
                                                              ui->BitBtn2})
                QVERIFY2(w->isEnabled() == administrator, qPrintable(w->objectName()));
            for (QAction* a : {ui->N2, ui->N6, ui->N9, ui->N14, ui->N15})
                QVERIFY2(a->isEnabled() == administrator, qPrintable(a->objectName()));
            QVERIFY(ui->Button3->isEnabled() && ui->Button4->isEnabled());

            // Typing in a cell opens an editor only for the administrator.
            selectCell(*form, 0, 0);
            // Kept to show below that the key left the cell alone in user mode. The letter passes
            // the key filter, so no box is expected and no answer is queued.
            const QString before = cell(*form, 0, 0);
            typeHere(QStringLiteral("Ж"));
            // The flag follows the key press and not an actual change, so it is set in user mode
            // as well. That is why the user is asked about saving on exit with nothing edited.
            QCOMPARE(form->DataChanged, true);
            // With an editor open keyTarget gives a line edit; without one it falls back to the
            // grid, and the cast gives null.
            QCOMPARE(qobject_cast<QLineEdit*>(keyTarget()) != nullptr, administrator);
            if (!administrator) {
                QCOMPARE(cell(*form, 0, 0), before);
                // User mode: the question on exit, Yes gives the not-editing error and the window stays.
                driver.thenPress(QStringLiteral("Yes"));
                // Two answers for one close(): Yes goes to the question, OK to the error that
                // saving raises. The failed save cancels the closing, so close() returns false.
                driver.thenPress(QStringLiteral("OK"));
                QVERIFY(!form->close());
                QVERIFY(form->isVisible());
                driver.thenPress(QStringLiteral("No"));
                QVERIFY(form->close());
                QCOMPARE(driver.summary(),
                         (QStringList{QStringLiteral("message box|Выход|Сохранить изменения в БД перед выходом?"),
                                      errorShown(QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")),
                                      QStringLiteral("message box|Выход|Сохранить изменения в БД перед выходом?")}));
            }
            // Compared before the Escape below, because the box that key brings up has no queued
            // answer.
            QCOMPARE(driver.unexpected(), QStringList());
            if (administrator) {
                // The key carries the character 27 as its text, which is what the key filter looks
                // at; a key code alone would not show it that character.
                pressKey(QApplication::focusWidget(), Qt::Key_Escape, QStringLiteral("\x1b"));
                QTRY_COMPARE(driver.seen().size(), 1);  // 27 reaches the key filter after the grid gave up
                // Cleared by hand, as giving up an edit does not reset the flag and a window with
                // the flag set asks about saving on exit.
                form->DataChanged = false;
            }
        }
    }

    void keyFilterInTheRealGrid()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        const QString before = cell(*form, 0, 0);
        const QString nameDis = QStringLiteral("Поле 'Наименование дисциплины' не может состоять из символов или чисел");
        const QString prepod = QStringLiteral("Поле 'Преподаватель' не может состоять из символов или чисел");

        // Refused keys: swallowed, the message names the field, no editor opens.
        for (const QString& key : {QStringLiteral("5"), QStringLiteral("Ё"), QStringLiteral("ё"), QStringLiteral(",")}) {
            // Ё and ё are tried beside a digit and a comma because they lie outside the run from А
            // to я in Unicode: U+0401 and U+0451 against U+0410 to U+044F. The cell is selected
            // anew in each round so that every key starts from NameDis.
            selectCell(*form, 0, 0);
            driver.thenPress(QStringLiteral("OK"));
            typeHere(key);
            // value() gives an empty string for an index outside the list, so a box that never
            // came shows up as a failed comparison and not as an assertion in last().
            QCOMPARE(driver.summary().value(driver.summary().size() - 1), message(nameDis));
            QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        }
        // Four keys, four boxes: each refused key gives exactly one message. The counts further
        // down go on from here.
        QCOMPARE(driver.seen().size(), 4);
        QCOMPARE(cell(*form, 0, 0), before);
        // A refused key sets the flag too, although the cell and the query are unchanged.
        QVERIFY(form->DataChanged);

        // Tab moves first, then 9 reaches the filter: from NameDis to Prepod, a message.
        selectCell(*form, 0, 0);
        driver.thenPress(QStringLiteral("OK"));
        pressKey(form->controls()->DBGrid1, Qt::Key_Tab, QStringLiteral("\t"));
        // Polled, because the message comes from the event loop after the key press has returned.
        QTRY_COMPARE(driver.seen().size(), 5);
        QCOMPARE(driver.summary().last(), message(prepod));
        QCOMPARE(form->controls()->DBGrid1->currentIndex().column(), 1);
        // From WeekDay to DisTime: the time column lets every key through.
        selectCell(*form, 0, 2);
        pressKey(form->controls()->DBGrid1, Qt::Key_Tab, QStringLiteral("\t"));
        // That no box appears cannot be polled for, so the event loop gets 50 ms in which one
        // could come; the count must then still be 5.
        QTest::qWait(50);
        QCOMPARE(form->controls()->DBGrid1->currentIndex().column(), 3);
        QCOMPARE(driver.seen().size(), 5);

        // Digits and the colon go into the time editor, behind its mask.
        selectCell(*form, 0, 3);
        typeHere(QStringLiteral("1"));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        // In a Qt input mask 0 is a digit that may be left out and 9 one that must be there, with
        // "_" shown for blanks. An hour may thus lack a digit, but both minutes are needed before
        // the editor accepts the text.
        QCOMPARE(editor->inputMask(), QStringLiteral("09:99;_"));
        typeHere(QStringLiteral("0:3"));
        QCOMPARE(driver.seen().size(), 5);
        pressKey(editor, Qt::Key_Escape, QStringLiteral("\x1b"));  // given up; 27 in the time column: no message
        QTest::qWait(50);
        QCOMPARE(driver.seen().size(), 5);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);

        // Accepted letters open the editor in a text column; Escape gives the row up.
        selectCell(*form, 1, 1);
        const QString teacher = cell(*form, 1, 1);
        typeHere(QStringLiteral("Ab я."));
        editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        // Only the end is compared, since the editor may open with the old text of the cell in
        // front of what is typed. Tests that want to replace the cell call selectAll() first.
        QVERIFY2(editor->text().endsWith(QStringLiteral("Ab я.")), qPrintable(editor->text()));
        driver.thenPress(QStringLiteral("OK"));
        pressKey(editor, Qt::Key_Escape, QStringLiteral("\x1b"));
        // Escape closes the editor and its character 27 then reaches the filter in the Prepod
        // column, which makes the sixth box.
        QTRY_COMPARE(driver.seen().size(), 6);
        QCOMPARE(driver.summary().last(), message(prepod));
        QCOMPARE(cell(*form, 1, 1), teacher);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(driver.unexpected(), QStringList());
        form->DataChanged = false;
    }

    void editedRowIsWrittenWhenLeft()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        const QString table = form->controls()->ComboBox3->currentText();
        const QString text = QStringLiteral("Новая дисциплина");
        // The text must not be in the table beforehand, or finding it after the edit would prove
        // nothing.
        QVERIFY(!ourExport(table).contains(text));

        selectCell(*form, 2, 0);
        typeHere(text);
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        typeHere(text);  // the whole cell replaced
        QVERIFY(form->DataChanged);
        pressKey(editor, Qt::Key_Down);  // off the row: written
        // The editor hands its text over from the event loop, so the query needs a moment to pass
        // from editing through the write and back to browsing.
        QTRY_COMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(form->DataChanged, false);
        QCOMPARE(cell(*form, 2, 0), text);

        // A time through the mask, then an incomplete one that is refused.
        selectCell(*form, 4, 3);
        typeHere(QStringLiteral("1"));
        editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        // The colon is not typed: the mask supplies it, so 1745 becomes 17:45. Up then leaves row
        // 4 and, like Down above, causes the write.
        typeHere(QStringLiteral("1745"));
        pressKey(editor, Qt::Key_Up);
        QTRY_COMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(cell(*form, 4, 3), QStringLiteral("17:45"));

        QCOMPARE(driver.unexpected(), QStringList());
        for (const QString& exported : {ourExport(table), mdbExport(table)}) {
            QVERIFY2(exported.contains(text), qPrintable(exported.left(400)));
            // The window shows 17:45 while both exports print the seconds as well, so the text
            // looked for here is longer than the cell's.
            QVERIFY2(exported.contains(QStringLiteral("17:45:00")), qPrintable(exported.left(400)));
        }
        form->Button2Click();  // the grid wrote the row already: nothing to save, no box
        // No answers were queued in this slot and none were needed: the count of 0 covers both
        // edits as well as the save.
        QCOMPARE(driver.seen().size(), 0);
        QVERIFY(form->close());  // nothing typed since the write: no question
    }

    void incompleteTimeIsAnErrorNotALoss()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        const QString time = cell(*form, 0, 3);
        selectCell(*form, 0, 3);
        typeHere(QStringLiteral("7"));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        // The new digits replace the selected text and fill the hour alone, giving 77 with blank
        // minutes. The two minute digits are required by the mask, so this text cannot be
        // accepted.
        typeHere(QStringLiteral("77"));
        pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));  // the mask is not filled: Enter keeps the editor
        QTest::qWait(20);
        // The same pointer, and not just any line edit, shows that Enter did not close the editor
        // and open another one.
        QCOMPARE(qobject_cast<QLineEdit*>(keyTarget()), editor);
        driver.thenPress(QStringLiteral("OK"));
        pressKey(editor, Qt::Key_Down);  // leaving the cell: the time is refused with an error
        QTRY_COMPARE(driver.seen().size(), 1);
        QVERIFY2(driver.summary().first().contains(QStringLiteral("недопустимое время")), qPrintable(driver.summary().first()));
        // The refused time must not reach the cell, not even as an empty value: the old one is
        // still shown.
        QCOMPARE(cell(*form, 0, 3), time);
        form->DataChanged = false;
    }

    void insertThenDeleteWithNoAndOk()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        Ui::TForm1* ui = form->controls();
        const QString table = ui->ComboBox3->currentText();
        const int rows = form->ADOQuery1->recordCount();
        const QString lastRow = cell(*form, rows - 1, 0);

        ui->N14->trigger();  // last, then insert: the new row takes the last row's place
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Insert);
        QCOMPARE(form->ADOQuery1->recordCount(), rows + 1);
        // Record numbers count from 0. With 10 rows the new one stands at 9, the former last row
        // moves to 10 and the count is 11, though nothing has been written yet.
        QCOMPARE(form->ADOQuery1->recNo(), rows - 1);
        QCOMPARE(cell(*form, rows - 1, 0), QString());
        QCOMPARE(cell(*form, rows, 0), lastRow);

        const QString text = QStringLiteral("Вставленная");
        selectCell(*form, rows - 1, 0);
        typeHere(text);
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));  // the cell is set, the row still pending
        // Saving before the cell's text has arrived would find a row without changes, so the test
        // waits for the query to report one.
        QTRY_VERIFY(form->ADOQuery1->isModified());  // the editor commits from the event loop
        ui->N2->trigger();  // save: written
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QVERIFY(!form->DataChanged);
        QCOMPARE(form->ADOQuery1->recordCount(), rows + 1);
        // The database numbered the new row: a fresh id, never one the program wrote.
        {
            QStringList ids;
            QString newId;
            for (const QStringList& row : test_support::qt::mdbExportRows(databasePath(), table)) {
                // The exported row holds the four timetable fields first, so index 4 is the id.
                const QString id = row.value(4);
                ids << id;
                if (row.value(0) == text)
                    newId = id;
            }
            // Covers two failures at once: if no row with the text was found, newId is still empty
            // and toInt() gives 0. The next two checks make sure that the id occurs once and that
            // the file gained exactly one row.
            QVERIFY2(newId.toInt() > 0, qPrintable(newId));
            QCOMPARE(ids.count(newId), 1);
            QCOMPARE(ids.size(), rows + 1);
        }

        // Delete: No leaves the row, OK deletes it from the file at once.
        selectCell(*form, rows - 1, 0);
        driver.thenPress(QStringLiteral("No"));
        ui->Button7->click();
        QCOMPARE(form->ADOQuery1->recordCount(), rows + 1);
        driver.thenPress(QStringLiteral("OK"));
        ui->N15->trigger();
        QCOMPARE(form->ADOQuery1->recordCount(), rows);
        for (const QString& exported : {ourExport(table), mdbExport(table)})
            QVERIFY2(!exported.contains(text), qPrintable(exported.left(300)));
        const QString question = QStringLiteral("message box|Warning|Вы действительно хотите удалить запись?");
        QCOMPARE(driver.summary(), (QStringList{question, question}));
        // The text is compared through the summary; the buttons are checked apart because the
        // order, the default and the meaning of Escape matter when a record is at stake. Enter
        // deletes, Escape keeps the row.
        QCOMPARE(driver.seen().at(0).buttons, (QStringList{QStringLiteral("No"), QStringLiteral("OK")}));
        QCOMPARE(driver.seen().at(0).defaultButton, QStringLiteral("OK"));
        QCOMPARE(driver.seen().at(0).escapeButton, QStringLiteral("No"));

        // The grid's own keys: Insert, Down on the last row, Ctrl+Delete with its confirmation.
        driver.clearSeen();
        selectCell(*form, 0, 0);
        pressKey(ui->DBGrid1, Qt::Key_Insert);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Insert);
        QCOMPARE(form->ADOQuery1->recNo(), 0);
        // Moving on from a new row in which nothing was typed removes it, so the count returns to
        // rows without a box or a write.
        selectCell(*form, 1, 0);  // left unchanged: dropped
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(form->ADOQuery1->recordCount(), rows);
        pressKey(ui->DBGrid1, Qt::Key_Insert);
        QCOMPARE(form->ADOQuery1->recordCount(), rows + 1);
        form->activateWindow();
        ui->DBGrid1->setFocus();
        // The grid must really hold the focus before it can lose it; otherwise the next step would
        // not send it a focus change and the new row would stay.
        QTRY_COMPARE(QApplication::focusWidget(), ui->DBGrid1);
        ui->Edit3->setFocus();  // the grid loses the focus: the untouched new row goes
        QTRY_COMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(form->ADOQuery1->recordCount(), rows);
        ui->DBGrid1->setFocus();

        selectCell(*form, rows - 1, 0);
        pressKey(ui->DBGrid1, Qt::Key_Down);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Insert);
        QCOMPARE(form->ADOQuery1->recordCount(), rows + 1);
        // Down on the last row appends, unlike the insert command earlier: with 10 rows the new
        // one stands at 10 and no row moves.
        QCOMPARE(form->ADOQuery1->recNo(), rows);
        pressKey(ui->DBGrid1, Qt::Key_Escape, QStringLiteral("\x1b"));  // given up
        QTRY_COMPARE(driver.seen().size(), 1);  // and 27 reaches the filter in NameDis
        QCOMPARE(form->ADOQuery1->recordCount(), rows);

        selectCell(*form, 0, 0);
        // Two neighbours are remembered so that the right row is seen to go: after the confirmed
        // delete the second one must stand in row 0.
        const QString first = cell(*form, 0, 0);
        const QString second = cell(*form, 1, 0);
        driver.thenPress(QStringLiteral("Cancel"));
        QTest::keyClick(ui->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(cell(*form, 0, 0), first);
        driver.thenPress(QStringLiteral("OK"));
        QTest::keyClick(ui->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(form->ADOQuery1->recordCount(), rows - 1);
        QCOMPARE(cell(*form, 0, 0), second);
        // The first box since clearSeen() is the filter's answer to Escape, so the two
        // confirmations start at index 1. The grid asks its own question here, with other buttons
        // than the delete command.
        QCOMPARE(driver.summary().mid(1), (QStringList{QStringLiteral("message box|Confirm|Delete record?"),
                                                        QStringLiteral("message box|Confirm|Delete record?")}));
        QCOMPARE(driver.seen().at(1).buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        form->DataChanged = false;
    }

    void typingIntoAnEmptyGroupStartsARow()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        Ui::TForm1* ui = form->controls();
        // The teacher's column moved to the left: an empty grid's cursor stands in it.
        ui->DBGrid1->horizontalHeader()->moveSection(1, 0);
        typeIntoInputBox(driver, QStringLiteral("ПИ-12"));
        // Answers the message that the group was created; the box for the name was answered by the
        // line above.
        driver.thenPress(QStringLiteral("OK"));
        ui->N6->trigger();
        QVERIFY(form->ADOQuery1->isOpen());
        QCOMPARE(form->ADOQuery1->recordCount(), 0);
        driver.clearSeen();
        ui->DBGrid1->setFocus();

        // A refused key names the field of the cursor's column and starts no row.
        driver.thenPress(QStringLiteral("OK"));
        typeHere(QStringLiteral("5"));
        QCOMPARE(driver.summary(),
                 QStringList{message(QStringLiteral("Поле 'Преподаватель' не может состоять из символов или чисел"))});
        QCOMPARE(form->ADOQuery1->recordCount(), 0);
        // The refusal comes before the row is started, so a wrong key cannot leave an empty record
        // behind.
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);

        // A letter starts a new row in that column and goes into its cell; the rest follows.
        const QString teacher = QStringLiteral("Волков С.М.");
        typeHere(teacher);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Insert);
        QCOMPARE(form->ADOQuery1->recordCount(), 1);
        QCOMPARE(ui->DBGrid1->currentIndex(), ui->DBGrid1->model()->index(0, 1));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        // The whole name, with no letter lost: the first one both starts the row and lands in its
        // cell, and the others find the editor open. The cell was empty, so the text can be
        // compared in full.
        QCOMPARE(editor->text(), teacher);
        pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));
        QTRY_VERIFY(form->ADOQuery1->isModified());
        ui->N2->trigger();  // save: written
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(cell(*form, 0, 1), teacher);
        for (const QString& exported : {ourExport(QStringLiteral("ПИ-12")), mdbExport(QStringLiteral("ПИ-12"))})
            QVERIFY2(exported.contains(teacher), qPrintable(exported));

        // The last row deleted from the day's column: the cursor stays in that column.
        selectCell(*form, 0, 2);
        driver.thenPress(QStringLiteral("OK"));
        QTest::keyClick(ui->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        // With no row left the cursor still has a column. The digit typed next is refused with the
        // name of the WeekDay field, which proves the column was not reset.
        QCOMPARE(form->ADOQuery1->recordCount(), 0);
        driver.thenPress(QStringLiteral("OK"));
        typeHere(QStringLiteral("5"));
        QCOMPARE(driver.summary().mid(1),
                 (QStringList{QStringLiteral("message box|Confirm|Delete record?"),
                              message(QStringLiteral("Поле 'День недели' не может состоять из символов или чисел"))}));
        QCOMPARE(driver.unexpected(), QStringList());
        form->DataChanged = false;
    }

    void rejectedWriteKeepsTheRowAndTheQuestion()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        const QString table = form->controls()->ComboBox3->currentText();
        const QString teacher = cell(*form, 3, 1);
        const QString tooLong = QStringLiteral("Преподавательницаабвг");  // 21 characters, Prepod holds 20
        // Guards the test itself: one letter fewer would fit into the field and the write would go
        // through.
        QCOMPARE(tooLong.size(), 21);

        selectCell(*form, 3, 1);
        typeHere(QStringLiteral("П"));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        typeHere(tooLong);
        driver.thenPress(QStringLiteral("OK"));
        pressKey(editor, Qt::Key_Down);  // the write is tried and refused
        QTRY_COMPARE(driver.seen().size(), 1);
        // Only the caption is compared, as the wording of the database's error is not the point
        // here.
        QCOMPARE(driver.seen().first().caption, kTitle);
        // The key asks for row 4 and the grid has to come back to row 3, so that the user still
        // stands on the text that could not be saved.
        QTRY_COMPARE(form->controls()->DBGrid1->currentIndex().row(), 3);  // the grid stays on the row
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Edit);
        QCOMPARE(form->ADOQuery1->recNo(), 3);
        QVERIFY2(form->DataChanged, "a refused write keeps DataChanged set");
        QVERIFY(ourExport(table).contains(teacher));
        QVERIFY(!ourExport(table).contains(tooLong));

        // The question on exit comes; Cancel stays, Yes fails again and stays, No closes.
        driver.thenPress(QStringLiteral("Cancel"));
        QVERIFY(!form->close());
        driver.thenPress(QStringLiteral("Yes"));
        driver.thenPress(QStringLiteral("OK"));
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(form->DataChanged);
        driver.thenPress(QStringLiteral("No"));
        QVERIFY(form->close());
        const QString exitQuestion = QStringLiteral("message box|Выход|Сохранить изменения в БД перед выходом?");
        // Five boxes in all: 0 the refused write, 1 the question answered with Cancel, 2 the
        // question answered with Yes, 3 the error of that second try, 4 the question answered with
        // No. Entries 1 and 2 are therefore both questions.
        QCOMPARE(driver.summary().mid(1, 2), (QStringList{exitQuestion, exitQuestion}));
        QCOMPARE(driver.summary().size(), 5);
        QCOMPARE(driver.summary().last(), exitQuestion);
        QVERIFY(!ourExport(table).contains(tooLong));
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void rowChangedByAnotherProgramIsNotOverwritten()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        const QString table = form->controls()->ComboBox3->currentText();
        const QString name = cell(*form, 0, 0);
        const QString teacher = cell(*form, 1, 1);

        // Another program changes row 0 and deletes row 1 after the grid read them.
        {
            db::Connection other;
            other.setConnectionString(db::buildConnectionString(databasePath(), QString()));
            other.open();
            // Declared after the connection it points to, so at the end of the block it is
            // destroyed first.
            db::Query q;
            q.setConnection(&other);
            // The table name stands in brackets because it cannot be a parameter; the value goes
            // in as one, counted from 0. Several lessons can share a name, so the check below asks
            // for at least one changed row, not exactly one.
            q.setSql(QStringLiteral("UPDATE [") + table + QStringLiteral("] SET [WeekDay] = 'Воскресенье' WHERE [NameDis] = ?"));
            q.parameters().setValue(0, name);
            QVERIFY(q.execSql() >= 1);
            q.setSql(QStringLiteral("DELETE FROM [") + table + QStringLiteral("] WHERE [Prepod] = ?"));
            q.parameters().setValue(0, teacher);
            QVERIFY(q.execSql() >= 1);
        }

        const QString rowChanged = errorShown(
            QStringLiteral("ADOQuery1: Row cannot be located for updating. Some values may have been changed since it was last read."));
        selectCell(*form, 0, 0);
        typeHere(QStringLiteral("Ч"));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        // The other program changed WeekDay, while this edit touches NameDis. The write must be
        // refused all the same, so a conflict is found even when the two changes are in different
        // columns.
        typeHere(QStringLiteral("Чужая правка"));
        driver.thenPress(QStringLiteral("OK"));
        pressKey(editor, Qt::Key_Down);
        QTRY_COMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.summary().first(), rowChanged);
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Edit);
        QVERIFY(form->DataChanged);
        const QString exported = ourExport(table);
        QVERIFY(!exported.contains(QStringLiteral("Чужая правка")));
        // The file keeps the other program's value, which shows that the refused write left no
        // part of the row behind.
        QVERIFY(exported.contains(QStringLiteral("Воскресенье")));

        // Given up, then a delete of the row the other program removed: refused too.
        driver.thenPress(QStringLiteral("OK"));
        pressKey(ui(*form)->DBGrid1, Qt::Key_Escape, QStringLiteral("\x1b"));
        QTRY_COMPARE(driver.seen().size(), 2);  // 27 in NameDis: the key filter's message
        driver.thenPress(QStringLiteral("OK"));
        // Two answers for the delete below: one for its question and one for the error that
        // follows, as the row is gone from the file but still shown in the grid.
        driver.thenPress(QStringLiteral("OK"));
        selectCell(*form, 1, 0);
        form->Button7Click();
        QCOMPARE(driver.summary().last(), rowChanged);
        QCOMPARE(driver.unexpected(), QStringList());
        form->DataChanged = false;
    }

    void saveWithAndWithoutChanges()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        form->Button2Click();  // nothing typed: nothing happens
        QCOMPARE(driver.seen().size(), 0);

        // Typing that changed nothing, then Save: the not-editing error, the flag stays.
        selectCell(*form, 0, 0);
        driver.thenPress(QStringLiteral("OK"));
        // In NameDis a digit is refused, so the flag is set while the query is still browsing.
        // Saving then has something to save by the flag and nothing by the query, which leads to
        // the error checked below.
        typeHere(QStringLiteral("1"));
        QVERIFY(form->DataChanged);
        driver.thenPress(QStringLiteral("OK"));
        form->Button2Click();
        QCOMPARE(driver.summary().last(), errorShown(QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")));
        QVERIFY(form->DataChanged);
        driver.thenPress(QStringLiteral("Yes"));
        driver.thenPress(QStringLiteral("OK"));
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());

        // A real edit, then Yes on exit: written, and the window closes.
        const QString table = form->controls()->ComboBox3->currentText();
        selectCell(*form, 5, 2);
        typeHere(QStringLiteral("С"));
        auto* editor = qobject_cast<QLineEdit*>(keyTarget());
        QVERIFY(editor);
        editor->selectAll();
        typeHere(QStringLiteral("Каждый день"));
        pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));
        // Enter puts the text into the cell but does not write the row; the query stays in editing
        // until the window is closed with Yes.
        QTRY_COMPARE(form->ADOQuery1->state(), db::Query::State::Edit);
        driver.thenPress(QStringLiteral("Yes"));
        // A single answer is queued, as a successful save shows no box. The form object outlives
        // its closing, so the query and the cell can still be read afterwards.
        QVERIFY(form->close());
        QCOMPARE(form->ADOQuery1->state(), db::Query::State::Browse);
        QCOMPARE(cell(*form, 5, 2), QStringLiteral("Каждый день"));
        QVERIFY(mdbExport(table).contains(QStringLiteral("Каждый день")));
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void addGroups()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        Ui::TForm1* ui = form->controls();
        const QStringList before = items(ui->ComboBox3);
        // Moved off 0 so that the check after the group is added can see it being set back.
        ui->ComboBox2->setCurrentIndex(2);

        typeIntoInputBox(driver, QStringLiteral("ПИ-11"));
        driver.thenPress(QStringLiteral("OK"));
        ui->N6->trigger();
        QCOMPARE(driver.summary(),
                 (QStringList{inputBox(), message(QStringLiteral("Таблица ПИ-11 успешно создана"))}));
        QCOMPARE(items(ui->ComboBox3), before + QStringList{QStringLiteral("ПИ-11")});
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("ПИ-11"));
        QCOMPARE(ui->ComboBox2->currentIndex(), 0);
        QCOMPARE(form->ADOQuery1->sql(), QStringLiteral("SELECT * FROM [ПИ-11] ORDER BY [NameDis]"));
        QVERIFY(form->ADOQuery1->isOpen());
        QCOMPARE(form->ADOQuery1->recordCount(), 0);
        // With -1 the tool prints one table name per line, so splitting at line ends allows an
        // exact match and not just a part of a longer name.
        QVERIFY(run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), databasePath()}).split('\n').contains(QStringLiteral("ПИ-11")));

        // A duplicate fails: no second item, the view closed.
        driver.clearSeen();
        typeIntoInputBox(driver, QStringLiteral("ПИ-11"));
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn1Click();
        QCOMPARE(driver.summary(), (QStringList{inputBox(), errorShown(QStringLiteral("Ошибка создания таблицы."))}));
        // The item from the first, successful call must be the only one; the failed call adds
        // none.
        QCOMPARE(items(ui->ComboBox3).count(QStringLiteral("ПИ-11")), 1);
        QVERIFY(!form->ADOQuery1->isOpen());

        // The name goes as typed: inner and trailing spaces kept, a leading one refused by the database.
        driver.clearSeen();
        typeIntoInputBox(driver, QStringLiteral("МО 42 "));
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn1Click();
        // The two spaces before the verb are meant: one belongs to the name as typed, the other to
        // the message.
        QCOMPARE(driver.summary().last(), message(QStringLiteral("Таблица МО 42  успешно создана")));
        QVERIFY(fileTables().contains(QStringLiteral("МО 42 ")));
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("МО 42 "));
        typeIntoInputBox(driver, QStringLiteral(" МО 43"));
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn1Click();
        QCOMPARE(driver.summary().last(), errorShown(QStringLiteral("Ошибка создания таблицы.")));
        QVERIFY(!fileTables().contains(QStringLiteral(" МО 43")));
        // Looked for without the space as well, so that a name quietly trimmed and then created
        // would be noticed.
        QVERIFY(!fileTables().contains(QStringLiteral("МО 43")));

        // "]" runs nothing and leaves the view; Cancel gives the empty-name error.
        form->LoadGroup(QStringLiteral("ПИ-11"));
        driver.clearSeen();
        const QStringList now = items(ui->ComboBox3);
        typeIntoInputBox(driver, QStringLiteral("a]b"));
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn1Click();
        typeIntoInputBox(driver, QStringLiteral("что-то"), false);
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn1Click();
        QCOMPARE(driver.summary(),
                 (QStringList{inputBox(), errorShown(QStringLiteral("Ошибка создания таблицы.")), inputBox(),
                              QStringLiteral("message box|Error|Название группы не может быть пустой")}));
        QVERIFY(form->ADOQuery1->isOpen());
        QCOMPARE(items(ui->ComboBox3), now);
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void removeGroups()
    {
        ModalDriver driver;
        auto form = openWindow(driver);
        Ui::TForm1* ui = form->controls();
        QStringList groups = items(ui->ComboBox3);
        const QString shown = ui->ComboBox3->currentText();
        // The removal below depends on this: the shown group is also the first item, so
        // groups.removeFirst() mirrors what the selector should do.
        QCOMPARE(shown, groups.first());
        // Off 0 again, so that its return to 0 after the removal is visible.
        ui->ComboBox2->setCurrentIndex(1);

        // The shown group: the selector moves to the first remaining one, sorted by NameDis.
        typeIntoInputBox(driver, shown);
        driver.thenPress(QStringLiteral("OK"));
        ui->N9->trigger();
        QCOMPARE(driver.summary(), (QStringList{inputBox(), message(QStringLiteral("Таблица ") + shown +
                                                                     QStringLiteral(" успешно удалена."))}));
        groups.removeFirst();
        QCOMPARE(items(ui->ComboBox3), groups);
        QCOMPARE(ui->ComboBox3->currentText(), groups.first());
        QCOMPARE(ui->ComboBox2->currentIndex(), 0);
        QCOMPARE(form->ADOQuery1->sql(), QStringLiteral("SELECT * FROM [") + groups.first() + QStringLiteral("] ORDER BY [NameDis]"));
        QVERIFY(!fileTables().contains(shown));

        // A table the selector does not list: removed, the selector keeps its items.
        {
            db::Connection other;
            other.setConnectionString(db::buildConnectionString(databasePath(), QString()));
            other.open();
            db::Query q;
            q.setConnection(&other);
            q.setSql(QStringLiteral("CREATE TABLE [Сторонняя] (NameDis Text(50))"));
            q.execSql();
        }
        driver.clearSeen();
        typeIntoInputBox(driver, QStringLiteral("Сторонняя"));
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn2Click();
        QCOMPARE(driver.summary().last(), message(QStringLiteral("Таблица Сторонняя успешно удалена.")));
        QCOMPARE(items(ui->ComboBox3), groups);

        // A missing table fails; nothing is removed.
        for (const QString& missing : {QStringLiteral("Нет такой"), QStringLiteral("x]")}) {
            typeIntoInputBox(driver, missing);
            driver.thenPress(QStringLiteral("OK"));
            form->BitBtn2Click();
            QCOMPARE(driver.summary().last(), errorShown(QStringLiteral("Ошибка удаления таблицы.")));
            QCOMPARE(items(ui->ComboBox3), groups);
        }

        // The database matches names without regard to case, the selector
        // exactly: the table goes, its item stays, and loading it then fails.
        const QString lower = groups.first().toLower();
        // The name has to contain a capital letter, or the lower-case spelling would be the same
        // name and the case would not be tested.
        QVERIFY(lower != groups.first());
        driver.clearSeen();
        typeIntoInputBox(driver, lower);
        driver.thenPress(QStringLiteral("OK"));
        // The second OK is for the error from loading the first item, whose table has just gone.
        // Together with the name box and the success message that makes the three boxes counted
        // below.
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn2Click();
        QCOMPARE(driver.summary().value(1), message(QStringLiteral("Таблица ") + lower + QStringLiteral(" успешно удалена.")));
        QCOMPARE(driver.summary().size(), 3);  // the load of the first item reports the missing table
        QCOMPARE(items(ui->ComboBox3), groups);
        QVERIFY(!fileTables().contains(groups.first()));
        groups.removeFirst();
        {
            // Taking out the current item changes the selection, and its signal could load the
            // next group. With signals blocked the test tidies the selector without causing any
            // boxes or queries.
            const QSignalBlocker quiet(ui->ComboBox3);
            ui->ComboBox3->removeItem(0);
        }

        // Down to the last group: the selector and the grid end empty.
        while (!groups.isEmpty()) {
            // takeFirst() shortens the expected list before the command runs, so the comparison
            // below already describes the state after the removal. When the last name is taken,
            // that list is empty.
            typeIntoInputBox(driver, groups.takeFirst());
            driver.thenPress(QStringLiteral("OK"));
            form->BitBtn2Click();
            QCOMPARE(items(ui->ComboBox3), groups);
        }
        QCOMPARE(ui->ComboBox3->currentText(), QString());
        QVERIFY(!form->ADOQuery1->isOpen());
        // The model must drop its rows along with the closed query, so that nothing of the last
        // group stays on screen.
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);
        typeIntoInputBox(driver, QString(), false);
        driver.thenPress(QStringLiteral("OK"));
        form->BitBtn2Click();
        QCOMPARE(driver.summary().last(), QStringLiteral("message box|Error|Название группы не может быть пустой"));
        QCOMPARE(driver.unexpected(), QStringList());
    }
};

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    // Installed before any window exists: a request to end the program then leaves a warning in
    // the output, and the remaining tests still run.
    timetable::setTerminateHandler([] { qWarning("the program asked to end"); });
    timetable::loadRussianTranslation(app);
    AdminWindowTest test;
    // The number of failed tests becomes the exit code, so 0 means that all went well.
    return QTest::qExec(&test, argc, argv);
}

#include "admin_window_test.moc"
