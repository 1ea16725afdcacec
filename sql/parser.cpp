/*
 * Turns the text of one SQL statement into a syntax tree by recursive descent over the tokenizer's
 * list. The first word picks the method for the statement; expressions go down from OR through
 * AND, NOT and a single test to a value, which gives the operators their precedence. The methods
 * share one read position, the statement's parameter list, a depth and a node count that bound
 * expressions, and the table qualifiers met so far, which are checked once the table's name is
 * known. The first error is thrown and ends the parse. Parameter names can also be listed from the
 * tokens alone.
 */
#include "sql/parser.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include "sql/error.h"
#include "sql/lexer.h"
#include "sql/value_convert.h"

namespace sql {

namespace {

// Words that end a name or a clause and so cannot stand as a bare name.
const char* const kReserved[] = {"SELECT", "FROM",  "WHERE", "ORDER", "BY",     "AND",    "OR",
                                 "NOT",    "LIKE",  "IS",    "NULL",  "AS",     "ASC",    "DESC",
                                 "INSERT", "INTO",  "VALUES", "UPDATE", "SET",  "DELETE", "CREATE",
                                 "TABLE",  "VIEW",  "DROP",  "TRUE",  "FALSE",  "GROUP",  "HAVING",
                                 "UNION",  "JOIN",  "INNER", "LEFT",  "RIGHT",  "ON",     "DISTINCT",
                                 "CONSTRAINT", "PRIMARY", "KEY", "BETWEEN", "IN", "YES", "NO"};

// Brackets lift the reservation, as isKeyword takes only bare words: [Order] is a name, ORDER is
// not. Words the grammar knows but this list lacks, such as TOP or FOREIGN, can still be bare
// names where the grammar does not look for them first.
bool isReserved(const Token& t)
{
    for (const char* word : kReserved)
        if (t.isKeyword(word))
            return true;
    return false;
}

QString describe(const Token& t)
{
    switch (t.kind) {
    case TokenKind::End: return QStringLiteral("конец инструкции");
    case TokenKind::Bracketed: return QStringLiteral("«[%1]»").arg(t.text);
    case TokenKind::String: return QStringLiteral("строка «%1»").arg(t.text);
    case TokenKind::Parameter: return t.text.isEmpty() ? QStringLiteral("«?»") : QStringLiteral("«:%1»").arg(t.text);
    default: return QStringLiteral("«%1»").arg(t.text);
    }
}

// Days since 1899-12-30 for a #date# literal: m/d/y or y-m-d, with an
// optional time, or a bare time.
std::optional<double> parseDateLiteral(const QString& text)
{
    // The \2 demands the same separator twice, so 1/2/2020 matches and 1/2-2020 does not. Date and
    // time are each optional, so blank text matches as well and has to be refused separately
    // below.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(?:(\d{1,4})([/.-])(\d{1,2})\2(\d{1,4}))?\s*(?:(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch() || text.trimmed().isEmpty())
        return std::nullopt;
    double days = 0;
    // With a bare time this block is skipped and days stays 0, which is 1899-12-30.
    if (m.capturedLength(1)) {
        int a = m.captured(1).toInt(), b = m.captured(3).toInt(), c = m.captured(4).toInt();
        QDate date;
        // Four digits in the first place mean year first. Otherwise the year is last, and one
        // below 100 gets its century: 5/6/29 is 2029, 5/6/30 is 1930.
        if (m.captured(1).size() == 4)
            date = QDate(a, b, c);  // y-m-d
        else
            date = QDate(c < 100 ? (c < 30 ? 2000 + c : 1900 + c) : c, a, b);  // m/d/y
        // The pattern checks only digit counts; a day such as 2/30/2020 is caught here.
        if (!date.isValid())
            return std::nullopt;
        days = double(QDate(1899, 12, 30).daysTo(date));
    }
    if (m.capturedLength(5)) {
        int h = m.captured(5).toInt(), mi = m.captured(6).toInt(), s = m.captured(7).toInt();
        if (m.capturedLength(8)) {
            if (h < 1 || h > 12)
                return std::nullopt;
            const bool pm = m.captured(8).toUpper() == QLatin1String("PM");
            // The remainder turns hour 12 into 0 before the afternoon's 12 is added: 12 AM is 0,
            // 12 PM is 12, 1 PM is 13.
            h = h % 12 + (pm ? 12 : 0);
        }
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
        // 6:00 is 21600 / 86400 = 0.25. On 12/29/1899, day -1, that gives -1.25 and not -0.75.
        const double fraction = (h * 3600 + mi * 60 + s) / 86400.0;
        days = days < 0 ? days - fraction : days + fraction;  // before 1899 the fraction counts away from zero
    }
    return days;
}

// Holds the state of one parse. Each method starts at the next unread token and leaves the
// position just after what it took, so the order of calls is the grammar itself. An object serves
// one statement: the node count is not reset, and parameters_ points into the statement being
// built.
class Parser {
public:
    explicit Parser(const QString& text) : text_(text), tokens_(tokenize(text)) {}

