// The windows' font: the designer's "MS Sans Serif" does not exist here, so it
// maps to Liberation Sans (same widths as the usual Windows sans faces) at the
// same pixel height.
#pragma once

#include <QFont>

namespace timetable {

QFont windowFont(int pixelHeight);

}  // namespace timetable
