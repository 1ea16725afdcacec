/*
 * Runs the main window: it ties one query on the database to the grid, the group and order
 * selectors, the search field and the commands. The constructor builds the data objects, sets up
 * the controls and then connects and loads the first group; the first show runs the access-mode
 * dialog, which may enable the editing commands. Handlers do their database work inside guarded,
 * and moves that may write the edited record go through runRecordWrite. Two flags are shared:
 * DataChanged goes to the editing, saving and closing functions, and syncingCurrent_ stops the
 * grid and the dataset from answering each other's moves.
 */
#include "app/sql.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include "access/PasDlg.h"
#include "access/termination.h"
#include "app/About.h"
#include "app/grid_editing.h"
#include "app/grid_model.h"
#include "app/resources.h"
#include "app/window_fonts.h"
#include "data/group_list.h"
#include "data/group_management.h"
#include "data/group_view.h"
#include "data/record_editing.h"
#include "data/schedule_fields.h"
#include "data/settings.h"
#include "data/startup.h"
#include "db/connection.h"
#include "db/data_source.h"
#include "db/query.h"
#include "print/dataset_printout.h"
#include "ui_sql.h"

using timetable::guarded;

namespace {

// The start-up connection asks through the window's dialogs.
class StartupPrompts : public timetable::StartupDialogs {
public:
    explicit StartupPrompts(timetable::Dialogs& dialogs) : dialogs_(dialogs) {}
    void warnDatabaseNotFound() override
    {
        dialogs_.warning(QStringLiteral("Похоже база не найдена"), timetable::Button::Ok);
    }
    QString chooseDatabaseFile() override { return dialogs_.chooseDatabaseFile(); }

private:
    timetable::Dialogs& dialogs_;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(Options{}, parent) {}

TForm1::TForm1(Options options, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), programFolder_(options.programFolder)
{
    timetable::initResources();
    ui_->setupUi(this);

    ADOConnection1 = new db::Connection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQuery1 = new db::Query(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setFieldDefs(timetable::scheduleFieldDefs());
    ADOQuery1->setConnection(ADOConnection1);
    DataSource1 = new db::DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADOQuery1);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);  // a cancelled or odd name is still tried
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilter(QStringLiteral("базы данных *.mdb (*.mdb)"));
    OpenDialog1->setDirectory(QDir::currentPath());
    OpenDialog1->selectFile(QStringLiteral("Lekchii.mdb"));

    // Dialogs given in the options take the place of the Qt ones. The Qt ones are handed
    // OpenDialog1, so it has to be built before this.
    dialogs_ = options.dialogs ? std::move(options.dialogs)
                               : std::make_unique<timetable::QtDialogs>(this, OpenDialog1);
    if (programFolder_.isEmpty())
        programFolder_ = QCoreApplication::applicationDirPath();

