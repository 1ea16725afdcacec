/*
 * Cuts a statement's text into tokens in one pass from left to right, choosing the kind of each by
 * its first character and, where that is not enough, the next one. Brackets, quotes, date signs
 * and the colon of a named parameter are dropped, so a token's text is the bare content, while its
 * position is the zero-based offset where it began. The list ends with an End token, so it is not
 * empty even for blank text; malformed input throws a syntax error.
 */
#include "sql/lexer.h"

#include "sql/error.h"
#include "sql/quoted_text.h"

namespace sql {

bool Token::is(TokenKind k, const QString& t) const { return kind == k && text == t; }

bool Token::isKeyword(const char* keyword) const
{
    // Only a bare word can be a keyword, so [SELECT] in brackets stays a name.
    return kind == TokenKind::Word && text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

namespace {

Error syntaxError(const QString& what, int position)
{
    return Error(QStringLiteral("Синтаксическая ошибка в инструкции SQL: %1 (позиция %2)")
                     .arg(what)
                     .arg(position + 1),
                 jet::ErrorCode::Syntax);
}

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

std::vector<Token> tokenize(const QString& text)
{
    std::vector<Token> tokens;
    const int n = int(text.size());
    int i = 0;
    const auto push = [&](TokenKind kind, QString t, int at) { tokens.push_back({kind, std::move(t), at}); };

    while (i < n) {
        const QChar c = text[i];
        const int start = i;
        if (c.isSpace()) {
            ++i;
        } else if (c == u'[') {
            // The first ] closes the name; there is no way to write one inside it.
            const int close = int(text.indexOf(u']', i + 1));
            if (close < 0)
                throw syntaxError(QStringLiteral("не закрыта квадратная скобка"), start);
            if (close == i + 1)
                throw syntaxError(QStringLiteral("пустое имя в квадратных скобках"), start);
            push(TokenKind::Bracketed, text.mid(i + 1, close - i - 1), start);
            i = close + 1;
        } else if (c == u'\'' || c == u'"') {
            // Both quotes delimit text in this dialect; a doubled quote stands for one.
            const QuotedText quoted = readQuoted(text, i);
            if (!quoted.closed)
                throw syntaxError(QStringLiteral("не закрыта строка"), start);
            push(TokenKind::String, quoted.value, start);
            i = int(quoted.end);
        } else if (c == u'#') {
            const int close = int(text.indexOf(u'#', i + 1));
            if (close < 0)
                throw syntaxError(QStringLiteral("не закрыта дата"), start);
            push(TokenKind::Date, text.mid(i + 1, close - i - 1), start);
            i = close + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            // A number like ".5" starts here too: this loop takes nothing and the dot comes next.
            // In "t.name" a letter follows the dot, which therefore becomes a Symbol.
            while (i < n && text[i].isDigit())
                ++i;
            if (i < n && text[i] == u'.') {
                ++i;
                while (i < n && text[i].isDigit())
                    ++i;
            }
            if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                // j looks ahead, and i moves only when a digit follows the e and its sign. In
                // "12e" or "1e+" i stays on the e, and the word-start test below refuses the
                // number.
                int j = i + 1;
                if (j < n && (text[j] == u'+' || text[j] == u'-'))
                    ++j;
                if (j < n && text[j].isDigit()) {
                    i = j;
                    while (i < n && text[i].isDigit())
                        ++i;
                }
            }
            if (i < n && isWordStart(text[i]))
                throw syntaxError(QStringLiteral("неверное число «%1»").arg(text.mid(start, i - start + 1)), start);
            push(TokenKind::Number, text.mid(start, i - start), start);
        } else if (c == u'?') {
            // An empty text marks a parameter without a name.
            push(TokenKind::Parameter, QString(), start);
            ++i;
        } else if (c == u':' && i + 1 < n && isWordStart(text[i + 1])) {
            ++i;
            while (i < n && isWordPart(text[i]))
                ++i;
            push(TokenKind::Parameter, text.mid(start + 1, i - start - 1), start);
        } else if (isWordStart(c)) {
            while (i < n && isWordPart(text[i]))
                ++i;
            push(TokenKind::Word, text.mid(start, i - start), start);
        } else if ((c == u'<' || c == u'>') && i + 1 < n && (text[i + 1] == u'=' || (c == u'<' && text[i + 1] == u'>'))) {
            // Taken whole before the single characters are tried; otherwise "<=" would come out as
            // "<" and "=", and the parser would not find it among its comparisons.
            push(TokenKind::Symbol, text.mid(i, 2), start);
            i += 2;
        } else if (QStringLiteral("=<>(),.*;+-&!").contains(c)) {
            push(TokenKind::Symbol, QString(c), start);
            ++i;
        } else {
            throw syntaxError(QStringLiteral("недопустимый символ «%1»").arg(c), start);
        }
    }
    tokens.push_back({TokenKind::End, QString(), n});
    return tokens;
}

}  // namespace sql
