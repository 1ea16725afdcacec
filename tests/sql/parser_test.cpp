/*
 * Checks the SQL parser by turning each parsed statement back into a short text and comparing that
 * with an expected string. The render overloads call one another, from statement to select to
 * expression to value, and put brackets around compound expressions so that grouping shows. Other
 * tests look at what the rendering leaves out: error messages, the source text kept for parts of a
 * SELECT, the nesting limit and the list of parameter names. A change to the rendering format has
 * to be matched in the expected strings of the statement table.
 */
#include <gtest/gtest.h>

#include "support/qt_print.h"
#include "sql/error.h"
#include "sql/parser.h"
#include "sql/value_convert.h"

using namespace sql;

namespace {

// A compact rendering of a parsed statement, so that cases read as a table.
QString render(const Expr& e);

// The literal's type shows in the text, so a test can tell numbers apart: 1 is an integer, 1000d a
// double and 2.5m a decimal. Quotes inside a string are not doubled, so 'O''Brien%' in SQL is
// expected here as 'O'Brien%'.
QString renderValue(const jet::Value& v)
{
    if (jet::isNull(v))
        return QStringLiteral("NULL");
    if (const auto* t = std::get_if<std::u16string>(&v))
        return u'\'' + QString::fromStdU16String(*t) + u'\'';
    if (const auto* i = std::get_if<int32_t>(&v))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v))
        return QStringLiteral("%1d").arg(*d);
    if (const auto* m = std::get_if<jet::Decimal>(&v))
        return sql::decimalText(*m) + u'm';
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Dates print as days counted from 30 December 1899, to four decimals. 9:30 is 570 / 1440 and
    // prints as #0.3958#; 29 February 2024 prints as #45351.0000#.
    if (const auto* dt = std::get_if<jet::DateTime>(&v))
        return QStringLiteral("#%1#").arg(dt->days, 0, 'f', 4);
    // Reached by value types without a case above, so they fail the comparison visibly.
    return QStringLiteral("?value");
}

QString render(const Expr& e)
{
    // Indexed by the numeric value of the operator, so the order must follow the enumerators of
    // that enum. Reordering either one alone would print wrong operators or read past the end.
    static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    switch (e.kind) {
    case Expr::Kind::Literal: return renderValue(e.value);
    case Expr::Kind::Column: return e.name;
    case Expr::Kind::Parameter: return QStringLiteral("$%1").arg(e.parameter);
    case Expr::Kind::Compare:
        // All operands go into a single arg() call, which does not search inserted text for
        // further markers. Chained calls could mistake a %1 inside a rendered string literal for a
        // placeholder.
        return QStringLiteral("(%1 %2 %3)").arg(render(*e.args[0]), QLatin1String(ops[int(e.op)]), render(*e.args[1]));
    case Expr::Kind::And: return QStringLiteral("(%1 AND %2)").arg(render(*e.args[0]), render(*e.args[1]));
    case Expr::Kind::Or: return QStringLiteral("(%1 OR %2)").arg(render(*e.args[0]), render(*e.args[1]));
    // A prefix NOT is a node of its own, while NOT LIKE and IS NOT NULL are a flag on their node.
    // So NOT c IS NULL gives (NOT (c IS NULL)), but b IS NOT NULL gives (b IS NOT NULL).
    case Expr::Kind::Not: return QStringLiteral("(NOT %1)").arg(render(*e.args[0]));
    case Expr::Kind::Like:
        return QStringLiteral("(%1 %2LIKE %3)").arg(render(*e.args[0]), e.negated ? "NOT " : "", render(*e.args[1]));
    case Expr::Kind::IsNull: return QStringLiteral("(%1 IS %2NULL)").arg(render(*e.args[0]), e.negated ? "NOT " : "");
    case Expr::Kind::Negate: return QStringLiteral("(-%1)").arg(render(*e.args[0]));
    }
    // Reached only for a kind without a case above; the empty text then fails the comparison.
    return {};
}

