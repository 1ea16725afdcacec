/*
 * Draws bevels as one-pixel rectangle fills; the widget's paint handler picks its two colours from
 * the current palette and shares the frame helper with outside callers.
 */
#include "app/bevel.h"

#include <QPainter>

void drawFrame3D(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    p.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
    p.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
    // Filled after the top and left edges, so the two shared corners take this colour; for top 0
    // and height 10, bottom() is row 9.
    p.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    p.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
}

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
        // With a side of one pixel, opposite edges would coincide and the later light fill would
        // cover the shadow.
        if (w > 1 && h > 1) {
            drawFrame3D(p, rect(), shadow, light);
            break;
        }
        // A frame one pixel high or wide shows as a single shadow line.
        p.fillRect(0, 0, w, 1, shadow);
        p.fillRect(0, 0, 1, h, shadow);
        break;
    }
}
