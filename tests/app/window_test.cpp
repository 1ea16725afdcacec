// The main window end to end: real widgets, real modal boxes answered from a
// timer, real database files (copies of the shared fixtures in a temp folder).
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "access/termination.h"
#include "app/application.h"
#include "app/grid_model.h"
#include "app/sql.h"
#include "db/connection.h"
#include "db/query.h"
#include "modal_driver.h"
#include "ui_sql.h"
#include "support/qt_support.h"

namespace {

// Both constants use the "kind|caption|text" form of ModalDriver::summary(). The trailing bar in
// kFileDialog stands before an empty text, so a file dialog matches only if it was recorded with
// no text.
const QString kNotFound = QStringLiteral("message box|Warning|Похоже база не найдена");
const QString kFileDialog = QStringLiteral("file dialog|Открыть|");

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    // Set again by init() for each test, all inside tmp_. They reach the program by three routes:
    // programFolder_ through the form's options, workFolder_ as the current folder and
    // configFolder_ through XDG_CONFIG_HOME.
    QString programFolder_, workFolder_, configFolder_;

    // A writable copy of a fixture at path (inside the temp folder).
    QString copyFixture(const QString& name, const QString& path)
    {
        if (!test_support::qt::copyFixture(name, path))
            qFatal("cannot copy %s", qPrintable(name));
        return path;
    }
    QString defaultPath() const { return programFolder_ + QStringLiteral("/Data/Lekchii.mdb"); }
    QString goodFile() { return copyFixture(QStringLiteral("timetable/timetable-small.mdb"), tmp_->filePath("good/small.mdb")); }

