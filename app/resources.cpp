#include "app/resources.h"

#include <QtGlobal>

// The resource macro must be used outside any namespace.
static void registerTimetableResources() { Q_INIT_RESOURCE(timetable); }

namespace timetable {

void initResources() { registerTimetableResources(); }

}  // namespace timetable
