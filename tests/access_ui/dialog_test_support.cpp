/*
 * Plays the parts around a dialog under test: the main window, the typist and the hand that closes
 * message boxes. FakeTarget logs requests in the order they come, and its showMessage blocks in a
 * real modal box. A MessageBoxPresser must be alive by then, because its timer fires inside that
 * box's event loop, records the box and clicks OK, which lets showMessage return.
 */
#include "dialog_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

void FakeTarget::setModeCaption(const QString& caption)
{
    log << QStringLiteral("caption:") + caption;
}

void FakeTarget::enableAdministratorCommands()
{
    log << QStringLiteral("administrator");
}

void FakeTarget::showMessage(const QString& text)
{
    log << QStringLiteral("message:") + text;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("База данных лекций текущего семестра"), text,
                    QMessageBox::Ok);
    box.exec();
}

void loadRussianTranslations()
{
    // Owned by the application object, so it outlives this function.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        qWarning("qtbase_ru.qm not found: standard buttons stay English");
}

void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0 because the character travels in the event's text, which works for
        // letters without a key constant.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

PrivateConfigHome::PrivateConfigHome()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
}

MessageBoxPresser::MessageBoxPresser()
{
    connect(&timer_, &QTimer::timeout, this, &MessageBoxPresser::poll);
    timer_.start(5);
}

void MessageBoxPresser::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Seen s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.hasIcon = box->icon() != QMessageBox::NoIcon;
    for (QAbstractButton* b : box->buttons())
        s.buttons << b->text();
    seen << s;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
