// A data source: links a grid to its dataset and passes on the dataset's
// update-data notification.
#pragma once

#include <QObject>
#include <QPointer>

namespace db {

class Query;

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    void setDataSet(Query* query);
    Query* dataSet() const { return query_; }

signals:
    // The record being edited or inserted is about to be written (post, a
    // move, the grid leaving an edited row) or given up by a move because it
    // has no changes. Comes before the write is attempted.
    void updateData();

private:
    QPointer<Query> query_;
    QMetaObject::Connection link_;
};

}  // namespace db