    Statement statement()
    {
        Statement st;
        // Has to be set before an expression is parsed, as parameterIndex writes through it.
        parameters_ = &st.parameters;
        if (peek().isKeyword("EXPLAIN")) {
            advance();
            st.explain = true;
            if (!peek().isKeyword("SELECT") && !peek().isKeyword("UPDATE") && !peek().isKeyword("DELETE"))
                throw expected(QStringLiteral("SELECT, UPDATE или DELETE"));
        }
        // Read only after EXPLAIN is taken, so that it names the statement's own first word. The
        // reference stays valid while the position moves, because tokens_ does not change after
        // construction.
        const Token& first = peek();
        if (first.isKeyword("SELECT")) {
            st.body = select();
        } else if (first.isKeyword("CREATE")) {
            advance();
            if (accept("TABLE"))
                st.body = createTable();
            else if (accept("VIEW"))
                st.body = createView();
            else
                throw expected(QStringLiteral("TABLE или VIEW"));
        } else if (first.isKeyword("DROP")) {
            advance();
            expect("TABLE");
            DropTable d;
            d.table = name(QStringLiteral("имя таблицы"));
            st.body = std::move(d);
        } else if (first.isKeyword("INSERT")) {
            st.body = insert();
        } else if (first.isKeyword("UPDATE")) {
            st.body = update();
        } else if (first.isKeyword("DELETE")) {
            st.body = remove();
        } else if (first.kind == TokenKind::End) {
            throw expected(QStringLiteral("инструкция"));
        } else if (first.kind == TokenKind::Word) {
            // An unknown word, such as ALTER, is reported as unsupported rather than as a syntax
            // error.
            throw unsupported(first.text.toUpper());
        } else {
            throw expected(QStringLiteral("SELECT, INSERT, UPDATE, DELETE, CREATE или DROP"));
        }
        // One semicolon may end the statement. Anything after it, a second statement or a second
        // semicolon, is refused.
        acceptSymbol(";");
        if (peek().kind != TokenKind::End)
            throw expected(QStringLiteral("конец инструкции"));
        return st;
    }

private:
    // The statement's text from offset start up to the next token, as written.
    QString writtenSince(int start) const { return text_.mid(start, peek().position - start).trimmed(); }

    const Token& peek(int ahead = 0) const
    {
        // Looking past the end gives the End token again, so callers can look ahead without
        // checking how many tokens are left.
        const size_t i = std::min(pos_ + size_t(ahead), tokens_.size() - 1);
        return tokens_[i];
    }
    const Token& advance()
    {
        const Token& t = tokens_[pos_];
        // The position stops at End, so it remains a valid index however often this is called. The
        // token returned is the one just passed, not the next.
        if (pos_ + 1 < tokens_.size())
            ++pos_;
        return t;
    }
    bool accept(const char* keyword)
    {
        if (!peek().isKeyword(keyword))
            return false;
        advance();
        return true;
    }
    bool acceptSymbol(const char* symbol)
    {
        if (!peek().is(TokenKind::Symbol, QLatin1String(symbol)))
            return false;
        advance();
        return true;
    }
    void expect(const char* keyword)
    {
        if (!accept(keyword))
            throw expected(QString::fromLatin1(keyword));
    }
    void expectSymbol(const char* symbol)
    {
        if (!acceptSymbol(symbol))
            throw expected(QStringLiteral("«%1»").arg(QLatin1String(symbol)));
    }
    Error expected(const QString& what) const
    {
        return Error(QStringLiteral("Синтаксическая ошибка в инструкции SQL: ожидается %1, найдено %2 (позиция %3)")
                         .arg(what, describe(peek()))
                         .arg(peek().position + 1),
                     jet::ErrorCode::Syntax);
    }
    Error unsupported(const QString& what) const
    {
        return Error(QStringLiteral("Конструкция «%1» не поддерживается (позиция %2)").arg(what).arg(peek().position + 1),
                     jet::ErrorCode::Syntax);
    }

    bool atName() const
    {
        const Token& t = peek();
        return t.kind == TokenKind::Bracketed || (t.kind == TokenKind::Word && !isReserved(t));
    }
    QString name(const QString& what)
    {
        if (!atName())
            throw expected(what);
        return advance().text;
    }

    // name or qualifier.name; the qualifier must be the FROM source.
    QString columnRef()
    {
        QString first = name(QStringLiteral("имя столбца"));
        if (acceptSymbol(".")) {
            // Only noted here: in a SELECT list the qualifier comes before FROM has named the
            // table, so it cannot be checked yet.
            qualifiers_.push_back({first, peek().position});
            return name(QStringLiteral("имя столбца"));
        }
        return first;
    }

