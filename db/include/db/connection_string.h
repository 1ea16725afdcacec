// The OLE DB style connection string: "Key=Value;" pairs. Values that hold
// ';', quotes or surrounding blanks are quoted so that parsing gives them back.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace db {

struct ConnectionString {
    QString provider;
    QString userId;
    QString dataSource;
    QString password;  // "Jet OLEDB:Database Password"
    QList<QPair<QString, QString>> other;  // every other key, in order, as written
    bool operator==(const ConnectionString&) const = default;
};

// "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=<path>;
//  Persist Security Info=True;Jet OLEDB:Database Password=<password>;"
QString buildConnectionString(const QString& path, const QString& password);

// Throws db::Error for a malformed string (an unterminated quote, a pair without '=').
ConnectionString parseConnectionString(const QString& text);

// The value as it must be written after "Key=": unchanged when it needs no
// quoting, otherwise in double quotes with inner double quotes doubled.
QString quoteConnectionValue(const QString& value);

}  // namespace db
