#include "app/completing_combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

CompletingComboBox::CompletingComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    // Qt's own completer would complete differently (and silently); ours decides.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &CompletingComboBox::onTextEdited);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (!internal_)
            emit changed();
    });
}

int CompletingComboBox::findCompletion(const QString& prefix) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

void CompletingComboBox::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const QChar key = text.isEmpty() ? QChar() : text.front();
    if (!text.isEmpty() && keyFilter_ && keyFilter_(key)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The list has no use for Enter (it must not insert or pick an item).
        event->ignore();
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!command && !text.isEmpty() && key.isPrint()) {
        typeText(text);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CompletingComboBox::typeText(const QString& typed)
{
    QLineEdit* edit = lineEdit();
    const QString old = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int removed = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    QString now = old;
    now.replace(start, removed, typed);
    if (edit->maxLength() < now.size())
        return;  // the box is full; the key does nothing
    const int cursor = start + int(typed.size());
    const QString prefix = now.left(cursor);

    const int before = currentIndex();
    const int match = findCompletion(prefix);
    if (match >= 0) {
        const QString full = itemText(match);
        selectWithoutSignals(match, full, int(full.size()));
        edit->setSelection(int(full.size()), -(int(full.size()) - int(prefix.size())));
        if (match != before)
            emit changed();
        return;
    }
    selectWithoutSignals(-1, now, cursor);
    emit changed();
}

void CompletingComboBox::onTextEdited(const QString& text)
{
    if (internal_)
        return;
    // Backspace, Delete, cut, paste: the text stays as edited.
    // An item is selected only while the text is exactly its text.
    selectWithoutSignals(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive), text,
                         lineEdit()->cursorPosition());
    emit changed();
}

void CompletingComboBox::selectWithoutSignals(int index, const QString& text, int cursor)
{
    internal_ = true;
    if (currentIndex() != index)
        setCurrentIndex(index);  // this also rewrites the edit text
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
    internal_ = false;
}