    Select select()
    {
        expect("SELECT");
        // TOP and DISTINCTROW are not reserved, so without this test they would be read as column
        // names. A column called TOP has to be written [TOP] when it comes first.
        if (peek().isKeyword("DISTINCT") || peek().isKeyword("DISTINCTROW") || peek().isKeyword("TOP"))
            throw unsupported(peek().text.toUpper());
        Select s;
        qualifiers_.clear();
        if (acceptSymbol("*")) {
            s.items.push_back({.text = QStringLiteral("*")});
        } else {
            do {
                SelectItem item;
                const int start = peek().position;
                QString first = name(QStringLiteral("имя столбца или «*»"));
                if (acceptSymbol(".")) {
                    qualifiers_.push_back({first, peek().position});
                    // For t.* the column stays empty, which tells it from a named column; the
                    // item's text is then "t.*".
                    if (!acceptSymbol("*"))
                        item.column = name(QStringLiteral("имя столбца или «*»"));
                } else {
                    item.column = first;
                }
                if (peek().kind == TokenKind::Symbol && peek().text == u'(')
                    throw unsupported(first + u'(');
                // Taken before AS is read, so the alias stays out: for a.[b c] AS d the text is
                // "a.[b c]", with the brackets as written.
                item.text = writtenSince(start);
                if (accept("AS")) {
                    // An alias can name one column only, so after t.* nothing but the next item or
                    // FROM may follow.
                    if (item.column.isEmpty())
                        throw expected(QStringLiteral("FROM"));
                    item.alias = name(QStringLiteral("имя столбца"));
                }
                s.items.push_back(std::move(item));
            } while (acceptSymbol(","));
        }
        expect("FROM");
        s.from = name(QStringLiteral("имя таблицы или запроса"));
        if (accept("AS"))
            s.fromAlias = name(QStringLiteral("псевдоним таблицы"));
        else if (atName())
            s.fromAlias = advance().text;
        // These words are reserved, so the alias test above leaves them alone, and a join is
        // reported by name instead of LEFT being taken for an alias.
        if (peek().is(TokenKind::Symbol, QStringLiteral(",")) || peek().isKeyword("JOIN") || peek().isKeyword("INNER") ||
            peek().isKeyword("LEFT") || peek().isKeyword("RIGHT"))
            throw unsupported(peek().text.toUpper());
        if (accept("WHERE")) {
            const int start = peek().position;
            s.where = expression();
            s.whereText = writtenSince(start);
        }
        if (peek().isKeyword("GROUP") || peek().isKeyword("HAVING") || peek().isKeyword("UNION"))
            throw unsupported(peek().text.toUpper());
        if (accept("ORDER")) {
            expect("BY");
            do {
                OrderItem o;
                const int start = peek().position;
                o.column = columnRef();
                // The text ends before ASC or DESC, so it holds the column alone.
                o.text = writtenSince(start);
                if (accept("DESC"))
                    o.ascending = false;
                else
                    accept("ASC");
                s.orderBy.push_back(std::move(o));
            } while (acceptSymbol(","));
        }
        // Both the table's name and its alias are accepted. When there is no alias fromAlias is
        // empty, and it cannot match, because the tokenizer refuses empty names.
        for (const auto& [q, at] : qualifiers_)
            if (q.compare(s.from, Qt::CaseInsensitive) != 0 && q.compare(s.fromAlias, Qt::CaseInsensitive) != 0)
                throw Error(QStringLiteral("Неизвестный источник «%1» перед именем столбца (позиция %2)").arg(q).arg(at),
                            jet::ErrorCode::Syntax);
        return s;
    }

    // Nesting is bounded: a stored statement comes from the file and may be
    // anything, and the parser must not run out of stack on it.
    static constexpr int kMaxDepth = 256;
    // Counts one level of nesting for as long as it lives. Each way in which the expression
    // methods call themselves again passes through one: parentheses through expression(), repeated
    // NOT in notExpr(), repeated minus in primary(). A new recursive rule needs its own guard. If
    // the constructor throws, the destructor does not run and the count stays raised, which does
    // not matter since the error ends the parse.
    struct Deeper {
        Parser& p;
        explicit Deeper(Parser& parser) : p(parser)
        {
            if (++p.depth_ > kMaxDepth)
                throw Error(QStringLiteral("Синтаксическая ошибка в инструкции SQL: слишком глубокая вложенность выражения (позиция %1)")
                                .arg(p.peek().position + 1),
                            jet::ErrorCode::Syntax);
        }
        ~Deeper() { --p.depth_; }
    };

    ExprPtr expression()
    {
        const Deeper guard(*this);
        return orExpr();
    }

