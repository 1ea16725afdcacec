// The rows of the schedule dataset as the grid DBGrid1 shows them: the
// timetable's fields as columns, rows fetched in batches as the grid scrolls
// to them, so a group of any size opens at once.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>

namespace db {
class Query;
}

namespace timetable {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(db::Query* query, QObject* parent = nullptr);

    // The field, title and initial width in pixels of each column, left to right.
    static QString columnField(int column);
    static QString columnTitle(int column);
    static int columnWidth(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Makes sure the row is among the fetched ones (a jump to the last record).
    void fetchUpTo(int row);

    static constexpr int kBatch = 256;

private:
    void reset();
    int available() const;

    QPointer<db::Query> query_;
    int fetched_ = 0;
    int currentRow_ = -1;
};

// The display text of a value: times as hours and minutes, text as stored.
QString displayText(const QVariant& value);

}  // namespace timetable
