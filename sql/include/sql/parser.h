// Recursive-descent parser of the statement language.
#pragma once

#include <QString>

#include "sql/ast.h"

namespace sql {

// Throws sql::Error ("Синтаксическая ошибка ...") naming what was expected and where.
Statement parse(const QString& text);

// The parameter names of a statement text (as Statement::parameters), found
// from its tokens alone; empty when the text does not even tokenize.
QStringList parameterNames(const QString& text);

}  // namespace sql