    // Every node counts against one budget, which also bounds the depth of a
    // long AND/OR chain (evaluation and destruction recurse over the tree).
    static constexpr int kMaxNodes = 2000;
    // Nodes are to be made here and not with make_unique directly, or they escape the budget,
    // which covers the whole statement. A comparison such as a = 1 takes three nodes and each AND
    // joining two takes one, so n comparisons need 4n - 1: 500 fit with 1999, 501 do not.
    ExprPtr node()
    {
        if (++nodes_ > kMaxNodes)
            throw Error(QStringLiteral("Синтаксическая ошибка в инструкции SQL: выражение слишком длинное (позиция %1)")
                            .arg(peek().position + 1),
                        jet::ErrorCode::Syntax);
        return std::make_unique<Expr>();
    }

    // Copies the whole subtree, each node counting against the budget again. A field added to Expr
    // has to be added here, or BETWEEN loses it on one side. A copied parameter keeps its index,
    // so a value is still bound to it once.
    ExprPtr clone(const Expr& from)
    {
        auto e = node();
        e->kind = from.kind;
        e->value = from.value;
        e->name = from.name;
        e->parameter = from.parameter;
        e->op = from.op;
        e->negated = from.negated;
        for (const auto& a : from.args)
            e->args.push_back(clone(*a));
        return e;
    }

