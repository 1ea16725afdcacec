// What the access-mode dialog changes on the main window. The main window
// implements it; the dialog knows nothing else of it.
#pragma once

#include <QString>

namespace timetable {

class AccessModeTarget {
public:
    virtual ~AccessModeTarget() = default;

    // The window caption that names the mode of this run.
    virtual void setModeCaption(const QString& caption) = 0;
    // Enables the editing and group commands and makes the grid editable.
    virtual void enableAdministratorCommands() = 0;
    // A plain message box: OK, the application title as caption, no icon.
    virtual void showMessage(const QString& text) = 0;
};

}  // namespace timetable
