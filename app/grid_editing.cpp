#include "app/grid_editing.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTime>
#include <QTimer>

#include "app/dialogs.h"
#include "data/schedule_fields.h"
#include "db/error.h"
#include "db/query.h"

namespace timetable {

namespace {

constexpr const char* kGivenUp = "timetableGivenUp";
constexpr const char* kCommitted = "timetableCommitted";

bool isTimeColumn(int column) { return scheduleFields().at(size_t(column)).kind == db::FieldKind::DateTime; }

// The typed character of a key event, if it is one: Delete and the keys
// without text (arrows, function keys) are not typing.
std::optional<QChar> typedCharacter(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty() || event->key() == Qt::Key_Delete || text.at(0) == QChar(0x7F))
        return std::nullopt;
    return text.at(0);
}

bool isActedOnFirst(const QKeyEvent* event)
{
    // The grid moves on Tab and gives up on Escape as the key goes down; the
    // characters 9 and 27 reach the key hook afterwards.
    const int key = event->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
}

// What the masked time editor holds, as the dataset reads a time ("9:30"),
// empty for a blank mask; an incomplete time raises.
QString maskedTime(const QLineEdit* edit)
{
    const QString shown = edit->displayText();  // "h_:mm" with '_' for blanks
    QString hours = shown.left(2);
    QString minutes = shown.mid(3, 2);
    hours.remove(QLatin1Char('_')).remove(QLatin1Char(' '));
    const bool minutesBlank = QString(minutes).remove(QLatin1Char('_')).trimmed().isEmpty();
    if (hours.isEmpty() && minutesBlank)
        return QString();
    if (hours.isEmpty() || minutes.contains(QLatin1Char('_')) || minutes.size() != 2)
        throw db::Error(QStringLiteral("«%1» — недопустимое время").arg(shown), jet::ErrorCode::Range);
    return hours + QLatin1Char(':') + minutes;
}

bool sameValue(const QVariant& current, const QVariant& typed, bool time)
{
    if (time) {
        const QString text = typed.toString();
        const QTime now = current.typeId() == QMetaType::QDateTime ? current.toDateTime().time() : current.toTime();
        if (text.isEmpty())
            return !now.isValid();
        const QTime t = QTime::fromString(text, QStringLiteral("h:mm"));
        return t.isValid() && now.isValid() && t.hour() == now.hour() && t.minute() == now.minute() &&
               now.second() == 0;
    }
    const QString before = current.isNull() ? QString() : current.toString();
    return before == typed.toString();
}

}  // namespace

// ---- EditableGridModel ----

EditableGridModel::EditableGridModel(db::Query* query, QObject* parent) : GridModel(query, parent), query_(query) {}

void EditableGridModel::setEditable(bool editable) { editable_ = editable; }

Qt::ItemFlags EditableGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = GridModel::flags(index);
    if (editable_ && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool EditableGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!editable_ || role != Qt::EditRole || !index.isValid() || !query_ || !query_->isOpen() || !run_)
        return false;
    bool changed = false;
    run_([&] {
        const int field = query_->fieldIndex(columnField(index.column()));
        if (query_->recNo() != index.row())
            query_->setRecNo(index.row());
        if (sameValue(query_->fieldValue(field), value, isTimeColumn(index.column())))
            return;  // an editor closed without a change leaves the record alone
        if (query_->state() == db::Query::State::Browse)
            query_->edit();
        query_->setFieldValue(field, value);
        changed = true;
    });
    return changed;
}

// ---- GridEditing ----

GridEditing::GridEditing(QTableView* grid, EditableGridModel* model, db::Query* query, Dialogs& dialogs,
                         std::function<bool(QChar)> keyPress, EditableGridModel::Runner run, QObject* parent)
    : QObject(parent), grid_(grid), model_(model), query_(query), dialogs_(dialogs), keyPress_(std::move(keyPress)),
      run_(std::move(run))
{
    model_->setRunner(run_);
    grid_->installEventFilter(this);
    grid_->setItemDelegate(new GridDelegate(this, grid_));
    // A new row left without changes is dropped when the focus leaves the
    // grid for another control of the window (a message box is no leaving).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!grid_)
            return;
        const auto inGrid = [this](QWidget* w) { return w && (w == grid_ || grid_->isAncestorOf(w)); };
        if (inGrid(old) && now && !inGrid(now) && now->window() == grid_->window())
            dropUnchangedNewRow();
    });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            lastColumn_ = current.column();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { lastColumn_ = -1; });
}

