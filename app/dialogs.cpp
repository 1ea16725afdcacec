/*
 * Shows the modal message boxes, the one-line prompt and the database file choice with Qt widgets.
 * The message methods differ in caption, icon and buttons, and all go through runBox(), which maps
 * the clicked push button back to a Button value. The application title is kept as a dynamic
 * property of the application object, so setting it before that object exists has no effect.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <new>
#include <stdexcept>

namespace timetable {

namespace {

// Ties a Button to Qt's standard button and to an untranslated object name, by which the push
// button can be found whatever its visible text.
struct ButtonInfo {
    Button button;
    QDialogButtonBox::StandardButton standard;
    const char* name;
};

// The order in which the buttons stand in the box.
constexpr std::array<ButtonInfo, 4> kButtonOrder{{
    {Button::Yes, QDialogButtonBox::Yes, "Yes"},
    {Button::No, QDialogButtonBox::No, "No"},
    {Button::Ok, QDialogButtonBox::Ok, "OK"},
    {Button::Cancel, QDialogButtonBox::Cancel, "Cancel"},
}};

// Qt's own (translated) text of a standard button.
QString standardText(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box;
    return box.addButton(which)->text();
}

// The button Enter presses. OK wins over Yes; No with Cancel gives None, and runBox() then sets no
// default.
Button defaultButton(Buttons buttons)
{
    if (buttons & Button::Ok)
        return Button::Ok;
    if (buttons & Button::Yes)
        return Button::Yes;
    return Button::None;
}

// The least committing button present: Yes, No and Cancel give Cancel, Yes and No give No. Yes
// alone gives None.
Button escapeButton(Buttons buttons)
{
    for (Button b : {Button::Cancel, Button::No, Button::Ok})
        if (buttons & b)
            return b;
    return Button::None;
}

Button runBox(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
              Buttons buttons)
{
    if (!buttons)
        buttons = Button::Ok;
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    // Error texts may contain markup characters; by default Qt would guess the format and could
    // render them as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(icon);
    // All buttons share one role so the box keeps them in our order whatever
    // the platform's button layout prefers.
    QList<std::pair<QPushButton*, Button>> made;
    for (const ButtonInfo& info : kButtonOrder) {
        if (!(buttons & info.button))
            continue;
        // ActionRole carries no accept or reject meaning, so the default and escape buttons have
        // to be set explicitly below.
        QPushButton* pb = box.addButton(standardText(info.standard), QMessageBox::ActionRole);
        pb->setObjectName(QString::fromLatin1(info.name));
        made.append({pb, info.button});
        if (info.button == defaultButton(buttons))
            box.setDefaultButton(pb);
        if (info.button == escapeButton(buttons))
            box.setEscapeButton(pb);
    }
    box.exec();
    for (const auto& [pb, b] : made)
        if (box.clickedButton() == pb)
            return b;
    return escapeButton(buttons);
}

}  // namespace

QString applicationTitle()
{
    // An unset property reads as an invalid QVariant and gives the built-in title; a title set to
    // empty text is valid and stays empty.
    const QVariant title = qApp ? qApp->property("timetableTitle") : QVariant();
    return title.isValid() ? title.toString() : QStringLiteral("База данных лекций текущего семестра");
}

void setApplicationTitle(const QString& title)
{
    if (qApp)
        qApp->setProperty("timetableTitle", title);
}

QString errorDisplayText(const QString& text)
{
    // Compares character codes: "Disk full" gains a stop, "Disk full!" does not ('!' is 33, '.' is
    // 46), and "Retry?" becomes "Retry?." ('?' is 63).
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

// error must hold an exception, since rethrowing a null pointer is undefined. bad_alloc is caught
// before its base class to get a fixed text.
QString exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QtDialogs::QtDialogs(QWidget* parent, QFileDialog* fileDialog) : parent_(parent), fileDialog_(fileDialog) {}

void QtDialogs::message(const QString& text)
{
    runBox(parent_, applicationTitle(), text, QMessageBox::NoIcon, Button::Ok);
}

Button QtDialogs::warning(const QString& text, Buttons buttons)
{
    return runBox(parent_, QStringLiteral("Warning"), text, QMessageBox::Warning, buttons);
}

Button QtDialogs::error(const QString& text, Buttons buttons)
{
    return runBox(parent_, QStringLiteral("Error"), text, QMessageBox::Critical, buttons);
}

Button QtDialogs::question(const QString& text)
{
    return runBox(parent_, QStringLiteral("Выход"), text, QMessageBox::Question,
                  Buttons(Button::Yes) | Button::No | Button::Cancel);
}

QString QtDialogs::input(const QString& caption, const QString& prompt)
{
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("InputEdit"));
    edit->setMaxLength(255);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(300);
    edit->setFocus();
    // Cancel, Escape and closing the window give empty text, so a caller using isEmpty() cannot
    // tell them from OK on an empty field.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return edit->text();
}

QString QtDialogs::chooseDatabaseFile()
{
    // Confirmed or cancelled, the caller tries whatever file the dialog names
    // at the moment it closes (read then: the dialog's folder view may still
    // rewrite the name box afterwards).
    QString named;
    // With nothing selected in C:/data, the result is C:/data/Lekchii.mdb.
    const auto read = [&] {
        const QStringList files = fileDialog_->selectedFiles();
        named = files.isEmpty() ? fileDialog_->directory().absoluteFilePath(QStringLiteral("Lekchii.mdb"))
                                : QFileInfo(files.front()).absoluteFilePath();
    };
    // finished is emitted for both outcomes. The link must be cut after exec(), because read
    // refers to the local variable named while the dialog outlives this call.
    const auto link = QObject::connect(fileDialog_, &QDialog::finished, fileDialog_, read);
    fileDialog_->exec();
    QObject::disconnect(link);
    // Still empty if the loop ended without finished being emitted; the dialog is then read late.
    if (named.isEmpty())
        read();
    return named;
}

void QtDialogs::showError(const QString& text)
{
    runBox(parent_, applicationTitle(), errorDisplayText(text), QMessageBox::Critical, Button::Ok);
}

Button QtDialogs::confirm(const QString& text)
{
    return runBox(parent_, QStringLiteral("Confirm"), text, QMessageBox::Question,
                  Buttons(Button::Ok) | Button::Cancel);
}

}  // namespace timetable
