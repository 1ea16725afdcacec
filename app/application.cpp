/*
 * Delivers events so that an exception escaping a handler ends in an error box while the event
 * loop goes on, and installs Qt's own Russian texts when the translation file is found.
 */
#include "app/application.h"

#include <QLibraryInfo>
#include <QTranslator>

#include "app/dialogs.h"

namespace timetable {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        try {
            // The file dialog can be null because showError() does not use it.
            QtDialogs(activeWindow(), nullptr).showError(text);
        } catch (...) {
            // Showing the error failed too; dropping it keeps the program alive.
        }
        return false;
    }
}

void loadRussianTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace timetable