    // The order matters: setUpEditing needs the model made by setUpGrid, and FormCreate comes last
    // because it fills the selectors and loads records into a grid that must already be listening.
    setUpWindow();
    setUpGrid();
    connectHandlers();
    setUpEditing();
    FormCreate();
}

TForm1::~TForm1()
{
    delete gridEditing_;  // before the controls it watches go
    // Take the data objects down while this is still a whole TForm1: closing
    // the dataset notifies the grid and this window, which must not be half gone.
    disconnect(ADOQuery1, nullptr, this, nullptr);
    // The view lets go of the model before the model is deleted, and the model goes before the
    // query whose signals it receives.
    ui_->DBGrid1->setModel(nullptr);
    delete gridModel_;
    gridModel_ = nullptr;
    // Users go before what they use: the data source refers to the query, and the query to the
    // connection.
    delete DataSource1;
    delete ADOQuery1;
    delete ADOConnection1;
}

void TForm1::setUpWindow()
{
    // Single border, system menu and minimise only: the window is never resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The client area's background (set in sql.ui) is #B9D1EA: the light blue
    // an active title bar's gradient ends in on the usual desktop theme.
    ui_->ClientArea->setFixedSize(616, 444);
    // Every control by name: a control with a style sheet of its own would
    // otherwise fall back to the application font instead of the form's.
    ui_->ClientArea->setFont(timetable::windowFont(10));
    for (QWidget* w : ui_->ClientArea->findChildren<QWidget*>())
        w->setFont(timetable::windowFont(10));
    // The window takes its size from the layout, and so from the fixed size of ClientArea;
    // resizing the window means changing that size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Designer keeps one anonymous separator per menu; give them their names.
    int n = 0;
    // The counter runs on across both menus: the first separator found becomes N3 and a later one
    // N13, so the order of the menus in this list decides the names.
    for (QMenu* menu : {ui_->N1, ui_->N10})
        for (QAction* action : menu->actions())
            if (action->isSeparator())
                action->setObjectName(n++ == 0 ? QStringLiteral("N3") : QStringLiteral("N13"));

    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/images/icon-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    // The final size is needed first, because the centring below works from the frame's size.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::setUpGrid()
{
    QTableView* grid = ui_->DBGrid1;
    gridModel_ = new timetable::EditableGridModel(ADOQuery1, this);
    grid->setModel(gridModel_);
    grid->setFont(timetable::windowFont(10));

    QHeaderView* titles = grid->horizontalHeader();
    titles->setFont(timetable::windowFont(11));
    // Once a title is dragged, a column's place on screen differs from its number in the model.
    // Code that means the place, such as the leftmost column or the printout, has to go through
    // logicalIndex.
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setHighlightSections(false);
    titles->setFixedHeight(19);
    for (int c = 0; c < gridModel_->columnCount(); ++c)
        titles->resizeSection(c, timetable::GridModel::columnWidth(c));

    QHeaderView* indicator = grid->verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(17);
    indicator->setMinimumSectionSize(17);
    indicator->setFixedWidth(12);
    indicator->setHighlightSections(false);
    indicator->setSectionsClickable(false);

    // The grid's current cell and the dataset's current record follow each other.
    connect(ADOQuery1, &db::Query::currentChanged, this, [this](int row) {
        // The flag is set when the move began in the grid, which then already stands on the row.
        // The model connected to this signal earlier, in its constructor, so it has fetched the
        // row by the time rowCount is asked.
        if (syncingCurrent_ || row < 0 || row >= gridModel_->rowCount())
            return;
        const QModelIndex current = ui_->DBGrid1->currentIndex();
        // The cell keeps its column when the record changes; without a current cell it goes to the
        // column shown leftmost.
        const int column = current.isValid() ? current.column() : ui_->DBGrid1->horizontalHeader()->logicalIndex(0);
        // setCurrentIndex emits currentRowChanged before it returns, and the flag keeps that
        // handler from moving the dataset in turn.
        syncingCurrent_ = true;
        ui_->DBGrid1->setCurrentIndex(gridModel_->index(row, column));
        syncingCurrent_ = false;
    });
    connect(gridModel_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset leaves the view without a current cell, so the dataset's record is selected
        // again, in the leftmost column. The view connected to this signal earlier, in setModel,
        // and has finished its own reset by now.
        const int row = ADOQuery1->isOpen() ? ADOQuery1->recNo() : -1;
        if (row < 0 || row >= gridModel_->rowCount())
            return;
        syncingCurrent_ = true;
        ui_->DBGrid1->setCurrentIndex(gridModel_->index(row, ui_->DBGrid1->horizontalHeader()->logicalIndex(0)));
        syncingCurrent_ = false;
    });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Nothing to do when the move came from the dataset, when the cell was merely
                // cleared, or when the dataset already stands on that row.
                if (syncingCurrent_ || !current.isValid() || !ADOQuery1->isOpen() ||
                    current.row() == ADOQuery1->recNo())
                    return;
                syncingCurrent_ = true;
                // Leaving a row may write the record being edited, so the move counts as a record
                // write and can be refused.
                runRecordWrite([&] { ADOQuery1->setRecNo(current.row()); });
                syncingCurrent_ = false;
                // A refused write keeps the dataset on the edited row: so does the grid.
                if (ADOQuery1->isOpen() && ADOQuery1->recNo() >= 0 && ADOQuery1->recNo() != current.row())
                    QTimer::singleShot(0, this, [this, column = current.column()] {
                        // This runs from the event loop, after the view has finished its own move,
                        // and the dataset may have been closed meanwhile. If the user went from
                        // row 4 to row 7 and row 4 could not be written, recNo() is still 4 and
                        // the cell goes back there, in the column the user chose.
                        if (!ADOQuery1->isOpen() || ADOQuery1->recNo() < 0)
                            return;
                        syncingCurrent_ = true;
                        ui_->DBGrid1->setCurrentIndex(gridModel_->index(ADOQuery1->recNo(), column));
                        syncingCurrent_ = false;
                    });
            });
}

