#include "access/PasDlg.h"

#include "access/access_mode_target.h"
#include "access/admin_password.h"
#include "access/termination.h"
#include "ui_PasDlg.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

namespace {

constexpr int kUserItem = 0;
constexpr int kAdministratorItem = 1;

// The layout is drawn for Tahoma 11 px; where Tahoma is missing, take a sans
// face of close width instead of whatever fontconfig picks.
QFont dialogFont()
{
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

}  // namespace

TPassDlg::TPassDlg(timetable::AccessModeTarget& target, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PassDlg>()), target_(target)
{
    ui_->setupUi(this);
    setFont(dialogFont());
    // A dialog border: title and close button only, never resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(179, 137);

    radioGroup1Items_ = new QButtonGroup(this);
    radioGroup1Items_->addButton(ui_->RadioGroup1Item0, kUserItem);
    radioGroup1Items_->addButton(ui_->RadioGroup1Item1, kAdministratorItem);
    connect(radioGroup1Items_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)  // one signal per change of the selected item
            RadioGroup1Click();
    });
    ui_->MaskEdit1->installEventFilter(this);
    connect(ui_->Button1, &QPushButton::clicked, this, &TPassDlg::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &TPassDlg::Button2Click);
    ui_->Button1->setFocus();  // first in the tab order
}

TPassDlg::~TPassDlg() = default;

void TPassDlg::Execute(timetable::AccessModeTarget& target, QWidget* parent)
{
    (new TPassDlg(target, parent))->exec();
}

int TPassDlg::exec()
{
    const int result = QDialog::exec();  // `this` may be gone from here on
    timetable::finishTermination();
    return result;
}

QString TPassDlg::userCaption()
{
    return QStringLiteral("База данных: Расписание учебных занятий для пользователя");
}

QString TPassDlg::administratorCaption()
{
    return QStringLiteral("База данных: Расписание учебных занятий для администратора");
}

QString TPassDlg::wrongPasswordMessage()
{
    return QStringLiteral("Неверный пароль. форма откроется с правами пользователя.");
}

int TPassDlg::radioGroup1ItemIndex() const
{
    return radioGroup1Items_->checkedId();
}

int TPassDlg::confirmationMark() const
{
    return ui_->Button1->property("tag").toInt();
}

void TPassDlg::setConfirmationMark(int mark)
{
    ui_->Button1->setProperty("tag", mark);
}

void TPassDlg::RadioGroup1Click()
{
    if (radioGroup1ItemIndex() == kAdministratorItem) {
        ui_->MaskEdit1->setEnabled(true);
        ui_->MaskEdit1->setFocus();
    } else {
        ui_->MaskEdit1->setEnabled(false);  // the typed text stays
    }
}

bool TPassDlg::MaskEdit1KeyPress(QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    Button1Click();
    return true;  // or the dialog's default button would fire as well
}

void TPassDlg::Button1Click()
{
    setConfirmationMark(1);
    close();
}

void TPassDlg::Button2Click()
{
    timetable::terminateApplication();
    // Ends the modal loop without a close request, so no mode is set.
    FormClose();
    done(QDialog::Rejected);
}

void TPassDlg::FormCloseQuery()
{
    if (confirmationMark() != 1) {
        timetable::terminateApplication();
        return;
    }
    if (radioGroup1ItemIndex() == kUserItem) {
        target_.setModeCaption(userCaption());
        return;
    }
    if (timetable::CheckAdminPassword(ui_->MaskEdit1->text())) {
        target_.enableAdministratorCommands();
        target_.setModeCaption(administratorCaption());
    } else {
        target_.showMessage(wrongPasswordMessage());
        target_.setModeCaption(userCaption());
    }
}

void TPassDlg::FormClose()
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void TPassDlg::closeEvent(QCloseEvent* event)
{
    // Every close request comes here (the buttons, the title bar, Alt+F4) and
    // none is refused.
    FormCloseQuery();
    FormClose();
    QDialog::closeEvent(event);  // hides the dialog and ends its modal loop
    event->accept();
}

void TPassDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape asks to close, like the title-bar button, instead of slipping
    // past the close request the way QDialog's reject() would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPassDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TPassDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_->MaskEdit1 && event->type() == QEvent::KeyPress)
        return MaskEdit1KeyPress(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
