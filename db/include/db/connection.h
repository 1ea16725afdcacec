// A connection: opens one database file through the engine.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "jet/database.h"

namespace db {

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // Replacing the string closes an open connection first.
    void setConnectionString(const QString& text);
    QString connectionString() const { return connectionString_; }

    // Opens shared for reading and writing, read-only when the file is not
    // writable. Every failure (missing file, not a database, wrong password,
    // locked, unknown provider, malformed string) throws db::Error.
    void open();
    void close();
    bool isConnected() const { return database_ != nullptr; }
    bool isReadOnly() const { return readOnly_; }

    // Ordinary tables, then stored select queries without parameters, each
    // sorted by name with the database's text comparison. System and linked
    // tables are left out. Throws db::Error when not connected.
    QStringList tableNames() const;

    // Throws db::Error when not connected.
    jet::Database& database();

signals:
    void aboutToClose();  // datasets on this connection close themselves

private:
    QString connectionString_;
    std::unique_ptr<jet::Database> database_;
    bool readOnly_ = false;
};

}  // namespace db