void TForm1::connectHandlers()
{
    connect(ui_->ComboBox3, &CompletingComboBox::changed, this, &TForm1::ComboBox3Change);
    connect(ui_->ComboBox2, &CompletingComboBox::changed, this, &TForm1::ComboBox2Change);
    ui_->ComboBox2->setKeyFilter([this](QChar key) { return ComboBox2KeyPress(key); });
    // clicked comes only from the user's action, not from setChecked, so code may set the box
    // without running the handler.
    connect(ui_->CheckBox2, &QCheckBox::clicked, this, &TForm1::CheckBox2Click);
    connect(ui_->Edit3, &QLineEdit::textChanged, this, &TForm1::Edit3Change);
    connect(ui_->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui_->N11, &QAction::triggered, this, &TForm1::Button3Click);
    connect(ui_->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui_->N12, &QAction::triggered, this, &TForm1::Button4Click);
    connect(ui_->N7, &QAction::triggered, this, &TForm1::N7Click);
    connect(ui_->N8, &QAction::triggered, this, &TForm1::N8Click);
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::FormCreate()
{
    guarded(*dialogs_, [&] {
        timetable::setApplicationTitle(QStringLiteral("База данных лекций текущего семестра"));
        DataChanged = false;
        QString password;
        try {
            password = timetable::Settings::databasePassword().value_or(QString());
        } catch (const timetable::SettingsError& e) {
            // An unreadable settings file: say so, and try without a password.
            dialogs_->showError(QString::fromUtf8(e.what()));
        }
        StartupPrompts prompts(*dialogs_);
        // If connecting throws, the rest of this block is skipped and the group selector stays
        // unfilled.
        timetable::connectAtStartup(*ADOConnection1, programFolder_, password, prompts);
        ui_->ComboBox3->clear();
        ui_->ComboBox3->addItems(timetable::groupList(*ADOConnection1));
        // A database without groups loads nothing.
        if (ui_->ComboBox3->count() > 0) {
            ui_->ComboBox3->setCurrentIndex(0);
            LoadGroup(ui_->ComboBox3->currentText());
        }
    });
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        // Set before FormShow, because the modal dialog runs its own event loop and a further show
        // event in it must not start the sequence again. Later shows, such as a restore after
        // minimising, pass by for the same reason.
        shown_ = true;
        FormShow();
        // Start-up goes on with the About window, unless the access-mode
        // dialog ended the run.
        if (!timetable::terminationRequested())
            aboutBox();
    }
}

void TForm1::FormShow()
{
    // The access-mode dialog runs here, modally, before the window is used:
    // it sets the caption and, for the administrator, enables editing; or it
    // ends the program.
    guarded(*dialogs_, [&] { TPassDlg::Execute(*this, this); });
    // The closed dialog frees itself later; free it now, so that it does not
    // hold on to the activation while the window comes on screen.
    for (TPassDlg* closed : findChildren<TPassDlg*>(Qt::FindDirectChildrenOnly))
        if (!closed->isVisible())
            QCoreApplication::sendPostedEvents(closed, QEvent::DeferredDelete);
}