    // Writes the settings file under configFolder_, so init() must have run. Both callers do this
    // before makeForm(), which puts the password on disk before the form opens its database. With
    // "wrong" the file holds a [Database] section and the line Password=wrong.
    void setPassword(const QString& password)
    {
        QDir().mkpath(configFolder_ + QStringLiteral("/timetable"));
        QFile f(configFolder_ + QStringLiteral("/timetable/timetable.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Database]\nPassword=" + password.toUtf8() + "\n");
    }

    // Builds the form without showing it. Boxes raised by the start-up load block inside this
    // call, so their answers have to be queued on the driver beforehand. The access-mode dialog
    // comes later, at show().
    std::unique_ptr<TForm1> makeForm()
    {
        TForm1::Options options;
        options.programFolder = programFolder_;
        return std::make_unique<TForm1>(std::move(options));
    }

    static QStringList items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    // The values of one grid column, as shown.
    static QStringList column(const TForm1& form, int c)
    {
        QStringList out;
        // Reads through the model with the default display role, so values arrive formatted and in
        // grid order. Only rows the model holds at that moment are covered; for a large group this
        // can be fewer than the query's record count.
        const QAbstractItemModel* m = form.controls()->DBGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

private slots:
    void init()
    {
        if (!test_support::fixturesPresent())
            QSKIP("shared fixtures are absent (../shared/fixtures); end-to-end window tests need them");
        tmp_ = std::make_unique<QTemporaryDir>();
        programFolder_ = tmp_->filePath(QStringLiteral("program"));
        workFolder_ = tmp_->filePath(QStringLiteral("work"));
        configFolder_ = tmp_->filePath(QStringLiteral("config"));
        QDir().mkpath(programFolder_);
        QDir().mkpath(workFolder_);
        QDir().mkpath(configFolder_);
        QDir::setCurrent(workFolder_);  // the file dialog starts here
        qputenv("XDG_CONFIG_HOME", configFolder_.toUtf8());
    }

    // Steps out of the temp folder before the next init() or the end of the run deletes it, since
    // some systems refuse to remove a process's current folder.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void layoutAndInitialState()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        // An empty summary means the database at defaultPath() opened without a warning or a file
        // dialog. The fallback file given to the driver is there only to end the loop if that goes
        // wrong.
        QCOMPARE(driver.summary(), QStringList());

        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->windowTitle(), QStringLiteral("База данных: Расписание учебных занятий"));
        QCOMPARE(ui->ClientArea->size(), QSize(616, 444));
        // Equal minimum and maximum sizes make the window fixed, which goes with the absent
        // maximize button checked next.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(ui->ClientArea->palette().color(QPalette::Window), QColor(0xB9, 0xD1, 0xEA));

        // One expected row per widget. The text field is compared with a different property for
        // each widget kind: a caption, a group box title, or the current text of a selector or
        // edit.
        struct Control {
            QWidget* widget;
            QRect geometry;
            QString text;
            bool enabled;
            QString hint;
        };
        // The disabled entries are the ones that change data: insert, delete, save, and adding or
        // deleting a group. ComboBox3 takes its expected text from its own first item, because the
        // test does not fix the order of the groups.
        const Control controls[] = {
            {ui->DBGrid1, {5, 4, 603, 218}, {}, true, {}},
            {ui->Button3, {13, 228, 110, 20}, "Первая запись", true, {}},
            {ui->Button4, {135, 228, 110, 20}, "Последняя запись", true, {}},
            {ui->Button6, {256, 228, 110, 20}, "Вставка записи", false, {}},
            {ui->Button7, {375, 228, 110, 20}, "Удаление записи", false, {}},
            {ui->Button2, {495, 228, 110, 20}, "Сохранить данные", false, {}},
            {ui->Bevel3, {7, 254, 592, 7}, {}, true, {}},
            {ui->BitBtn1, {40, 266, 110, 20}, "Добавить группу", false, "Добавить группу"},
            {ui->BitBtn2, {184, 266, 110, 20}, "Удалить группу", false, "Удалить группу"},
            {ui->ComboBox3, {328, 265, 241, 21}, ui->ComboBox3->itemText(0), true, "Список групп"},
            {ui->Bevel2, {8, 296, 593, 1}, {}, true, {}},
            {ui->Label3, {15, 309, 78, 13}, "Сортировка по:", true, {}},
            {ui->ComboBox2, {128, 305, 146, 21}, "Дисциплина", true, {}},
            {ui->Button1, {8, 344, 75, 25}, "Распечатать", true, {}},
            {ui->Bevel1, {286, 300, 7, 98}, {}, true, {}},
            {ui->CheckBox2, {299, 307, 157, 13}, "Режим поиска выключен", true, {}},
            {ui->RadioGroup1, {299, 326, 300, 72}, " Поиск записи: ", true, {}},
            {ui->Edit3, {421, 354, 157, 21}, "", true, "Поиск производится с учетом регистра"},
        };
        for (const Control& c : controls) {
            const QString name = c.widget->objectName();
            // Geometry is relative to the parent widget, so the coordinates in the table mean
            // something only if the parent is ClientArea.
            QVERIFY2(c.widget->parentWidget() == ui->ClientArea, qPrintable(name));
            QCOMPARE(c.widget->geometry(), c.geometry);
            QCOMPARE(c.widget->isEnabled(), c.enabled);
            QCOMPARE(c.widget->toolTip(), c.hint);
            // Stays empty when none of the casts below match, which is what the table expects for
            // the grid and the bevels.
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(c.widget))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(c.widget))
                text = l->text();
            else if (auto* cb = qobject_cast<QComboBox*>(c.widget))
                text = cb->currentText();
            else if (auto* g = qobject_cast<QGroupBox*>(c.widget))
                text = g->title();
            else if (auto* e = qobject_cast<QLineEdit*>(c.widget))
                text = e->text();
            QCOMPARE(text, c.text);
        }
        QVERIFY(!ui->CheckBox2->isChecked());
        QVERIFY(ui->RadioGroup1Item0->isChecked());
        QCOMPARE(ui->ComboBox2->currentIndex(), 0);
        QCOMPARE(items(ui->ComboBox2), (QStringList{"Дисциплина", "Преподователь", "День недели", "Время"}));
        QVERIFY(ui->ComboBox2->isEditable() && ui->ComboBox3->isEditable());

        // Tab order: check box, radio group, search box, grid, sort selector,
        // the buttons 2 3 4 6 7, group buttons, group selector, print.
        const QList<QWidget*> order{ui->CheckBox2, ui->RadioGroup1Item0, ui->Edit3, ui->DBGrid1, ui->ComboBox2,
                                    ui->Button2, ui->Button3, ui->Button4, ui->Button6, ui->Button7,
                                    ui->BitBtn1, ui->BitBtn2, ui->ComboBox3, ui->Button1};
        // The focus chain is a ring that also holds widgets not listed here. The walk starts at
        // the check box, keeps the first sight of each listed widget and stops on coming round
        // again. The test comes at the end of the loop because the first and last widget are the
        // same one.
        QList<QWidget*> chain;
        QWidget* w = ui->CheckBox2;
        do {
            if (order.contains(w) && !chain.contains(w))
                chain << w;
            w = w->nextInFocusChain();
        } while (w != ui->CheckBox2);
        QCOMPARE(chain, order);

        // Fonts: the designer's face mapped to one that exists, pixel heights kept.
        QCOMPARE(QFontInfo(ui->Button3->font()).pixelSize(), 10);
        QCOMPARE(QFontInfo(ui->DBGrid1->font()).pixelSize(), 10);
        QCOMPARE(QFontInfo(ui->DBGrid1->font()).family(), QStringLiteral("Liberation Sans"));

        // Grid columns, titles, widths; movable and resizable.
        QHeaderView* titles = ui->DBGrid1->horizontalHeader();
        QCOMPARE(QFontInfo(titles->font()).pixelSize(), 11);
        QVERIFY(titles->sectionsMovable());
        QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Interactive);
        const QStringList expectTitles{"Наименование дисциплины", "Преподователь", "День недели", "Время"};
        const int expectWidths[] = {300, 120, 90, 57};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(ui->DBGrid1->model()->headerData(c, Qt::Horizontal).toString(), expectTitles[c]);
            QCOMPARE(titles->sectionSize(c), expectWidths[c]);
        }
        QCOMPARE(ui->DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(ui->DBGrid1->showGrid());

        // Menu: items, images, initial states.
        struct Item {
            QAction* action;
            QString text;
            bool enabled;
        };
        const Item menu[] = {
            {ui->N2, "Сохранить", false},       {ui->N7, "Выход", true},
            {ui->N11, "Первая запись", true},   {ui->N12, "Последняя запись", true},
            {ui->N14, "Вставить запись", false}, {ui->N15, "Удалить запись", false},
            {ui->N6, "Добавить", false},         {ui->N9, "Удалить", false},
            {ui->N8, "О программе", true},
        };
        for (const Item& i : menu) {
            QCOMPARE(i.action->text(), i.text);
            QCOMPARE(i.action->isEnabled(), i.enabled);
            // The loop runs over several actions, so the failure message carries the menu text to
            // show which one has no icon.
            QVERIFY2(!i.action->icon().isNull(), qPrintable(i.text));
        }
        QStringList tops;
        for (QAction* a : ui->MainMenu1->actions())
            tops << a->text();
        QCOMPARE(tops, (QStringList{"Файл", "Правка", "Группа", "Помощь"}));
        QVERIFY(!form->windowIcon().isNull());

        QCOMPARE(form->OpenDialog1->objectName(), QStringLiteral("OpenDialog1"));
        QCOMPARE(form->OpenDialog1->nameFilters(), QStringList{"базы данных *.mdb (*.mdb)"});
        // The name is more than a label: the error box expected in exitAsksOnlyAfterTyping()
        // begins with "ADOQuery1:".
        QCOMPARE(form->ADOQuery1->objectName(), QStringLiteral("ADOQuery1"));
        QCOMPARE(form->ADOConnection1->objectName(), QStringLiteral("ADOConnection1"));
    }

    void startUpLoadsTheFirstGroup()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        QCOMPARE(driver.summary(), QStringList());
        // The count is checked apart from the names because the comparison below uses sets, which
        // would hide a group listed twice.
        QCOMPARE(ui->ComboBox3->count(), 6);
        const QSet<QString> groups{"ИВТ-21", "ПМ-22", "ЭК-11", "ФИ-31", "Group A", "МО 41"};
        const QStringList listed = items(ui->ComboBox3);
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), groups);
        QCOMPARE(ui->ComboBox3->currentIndex(), 0);
        QVERIFY(form->ADOQuery1->isOpen());
        // Ties the loaded statement to the selected item. The group name is a table name in square
        // brackets, so for ИВТ-21 the statement would contain [ИВТ-21].
        QVERIFY(form->ADOQuery1->sql().contains(QStringLiteral("[") + ui->ComboBox3->itemText(0) + QStringLiteral("]")));
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 40);
        QCOMPARE(form->DataChanged, false);
        // Screen readers see the grid as Qt's ordinary table.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ui->DBGrid1);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Расписание группы"));
        QCOMPARE(table->tableInterface()->columnCount(), 4);
        QCOMPARE(table->tableInterface()->rowCount(), 40);
        QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name),
                 ui->DBGrid1->model()->index(0, 0).data().toString());
        // Times show as hours and minutes.
        for (const QString& t : column(*form, 3))
            QVERIFY2(t.isEmpty() || QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(t).hasMatch(),
                     qPrintable(t));
    }

    void missingDefaultAsksForAFile()
    {
        const QString good = goodFile();
        ModalDriver driver(good);
        // Nothing was copied to defaultPath(), so the load fails at once. The steps follow the
        // loop: warning, cancelled dialog, a second warning because the named file is absent too,
        // then a dialog answered with a good file. That makes four boxes for four steps.
        driver.thenPress(QStringLiteral("OK"));
        driver.thenCancelFileDialog();  // work/Lekchii.mdb does not exist either
        driver.thenPress(QStringLiteral("OK"));
        driver.thenChooseFile(good);
        auto form = makeForm();
        QCOMPARE(driver.summary(), (QStringList{kNotFound, kFileDialog, kNotFound, kFileDialog}));
        QCOMPARE(driver.unexpected(), QStringList());
        const SeenBox& warning = driver.seen().front();
        QCOMPARE(warning.buttons, QStringList{"OK"});
        QCOMPARE(form->controls()->ComboBox3->count(), 6);
        QCOMPARE(form->controls()->DBGrid1->model()->rowCount(), 40);
    }

    void cancelStillTriesTheNamedFile()
    {
        // The dialog starts in the working folder naming Lekchii.mdb; one is there.
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), workFolder_ + QStringLiteral("/Lekchii.mdb"));
        ModalDriver driver(goodFile());
        driver.thenPress(QStringLiteral("OK"));
        driver.thenCancelFileDialog();
        auto form = makeForm();
        // Two boxes rather than four: after the cancel, the form opened the copy in the working
        // folder. Had it not, a second warning would have followed.
        QCOMPARE(driver.summary(), (QStringList{kNotFound, kFileDialog}));
        QCOMPARE(form->controls()->ComboBox3->count(), 6);
    }

    void filesThatAreNoDatabaseAreRefusedAlike()
    {
        QFile text(defaultPath());
        // QFile does not create missing folders, so Data has to exist before the open below.
        // Constructing the QFile first is harmless, as that does not touch the disk.
        QDir().mkpath(QFileInfo(defaultPath()).absolutePath());
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a database\n");
        // Closing writes out the buffered text, so the form finds the full content when it reads
        // the file.
        text.close();
        const QString good = goodFile();
        const QString empty = tmp_->filePath(QStringLiteral("zero.mdb"));
        // Opening for writing creates the file, and the temporary QFile closes it at the end of
        // the statement, leaving a file of zero bytes.
        QFile(empty).open(QIODevice::WriteOnly);
        ModalDriver driver(good);
        driver.thenPress(QStringLiteral("OK"));
        driver.thenChooseFile(empty);
        driver.thenPress(QStringLiteral("OK"));
        driver.thenChooseFile(good);
        auto form = makeForm();
        // The same four boxes as for a missing file: the text file causes the first warning and
        // the empty file the second.
        QCOMPARE(driver.summary(), (QStringList{kNotFound, kFileDialog, kNotFound, kFileDialog}));
        QCOMPARE(form->controls()->ComboBox3->count(), 6);
    }

    void wrongPasswordIsLikeAMissingFile()
    {
        setPassword(QStringLiteral("wrong"));
        copyFixture(QStringLiteral("jet4/V2000_with-password.mdb"), defaultPath());
        const QString good = goodFile();  // a file without a password opens whatever the setting
        ModalDriver driver(good);
        driver.thenPress(QStringLiteral("OK"));
        driver.thenChooseFile(good);
        auto form = makeForm();
        // The warning does not mention the password; it is the same text as for a file that does
        // not exist. The chosen file then opens although the wrong password is still in the
        // settings.
        QCOMPARE(driver.summary(), (QStringList{kNotFound, kFileDialog}));
        QCOMPARE(driver.unexpected(), QStringList());
        QCOMPARE(form->controls()->ComboBox3->count(), 6);
    }

    void rightPasswordOpens()
    {
        setPassword(QStringLiteral("password"));
        copyFixture(QStringLiteral("jet4/V2000_with-password.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        driver.thenPress(QStringLiteral("OK"));  // Table1 is no timetable: opening it fails
        auto form = makeForm();
        QCOMPARE(driver.unexpected(), QStringList());
        QCOMPARE(items(form->controls()->ComboBox3), QStringList{"Table1"});
        // The one box has the query error caption, not the one of kNotFound. So the password was
        // accepted and the table list was filled, and only loading Table1 as a timetable failed.
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().front().caption, QStringLiteral("База данных лекций текущего семестра"));
        QVERIFY(!form->ADOQuery1->isOpen());
    }

    void emptyDatabase()
    {
        copyFixture(QStringLiteral("timetable/timetable-empty.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        QCOMPARE(ui->ComboBox3->count(), 0);
        QCOMPARE(ui->ComboBox3->currentText(), QString());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);
        QVERIFY(!form->ADOQuery1->isOpen());

        // Sorting, Enter and searching do nothing without a group.
        ui->ComboBox2->lineEdit()->selectAll();
        // With a group loaded, this letter would select Преподователь and run the query again, as
        // sortSelector() shows. Here there is no table to build a statement for, so the query has
        // to stay closed and no error box may appear.
        typeText(ui->ComboBox2, QStringLiteral("п"));
        pressKey(ui->ComboBox2, Qt::Key_Return, QStringLiteral("\r"));
        ui->CheckBox2->click();
        typeText(ui->Edit3, QStringLiteral("Ма"));
        QCOMPARE(driver.summary(), QStringList());
        QVERIFY(!form->ADOQuery1->isOpen());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);
    }

    void typingIntoTheGroupSelector()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        // Attached after makeForm(), so the start-up load is not counted and the totals below
        // cover only what the typing causes.
        QSignalSpy opened(form->ADOQuery1, &db::Query::opened);
        // Looked up rather than written as a number, since the order of the groups is not fixed by
        // the test.
        const int pm = ui->ComboBox3->findText(QStringLiteral("ПМ-22"));

        // Selecting everything makes the next key replace the old name instead of adding to it.
        ui->ComboBox3->lineEdit()->selectAll();
        // A single lower-case letter is completed to the full item, whatever its case, and the
        // group is loaded straight away, without Enter.
        typeText(ui->ComboBox3, QStringLiteral("п"));
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("ПМ-22"));
        QCOMPARE(ui->ComboBox3->currentIndex(), pm);
        QCOMPARE(opened.count(), 1);
        QVERIFY(form->ADOQuery1->sql().contains(QStringLiteral("[ПМ-22]")));
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 40);

        typeText(ui->ComboBox3, QStringLiteral("м"));  // still ПМ-22: nothing reloads
        QCOMPARE(opened.count(), 1);

        // Text that begins no group is loaded as typed, and fails, each key.
        driver.thenPress(QStringLiteral("OK"));
        // One answer for each of the two failing edits below: the key "x", which gives ПМx, and
        // the Backspace, which gives ПМ.
        driver.thenPress(QStringLiteral("OK"));
        typeText(ui->ComboBox3, QStringLiteral("x"));
        // The key replaced the completed rest "-22" but kept ПМ, so the text is ПМx and the index
        // drops to -1.
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("ПМx"));
        QCOMPARE(ui->ComboBox3->currentIndex(), -1);
        QVERIFY(!form->ADOQuery1->isOpen());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);
        // Deleting does not complete the text again. ПМ stays as it is although ПМ-22 begins with
        // it, and it is loaded as a table name of its own, which fails.
        pressKey(ui->ComboBox3, Qt::Key_Backspace, QStringLiteral("\b"));
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("ПМ"));
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.pending(), 0);
        for (const SeenBox& box : driver.seen()) {
            QCOMPARE(box.caption, QStringLiteral("База данных лекций текущего семестра"));
            QCOMPARE(box.buttons, QStringList{"OK"});
            QVERIFY(box.text.endsWith(QLatin1Char('.')));
        }

        ui->ComboBox3->lineEdit()->selectAll();
        // A valid name after the failures loads normally, so a failed open does not leave the
        // query or the grid stuck.
        typeText(ui->ComboBox3, QStringLiteral("g"));
        QCOMPARE(ui->ComboBox3->currentText(), QStringLiteral("Group A"));
        QVERIFY(form->ADOQuery1->isOpen());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 40);
        QCOMPARE(driver.unexpected(), QStringList());
    }

    void groupNameThatMatchesNoTable()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        // Each key is a load of its own: z, zz and zzz each fail and show one box, so three
        // answers are needed.
        for (int i = 0; i < 3; ++i)
            driver.thenPress(QStringLiteral("OK"));
        ui->ComboBox3->lineEdit()->selectAll();
        typeText(ui->ComboBox3, QStringLiteral("zzz"));
        QCOMPARE(driver.seen().size(), 3);
        QCOMPARE(driver.seen()[2].caption, QStringLiteral("База данных лекций текущего семестра"));
        QVERIFY(!form->ADOQuery1->isOpen());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);
    }

    void bracketInAGroupNameIsRefused()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        driver.thenPress(QStringLiteral("OK"));
        driver.thenPress(QStringLiteral("OK"));
        // The text is set in one go and the handler is called directly, so the name arrives whole
        // instead of as one prefix per key.
        ui->ComboBox3->setEditText(QStringLiteral("ИВТ-21]; DROP TABLE [ПМ-22"));
        form->ComboBox3Change();
        QVERIFY(!form->ADOQuery1->isOpen());
        // Searching also builds a statement around the group name, so the same refusal must happen
        // on this second path. It accounts for the second box.
        ui->CheckBox2->click();
        typeText(ui->Edit3, QStringLiteral("а"));
        QVERIFY(!form->ADOQuery1->isOpen());
        QCOMPARE(driver.seen().size(), 2);
        for (const SeenBox& box : driver.seen())
            QVERIFY2(box.text.contains(QLatin1Char(']')), qPrintable(box.text));
        // The table named in the DROP text is still there, so no part of the group name was run as
        // a statement.
        QVERIFY(form->ADOConnection1->tableNames().contains(QStringLiteral("ПМ-22")));
    }

    void sortSelector()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        QSignalSpy opened(form->ADOQuery1, &db::Query::opened);

        ui->ComboBox2->lineEdit()->selectAll();
        typeText(ui->ComboBox2, QStringLiteral("п"));
        QCOMPARE(ui->ComboBox2->currentIndex(), 1);
        QCOMPARE(ui->ComboBox2->currentText(), QStringLiteral("Преподователь"));
        // The selected item decides the column of the ORDER BY clause: Преподователь gives
        // [Prepod], Время gives [DisTime], and text that is no item falls back to [NameDis].
        QVERIFY(form->ADOQuery1->sql().endsWith(QStringLiteral("ORDER BY [Prepod]")));
        QCOMPARE(opened.count(), 1);

        ui->ComboBox2->lineEdit()->selectAll();
        typeText(ui->ComboBox2, QStringLiteral("в"));
        QCOMPARE(ui->ComboBox2->currentText(), QStringLiteral("Время"));
        QVERIFY(form->ADOQuery1->sql().endsWith(QStringLiteral("ORDER BY [DisTime]")));
        const QStringList times = column(*form, 3);
        // Comparing as text gives the order of the clock because hours and minutes have two digits
        // each: "09:30" sorts before "10:00".
        QStringList sorted = times;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(times, sorted);

        typeText(ui->ComboBox2, QStringLiteral("q"));  // begins no item: by discipline
        QCOMPARE(ui->ComboBox2->currentIndex(), -1);
        QVERIFY(form->ADOQuery1->sql().endsWith(QStringLiteral("ORDER BY [NameDis]")));
        // One load for each of the three keys typed so far; Enter below makes the fourth.
        QCOMPARE(opened.count(), 3);

        // Enter reloads and does nothing else.
        const QString text = ui->ComboBox2->currentText();
        pressKey(ui->ComboBox2, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(opened.count(), 4);
        QCOMPARE(ui->ComboBox2->currentText(), text);
        // An editable Qt combo box by default adds unknown text as a new item on Enter. The count
        // of four shows that this does not happen here.
        QCOMPARE(ui->ComboBox2->count(), 4);
        QCOMPARE(driver.summary(), QStringList());
    }

    void searchMode()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        driver.thenPress(QStringLiteral("Button1"));  // the access-mode dialog: user mode
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(driver.summary(), QStringList{"TPassDlg|Ввод пароля|"});
        driver.clearSeen();
        Ui::TForm1* ui = form->controls();
        QSignalSpy opened(form->ADOQuery1, &db::Query::opened);
        const QString groupSql = form->ADOQuery1->sql();

        typeText(ui->Edit3, QStringLiteral("Ба"));  // search mode off: nothing happens
        QCOMPARE(opened.count(), 0);
        QCOMPARE(form->ADOQuery1->sql(), groupSql);

        QTest::mouseClick(ui->CheckBox2, Qt::LeftButton, {}, QPoint(6, ui->CheckBox2->height() / 2));
        QVERIFY(ui->CheckBox2->isChecked());
        QCOMPARE(ui->CheckBox2->text(), QStringLiteral("Режим поиска включен"));
        QCOMPARE(form->focusWidget(), ui->Edit3);
        QCOMPARE(opened.count(), 0);  // turning it on reloads nothing

        ui->Edit3->clear();  // empty text: every row with a discipline
        QCOMPARE(opened.count(), 1);
        const int everyDiscipline = ui->DBGrid1->model()->rowCount();
        QVERIFY(everyDiscipline > 0);
        typeText(ui->Edit3, QStringLiteral("Ф"));
        QCOMPARE(opened.count(), 2);
        QVERIFY(!form->ADOQuery1->sql().contains(QStringLiteral("Ф")));
        QCOMPARE(form->ADOQuery1->parameters().value(0).toString(), QStringLiteral("Ф%"));
        const QStringList found = column(*form, 0);
        QVERIFY(!found.isEmpty());
        QVERIFY(found.size() < everyDiscipline);
        for (const QString& name : found)
            QVERIFY2(name.startsWith(QStringLiteral("Ф")), qPrintable(name));

        // The column is taken at the next change of the text; case is ignored
        // as the database compares text: "вол" finds "Волкова Н.Н.".
        ui->RadioGroup1Item1->click();
        QCOMPARE(opened.count(), 2);
        ui->Edit3->clear();
        typeText(ui->Edit3, QStringLiteral("вол"));
        QVERIFY(form->ADOQuery1->sql().contains(QStringLiteral("[Prepod]")));
        const QStringList teachers = column(*form, 1);
        QVERIFY(!teachers.isEmpty());
        for (const QString& teacher : teachers)
            QVERIFY2(teacher.startsWith(QStringLiteral("Вол")), qPrintable(teacher));
        ui->Edit3->setText(QStringLiteral("Иванов"));
        QVERIFY(form->ADOQuery1->sql().contains(QStringLiteral("[Prepod]")));
        QVERIFY(ui->DBGrid1->model()->rowCount() > 0);
        for (const QString& teacher : column(*form, 1))
            QVERIFY(teacher.startsWith(QStringLiteral("Иванов")));

        // An apostrophe is data, not statement text.
        typeText(ui->Edit3, QStringLiteral("'"));
        QVERIFY(form->ADOQuery1->isOpen());
        QCOMPARE(ui->DBGrid1->model()->rowCount(), 0);

        // Off again: the result stays until the next load.
        const QString searchSql = form->ADOQuery1->sql();
        QTest::mouseClick(ui->CheckBox2, Qt::LeftButton, {}, QPoint(6, ui->CheckBox2->height() / 2));
        QCOMPARE(ui->CheckBox2->text(), QStringLiteral("Режим поиска выключен"));
        QCOMPARE(form->ADOQuery1->sql(), searchSql);
        QCOMPARE(ui->Edit3->text(), QStringLiteral("Иванов'"));
        QCOMPARE(driver.summary(), QStringList());
    }

    void accessModeDialogComesFirstEvenWithoutGroups()
    {
        copyFixture(QStringLiteral("timetable/timetable-empty.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        // Starts as true so that the test fails if the step below does not run.
        bool windowVisibleDuringDialog = true;
        driver.then([&](QWidget* box) {
            windowVisibleDuringDialog = form->isVisible() && form->isActiveWindow();
            // Pressing the button ends the dialog. Without it the dialog's event loop would go on
            // and show() would not return.
            box->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        });
        form->show();
        QCOMPARE(driver.summary(), QStringList{"TPassDlg|Ввод пароля|"});
        QVERIFY(!windowVisibleDuringDialog);
        QCOMPARE(form->windowTitle(), QStringLiteral("База данных: Расписание учебных занятий для пользователя"));
        QVERIFY(!form->controls()->Button2->isEnabled());
        QVERIFY(form->isGridReadOnly());
        QVERIFY(!timetable::terminationRequested());
    }

    void exitAsksOnlyAfterTyping()
    {
        copyFixture(QStringLiteral("timetable/timetable-small.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        driver.thenPress(QStringLiteral("Button1"));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        driver.clearSeen();

        // Set directly instead of by editing, so the exit question is tested without any record
        // being in edit mode. The Yes case below depends on that.
        form->DataChanged = true;
        // The three answers are tried in turn: Cancel keeps the window, Yes tries to save and
        // keeps it when saving fails, and No closes it without saving.
        driver.thenPress(QStringLiteral("Cancel"));
        form->controls()->N7->trigger();
        QVERIFY(form->isVisible());
        // Yes writes the record; nothing is being edited, so that fails and the window stays.
        driver.thenPress(QStringLiteral("Yes"));
        driver.thenPress(QStringLiteral("OK"));
        form->controls()->N7->trigger();
        QVERIFY(form->isVisible());
        driver.thenPress(QStringLiteral("No"));
        form->controls()->N7->trigger();
        QVERIFY(!form->isVisible());
        const QStringList expected{
            "message box|Выход|Сохранить изменения в БД перед выходом?",
            "message box|Выход|Сохранить изменения в БД перед выходом?",
            "message box|База данных лекций текущего семестра|ADOQuery1: Dataset not in edit or insert mode.",
            "message box|Выход|Сохранить изменения в БД перед выходом?"};
        QCOMPARE(driver.summary(), expected);

        // Showing the form again does not bring back the access-mode dialog: no step is queued for
        // it, and the count of boxes below stays at four.
        form->show();
        form->DataChanged = false;
        form->close();  // the title-bar close goes the same way: no question now
        QVERIFY(!form->isVisible());
        QCOMPARE(driver.summary().size(), 4);
    }

    void largeGroupOpensAtOnce()
    {
        copyFixture(QStringLiteral("timetable/timetable-50k.mdb"), defaultPath());
        ModalDriver driver(goodFile());
        auto form = makeForm();
        Ui::TForm1* ui = form->controls();
        QCOMPARE(form->ADOQuery1->recordCount(), 50000);
        // The query knows all 50000 records while the model offers at most one batch of rows,
        // which keeps opening quick.
        QVERIFY(ui->DBGrid1->model()->rowCount() <= timetable::GridModel::kBatch);
        form->Button4Click();  // last record: the grid follows
        // recNo() counts from zero, so the last of 50000 records is 49999. The grid can only
        // select that row once its model has been extended that far.
        QCOMPARE(form->ADOQuery1->recNo(), 49999);
        QCOMPARE(ui->DBGrid1->currentIndex().row(), 49999);
        form->Button3Click();
        QCOMPARE(ui->DBGrid1->currentIndex().row(), 0);
        QCOMPARE(driver.summary(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before any widget, and the program's own class is used so
    // that the windows run under the same set-up as in the program.
    timetable::Application app(argc, argv);
    // Ending the run would end the test; record it instead.
    timetable::setTerminateHandler([] { qWarning("the program asked to end"); });
    timetable::loadRussianTranslation(app);
    WindowTest test;
    // qExec returns the number of failed tests, so the exit code is zero only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