    // The operands are parsed before this is called; args[0] is the left one and args[1] the
    // right, an order that matters for comparisons and LIKE.
    ExprPtr binary(Expr::Kind kind, ExprPtr a, ExprPtr b)
    {
        auto e = node();
        e->kind = kind;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    // Each level asks the next tighter one for its operands, so a OR b AND c becomes Or(a, And(b,
    // c)). The loop joins to the left: a OR b OR c becomes Or(Or(a, b), c) without adding to the
    // parser's own recursion.
    ExprPtr orExpr()
    {
        ExprPtr left = andExpr();
        while (accept("OR"))
            left = binary(Expr::Kind::Or, std::move(left), andExpr());
        return left;
    }
    ExprPtr andExpr()
    {
        ExprPtr left = notExpr();
        while (accept("AND"))
            left = binary(Expr::Kind::And, std::move(left), notExpr());
        return left;
    }
    // NOT covers a whole comparison but stops at AND: NOT a = 1 AND b = 2 becomes And(Not(a = 1),
    // b = 2).
    ExprPtr notExpr()
    {
        if (accept("NOT")) {
            const Deeper guard(*this);
            auto e = node();
            e->kind = Expr::Kind::Not;
            e->args.push_back(notExpr());
            return e;
        }
        return predicate();
    }
    // Reads one operand and at most one test on it. Without a test the operand itself is the
    // result, which lets a parenthesized condition or TRUE stand alone. Tests do not chain: after
    // a = b a second "=" is left unread, and the caller stops on it.
    ExprPtr predicate()
    {
        ExprPtr left = operand();
        const Token& t = peek();
        static const std::pair<const char*, CompareOp> ops[] = {
            {"=", CompareOp::Equal},        {"<>", CompareOp::NotEqual}, {"<", CompareOp::Less},
            {"<=", CompareOp::LessEqual},   {">", CompareOp::Greater},   {">=", CompareOp::GreaterEqual}};
        if (t.kind == TokenKind::Symbol) {
            for (const auto& [symbol, op] : ops) {
                // The tokenizer has already made "<=" one token and the whole text is compared, so
                // the order of the table does not matter.
                if (t.text == QLatin1String(symbol)) {
                    advance();
                    ExprPtr e = binary(Expr::Kind::Compare, std::move(left), operand());
                    e->op = op;
                    return e;
                }
            }
        }
        if (accept("IS")) {
            auto e = node();
            e->kind = Expr::Kind::IsNull;
            e->negated = accept("NOT");
            expect("NULL");
            e->args.push_back(std::move(left));
            return e;
        }
        // NOT is taken only when LIKE follows. Testing the two tokens together keeps the position
        // in place for the NOT BETWEEN test below, as there is no way to step back.
        const bool negated = peek().isKeyword("NOT") && peek(1).isKeyword("LIKE");
        if (negated)
            advance();
        if (accept("LIKE")) {
            ExprPtr e = binary(Expr::Kind::Like, std::move(left), operand());
            e->negated = negated;
            return e;
        }
        const bool notBetween = peek().isKeyword("NOT") && peek(1).isKeyword("BETWEEN");
        if (notBetween)
            advance();
        if (accept("BETWEEN")) {
            // x BETWEEN a AND b is x >= a AND x <= b, each with its own copy of x.
            ExprPtr copy = clone(*left);
            // left is moved away here, so its copy has to be made first. A plain x BETWEEN a AND b
            // costs at least seven nodes: x twice, a, b, two comparisons and the And.
            ExprPtr from = binary(Expr::Kind::Compare, std::move(left), operand());
            from->op = CompareOp::GreaterEqual;
            // This AND belongs to BETWEEN. operand() does not read AND, so in x BETWEEN 1 AND 5
            // AND y = 2 the first is taken here and the second is left to andExpr().
            expect("AND");
            ExprPtr to = binary(Expr::Kind::Compare, std::move(copy), operand());
            to->op = CompareOp::LessEqual;
            ExprPtr both = binary(Expr::Kind::And, std::move(from), std::move(to));
            if (!notBetween)
                return both;
            // Unlike NOT LIKE, which sets a flag on its node, this wraps the pair in a Not,
            // because there is no single node for BETWEEN.
            auto e = node();
            e->kind = Expr::Kind::Not;
            e->args.push_back(std::move(both));
            return e;
        }
        if (peek().isKeyword("IN"))
            throw unsupported(peek().text.toUpper());
        return left;
    }
    // A value with no arithmetic after it. The operators are looked for here so that a + 1 is
    // reported as unsupported at its sign, not as stray text by some later method; the minus of -5
    // comes before the value and is handled in primary().
    ExprPtr operand()
    {
        ExprPtr e = primary();
        const Token& t = peek();
        if (t.kind == TokenKind::Symbol && (t.text == u'+' || t.text == u'-' || t.text == u'&' || t.text == u'*'))
            throw unsupported(t.text);
        return e;
    }
    ExprPtr primary()
    {
        const Token& t = peek();
        // Made before the kind is known. Literals, columns and the minus sign fill it in; for
        // parentheses it is dropped, yet it has been counted, so each pair costs one node of the
        // budget.
        auto e = node();
        switch (t.kind) {
        case TokenKind::String:
            e->value = t.text.toStdU16String();
            advance();
            return e;
        case TokenKind::Number: {
            bool isInt = false;
            const qlonglong n = t.text.toLongLong(&isInt);
            jet::Decimal exact;
            // The digits come without a sign, which is a Negate node around them. So in
            // -2147483648 the number is above INT32_MAX and is kept as a decimal, while 2147483647
            // becomes an integer. 1.5 becomes a decimal, and 1e5, which decimalOfText does not
            // take, a double.
            if (isInt && n >= INT32_MIN && n <= INT32_MAX)
                e->value = int32_t(n);
            else if (decimalOfText(t.text, exact) && t.text.size() - t.text.count(u'.') <= 28)
                e->value = exact;  // up to 28 digits: kept exactly for decimal and currency columns
            else
                e->value = t.text.toDouble();
            advance();
            return e;
        }
        case TokenKind::Date: {
            const auto days = parseDateLiteral(t.text);
            if (!days)
                throw Error(QStringLiteral("Синтаксическая ошибка в инструкции SQL: неверная дата «#%1#» (позиция %2)")
                                .arg(t.text)
                                .arg(t.position + 1),
                            jet::ErrorCode::Syntax);
            e->value = jet::DateTime{*days};
            advance();
            return e;
        }
        case TokenKind::Parameter:
            e->kind = Expr::Kind::Parameter;
            e->parameter = parameterIndex(t.text);
            advance();
            return e;
        case TokenKind::Symbol:
            if (t.text == u'(') {
                advance();
                // Back at the top of the precedence order, so a whole condition may stand in the
                // parentheses, and one level deeper in the nesting count.
                ExprPtr inner = expression();
                expectSymbol(")");
                return inner;
            }
            if (t.text == u'-') {
                const Deeper guard(*this);
                advance();
                e->kind = Expr::Kind::Negate;
                // Calls primary() and not operand(), so the minus binds to the value next to it
                // and - -5 gives two nested Negate nodes.
                e->args.push_back(primary());
                return e;
            }
            break;
        case TokenKind::Word:
            if (t.isKeyword("NULL")) {
                advance();
                return e;  // Literal Null
            }
            if (t.isKeyword("TRUE") || t.isKeyword("FALSE") || t.isKeyword("YES") || t.isKeyword("NO")) {
                e->value = t.isKeyword("TRUE") || t.isKeyword("YES");
                advance();
                return e;
            }
            // A bare name directly before a parenthesis is a function call. Caught here, it is
            // named in the error; as a column it would fail only at the parenthesis.
            if (!isReserved(t) && peek(1).is(TokenKind::Symbol, QStringLiteral("(")))
                throw unsupported(t.text + u'(');
            // A word that is left may be a column name, just like a bracketed one. A reserved word
            // fails atName() and reaches the error at the end.
            [[fallthrough]];
        case TokenKind::Bracketed:
            if (atName()) {
                e->kind = Expr::Kind::Column;
                e->name = columnRef();
                return e;
            }
            break;
        case TokenKind::End:
            break;
        }
        throw expected(QStringLiteral("значение, имя столбца или параметр"));
    }

    // A named parameter has one index however often and in whatever case it appears, while each
    // "?" gets its own: a = :x AND b = ? AND c = :X gives the indexes 0, 1, 0 and the list "x",
    // "".
    int parameterIndex(const QString& name)
    {
        if (!name.isEmpty()) {
            for (int i = 0; i < parameters_->size(); ++i)
                if (parameters_->at(i).compare(name, Qt::CaseInsensitive) == 0)
                    return i;
        }
        parameters_->append(name);
        return int(parameters_->size()) - 1;
    }

    // Columns and table constraints may come in any order. FOREIGN is not reserved, so it opens a
    // constraint only when KEY follows and is otherwise a column's name. columnDef gets the table
    // too, because PRIMARY KEY written on a column is recorded in the table's key.
    CreateTable createTable()
    {
        CreateTable c;
        c.table = name(QStringLiteral("имя таблицы"));
        expectSymbol("(");
        do {
            if (accept("CONSTRAINT")) {
                tableConstraint(c, name(QStringLiteral("имя ограничения")));
            } else if (peek().isKeyword("PRIMARY") || (peek().isKeyword("FOREIGN") && peek(1).isKeyword("KEY"))) {
                tableConstraint(c, {});
            } else {
                c.columns.push_back(columnDef(c));
            }
        } while (acceptSymbol(","));
        expectSymbol(")");
        if (c.columns.empty())
            throw expected(QStringLiteral("описание столбца"));
        return c;
    }

    QStringList nameList(const QString& what)
    {
        QStringList names;
        expectSymbol("(");
        do
            names.append(name(what));
        while (acceptSymbol(","));
        expectSymbol(")");
        return names;
    }

    // FOREIGN KEY (columns) REFERENCES table [(columns)], then ON UPDATE and
    // ON DELETE with CASCADE or NO ACTION; the constraint's name names the
    // relationship.
    void foreignKey(CreateTable& c, const QString& constraintName)
    {
        expect("FOREIGN");
        expect("KEY");
        jet::ForeignKeySpec fk;
        fk.name = constraintName.toStdU16String();
        for (const QString& column : nameList(QStringLiteral("имя столбца")))
            fk.columns.push_back(column.toStdU16String());
        expect("REFERENCES");
        fk.referencedTable = name(QStringLiteral("имя таблицы")).toStdU16String();
        // Without this list referencedColumns stays empty; no column names are filled in here.
        if (peek().is(TokenKind::Symbol, QLatin1String("(")))
            for (const QString& column : nameList(QStringLiteral("имя столбца")))
                fk.referencedColumns.push_back(column.toStdU16String());
        bool updateSeen = false, deleteSeen = false;
        while (accept("ON")) {
            const bool onUpdate = accept("UPDATE");
            if (!onUpdate)
                expect("DELETE");
            // The reference picks the flag of the rule being read, so ON UPDATE and ON DELETE may
            // come in either order but only once each. A rule left out keeps the default of the
            // specification.
            bool& seen = onUpdate ? updateSeen : deleteSeen;
            if (seen)
                throw Error(QStringLiteral("Правило ON %1 указано дважды").arg(onUpdate ? u"UPDATE" : u"DELETE"),
                            jet::ErrorCode::Syntax);
            seen = true;
            bool cascade = false;
            if (accept("CASCADE")) {
                cascade = true;
            } else if (peek().isKeyword("SET")) {
                throw unsupported(QStringLiteral("SET NULL"));
            } else {
                expect("NO");
                expect("ACTION");
            }
            (onUpdate ? fk.cascadeUpdates : fk.cascadeDeletes) = cascade;
        }
        c.foreignKeys.push_back(std::move(fk));
    }

    // The name goes into a foreign key only; for a primary key it is read and not kept. Column
    // names are taken as written and not matched with the table's columns, some of which may not
    // have been read yet.
    void tableConstraint(CreateTable& c, const QString& constraintName)
    {
        if (peek().isKeyword("FOREIGN")) {
            foreignKey(c, constraintName);
            return;
        }
        expect("PRIMARY");
        expect("KEY");
        // Also true when a column has already declared itself the key, since columnDef fills the
        // same list.
        if (!c.primaryKey.isEmpty())
            throw Error(QStringLiteral("У таблицы может быть только один первичный ключ"), jet::ErrorCode::Syntax);
        expectSymbol("(");
        do
            c.primaryKey.append(name(QStringLiteral("имя столбца")));
        while (acceptSymbol(","));
        expectSymbol(")");
    }

    int sizeArgument()
    {
        const Token& t = peek();
        bool ok = false;
        const int n = t.text.toInt(&ok);
        // The kind is tested as well as the number, so [5] is refused though its text converts.
        // "1.5" and values too large for an int fail the conversion.
        if (t.kind != TokenKind::Number || !ok || n < 0)
            throw expected(QStringLiteral("размер"));
        advance();
        return n;
    }

    // Reads a name, a type, an optional size and then any attributes. The type decides which size
    // is allowed through takesLength and takesPrecision; a type with neither, as in LONG(4), is
    // refused at the parenthesis.
    ColumnDef columnDef(CreateTable& c)
    {
        ColumnDef d;
        d.name = name(QStringLiteral("имя столбца"));
        d.definition.name = d.name.toStdU16String();
        const Token& typeToken = peek();
        if (typeToken.kind != TokenKind::Word)
            throw expected(QStringLiteral("тип столбца"));
        const QString type = typeToken.text.toUpper();
        advance();
        using T = jet::ColumnType;
        // The type has been put in upper case and the comparison is exact, so a name added to
        // these lists must be in upper case.
        const auto in = [&](std::initializer_list<const char*> names) {
            for (const char* n : names)
                if (type == QLatin1String(n))
                    return true;
            return false;
        };
        bool takesLength = false, takesPrecision = false;
        if (in({"TEXT", "VARCHAR", "CHAR", "CHARACTER", "STRING", "NVARCHAR", "NCHAR", "ALPHANUMERIC"})) {
            d.definition.type = T::Text;
            // Stands when no size is given: VARCHAR is 255 long, VARCHAR(50) is 50.
            d.definition.length = 255;
            takesLength = true;
        } else if (in({"MEMO", "LONGTEXT", "LONGCHAR", "NOTE", "NTEXT"})) {
            d.definition.type = T::Memo;
        } else if (in({"BYTE", "TINYINT", "INTEGER1"})) {
            d.definition.type = T::Byte;
        } else if (in({"SHORT", "SMALLINT", "INTEGER2"})) {
            d.definition.type = T::Integer;
        } else if (in({"INTEGER", "INT", "LONG", "INTEGER4"})) {
            d.definition.type = T::Long;
        } else if (in({"COUNTER", "AUTOINCREMENT"})) {
            d.definition.type = T::Long;
            d.definition.autoNumber = true;
        } else if (in({"CURRENCY", "MONEY"})) {
            d.definition.type = T::Currency;
        } else if (in({"SINGLE", "REAL", "FLOAT4", "IEEESINGLE"})) {
            d.definition.type = T::Single;
        } else if (in({"DOUBLE", "FLOAT", "FLOAT8", "IEEEDOUBLE", "NUMBER"})) {
            d.definition.type = T::Double;
        } else if (in({"DATETIME", "DATE", "TIME", "TIMESTAMP"})) {
            d.definition.type = T::DateTime;
        } else if (in({"BIT", "YESNO", "LOGICAL", "LOGICAL1", "BOOLEAN"})) {
            d.definition.type = T::Boolean;
        } else if (in({"BINARY", "VARBINARY"})) {
            d.definition.type = T::Binary;
            d.definition.length = 255;
            takesLength = true;
        } else if (in({"LONGBINARY", "OLEOBJECT", "GENERAL", "IMAGE"})) {
            d.definition.type = T::OLE;
        } else if (in({"GUID", "UNIQUEIDENTIFIER"})) {
            d.definition.type = T::Guid;
        } else if (in({"DECIMAL", "NUMERIC", "DEC"})) {
            d.definition.type = T::Numeric;
            d.definition.precision = 18;
            d.definition.scale = 0;
            takesPrecision = true;
        } else {
            throw Error(QStringLiteral("Неизвестный тип столбца «%1» (позиция %2)").arg(typeToken.text).arg(typeToken.position + 1),
                        jet::ErrorCode::Syntax);
        }
        if (acceptSymbol("(")) {
            if (takesLength) {
                const int n = sizeArgument();
                if (n < 1 || n > 255)
                    throw Error(QStringLiteral("Размер столбца «%1» должен быть от 1 до 255").arg(d.name), jet::ErrorCode::Range);
                d.definition.length = uint16_t(n);
            } else if (takesPrecision) {
                const int p = sizeArgument();
                // The scale is optional: DECIMAL(10) has scale 0, DECIMAL(10,2) has 2, and DECIMAL
                // without parentheses keeps 18 and 0.
                int s = 0;
                if (acceptSymbol(","))
                    s = sizeArgument();
                // Tested before the casts below, which would cut a larger number down to one byte.
                // sizeArgument has already refused negative ones.
                if (p < 1 || p > 28 || s > p)
                    throw Error(QStringLiteral("Неверная точность столбца «%1»").arg(d.name), jet::ErrorCode::Range);
                d.definition.precision = uint8_t(p);
                d.definition.scale = uint8_t(s);
            } else {
                throw expected(QStringLiteral("«,» или «)»"));
            }
            expectSymbol(")");
        }
        // Attributes come in any order, and of several NULL and NOT NULL the last one counts. A
        // word not known here ends the loop and is left to createTable, which expects a comma or a
        // parenthesis.
        for (;;) {
            if (peek().isKeyword("NOT") && peek(1).isKeyword("NULL")) {
                advance();
                advance();
                d.definition.nullable = false;
            } else if (accept("NULL")) {
                d.definition.nullable = true;
            } else if (peek().isKeyword("CONSTRAINT") || peek().isKeyword("PRIMARY")) {
                // The name is read past and dropped.
                if (accept("CONSTRAINT"))
                    name(QStringLiteral("имя ограничения"));
                expect("PRIMARY");
                expect("KEY");
                // Two columns cannot both be marked PRIMARY KEY; a key of several columns has to
                // be written as a table constraint, which leaves d.primaryKey unset.
                if (!c.primaryKey.isEmpty())
                    throw Error(QStringLiteral("У таблицы может быть только один первичный ключ"), jet::ErrorCode::Syntax);
                d.primaryKey = true;
                c.primaryKey.append(d.name);
            } else {
                break;
            }
        }
        return d;
    }

    CreateView createView()
    {
        CreateView v;
        v.view = name(QStringLiteral("имя представления"));
        expect("AS");
        v.select = select();
        return v;
    }

    // Reads a single row of values: a second parenthesized list after a comma is refused at the
    // end of the statement. Each value is a full expression and counts toward the same node
    // budget.
    Insert insert()
    {
        expect("INSERT");
        expect("INTO");
        Insert ins;
        ins.table = name(QStringLiteral("имя таблицы"));
        if (acceptSymbol("(")) {
            do
                ins.columns.append(name(QStringLiteral("имя столбца")));
            while (acceptSymbol(","));
            expectSymbol(")");
        }
        if (peek().isKeyword("SELECT"))
            throw unsupported(QStringLiteral("INSERT ... SELECT"));
        expect("VALUES");
        expectSymbol("(");
        do
            ins.values.push_back(expression());
        while (acceptSymbol(","));
        expectSymbol(")");
        // Checked only against a written column list; without one the number of values is passed
        // on as it is.
        if (!ins.columns.isEmpty() && ins.columns.size() != qsizetype(ins.values.size()))
            throw Error(QStringLiteral("Число значений не совпадает с числом столбцов"), jet::ErrorCode::Syntax);
        return ins;
    }

    Update update()
    {
        expect("UPDATE");
        Update u;
        u.table = name(QStringLiteral("имя таблицы"));
        expect("SET");
        qualifiers_.clear();
        do {
            QString column = columnRef();
            expectSymbol("=");
            // The first "=" has been taken as the assignment, and the expression takes the rest:
            // SET a = b = 1 assigns to a the result of comparing b with 1.
            u.assignments.emplace_back(std::move(column), expression());
        } while (acceptSymbol(","));
        if (accept("WHERE"))
            u.where = expression();
        // Done last, so that qualifiers in the assigned values and in WHERE are covered as well.
        checkQualifiers(u.table);
        return u;
    }

    // Takes DELETE FROM t, DELETE * FROM t and DELETE t.* FROM t. FROM is reserved, so atName()
    // does not mistake it for the table in the first form.
    Delete remove()
    {
        expect("DELETE");
        qualifiers_.clear();
        if (!acceptSymbol("*") && atName()) {  // DELETE t.* FROM t
            qualifiers_.push_back({advance().text, peek().position});
            expectSymbol(".");
            expectSymbol("*");
        }
        expect("FROM");
        Delete d;
        d.table = name(QStringLiteral("имя таблицы"));
        if (accept("WHERE"))
            d.where = expression();
        checkQualifiers(d.table);
        return d;
    }

    // For UPDATE and DELETE, which have no alias: only the table's own name may stand before a
    // column.
    void checkQualifiers(const QString& table)
    {
        for (const auto& [q, at] : qualifiers_)
            if (q.compare(table, Qt::CaseInsensitive) != 0)
                throw Error(QStringLiteral("Неизвестный источник «%1» перед именем столбца (позиция %2)").arg(q).arg(at),
                            jet::ErrorCode::Syntax);
    }

    // A reference, so the text has to outlive the parser. It is kept beside the tokens because
    // they lose spacing and delimiters, which writtenSince needs.
    const QString& text_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    QStringList* parameters_ = nullptr;
    // Goes down again as nesting closes, while nodes_ only grows.
    int depth_ = 0;
    int nodes_ = 0;
    // Each qualifier with the position kept for its error message; cleared at the start of a
    // select, update or delete.
    std::vector<std::pair<QString, int>> qualifiers_;
};

}  // namespace

Statement parse(const QString& text)
{
    Parser p(text);
    return p.statement();
}

// Works from the tokens alone, so it also gives names for a statement that does not parse. It
// keeps the first spelling of a repeated name and each "?" separately, as parameterIndex does, so
// for a statement that parses the places in both lists agree.
QStringList parameterNames(const QString& text)
{
    QStringList names;
    try {
        for (const Token& t : tokenize(text)) {
            if (t.kind != TokenKind::Parameter)
                continue;
            const bool seen = !t.text.isEmpty() && names.contains(t.text, Qt::CaseInsensitive);
            if (!seen)
                names.append(t.text);
        }
    } catch (const Error&) {
        // Text that cannot be cut into tokens gives the same empty list as a statement without
        // parameters, so callers cannot tell the two apart.
        return {};
    }
    return names;
}

}  // namespace sql
