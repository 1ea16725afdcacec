#include "access/termination.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

namespace timetable {

namespace {

bool requested = false;

// Once the run has ended, no key or mouse event reaches any window, whatever
// the event loop still delivers before it stops.
class InputBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }
};

// exit() rather than quit(): quit() does nothing outside the main loop and
// would first ask every window to close, running the main window's close
// handlers on a run that has already ended.
void postExit()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void defaultTerminate()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!requested && app)
        app->installEventFilter(new InputBlocker(app));
    requested = true;
    // Ends every running loop, the dialog's included. Until the main loop
    // starts, every nested loop then returns at once, so nothing else can
    // take the posted exit meant for the main loop.
    QCoreApplication::exit(0);
    if (QThread::currentThread()->loopLevel() == 0)
        postExit();
}

TerminateHandler& handler()
{
    static TerminateHandler current = defaultTerminate;
    return current;
}

}  // namespace

void terminateApplication()
{
    // A copy: the handler may replace itself while it runs.
    const TerminateHandler run = handler();
    run();
}

TerminateHandler setTerminateHandler(TerminateHandler replacement)
{
    TerminateHandler previous = std::move(handler());
    handler() = replacement ? std::move(replacement) : TerminateHandler(defaultTerminate);
    return previous;
}

bool terminationRequested()
{
    return requested;
}

void finishTermination()
{
    // Posted now that the loop that ended the run has returned: the next
    // loop to run is the main one (see terminationRequested()).
    if (requested)
        postExit();
}

}  // namespace timetable
