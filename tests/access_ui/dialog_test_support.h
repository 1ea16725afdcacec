// Helpers shared by the dialog tests: a stand-in for the main window, typing
// one character at a time, and a hand that presses message boxes.
#pragma once

#include "access/access_mode_target.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

class QWidget;

// Records what the dialog asks of the main window; messages are shown in a
// real plain message box, as the program shows them.
class FakeTarget : public timetable::AccessModeTarget {
public:
    void setModeCaption(const QString& caption) override;
    void enableAdministratorCommands() override;
    void showMessage(const QString& text) override;

    QStringList log;  // "caption:<text>", "administrator", "message:<text>"
};

// Loads qtbase_ru so standard buttons carry their Russian texts.
void loadRussianTranslations();

// Sends each character as its own key press and release (keyClicks does not
// take Cyrillic).
void typeText(QWidget* widget, const QString& text);

// Points XDG_CONFIG_HOME at a fresh folder for as long as it lives.
class PrivateConfigHome {
public:
    PrivateConfigHome();

private:
    QTemporaryDir dir_;
};

// While it lives, every message box that becomes the active modal widget is
// recorded and answered with OK.
class MessageBoxPresser : public QObject {
public:
    MessageBoxPresser();

    struct Seen {
        QString title;
        QString text;
        bool hasIcon = false;
        QStringList buttons;
    };
    QList<Seen> seen;

private:
    void poll();
    QTimer timer_;
};
