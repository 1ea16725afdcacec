// Ending the run from the access-mode dialog.
//
// The dialog runs in a nested event loop inside the main window's show event,
// before the main event loop has started. QCoreApplication::exit() there ends
// the nested loop only: QCoreApplication::exec() clears the quit request when
// it starts, and the main window would come up usable. So the default handler
// marks the run as ended and asks every running loop to exit, and whoever ran
// the nested loop calls finishTermination() once it has returned, which posts
// an exit that the main loop runs among its first events; from the moment the
// run ends no key or mouse event reaches a window. main() may also test
// terminationRequested() and return without entering the main loop at all.
#pragma once

#include <functional>

namespace timetable {

// Ends the run through the current handler.
void terminateApplication();

using TerminateHandler = std::function<void()>;
// Replaces what terminateApplication() does (tests record the call); returns
// the previous handler. An empty handler restores the default.
TerminateHandler setTerminateHandler(TerminateHandler handler);

// True once the default handler has run.
bool terminationRequested();

// After a nested loop that may have ended the run has returned: makes sure the
// next event loop to run (the main one) quits at once.
void finishTermination();

}  // namespace timetable