QString render(const Select& s)
{
    QStringList items;
    // An item with an empty column name stands for all columns and prints as *. An alias follows a
    // > sign, so t.NameDis AS Name becomes NameDis>Name; the qualifier t is not printed.
    for (const auto& i : s.items)
        items << (i.column.isEmpty() ? QStringLiteral("*") : i.alias.isEmpty() ? i.column : i.column + u'>' + i.alias);
    // The alias of the source is left out, which is why FROM tbl AS a is expected as plain tbl.
    QString out = QStringLiteral("select %1 from %2").arg(items.join(u','), s.from);
    if (s.where)
        out += QStringLiteral(" where ") + render(*s.where);
    // Each sort key gets its own "by", so two keys read as "by DisTime desc by NameDis".
    for (const auto& o : s.orderBy)
        out += QStringLiteral(" by %1%2").arg(o.column, o.ascending ? "" : " desc");
    return out;
}

QString render(const Statement& st)
{
    QString out;
    if (const auto* s = std::get_if<Select>(&st.body)) {
        out = render(*s);
    } else if (const auto* c = std::get_if<CreateTable>(&st.body)) {
        QStringList cols;
        // A column prints as name:type/length, then +auto for a counter and ! for NOT NULL. The
        // type is its enum number, so id COUNTER gives id:4/0+auto and a INTEGER NOT NULL gives
        // a:4/0!.
        for (const auto& d : c->columns)
            cols << QStringLiteral("%1:%2/%3%4%5").arg(d.name).arg(int(d.definition.type)).arg(d.definition.length)
                        .arg(d.definition.autoNumber ? "+auto" : "").arg(d.definition.nullable ? "" : "!");
        // A table without a primary key prints an empty key().
        out = QStringLiteral("create %1 (%2) key(%3)").arg(c->table, cols.join(u' '), c->primaryKey.join(u','));
        for (const auto& fk : c->foreignKeys) {
            QStringList mine, theirs;
            for (const auto& n : fk.columns)
                mine << QString::fromStdU16String(n);
            for (const auto& n : fk.referencedColumns)
                theirs << QString::fromStdU16String(n);
            // Parts the statement did not give stay empty: an unnamed key that mentions only the
            // table p prints as fk (id)->p(). The parser does not fill in the referenced columns
            // itself.
            out += QStringLiteral(" fk %1(%2)->%3(%4)%5%6")
                       .arg(QString::fromStdU16String(fk.name), mine.join(u','),
                            QString::fromStdU16String(fk.referencedTable), theirs.join(u','))
                       .arg(fk.cascadeUpdates ? "+upd" : "", fk.cascadeDeletes ? "+del" : "");
        }
    } else if (const auto* d = std::get_if<DropTable>(&st.body)) {
        out = QStringLiteral("drop ") + d->table;
    } else if (const auto* v = std::get_if<CreateView>(&st.body)) {
        out = QStringLiteral("view %1 = {%2}").arg(v->view, render(v->select));
    } else if (const auto* i = std::get_if<Insert>(&st.body)) {
        QStringList values;
        for (const auto& e : i->values)
            values << render(*e);
        out = QStringLiteral("insert %1 (%2) (%3)").arg(i->table, i->columns.join(u','), values.join(u','));
    } else if (const auto* u = std::get_if<Update>(&st.body)) {
        QStringList sets;
        for (const auto& [column, value] : u->assignments)
            sets << column + u'=' + render(*value);
        out = QStringLiteral("update %1 set %2").arg(u->table, sets.join(u','));
        if (u->where)
            out += QStringLiteral(" where ") + render(*u->where);
    } else if (const auto* del = std::get_if<Delete>(&st.body)) {
        out = QStringLiteral("delete ") + del->table;
        if (del->where)
            out += QStringLiteral(" where ") + render(*del->where);
    }
    // The list is tested, not its text. One ? adds a single empty name and prints as params[],
    // while a statement without parameters prints nothing.
    if (!st.parameters.isEmpty())
        out += QStringLiteral(" params[%1]").arg(st.parameters.join(u','));
    return out;
}

}  // namespace

