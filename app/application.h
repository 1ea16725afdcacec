// The application object. Handlers catch their own errors; this is the last
// line: nothing that escapes an event may cross the event loop.
#pragma once

#include <QApplication>

namespace timetable {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Standard buttons and dialogs in Russian (qtbase_ru from Qt's translations).
void loadRussianTranslation(QCoreApplication& app);

}  // namespace timetable