void TForm1::setModeCaption(const QString& caption)
{
    setWindowTitle(caption);
}

// The buttons and menu items here are the pairs that setUpEditing connects, so a new administrator
// command belongs in both places. It needs gridEditing_, which exists once the constructor is
// done; nothing here switches the mode back.
void TForm1::enableAdministratorCommands()
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->Button2, ui_->Button6, ui_->Button7, ui_->BitBtn1,
                                                      ui_->BitBtn2})
        w->setEnabled(true);
    for (QAction* a : {ui_->N2, ui_->N6, ui_->N9, ui_->N14, ui_->N15})
        a->setEnabled(true);
    gridReadOnly_ = false;
    gridEditing_->setEditable(true);
}

void TForm1::showMessage(const QString& text)
{
    dialogs_->message(text);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Each way of closing the window, N7Click included, comes through here, so the question about
    // unsaved changes cannot be passed over by adding another close command.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose();
}

bool TForm1::FormCloseQuery()
{
    // Starts as a refusal: if mayCloseWindow throws, the assignment below never happens and the
    // window stays.
    bool mayClose = false;
    guarded(*dialogs_, [&] {
        // The question is handed over as a callback, so it is up to mayCloseWindow whether the
        // user is asked at all.
        mayClose = timetable::mayCloseWindow(*ADOQuery1, DataChanged, [&] {
            switch (dialogs_->question(timetable::kSaveBeforeExitQuestion)) {
            case timetable::Button::Yes: return timetable::ExitAnswer::Yes;
            case timetable::Button::No: return timetable::ExitAnswer::No;
            // Any answer but Yes or No, such as closing the question, counts as Cancel.
            default: return timetable::ExitAnswer::Cancel;
            }
        });
    });
    return mayClose;  // a failed post keeps the window open
}

void TForm1::FormClose()
{
    QCoreApplication::quit();
}

void TForm1::LoadGroup(const QString& group)
{
    // ComboBox2 takes part by its position, not its text, so its items must keep their order.
    timetable::loadGroup(*ADOQuery1, ui_->ComboBox3->currentText(), group, ui_->ComboBox2->currentIndex());
}

void TForm1::ComboBox3Change()
{
    guarded(*dialogs_, [&] { LoadGroup(ui_->ComboBox3->currentText()); });
}

void TForm1::ComboBox2Change()
{
    guarded(*dialogs_, [&] { LoadGroup(ui_->ComboBox3->currentText()); });
}

bool TForm1::ComboBox2KeyPress(QChar key)
{
    // Character 13 is the Enter key: it reloads the group even when the choice has not changed.
    // The result is true only for this key, after the reload has been tried.
    if (key != QChar(13))
        return false;
    guarded(*dialogs_, [&] { LoadGroup(ui_->ComboBox3->currentText()); });
    return true;
}

void TForm1::CheckBox2Click()
{
    // Ticking the box starts no search by itself: Edit3Change reads its state at the next change
    // of the text.
    if (ui_->CheckBox2->isChecked()) {
        ui_->CheckBox2->setText(QStringLiteral("Режим поиска включен"));
        ui_->Edit3->setFocus();
    } else {
        ui_->CheckBox2->setText(QStringLiteral("Режим поиска выключен"));
    }
}

void TForm1::Edit3Change()
{
    guarded(*dialogs_, [&] {
        // With no radio button checked the search runs as for the first one, number 0.
        int radio = 0;
        const QRadioButton* items[] = {ui_->RadioGroup1Item0, ui_->RadioGroup1Item1, ui_->RadioGroup1Item2};
        for (int i = 0; i < 3; ++i)
            if (items[i]->isChecked())
                radio = i;
        // Called with the search mode off as well; the box's state goes along as an argument, so
        // the decision lies in searchGroup.
        timetable::searchGroup(*ADOQuery1, ui_->CheckBox2->isChecked(), ui_->ComboBox3->currentText(), radio,
                               ui_->Edit3->text());
    });
}

