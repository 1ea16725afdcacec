// The access-mode dialog of start-up: it fixes user or administrator mode for
// the whole run, or ends the program.
#pragma once

#include <QDialog>

#include <memory>

class QButtonGroup;
class QKeyEvent;

namespace Ui {
class PassDlg;
}

namespace timetable {
class AccessModeTarget;
}

// Create it with new: it frees itself once it has closed.
class TPassDlg : public QDialog {
    Q_OBJECT

public:
    explicit TPassDlg(timetable::AccessModeTarget& target, QWidget* parent = nullptr);
    ~TPassDlg() override;

    // What the main window's show handler does: creates the dialog, runs it
    // modally and returns once it has closed.
    static void Execute(timetable::AccessModeTarget& target, QWidget* parent = nullptr);

    // Runs the dialog; if it ended the program, the event loop that runs next
    // quits at once.
    int exec() override;

    static QString userCaption();
    static QString administratorCaption();
    static QString wrongPasswordMessage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RadioGroup1Click();
    bool MaskEdit1KeyPress(QKeyEvent* key);  // true when the key was used
    void Button1Click();
    void Button2Click();
    void FormCloseQuery();
    void FormClose();

    int radioGroup1ItemIndex() const;
    int confirmationMark() const;
    void setConfirmationMark(int mark);

    std::unique_ptr<Ui::PassDlg> ui_;
    QButtonGroup* radioGroup1Items_ = nullptr;
    timetable::AccessModeTarget& target_;
    bool centred_ = false;
};
