// A connection, its dataset and its data source, as the main window owns them.
#pragma once

#include <QObject>
#include <QString>

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/data_source.h"
#include "db/identifier.h"
#include "db/query.h"

// The dataset as the timetable's window shapes it: its name and its four fields.
inline void declareTimetableFields(db::Query& query)
{
    using db::FieldKind;
    // The name becomes the prefix of the dataset's errors, and tests compare those texts in full.
    query.setObjectName(QStringLiteral("ADOQuery1"));
    query.setFieldDefs({{QStringLiteral("NameDis"), FieldKind::WideText, 50},
                        {QStringLiteral("Prepod"), FieldKind::WideText, 20},
                        {QStringLiteral("WeekDay"), FieldKind::WideText, 15},
                        {QStringLiteral("DisTime"), FieldKind::DateTime, 0}});
}

// Members are destroyed in reverse order: the source goes before the dataset it watches, and the
// dataset before the connection it points to.
struct QuerySession {
    db::Connection connection;
    db::Query query;
    db::DataSource source;
    int updateData = 0;

    explicit QuerySession(const QString& path)
    {
        connection.setConnectionString(db::buildConnectionString(path, {}));
        connection.open();
        declareTimetableFields(query);
        query.setConnection(&connection);
        source.setDataSet(&query);
        QObject::connect(&source, &db::DataSource::updateData, [this] { ++updateData; });
    }
    // The table name is bracketed, but the order goes into the statement as it is, so it has to be
    // a valid column name or list.
    void load(const QString& table, const QString& order = QStringLiteral("id"))
    {
        query.close();
        query.setSql(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(db::quoteIdentifier(table), order));
        query.open();
    }
    // For statements with their values written in the text: clear() drops any parameters, and none
    // are bound before the statement runs.
    void exec(const QString& sql)
    {
        query.setSql(sql);
        query.parameters().clear();
        query.prepare();
        query.execSql();
    }
};
