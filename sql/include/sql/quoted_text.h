// A quoted run as both the connection string and the statement language
// write it: one quote character opens and closes it, a doubled one stands
// for the character itself.
#pragma once

#include <QString>

namespace sql {

struct QuotedText {
    QString value;
    qsizetype end = 0;  // just past the closing quote, or the text's end when unclosed
    bool closed = false;
};

// text[start] is the opening quote.
inline QuotedText readQuoted(const QString& text, qsizetype start)
{
    const QChar quote = text[start];
    const qsizetype n = text.size();
    QuotedText q;
    qsizetype i = start + 1;
    while (i < n) {
        if (text[i] == quote) {
            if (i + 1 < n && text[i + 1] == quote) {
                q.value += quote;
                i += 2;
                continue;
            }
            ++i;
            q.closed = true;
            break;
        }
        q.value += text[i++];
    }
    q.end = i;
    return q;
}

}  // namespace sql
