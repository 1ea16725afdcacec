#include "modal_driver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace {

// Types the path into the dialog's file name box, as a user would. A user's
// typing also drops the folder view's selection (the box has the focus then);
// without the focus that must be done here, or the old selection wins.
void nameFile(QFileDialog* dialog, const QString& path)
{
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            view->clearSelection();
    // Qt's own file dialog names its edit field this way; a dialog without such a child falls back
    // to selectFile.
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    else
        dialog->selectFile(path);
}

}  // namespace

ModalDriver::ModalDriver(QString fallbackFile) : fallbackFile_(std::move(fallbackFile))
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::thenPress(const QString& buttonName)
{
    // The step runs after this function has returned, so the name is captured by value.
    then([buttonName](QWidget* box) {
        if (auto* b = box->findChild<QPushButton*>(buttonName)) {
            b->click();
            return;
        }
        // Close it anyway, so a wrong script fails the test instead of hanging it.
        qWarning("no button %s", qPrintable(buttonName));
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
    });
}

void ModalDriver::thenChooseFile(const QString& path)
{
    then([path](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        if (!dialog)
            return;
        nameFile(dialog, path);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // Without an Open button the dialog is accepted directly. QFileDialog::accept is
        // protected, so the call goes through QDialog, and virtual dispatch still reaches the file
        // dialog's version.
        if (buttons && buttons->button(QDialogButtonBox::Open))
            buttons->button(QDialogButtonBox::Open)->click();
        else
            static_cast<QDialog*>(dialog)->accept();
    });
}

void ModalDriver::thenCancelFileDialog()
{
    then([](QWidget* box) {
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (buttons && buttons->button(QDialogButtonBox::Cancel))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
    });
}

QStringList ModalDriver::summary() const
{
    QStringList out;
    for (const SeenBox& b : seen_)
        out << b.kind + QLatin1Char('|') + b.caption + QLatin1Char('|') + b.text;
    return out;
}

// A box counts as seen until it hides: a window shown again (the same
// object, perhaps before the next poll) is a box of its own.
bool ModalDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == current_)
        current_ = nullptr;
    return QObject::eventFilter(watched, event);
}

void ModalDriver::poll()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == current_ || !box->isVisible())
        return;
    current_ = box;
    box->installEventFilter(this);

    SeenBox seen;
    seen.caption = box->windowTitle();
    if (auto* mb = qobject_cast<QMessageBox*>(box)) {
        seen.kind = QStringLiteral("message box");
        seen.text = mb->text();
        QList<QPushButton*> buttons = mb->findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QPushButton* b : buttons)
            if (b->isVisible())
                seen.buttons << b->objectName();
        if (mb->defaultButton())
            seen.defaultButton = mb->defaultButton()->objectName();
        if (mb->escapeButton())
            seen.escapeButton = mb->escapeButton()->objectName();
    } else if (qobject_cast<QFileDialog*>(box)) {
        seen.kind = QStringLiteral("file dialog");
    } else {
        seen.kind = QString::fromLatin1(box->metaObject()->className());
    }
    seen_.append(seen);
    if (qEnvironmentVariableIsSet("MODAL_DRIVER_TRACE"))
        qInfo("box: %s|%s|%s", qPrintable(seen.kind), qPrintable(seen.caption), qPrintable(seen.text));

    if (!steps_.isEmpty()) {
        Step step = steps_.takeFirst();
        step(box);
        return;
    }
    // Unscripted: answer so the program goes on, and let the test fail on it.
    unexpected_ << seen.kind + QLatin1Char('|') + seen.caption + QLatin1Char('|') + seen.text;
    if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
        nameFile(dialog, fallbackFile_);
        static_cast<QDialog*>(dialog)->accept();
    } else if (auto* mb = qobject_cast<QMessageBox*>(box)) {
        if (mb->escapeButton())
            mb->escapeButton()->click();
        else
            mb->close();
    } else if (auto* other = qobject_cast<QDialog*>(box)) {
        other->reject();
    }
}

void pressKey(QWidget* widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text)
{
    // Qt's codes for Latin letters and digits equal their upper-case ASCII values: a is sent as
    // 65, Qt::Key_A. Other characters, such as п, go as Key_unknown, and the event's text carries
    // what is to be inserted.
    for (QChar c : text)
        pressKey(widget, c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : Qt::Key_unknown,
                 QString(c));
}
