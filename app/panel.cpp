/*
 * Paints up to two one-pixel bevels inside the widget's edge, swapping light and shadow to tell
 * raised from lowered.
 */
#include "app/panel.h"

#include <QPainter>

#include "app/bevel.h"

Panel::Panel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    QRect edge = rect();
    for (const BevelCut cut : {outer_, inner_}) {  // the outer one first, the inner one inside it
        if (cut == None)
            continue;
        if (cut == Lowered)
            drawFrame3D(p, edge, shadow, light);
        else
            drawFrame3D(p, edge, light, shadow);
        // A cut of None skips this, so a lone inner bevel sits right at the edge.
        edge.adjust(1, 1, -1, -1);
    }
}
