// Tokens of the statement language (a small Jet SQL subset).
#pragma once

#include <QString>
#include <vector>

namespace sql {

enum class TokenKind {
    Word,        // a name or keyword as written: SELECT, NameDis
    Bracketed,   // [any name]; text is the name without brackets
    String,      // 'text' with '' for a quote; text is the value
    Number,      // 12, 1.5, 1e3; text as written
    Date,        // #...#; text between the hashes
    Parameter,   // ? (text empty) or :name (text the name)
    Symbol,      // = <> < <= > >= ( ) , . * ; + -
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    QString text;
    int position = 0;  // offset in the statement text
    bool is(TokenKind k, const QString& t) const;
    bool isKeyword(const char* keyword) const;  // a Word equal to keyword, case-insensitive
};

// Throws sql::Error ("Синтаксическая ошибка ...") for an unterminated string,
// bracket or date, and for a character outside the language.
std::vector<Token> tokenize(const QString& text);

}  // namespace sql
