// A small INI document that keeps every line it does not change, so comments
// and keys of other programs survive a rewrite.
//
// Values are written in double quotes with backslash escapes (\\ \" \n \r \t
// \xHH), so any text round-trips; unquoted values are read trimmed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace timetable {

class IniText {
public:
    IniText() = default;
    explicit IniText(const QByteArray& utf8);

    // The last occurrence wins, as in most INI readers.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Replaces the first occurrence and drops the others, or appends the key
    // to its section (which is appended when missing).
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);

    QByteArray toUtf8() const;

    static QString quote(const QString& value);
    static QString unquote(const QString& raw);

private:
    struct Place {
        QList<qsizetype> keyLines;           // lines holding the key, in order
        std::optional<qsizetype> sectionEnd;  // line after the section's last entry
    };
    Place find(const QString& section, const QString& key) const;

    QStringList lines_;
};

}  // namespace timetable