void TForm1::Button3Click()
{
    // Moving to another record may write the one being edited, hence runRecordWrite and not plain
    // guarded.
    runRecordWrite([&] { ADOQuery1->first(); });
}

void TForm1::Button4Click()
{
    runRecordWrite([&] { ADOQuery1->last(); });
}

void TForm1::N7Click()
{
    close();
}

TAboutBox* TForm1::aboutBox()
{
    // One About window is made on first use and kept as a child of this window, so later calls
    // return the same one.
    if (!aboutBox_)
        aboutBox_ = new TAboutBox(this);
    return aboutBox_;
}

void TForm1::N8Click()
{
    aboutBox()->exec();  // closing hides it for the next time
}

void TForm1::Button1Click()
{
    // The columns as they stand on screen: the user may have moved or widened them.
    const QHeaderView* titles = ui_->DBGrid1->horizontalHeader();
    print::GridColumns columns;
    // Walks the places on screen from left to right. If the user dragged column 3 to the front,
    // place 0 gives column 3, and the first printed column gets that field and its present width.
    // GridColumns must not have more places than the grid has columns, since logicalIndex gives -1
    // beyond the last.
    for (int place = 0; place < int(columns.size()); ++place) {
        const int column = titles->logicalIndex(place);
        columns[size_t(place)] = {ADOQuery1->fieldIndex(timetable::GridModel::columnField(column)),
                                  titles->sectionSize(column)};
    }
    // The printout's first move may write the record being edited.
    runRecordWrite([&] { print::printDataset(*ADOQuery1, ui_->ComboBox3->currentText(), columns); });
}

// ---- administrator mode ----

void TForm1::setUpEditing()
{
    // The cast holds because setUpGrid puts an EditableGridModel into gridModel_. Both callbacks
    // capture this window: typed keys are put to DBGrid1KeyPress, and dataset operations run
    // through runRecordWrite with its error handling.
    gridEditing_ = new timetable::GridEditing(
        ui_->DBGrid1, static_cast<timetable::EditableGridModel*>(gridModel_), ADOQuery1, *dialogs_,
        [this](QChar key) { return DBGrid1KeyPress(key); },
        [this](const std::function<void()>& operation) { runRecordWrite(operation); }, this);
    // The commands below are connected in either mode; enableAdministratorCommands is what
    // switches on their buttons and menu items.
    connect(DataSource1, &db::DataSource::updateData, this, &TForm1::DataSource1UpdateData);
    connect(ui_->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui_->N2, &QAction::triggered, this, &TForm1::Button2Click);
    connect(ui_->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui_->N14, &QAction::triggered, this, &TForm1::Button6Click);
    connect(ui_->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui_->N15, &QAction::triggered, this, &TForm1::Button7Click);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->N6, &QAction::triggered, this, &TForm1::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(ui_->N9, &QAction::triggered, this, &TForm1::BitBtn2Click);
}

void TForm1::runRecordWrite(const std::function<void()>& operation)
{
    // The one path for operations that may write the edited record as a side effect: the function
    // in timetable gets the query and DataChanged along with the operation, and guarded surrounds
    // it all.
    guarded(*dialogs_, [&] { timetable::runRecordWrite(*ADOQuery1, DataChanged, operation); });
}

// ---- record editing ----

void TForm1::Button2Click()
{
    guarded(*dialogs_, [&] { timetable::saveRecord(*ADOQuery1, DataChanged); });
}