TEST(SqlParser, StatementsOfTheLanguage)
{
    // Each pair is the SQL and its expected rendering. Among the rules held here, AND binds
    // tighter than OR, -2.5 is a minus applied to the decimal 2.5, :who and :WHO share the index
    // $0, and TEXT without a length gets 255.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM [ИВТ-21] ORDER BY NameDis", "select * from ИВТ-21 by NameDis"},
        {"select NameDis, [Prepod] from Groups order by DisTime desc, NameDis asc;",
         "select NameDis,Prepod from Groups by DisTime desc by NameDis"},
        {"SELECT * FROM [Group A] WHERE NameDis LIKE ?", "select * from Group A where (NameDis LIKE $0) params[]"},
        {"SELECT * FROM t WHERE a = 1 OR b <> 'x' AND NOT c IS NULL",
         "select * from t where ((a = 1) OR ((b <> 'x') AND (NOT (c IS NULL))))"},
        {"SELECT * FROM t WHERE (a >= -2.5 OR a < 1e3) AND b IS NOT NULL",
         "select * from t where (((a >= (-2.5m)) OR (a < 1000d)) AND (b IS NOT NULL))"},
        {"SELECT * FROM t WHERE a NOT LIKE 'O''Brien%' AND b = \"dq\"\"x\"",
         "select * from t where ((a NOT LIKE 'O'Brien%') AND (b = 'dq\"x'))"},
        {"SELECT * FROM t WHERE d = #12/30/1899 9:30# OR d = #2024-02-29# OR f = True OR g = NULL",
         "select * from t where ((((d = #0.3958#) OR (d = #45351.0000#)) OR (f = TRUE)) OR (g = NULL))"},
        {"SELECT * FROM t WHERE a = :who OR b = :WHO OR c = ?", "select * from t where (((a = $0) OR (b = $0)) OR (c = $1)) params[who,]"},
        {"SELECT t.NameDis AS Name, t.* FROM [t] WHERE t.Prepod = 'x' ORDER BY t.NameDis",
         "select NameDis>Name,* from t where (Prepod = 'x') by NameDis"},
        {"SELECT a.x FROM tbl AS a", "select x from tbl"},
        {"CREATE TABLE [Новая группа] (NameDis TEXT(50), Prepod VARCHAR(20), WeekDay TEXT (15), DisTime TIME, "
         "id COUNTER PRIMARY KEY)",
         "create Новая группа (NameDis:10/50 Prepod:10/20 WeekDay:10/15 DisTime:8/0 id:4/0+auto) key(id)"},
        {"create table t (a INTEGER NOT NULL, b SHORT, c BYTE, d LONG, e MEMO, f BIT, g CURRENCY, h SINGLE, "
         "i DOUBLE, j GUID, k AUTOINCREMENT, l TEXT, m BINARY(16), CONSTRAINT pk PRIMARY KEY (a, b))",
         "create t (a:4/0! b:3/0 c:2/0 d:4/0 e:12/0 f:1/0 g:5/0 h:6/0 i:7/0 j:15/0 k:4/0+auto l:10/255 m:9/16) key(a,b)"},
        {"CREATE TABLE o (id LONG, c TEXT(5), y SHORT, CONSTRAINT [Cust Orders] FOREIGN KEY (c, y) REFERENCES "
         "[Customers] (id, yr) ON UPDATE CASCADE ON DELETE CASCADE, FOREIGN KEY (id) REFERENCES p ON DELETE NO ACTION)",
         "create o (id:4/0 c:10/5 y:3/0) key() fk Cust Orders(c,y)->Customers(id,yr)+upd+del fk (id)->p()"},
        {"CREATE TABLE f (Foreign LONG)", "create f (Foreign:4/0) key()"},
        {"DROP TABLE [Group A]", "drop Group A"},
        {"CREATE VIEW [v] AS SELECT * FROM [t] WHERE a = 1;", "view v = {select * from t where (a = 1)}"},
        {"INSERT INTO t (NameDis, DisTime) VALUES ('Физика', #9:30#)", "insert t (NameDis,DisTime) ('Физика',#0.3958#)"},
        {"UPDATE t SET a = 1, b = NULL WHERE c = ?", "update t set a=1,b=NULL where (c = $0) params[]"},
        {"DELETE FROM [t] WHERE a = 'x'", "delete t where (a = 'x')"},
        {"DELETE * FROM t", "delete t"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(render(parse(QString::fromUtf8(text))), QString::fromUtf8(expected));
    }
}

