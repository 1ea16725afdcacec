// The pictures compiled into the app library: the icon, the menu images and
// the About window's pictures.
#pragma once

namespace timetable {

// Registers them; a static library's resources must be named to be linked.
// Safe to call more than once.
void initResources();

}  // namespace timetable
