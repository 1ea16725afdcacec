/*
 * Shows the records of a query as a read-only table and holds no values of its own: a cell is read
 * from the query when a view asks for it. What it keeps is fetched_, the length of the run of
 * records the views know about, and currentRow_, the row that carries the indicator. Signals from
 * the query keep both in step, and scrolling or a jump to a far record lengthens the run through
 * fetchUpTo.
 */
#include "app/grid_model.h"

#include <QDateTime>
#include <QTime>

#include "data/schedule_fields.h"
#include "db/query.h"

namespace timetable {

QString GridModel::columnField(int column) { return scheduleFields().at(size_t(column)).name; }
QString GridModel::columnTitle(int column) { return scheduleFields().at(size_t(column)).title; }
int GridModel::columnWidth(int column) { return scheduleFields().at(size_t(column)).width; }

QString displayText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("hh:mm"));
    // The date part is dropped: a value at half past eight on any day shows as 08:30.
    case QMetaType::QDateTime: return value.toDateTime().time().toString(QStringLiteral("hh:mm"));
    default: return value.toString();
    }
}

GridModel::GridModel(db::Query* query, QObject* parent) : QAbstractTableModel(parent), query_(query)
{
    connect(query, &db::Query::opened, this, &GridModel::reset);
    connect(query, &db::Query::closed, this, &GridModel::reset);
    connect(query, &db::Query::rowChanged, this, [this](int row) {
        if (row < fetched_)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(query, &db::Query::rowInserted, this, [this](int row) {
        // A row equal to fetched_ still extends the run: with 256 fetched, an insert at 256 gives
        // 257 rows, while one at 257 is left out.
        if (row > fetched_)
            return;  // beyond what the grid has seen; fetched with the rest later
        beginInsertRows({}, row, row);
        ++fetched_;
        endInsertRows();
    });
    connect(query, &db::Query::rowRemoved, this, [this](int row) {
        if (row >= fetched_)
            return;
        beginRemoveRows({}, row, row);
        --fetched_;
        endRemoveRows();
    });
    connect(query, &db::Query::currentChanged, this, [this](int row) {
        // Fetching comes first, so the new current row exists for the views before its header is
        // announced as changed.
        fetchUpTo(row);
        const int old = currentRow_;
        currentRow_ = row;
        // The old row may have been removed or reset away by now, hence the range check.
        if (old >= 0 && old < fetched_)
            emit headerDataChanged(Qt::Vertical, old, old);
        if (row >= 0 && row < fetched_)
            emit headerDataChanged(Qt::Vertical, row, row);
    });
    connect(query, &db::Query::stateChanged, this, [this] {
        if (currentRow_ >= 0 && currentRow_ < fetched_)
            emit headerDataChanged(Qt::Vertical, currentRow_, currentRow_);
    });
    // Picks up a query that was already open before the signals were connected.
    reset();
}

int GridModel::available() const
{
    return query_ && query_->isOpen() ? query_->recordCount() : 0;
}

void GridModel::reset()
{
    beginResetModel();
    // With 1000 records the views start with 256 rows; an empty or closed query gives 0.
    fetched_ = std::min(available(), kBatch);
    currentRow_ = query_ && query_->isOpen() ? query_->recNo() : -1;
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fetched_; }

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(scheduleFields().size());
}

bool GridModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && fetched_ < available();
}

void GridModel::fetchMore(const QModelIndex& parent)
{
    // The last row of the next batch: from 256 fetched rows this asks for row 511, which makes 512
    // rows, or fewer if the records run out.
    if (!parent.isValid())
        fetchUpTo(fetched_ + kBatch - 1);
}

void GridModel::fetchUpTo(int row)
{
    const int target = std::min(available(), row + 1);
    // The run only grows here: a row already fetched, or -1 for no current row, changes nothing.
    if (target <= fetched_)
        return;
    beginInsertRows({}, fetched_, target - 1);
    fetched_ = target;
    endInsertRows();
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!query_ || !index.isValid() || index.row() >= fetched_ || !query_->isOpen())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Looked up by name, so the query's fields may stand in another order than the columns.
    const int field = query_->fieldIndex(columnField(index.column()));
    if (field < 0)
        return {};
    try {
        const QVariant value = query_->value(index.row(), field);
        return role == Qt::DisplayRole ? QVariant(displayText(value)) : value;
    } catch (const std::exception&) {
        // A row that cannot be read shows empty; painting must never throw.
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return columnTitle(section);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};  // a text for another role would be read as a font or a colour
    if (section != currentRow_ || !query_)
        return QString();
    // The row indicator: an arrow on the current row, a mark while it changes.
    switch (query_->state()) {
    case db::Query::State::Edit: return QStringLiteral("I");
    case db::Query::State::Insert: return QStringLiteral("*");
    default: return QStringLiteral("\u25B8");
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are not editable at this level; EditableGridModel overrides this.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace timetable
