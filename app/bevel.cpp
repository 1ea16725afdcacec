#include "app/bevel.h"

#include <QPainter>

void Bevel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const int w = width(), h = height();
    switch (shape_) {
    case TopLine:
        p.fillRect(0, 0, w, 1, shadow);
        p.fillRect(0, 1, w, 1, light);
        break;
    case LeftLine:
        p.fillRect(0, 0, 1, h, shadow);
        p.fillRect(1, 0, 1, h, light);
        break;
    case Frame:
        // Shadow on the top and left, highlight on the bottom and right; a
        // frame one pixel high shows as a single shadow line.
        p.fillRect(0, 0, w, 1, shadow);
        p.fillRect(0, 0, 1, h, shadow);
        if (h > 1)
            p.fillRect(0, h - 1, w, 1, light);
        if (w > 1 && h > 1)
            p.fillRect(w - 1, 0, 1, h, light);
        break;
    }
}
