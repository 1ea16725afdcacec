// The main window Form1: every control and menu command of the program, the
// shared data-access objects, the start-up sequence and the shutdown.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "access/access_mode_target.h"
#include "app/dialogs.h"

class QFileDialog;
class QTableView;
class TAboutBox;

namespace db {
class Connection;
class DataSource;
class Query;
}  // namespace db

namespace Ui {
class TForm1;
}

namespace timetable {
class GridModel;
class GridEditing;
}

class TForm1 : public QMainWindow, public timetable::AccessModeTarget {
    Q_OBJECT
public:
    struct Options {
        // The folder the default database is looked for in (Data/Lekchii.mdb
        // below it); empty means the program's own folder.
        QString programFolder;
        // Who answers the window's questions; null means the real boxes.
        std::unique_ptr<timetable::Dialogs> dialogs;
    };

    // Runs FormCreate once the controls exist.
    explicit TForm1(QWidget* parent = nullptr);
    explicit TForm1(Options options, QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1* controls() const { return ui_.get(); }
    db::Connection* ADOConnection1 = nullptr;
    db::Query* ADOQuery1 = nullptr;
    db::DataSource* DataSource1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    timetable::GridModel* gridModel() const { return gridModel_; }
    timetable::Dialogs& dialogs() const { return *dialogs_; }

    // Typing in the grid since the last write (set and cleared by record editing).
    bool DataChanged = false;

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void LoadGroup(const QString& group);

    void ComboBox3Change();
    void ComboBox2Change();
    bool ComboBox2KeyPress(QChar key);
    void CheckBox2Click();
    void Edit3Change();
    void Button3Click();
    void Button4Click();
    void Button1Click();
    void N7Click();
    void N8Click();  // the About window, modally

    // The About window, made on first use: at start-up, once the access-mode
    // dialog has run. The same window every time.
    TAboutBox* aboutBox();

    // What the access-mode dialog sets for the run.
    void setModeCaption(const QString& caption) override;
    void enableAdministratorCommands() override;
    void showMessage(const QString& text) override;
    bool isGridReadOnly() const { return gridReadOnly_; }

    // Record editing.
    void Button2Click();
    void Button6Click();
    void Button7Click();
    bool DBGrid1KeyPress(QChar key);  // true when the key goes on to the grid
    void DataSource1UpdateData();

    // Group management.
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpWindow();
    void setUpGrid();
    void connectHandlers();
    void setUpEditing();
    // A dataset operation that may write the pending record, at a handler's
    // edge: errors shown, DataChanged set again when the record was refused.
    void runRecordWrite(const std::function<void()>& operation);

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<timetable::Dialogs> dialogs_;
    QString programFolder_;
    timetable::GridModel* gridModel_ = nullptr;
    timetable::GridEditing* gridEditing_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    bool shown_ = false;
    bool gridReadOnly_ = true;
    bool syncingCurrent_ = false;
};