TEST(SqlParser, ClearErrorsForTextOutsideTheLanguage)
{
    // Each pair is the SQL and a piece of the expected message. The messages are in Russian, so
    // rewording one in the parser means changing its entry here.
    const std::pair<const char*, const char*> cases[] = {
        {"", "ожидается инструкция"},
        {"SELECT FROM t", "ожидается имя столбца"},
        {"SELECT * FROM", "ожидается имя таблицы или запроса, найдено конец инструкции"},
        {"SELECT * FROM t WHERE", "ожидается значение"},
        {"SELECT * FROM t ORDER NameDis", "ожидается BY"},
        {"SELECT * FROM [t", "не закрыта квадратная скобка"},
        {"SELECT * FROM t WHERE a = 'open", "не закрыта строка"},
        {"SELECT * FROM t WHERE a = #31/31/2000#", "неверная дата"},
        {"SELECT * FROM t junk more", "ожидается конец инструкции"},
        {"SELECT DISTINCT a FROM t", "«DISTINCT» не поддерживается"},
        {"SELECT TOP 10 a FROM t", "«TOP» не поддерживается"},
        {"SELECT a FROM t, u", "«,» не поддерживается"},
        {"SELECT a FROM t INNER JOIN u ON t.a = u.a", "«INNER» не поддерживается"},
        {"SELECT a FROM t GROUP BY a", "«GROUP» не поддерживается"},
        {"SELECT Count(a) FROM t", "«Count(» не поддерживается"},
        {"SELECT a FROM t WHERE a IN (1, 2)", "«IN» не поддерживается"},
        {"SELECT a FROM t WHERE a + 1 = 2", "«+» не поддерживается"},
        {"SELECT u.a FROM t", "Неизвестный источник «u»"},
        {"ALTER TABLE t ADD COLUMN x TEXT", "«ALTER» не поддерживается"},
        {"CREATE TABLE t (a WIDGET)", "Неизвестный тип столбца «WIDGET»"},
        {"CREATE TABLE t (a TEXT(300))", "от 1 до 255"},
        {"CREATE TABLE t (a LONG PRIMARY KEY, b LONG PRIMARY KEY)", "только один первичный ключ"},
        {"CREATE TABLE t (a LONG, FOREIGN KEY (a) p)", "ожидается REFERENCES"},
        {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES p ON DELETE SET NULL)", "«SET NULL» не поддерживается"},
        {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES p ON UPDATE CASCADE ON UPDATE NO ACTION)",
         "ON UPDATE указано дважды"},
        {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES p ON INSERT CASCADE)", "ожидается DELETE"},
        {"INSERT INTO t (a, b) VALUES (1)", "Число значений не совпадает"},
        {"SELECT * FROM t WHERE a = 1 @", "недопустимый символ «@»"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        // The exception is caught by hand because its message has to be examined, which
        // EXPECT_THROW does not allow.
        try {
            parse(QString::fromUtf8(text));
            // Reached only when parse returns, that is, when it accepted text it should refuse.
            ADD_FAILURE() << "parsed";
        } catch (const sql::Error& e) {
            // Only a part of the message has to match; the full text is printed when it does not.
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(fragment))) << e.text().toStdString();
        }
    }
}

