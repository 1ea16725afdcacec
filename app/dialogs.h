// Everything the main window asks or tells the user goes through Dialogs, so
// tests can answer in place of a person. QtDialogs shows the real boxes.
#pragma once

#include <QFlags>
#include <QString>
#include <exception>

class QFileDialog;
class QWidget;

namespace timetable {

// The application title: caption of plain message boxes and the error
// display. Set at start-up; until then the program's usual title.
QString applicationTitle();
void setApplicationTitle(const QString& title);

enum class Button { None = 0, Yes = 1, No = 2, Ok = 4, Cancel = 8 };
Q_DECLARE_FLAGS(Buttons, Button)

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Plain box: the application title as caption, no icon, OK.
    virtual void message(const QString& text) = 0;
    // Caption "Warning" / "Error", their icons, the buttons in the order Yes,
    // No, OK, Cancel. Returns the button pressed (Escape gives the escape one).
    virtual Button warning(const QString& text, Buttons buttons) = 0;
    virtual Button error(const QString& text, Buttons buttons) = 0;
    // Caption "Выход", question icon, Yes / No / Cancel.
    virtual Button question(const QString& text) = 0;
    // Caption, prompt, at most 255 characters; Cancel gives the empty text.
    virtual QString input(const QString& caption, const QString& prompt) = 0;
    // The database file dialog. Returns the full path of the file named in the
    // dialog when it closed, whether it was confirmed or cancelled.
    virtual QString chooseDatabaseFile() = 0;
    // The default error display for an exception that reached a handler's edge.
    virtual void showError(const QString& text) = 0;
    // The grid's own confirmation before it deletes a row: OK and Cancel.
    virtual Button confirm(const QString& text) { return warning(text, Buttons(Button::Ok) | Button::Cancel); }
};

// The text the default error display shows: a full stop is added when the
// last character's code is above that of the full stop.
QString errorDisplayText(const QString& text);

// The text of an exception caught at the edge of a handler.
QString exceptionText(const std::exception_ptr& error);

// Runs a handler body; whatever it throws goes to the default error display.
template <typename F>
void guarded(Dialogs& dialogs, F&& body)
{
    try {
        body();
    } catch (...) {
        dialogs.showError(exceptionText(std::current_exception()));
    }
}

class QtDialogs : public Dialogs {
public:
    // parent owns the boxes; fileDialog is the window's OpenDialog1.
    QtDialogs(QWidget* parent, QFileDialog* fileDialog);

    void message(const QString& text) override;
    Button warning(const QString& text, Buttons buttons) override;
    Button error(const QString& text, Buttons buttons) override;
    Button question(const QString& text) override;
    QString input(const QString& caption, const QString& prompt) override;
    QString chooseDatabaseFile() override;
    void showError(const QString& text) override;
    Button confirm(const QString& text) override;

private:
    QWidget* parent_;
    QFileDialog* fileDialog_;
};

}  // namespace timetable

Q_DECLARE_OPERATORS_FOR_FLAGS(timetable::Buttons)
