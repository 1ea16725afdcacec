// The About window AboutBox: the program's name, version, terms of use,
// authors and rights over its three pictures; closed with its OK button.
// Made once, after the main window, and hidden, never destroyed, on close.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutBox;
}

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    Ui::TAboutBox* controls() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};
