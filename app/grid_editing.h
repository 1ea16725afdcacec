// DBGrid1's in-place editing: the editable rows, the cell editors (the time
// column behind its edit mask), the character hook that runs before the grid
// uses a typed key, and the grid's own editing keys in administrator mode.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "app/grid_model.h"

class QKeyEvent;
class QTableView;

namespace db {
class Query;
}

namespace timetable {

class Dialogs;

// The grid's rows, writable once the grid is editable: a changed cell puts
// the current record into its edit state and sets the field.
class EditableGridModel : public GridModel {
    Q_OBJECT
public:
    // run executes a dataset operation at a handler's edge (errors shown).
    using Runner = std::function<void(const std::function<void()>&)>;
    EditableGridModel(db::Query* query, QObject* parent = nullptr);

    void setRunner(Runner run) { run_ = std::move(run); }
    void setEditable(bool editable);
    bool isEditable() const { return editable_; }

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    QPointer<db::Query> query_;
    Runner run_;
    bool editable_ = false;
};

// The mask of the time column's editor: an optional and a required hour
// digit, the separator, two required minute digits; blanks show as '_'.
inline const QString kTimeInputMask = QStringLiteral("09:99;_");

class GridEditing : public QObject {
    Q_OBJECT
public:
    // keyPress is the window's DBGrid1KeyPress: true when the key goes on.
    GridEditing(QTableView* grid, EditableGridModel* model, db::Query* query, Dialogs& dialogs,
                std::function<bool(QChar)> keyPress, EditableGridModel::Runner run, QObject* parent = nullptr);

    // Administrator mode: typing edits, the editing keys work.
    void setEditable(bool editable);

    // The field of the grid's selected column. With no row to stand on (an
    // empty group) the cursor keeps its column: the one it was last in, or
    // the leftmost one after a reload.
    QString selectedField() const;

    // A dataset operation at a handler's edge (its error shown).
    void run(const std::function<void()>& operation) { run_(operation); }

    // Called by the cell editors for every key event they receive.
    bool editorKey(QObject* editor, QKeyEvent* event, const std::function<bool()>& editorHandles);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool gridKey(QKeyEvent* event);
    bool editingKey(QKeyEvent* event);
    void afterGridActed(QChar key);
    void dropUnchangedNewRow();
    int cursorColumn() const;
    void startRowInEmptyGrid(QChar key);

    QPointer<QTableView> grid_;
    EditableGridModel* model_;
    QPointer<db::Query> query_;
    Dialogs& dialogs_;
    std::function<bool(QChar)> keyPress_;
    EditableGridModel::Runner run_;
    const QKeyEvent* forwarded_ = nullptr;  // a key the grid hands on to a new editor
    int lastColumn_ = -1;                    // -1: the leftmost column as shown
};

// The cell editors: a line edit per cell, behind the mask in the time column.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(GridEditing* editing, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridEditing* editing_;
};

}  // namespace timetable