TEST(SqlParser, ASelectKeepsItsPartsAsWritten)
{
    const Statement st = parse(QStringLiteral(
        "CREATE VIEW [v] AS select t.NameDis AS [Предмет],  [Prepod] , t.* from [ИВТ-21] t "
        "where WeekDay = 'Пн'  AND (x<>1) order by t.NameDis desc, [Prepod];"));
    // The view's SELECT is part of st, so this reference is valid only as long as st lives.
    const Select& s = std::get<CreateView>(st.body).select;
    QStringList items;
    // The text keeps what was typed, brackets and qualifier included, as in [Prepod] and
    // t.NameDis. The alias is the bare name, so AS [Предмет] yields Предмет.
    for (const auto& i : s.items)
        items << i.text + u'>' + i.alias;
    EXPECT_EQ(items, (QStringList{"t.NameDis>Предмет", "[Prepod]>", "t.*>"}));
    EXPECT_EQ(s.from, QStringLiteral("ИВТ-21"));
    EXPECT_EQ(s.fromAlias, QStringLiteral("t"));
    // The condition is an exact slice of the source: the double space before AND and the tight
    // x<>1 survive, and the blank before ORDER BY is not included.
    EXPECT_EQ(s.whereText, QStringLiteral("WeekDay = 'Пн'  AND (x<>1)"));
    QStringList keys;
    // The direction is not part of a key's text, so "t.NameDis desc" leaves t.NameDis.
    for (const auto& o : s.orderBy)
        keys << o.text;
    EXPECT_EQ(keys, (QStringList{"t.NameDis", "[Prepod]"}));
    EXPECT_EQ(std::get<Select>(parse(QStringLiteral("SELECT * FROM t")).body).items.at(0).text, QStringLiteral("*"));
}

TEST(SqlParser, DeepNestingIsAnErrorNotACrash)
{
    // Deep enough that a parser recursing once per level without a limit could exhaust the stack,
    // which would end the whole test program instead of failing one test.
    const int depth = 100000;
    // Each pair is placed before and after a = 1. Only the parentheses need a closing half; the
    // other prefixes make a complete condition with nothing after it.
    const std::pair<QString, QString> cases[] = {
        {QString(depth, u'('), QString(depth, u')')},
        {QStringLiteral("NOT ").repeated(depth), QString()},
        {QString(depth, u'-'), QString()},
        {QStringLiteral("a = 1 AND ").repeated(depth), QString()},  // a long chain is deep too
        {QStringLiteral("a = 1 OR ").repeated(depth), QString()},
    };
    for (const auto& [open, close] : cases) {
        const QString sql = QStringLiteral("SELECT * FROM t WHERE ") + open + QStringLiteral("a = 1") + close;
        EXPECT_THROW(parse(sql), sql::Error);
    }
    // Ordinary nesting is fine.
    EXPECT_NO_THROW(parse(QStringLiteral("SELECT * FROM t WHERE ") + QString(50, u'(') + QStringLiteral("a = 1") +
                          QString(50, u')')));
}

TEST(SqlParser, ParameterNamesComeFromTheTextAlone)
{
    // Four placeholders give three entries: each ? adds an empty name of its own, while :X repeats
    // :x and adds nothing. The spelling seen first is the one kept.
    EXPECT_EQ(parameterNames(QStringLiteral("SELECT * FROM t WHERE a LIKE ? AND b = :x AND c = :X AND d = ?")),
              (QStringList{QString(), QStringLiteral("x"), QString()}));
    // Inside strings and brackets nothing is a parameter.
    EXPECT_TRUE(parameterNames(QStringLiteral("SELECT * FROM [a?b] WHERE c = '?:x'")).isEmpty());
    // Statements other than SELECT are accepted too, and without placeholders the list is empty.
    EXPECT_TRUE(parameterNames(QStringLiteral("CREATE TABLE [x] (a TEXT(5))")).isEmpty());
}
