// An editable drop-down list that completes typed text from its items.
//
// Typing a character: when the text typed so far (up to the cursor) begins an
// item, compared without regard to case, the first such item is selected, its
// full text is shown and the completed tail is selected, so the next key
// replaces it; changed() fires only if that selected another item. Typed text
// that begins no item stays as typed, leaves no item selected and fires
// changed() on every edit; so do Backspace, Delete, cut and paste. A choice
// from the list fires changed() too. Setting the index or the text from code
// fires nothing.
#pragma once

#include <QComboBox>
#include <functional>

class CompletingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CompletingComboBox(QWidget* parent = nullptr);

    // Sees every character key before the box does; returning true consumes it.
    using KeyFilter = std::function<bool(QChar key)>;
    void setKeyFilter(KeyFilter filter) { keyFilter_ = std::move(filter); }

    // Index of the item whose text begins with prefix (case-insensitive), or -1.
    int findCompletion(const QString& prefix) const;

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void typeText(const QString& typed);
    void onTextEdited(const QString& text);
    void selectWithoutSignals(int index, const QString& text, int cursor);

    KeyFilter keyFilter_;
    bool internal_ = false;  // our own edits must not look like the user's
};
