// The canvas of a printer's page: tenths of a millimetre mapped onto device
// pixels, y turned downwards for positions only (text stands upright).
#pragma once

#include <QFont>

#include "print/page_layout.h"

class QPainter;
class QPrinter;

namespace print {

class PrinterCanvas : public Canvas {
public:
    // painter is active on printer: the job has begun, and the mapping is
    // fixed here for the whole job.
    PrinterCanvas(QPrinter& printer, QPainter& painter);

    Device device() override;
    void setFontHeight(int height) override;
    int textWidth(std::u16string_view text) override;
    void drawText(int x, int y, std::u16string_view text) override;
    void setPenWidth(int width) override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void newPage() override;

private:
    QPointF toDevice(int x, int y) const;

    QPrinter& printer_;
    QPainter& painter_;
    double pixelsPerUnitX_;
    double pixelsPerUnitY_;
    QFont font_;
    double ascent_ = 0;  // device pixels from a cell's top to its baseline
};

}  // namespace print
