// A lowered bevel line: a shadow line with a highlight line beside it, drawn
// at the top edge, the left edge, or as a frame around the whole widget.
#pragma once

#include <QWidget>

class QPainter;

// A one-pixel 3D frame: the top and left edges in one colour, the bottom and
// right edges (corners included) in the other. Lowered is shadow over light,
// raised the reverse.
void drawFrame3D(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

class Bevel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Shape shape READ shape WRITE setShape)
public:
    enum Shape { TopLine, LeftLine, Frame };
    Q_ENUM(Shape)

    explicit Bevel(QWidget* parent = nullptr) : QWidget(parent) {}
    Shape shape() const { return shape_; }
    void setShape(Shape shape) { shape_ = shape; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_ = Frame;
};
