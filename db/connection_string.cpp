#include "db/connection_string.h"

#include "db/error.h"
#include "sql/quoted_text.h"

namespace db {

namespace {

bool needsQuotes(const QString& value)
{
    // An empty value reads back as empty without quotes, and returning here keeps front() and
    // back() off an empty string.
    if (value.isEmpty())
        return false;
    // Unquoted values are read up to the next ';' and trimmed, and a leading
    // quote would start a quoted value.
    return value.contains(u';') || value.front() == u'"' || value.front() == u'\'' ||
           value.front().isSpace() || value.back().isSpace();
}

}  // namespace

QString quoteConnectionValue(const QString& value)
{
    if (!needsQuotes(value))
        return value;
    QString quoted = value;
    // Doubling tells an inner quote from the closing one: a;"b is written as "a;""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString buildConnectionString(const QString& path, const QString& password)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=") +
           quoteConnectionValue(path) +
           QStringLiteral(";Persist Security Info=True;Jet OLEDB:Database Password=") +
           quoteConnectionValue(password) + u';';
}

ConnectionString parseConnectionString(const QString& text)
{
    ConnectionString result;
    const auto fail = [](const QString& why) {
        return Error(QStringLiteral("Неверная строка подключения: %1").arg(why));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Key: up to '=' (a ';' first means an empty or key-only pair).
        qsizetype eq = i;
        while (eq < n && text[eq] != u'=' && text[eq] != u';')
            ++eq;
        const QString key = text.mid(i, eq - i).trimmed();
        if (eq >= n || text[eq] == u';') {
            if (!key.isEmpty())
                throw fail(QStringLiteral("у ключа «%1» нет значения").arg(key));
            i = eq + 1;
            continue;
        }
        if (key.isEmpty())
            throw fail(QStringLiteral("пустое имя ключа"));
        i = eq + 1;
        while (i < n && text[i].isSpace() && text[i] != u';')
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const sql::QuotedText quoted = sql::readQuoted(text, i);
            value = quoted.value;
            i = quoted.end;
            if (!quoted.closed)
                throw fail(QStringLiteral("значение ключа «%1» не закрыто кавычкой").arg(key));
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] != u';')
                throw fail(QStringLiteral("лишние символы после значения ключа «%1»").arg(key));
        } else {
            const qsizetype end = text.indexOf(u';', i);
            const qsizetype stop = end < 0 ? n : end;
            value = text.mid(i, stop - i).trimmed();
            i = stop;
        }
        ++i;  // the ';'

        if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0)
            result.provider = value;
        else if (key.compare(QLatin1String("User ID"), Qt::CaseInsensitive) == 0)
            result.userId = value;
        else if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
            result.dataSource = value;
        else if (key.compare(QLatin1String("Jet OLEDB:Database Password"), Qt::CaseInsensitive) == 0)
            result.password = value;
        else
            result.other.append({key, value});
    }
    return result;
}

}  // namespace db