void TForm1::Button6Click()
{
    runRecordWrite([&] {
        // If this move throws, because the edited record cannot be written, insert is not reached.
        // With five records it stands on row 4; the new record then takes row 4 and the former
        // last one becomes row 5.
        ADOQuery1->last();
        ADOQuery1->insert();  // takes the last row's place; that row moves down
    });
}

void TForm1::Button7Click()
{
    const timetable::Button answer =
        dialogs_->warning(timetable::kDeleteRecordQuestion, timetable::Buttons(timetable::Button::No) | timetable::Button::Ok);
    // Only an explicit Ok deletes; No or any other way out of the question leaves the record
    // alone.
    if (answer == timetable::Button::Ok)
        guarded(*dialogs_, [&] { ADOQuery1->remove(); });
}

bool TForm1::DBGrid1KeyPress(QChar key)
{
    // The rule depends on the column the key is typed into, so the selected field goes along. An
    // empty result lets the key through; otherwise it holds the text to show, and false keeps the
    // key from the grid.
    const auto refused = timetable::filterGridKey(DataChanged, gridEditing_->selectedField(), key);
    if (!refused)
        return true;
    showMessage(*refused);
    return false;
}

void TForm1::DataSource1UpdateData() { DataChanged = false; }

// ---- group management ----

void TForm1::BitBtn1Click()
{
    const QString name = dialogs_->input(timetable::kGroupInputCaption, timetable::kAddGroupPrompt);
    // An empty name ends here, before the database is touched.
    if (name.isEmpty()) {
        dialogs_->error(timetable::kEmptyGroupName, timetable::Button::Ok);
        return;
    }
    guarded(*dialogs_, [&] {
        // The table work comes first: if createGroup throws, the selector does not gain a group
        // that was never made.
        dialogs_->message(timetable::createGroup(*ADOQuery1, name));
        {
            // Set from here, the selectors run no change handlers.
            const QSignalBlocker groups(ui_->ComboBox3);
            const QSignalBlocker sorts(ui_->ComboBox2);
            ui_->ComboBox3->addItem(name);
            // The new name was added at the end, so it stands at count minus one: the fourth group
            // has index 3.
            ui_->ComboBox3->setCurrentIndex(ui_->ComboBox3->count() - 1);
            ui_->ComboBox2->setCurrentIndex(0);
        }
        // The selectors were silent above, so the group is loaded here, once, after both hold
        // their new values.
        LoadGroup(name);
    });
}

void TForm1::BitBtn2Click()
{
    const QString name = dialogs_->input(timetable::kGroupInputCaption, timetable::kRemoveGroupPrompt);
    if (name.isEmpty()) {
        dialogs_->error(timetable::kEmptyGroupName, timetable::Button::Ok);
        return;
    }
    guarded(*dialogs_, [&] {
        // As when adding, a failure here leaves the selector's list as it was.
        dialogs_->message(timetable::dropGroup(*ADOQuery1, name));
        {
            const QSignalBlocker groups(ui_->ComboBox3);
            const QSignalBlocker sorts(ui_->ComboBox2);
            // The items are copied out because the list is emptied before it is filled again
            // without the removed group.
            QStringList items;
            for (int i = 0; i < ui_->ComboBox3->count(); ++i)
                items << ui_->ComboBox3->itemText(i);
            ui_->ComboBox3->clear();
            ui_->ComboBox3->addItems(timetable::itemsWithoutGroup(items, name));
            if (ui_->ComboBox3->count() > 0) {
                ui_->ComboBox3->setCurrentIndex(0);
            } else {
                // With the last group gone, the edit text is cleared too, so that the removed name
                // does not stay in the field and get loaded below.
                ui_->ComboBox3->setCurrentIndex(-1);
                ui_->ComboBox3->clearEditText();
            }
            ui_->ComboBox2->setCurrentIndex(0);
        }
        // Runs even when another group than the shown one was removed, since the selector has
        // moved to the first remaining group either way.
        LoadGroup(ui_->ComboBox3->currentText());
    });
}
