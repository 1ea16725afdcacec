/*
 * Follows one dataset at a time, cutting the old link before forwarding the new dataset's write
 * notification.
 */
#include "db/data_source.h"

#include "db/query.h"

namespace db {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::setDataSet(Query* query)
{
    disconnect(link_);
    query_ = query;
    if (query)
        link_ = connect(query, &Query::recordAboutToBeWritten, this, &DataSource::updateData);
}

}  // namespace db
