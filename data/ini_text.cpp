#include "data/ini_text.h"

namespace timetable {

namespace {

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// "[Name]" gives Name; anything else is not a header.
std::optional<QString> sectionHeader(const QString& trimmed)
{
    // The size test comes first because front and back need a non-empty string. "[ Main ]" gives
    // "Main", and "[]" gives an empty name.
    if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']')
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

struct KeyLine {
    QString key;
    QString rawValue;
};

std::optional<KeyLine> keyLine(const QString& trimmed)
{
    if (trimmed.isEmpty() || isComment(trimmed))
        return std::nullopt;
    const qsizetype eq = trimmed.indexOf(u'=');
    // -1 means no "=" at all, 0 means no key before it. Only the first "=" splits, so "a = b=c"
    // gives the key "a" and the raw value "b=c".
    if (eq <= 0)
        return std::nullopt;
    return KeyLine{trimmed.left(eq).trimmed(), trimmed.mid(eq + 1).trimmed()};
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

}  // namespace

IniText::IniText(const QByteArray& utf8)
{
    // Byte-order marks some editors add are no part of the text, however many
    // there are (Qt's decoder drops one itself): left in, the first line would
    // read as a section header only after a rewrite had dropped more of them.
    QString text = QString::fromUtf8(utf8);
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(u'\n');
    if (!lines_.isEmpty() && lines_.back().isEmpty())
        lines_.removeLast();
}

IniText::Place IniText::find(const QString& section, const QString& key) const
{
    Place place;
    // Lines before the first header count as the section with the empty name.
    QString current;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString trimmed = lines_[i].trimmed();
        if (auto header = sectionHeader(trimmed)) {
            current = *header;
            // The header counts as the end so far, so a section without keys gets its first one
            // right below it. A section that appears twice is searched in both places, and the
            // later one sets the end.
            if (current == section)
                place.sectionEnd = i + 1;
            continue;
        }
        if (current != section)
            continue;
        if (auto entry = keyLine(trimmed)) {
            // Blank lines and comments do not move the end. With "[A]", "x=1", "", "[B]" it is 2
            // for A, so a new key goes above the blank line.
            place.sectionEnd = i + 1;
            if (entry->key == key)
                place.keyLines.append(i);
        }
    }
    return place;
}

std::optional<QString> IniText::value(const QString& section, const QString& key) const
{
    const Place place = find(section, key);
    if (place.keyLines.isEmpty())
        return std::nullopt;
    // keyLine cannot come back empty here, since find lists only lines it could parse.
    return unquote(keyLine(lines_[place.keyLines.back()].trimmed())->rawValue);
}

void IniText::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString line = key + u'=' + quote(value);
    Place place = find(section, key);
    if (!place.keyLines.isEmpty()) {
        lines_[place.keyLines.front()] = line;
        for (qsizetype n = place.keyLines.size() - 1; n >= 1; --n)
            lines_.removeAt(place.keyLines[n]);
        return;
    }
    if (place.sectionEnd) {
        lines_.insert(*place.sectionEnd, line);
        return;
    }
    // A blank line sets the new section apart, unless the text is empty or already ends with one.
    if (!lines_.isEmpty() && !lines_.back().trimmed().isEmpty())
        lines_.append(QString());
    lines_.append(u'[' + section + u']');
    lines_.append(line);
}

void IniText::remove(const QString& section, const QString& key)
{
    const Place place = find(section, key);
    // Removes every occurrence, last first; the section header stays even when nothing is left
    // below it.
    for (qsizetype n = place.keyLines.size() - 1; n >= 0; --n)
        lines_.removeAt(place.keyLines[n]);
}

QByteArray IniText::toUtf8() const
{
    QByteArray out;
    for (const QString& line : lines_) {
        out += line.toUtf8();
        out += '\n';
    }
    return out;
}

QString IniText::quote(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (QChar c : value) {
        switch (c.unicode()) {
        // The backslash is doubled, or unquote would take it as the start of an escape.
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            // Other control characters would break the line structure or
            // hide in an editor; write them as two hex digits.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString IniText::unquote(const QString& raw)
{
    if (!raw.startsWith(u'"'))
        return raw;
    QString out;
    for (qsizetype i = 1; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'"')
            return out;  // whatever follows the closing quote is a comment
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar e = raw[++i];
        switch (e.unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'x': {
            // A digit beyond the end of the text counts as invalid. "\x1b" gives 1 and 11, so 1 *
            // 16 + 11 = 27, and i then moves past both digits.
            const int hi = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
            const int lo = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                out += e;  // not an escape we wrote: keep the letter
                break;
            }
            out += QChar(char16_t(hi * 16 + lo));
            i += 2;
            break;
        }
        default: out += e;  // \\ \" and anything else: the character itself
        }
    }
    return out;  // no closing quote: take the rest
}

}  // namespace timetable