void GridEditing::setEditable(bool editable)
{
    model_->setEditable(editable);
    grid_->setEditTriggers(editable ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
}

int GridEditing::cursorColumn() const
{
    const QModelIndex current = grid_->currentIndex();
    if (current.isValid())
        return current.column();
    return lastColumn_ >= 0 ? lastColumn_ : grid_->horizontalHeader()->logicalIndex(0);
}

QString GridEditing::selectedField() const
{
    const int column = cursorColumn();
    return column >= 0 && column < model_->columnCount() ? GridModel::columnField(column) : QString();
}

void GridEditing::startRowInEmptyGrid(QChar key)
{
    // Typing edits the current row; an empty group has none, so a typed
    // character starts a new one, in the cursor's column, and goes into it.
    if (!model_->isEditable() || !query_ || !query_->isOpen() || model_->rowCount() > 0 || !key.isPrint())
        return;
    const int column = cursorColumn();
    run_([&] { query_->append(); });
    if (model_->rowCount() > 0)
        grid_->setCurrentIndex(model_->index(0, column));
}

void GridEditing::dropUnchangedNewRow()
{
    if (query_ && query_->isOpen() && query_->state() == db::Query::State::Insert && !query_->isModified())
        run_([&] { query_->cancel(); });
}

void GridEditing::afterGridActed(QChar key)
{
    QTimer::singleShot(0, this, [this, key] { keyPress_(key); });
}

bool GridEditing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_ && event->type() == QEvent::KeyPress)
        return gridKey(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

bool GridEditing::gridKey(QKeyEvent* event)
{
    if (model_->isEditable() && editingKey(event))
        return true;
    const std::optional<QChar> key = typedCharacter(event);
    if (!key)
        return false;
    if (isActedOnFirst(event)) {
        afterGridActed(*key);
        return false;
    }
    if (!keyPress_(*key))
        return true;  // swallowed: the grid never sees it
    startRowInEmptyGrid(*key);
    // The grid hands this very event on to the editor it opens for it; the
    // hook has run for it already.
    forwarded_ = event;
    QTimer::singleShot(0, this, [this] { forwarded_ = nullptr; });
    return false;
}

bool GridEditing::editingKey(QKeyEvent* event)
{
    if (!query_ || !query_->isOpen())
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier)
            return false;
        run_([&] { query_->insert(); });
        return true;
    case Qt::Key_Delete:
        if (mods != Qt::ControlModifier)
            return false;
        if (query_->recordCount() > 0 && dialogs_.confirm(QStringLiteral("Delete record?")) == Button::Ok)
            run_([&] { query_->remove(); });
        return true;
    case Qt::Key_Down: {
        if (mods != Qt::NoModifier)
            return false;
        const QModelIndex current = grid_->currentIndex();
        const int rows = model_->rowCount();
        const bool onLast = rows == 0 || (current.isValid() && current.row() == rows - 1);
        if (!onLast || model_->canFetchMore({}))
            return false;
        if (query_->state() == db::Query::State::Insert && !query_->isModified())
            return true;  // the new row at the end is still untouched
        run_([&] { query_->append(); });
        return true;
    }
    case Qt::Key_Escape:
        if (query_->state() != db::Query::State::Browse)
            run_([&] { query_->cancel(); });
        return false;  // the character 27 still reaches the hook
    default: return false;
    }
}

bool GridEditing::editorKey(QObject* editor, QKeyEvent* event, const std::function<bool()>& editorHandles)
{
    if (event == forwarded_) {
        forwarded_ = nullptr;
        return editorHandles();
    }
    const std::optional<QChar> key = typedCharacter(event);
    if (!key)
        return editorHandles();
    if (isActedOnFirst(event)) {
        if (event->key() == Qt::Key_Escape)
            editor->setProperty(kGivenUp, true);  // its text is dropped, not checked
        const bool used = editorHandles();
        if (event->key() == Qt::Key_Escape && query_ && query_->isOpen() &&
            query_->state() != db::Query::State::Browse)
            run_([&] { query_->cancel(); });
        afterGridActed(*key);
        return used;
    }
    if (!keyPress_(*key))
        return true;
    return editorHandles();
}

// ---- GridDelegate ----

GridDelegate::GridDelegate(GridEditing* editing, QObject* parent) : QStyledItemDelegate(parent), editing_(editing) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    if (isTimeColumn(index.column()))
        edit->setInputMask(kTimeInputMask);
    return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    const QVariant value = index.data(Qt::EditRole);
    edit->setText(isTimeColumn(index.column()) ? timetable::displayText(value) : value.toString());
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    if (!isTimeColumn(index.column())) {
        model->setData(index, edit->text(), Qt::EditRole);
        return;
    }
    edit->setProperty(kCommitted, true);
    QString time;
    bool valid = false;
    // An incomplete time is an error the user sees, never a silently kept value.
    editing_->run([&] {
        time = maskedTime(edit);
        valid = true;
    });
    if (valid)
        model->setData(index, time, Qt::EditRole);
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The view does not hand an incompletely filled mask to setModelData; a
    // time the user changed must not vanish without a word.
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit && index.isValid() && isTimeColumn(index.column()) && edit->isModified() &&
        !edit->property(kCommitted).toBool() && !edit->property(kGivenUp).toBool()) {
        edit->setProperty(kCommitted, true);
        QAbstractItemModel* model = const_cast<QAbstractItemModel*>(index.model());
        const QPersistentModelIndex cell(index);
        editing_->run([&] {
            const QString time = maskedTime(edit);  // raises for an incomplete time
            if (cell.isValid())
                model->setData(cell, time, Qt::EditRole);  // a blanked mask: no time
        });
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool GridDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return editing_->editorKey(watched, static_cast<QKeyEvent*>(event),
                                   [&] { return QStyledItemDelegate::eventFilter(watched, event); });
    return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace timetable
