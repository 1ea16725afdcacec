#include "app/About.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/jpeg_picture.h"
#include "app/resources.h"
#include "app/window_fonts.h"
#include "ui_About.h"

namespace {

// A picture that cannot be read leaves its place empty: the window still opens.
void showPicture(QLabel* image, const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return;
    try {
        image->setPixmap(QPixmap::fromImage(timetable::decodeJpeg(file.readAll())));
    } catch (const timetable::JpegError&) {
    }
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>())
{
    timetable::initResources();
    ui_->setupUi(this);
    // A dialog border: a title with the close button only, never resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(343, 295);

    setFont(timetable::windowFont(11));
    QFont title = timetable::tahomaFont(19);
    title.setBold(true);
    title.setItalic(true);
    ui_->Label8->setFont(title);
    ui_->Version->setFont(timetable::windowFont(12));
    // The designer's label sizes itself to its text; the mapped face is a
    // little wider than the original, so the label grows to the right.
    const int versionWidth = ui_->Version->fontMetrics().horizontalAdvance(ui_->Version->text());
    ui_->Version->resize(std::max(ui_->Version->width(), versionWidth), ui_->Version->height());
    QPalette black = ui_->Version->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ui_->Version->setPalette(black);

    showPicture(ui_->Image1, QStringLiteral(":/images/about-banner.jpg"));
    showPicture(ui_->Image2, QStringLiteral(":/images/about-separator.jpg"));
    showPicture(ui_->Image3, QStringLiteral(":/images/about-footer.jpg"));

    // Centred on the screen once; a window moved by the user stays where it was put.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TAboutBox::~TAboutBox() = default;
