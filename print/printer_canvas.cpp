#include "print/printer_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <cmath>

namespace print {

namespace {

constexpr double kUnitsPerInch = 254.0;  // tenths of a millimetre

}  // namespace

PrinterCanvas::PrinterCanvas(QPrinter& printer, QPainter& painter)
    : printer_(printer),
      painter_(painter),
      pixelsPerUnitX_(printer.logicalDpiX() / kUnitsPerInch),
      pixelsPerUnitY_(printer.logicalDpiY() / kUnitsPerInch)
{
    if (pixelsPerUnitX_ <= 0 || pixelsPerUnitY_ <= 0)
        throw PrintError("Принтер не сообщил своё разрешение");
}

Canvas::Device PrinterCanvas::device()
{
    const QRect paper = printer_.pageLayout().fullRectPixels(printer_.resolution());
    return {paper.width(), paper.height(), printer_.logicalDpiX(), printer_.logicalDpiY()};
}

QPointF PrinterCanvas::toDevice(int x, int y) const
{
    // The painter's origin is the printable area's top left corner.
    return {x * pixelsPerUnitX_, -y * pixelsPerUnitY_};
}

void PrinterCanvas::setFontHeight(int height)
{
    // The height is the cell's (ascent + descent), not the em size: measure
    // the typeface at a probe size and scale, since metrics grow linearly.
    const double cell = height * pixelsPerUnitY_;
    const double dpi = printer_.logicalDpiY();
    constexpr double kProbePixels = 1000;
    QFont font;  // the printer's default typeface
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPointSizeF(kProbePixels * 72 / dpi);
    const QFontMetricsF probe(font, &printer_);
    const double probeCell = probe.ascent() + probe.descent();
    if (probeCell <= 0)
        throw PrintError("Шрифт принтера не сообщил свою высоту");
    font.setPointSizeF(cell / probeCell * kProbePixels * 72 / dpi);
    font_ = font;
    ascent_ = QFontMetricsF(font_, &printer_).ascent();
    painter_.setFont(font_);
}

int PrinterCanvas::textWidth(std::u16string_view text)
{
    const double pixels = QFontMetricsF(font_, &printer_).horizontalAdvance(
        QString::fromUtf16(text.data(), qsizetype(text.size())));
    return int(std::lround(pixels / pixelsPerUnitX_));
}

void PrinterCanvas::drawText(int x, int y, std::u16string_view text)
{
    const QPointF top = toDevice(x, y);
    painter_.drawText(QPointF(top.x(), top.y() + ascent_), QString::fromUtf16(text.data(), qsizetype(text.size())));
}

void PrinterCanvas::setPenWidth(int width)
{
    QPen pen(Qt::black);
    pen.setWidthF(width * pixelsPerUnitX_);
    pen.setCapStyle(Qt::FlatCap);  // a rule ends exactly where the layout says
    painter_.setPen(pen);
}

void PrinterCanvas::drawLine(int x1, int y1, int x2, int y2)
{
    painter_.drawLine(toDevice(x1, y1), toDevice(x2, y2));
}

void PrinterCanvas::newPage()
{
    if (!printer_.newPage())
        throw PrintError("Принтер не начал новую страницу");
}

}  // namespace print
