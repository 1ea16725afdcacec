// The windows' fonts: the designer's "MS Sans Serif" and "Tahoma" do not exist
// here, so both map to Liberation Sans (same widths as the usual Windows sans
// faces; the About title fits its label in it) at the same pixel height.
#pragma once

#include <QFont>

namespace timetable {

QFont windowFont(int pixelHeight);  // "MS Sans Serif"
QFont tahomaFont(int pixelHeight);

}  // namespace timetable
