// A panel: a container in the window's colour with an outer and an inner
// bevel round its edge, each one pixel wide, lowered, raised or none.
#pragma once

#include <QWidget>

class Panel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(BevelCut outerBevel READ outerBevel WRITE setOuterBevel)
    Q_PROPERTY(BevelCut innerBevel READ innerBevel WRITE setInnerBevel)
public:
    enum BevelCut { None, Lowered, Raised };
    Q_ENUM(BevelCut)

    explicit Panel(QWidget* parent = nullptr);
    BevelCut outerBevel() const { return outer_; }
    BevelCut innerBevel() const { return inner_; }
    void setOuterBevel(BevelCut cut) { outer_ = cut; update(); }
    void setInnerBevel(BevelCut cut) { inner_ = cut; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BevelCut outer_ = Raised;
    BevelCut inner_ = None;
};
