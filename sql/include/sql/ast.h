// Parsed statements of the statement language.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

#include "jet/database.h"

namespace sql {

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind {
        Literal,    // value
        Column,     // name (qualifier dropped once checked)
        Parameter,  // parameter: index into Statement::parameters
        Compare,    // op, args[0] op args[1]
        And,        // args[0] AND args[1]
        Or,
        Not,        // NOT args[0]
        Like,       // args[0] [NOT] LIKE args[1]
        IsNull,     // args[0] IS [NOT] NULL
        Negate,     // -args[0]
    };
    Kind kind = Kind::Literal;
    jet::Value value;       // Literal
    QString name;           // Column
    int parameter = -1;     // Parameter
    CompareOp op = CompareOp::Equal;
    bool negated = false;   // NOT LIKE, IS NOT NULL
    std::vector<ExprPtr> args;
};

// The "as written" texts are what a stored query keeps of its statement.
struct SelectItem {
    QString column;  // empty for '*'
    QString alias;   // the result column's name; empty: the column's own
    QString text;    // the item as written, its alias left out: "*", "t.NameDis", "[Prepod]"
};

struct OrderItem {
    QString column;
    bool ascending = true;
    QString text;    // the key as written, ASC or DESC left out
};

struct Select {
    std::vector<SelectItem> items;  // one '*' item for SELECT *
    QString from;
    QString fromAlias;              // empty: none
    ExprPtr where;                  // may be null
    QString whereText;              // the condition as written
    std::vector<OrderItem> orderBy;
};

struct ColumnDef {
    QString name;
    jet::ColumnSpec definition;  // as the engine creates it: name, type, length, autoNumber, nullable, precision/scale
    bool primaryKey = false;
};

struct CreateTable {
    QString table;
    std::vector<ColumnDef> columns;
    QStringList primaryKey;  // from PRIMARY KEY on a column or a CONSTRAINT clause
    std::vector<jet::ForeignKeySpec> foreignKeys;  // from FOREIGN KEY ... REFERENCES clauses
};

struct DropTable {
    QString table;
};

struct CreateView {
    QString view;
    Select select;
};

struct Insert {
    QString table;
    QStringList columns;  // empty: every column in table order
    std::vector<ExprPtr> values;
};

struct Update {
    QString table;
    std::vector<std::pair<QString, ExprPtr>> assignments;
    ExprPtr where;
};

struct Delete {
    QString table;
    ExprPtr where;
};

using Body = std::variant<Select, CreateTable, DropTable, CreateView, Insert, Update, Delete>;

struct Statement {
    Body body;
    // One entry per parameter, in order of first appearance: empty for '?',
    // the name for ':name' (every use of one name is the same parameter).
    QStringList parameters;
    bool explain = false;  // EXPLAIN: say how the rows would be found, change nothing
};

}  // namespace sql
