#include "access/termination.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace timetable {

namespace {

bool requested = false;

void postQuit()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void defaultTerminate()
{
    requested = true;
    QCoreApplication::exit(0);  // every running loop, the dialog's included
    // With no loop running the posted quit waits for the main loop; with
    // loops running it would be eaten by one of them, so the caller of the
    // loop posts it again in finishTermination().
    if (QThread::currentThread()->loopLevel() == 0)
        postQuit();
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
    if (requested)
        postQuit();
}

}  // namespace timetable
