// The timetable printout as a pure layout: page arithmetic, constants and the
// order of drawing, onto any canvas. No toolkit here, so tests can record it.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace print {

// An error of the printout; what() is UTF-8 text for the user.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A page in tenths of a millimetre: x grows to the right from the left edge of
// the printable area, y upwards from its top edge, so every point on the page
// has a negative y.
class Canvas {
public:
    struct Device {
        int widthPixels = 0;   // the physical page
        int heightPixels = 0;
        int dpiX = 0;          // device pixels per inch
        int dpiY = 0;
    };

    virtual ~Canvas() = default;
    virtual Device device() = 0;
    // Text from now on is set in cells of this height (ascent + descent).
    virtual void setFontHeight(int height) = 0;
    virtual int textWidth(std::u16string_view text) = 0;
    // (x, y) is the top left corner of the text's cell.
    virtual void drawText(int x, int y, std::u16string_view text) = 0;
    virtual void setPenWidth(int width) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
    virtual void newPage() = 0;
};

// The rows to print, in the order shown, one of them current.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int count() = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    // The current row's value in the given field, as it prints.
    virtual std::u16string cellText(int field) = 0;
};

// A grid column where it stands on screen: the field it shows, its width in pixels.
struct GridColumn {
    int field = 0;
    int width = 0;
};
using GridColumns = std::array<GridColumn, 4>;

// Title of every page and name of the print job.
std::u16string printoutTitle(std::u16string_view group);

struct PageSize {
    int width = 0;   // tenths of a millimetre, whole millimetres
    int height = 0;
};
PageSize pageSizeOf(const Canvas::Device& device);

// Draws the whole printout: the title and the ruled table on as many pages as
// the rows need. The job must have begun, so that its first page is there.
// The rows' first move comes before they are counted, so that a record it
// writes or gives up is counted as it then is. Throws PrintError for a page
// that holds no row.
void layOutTimetable(Canvas& canvas, RowSource& rows, std::u16string_view group, const GridColumns& columns);

}  // namespace print
