/*
 * Puts a table name in square brackets, so Order Items becomes [Order Items], and throws for names
 * that brackets cannot carry.
 */
#include "db/identifier.h"

#include "db/error.h"

namespace db {

QString quoteIdentifier(const QString& name)
{
    if (name.isEmpty())
        throw Error(QStringLiteral("Пустое имя таблицы недопустимо"), jet::ErrorCode::InvalidName);
    if (name.contains(u']'))
        throw Error(QStringLiteral("Недопустимое имя «%1»: символ «]» в имени таблицы не допускается").arg(name),
                    jet::ErrorCode::InvalidName);
    return u'[' + name + u']';
}

}  // namespace db
