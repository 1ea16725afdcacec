/*
 * Builds this layer's exceptions and turns engine errors into them, keeping the engine's code
 * beside the text.
 */
#include "db/error.h"

namespace db {

// The base class gets a UTF-8 copy for what(), while text() returns the original QString.
Error::Error(const QString& text, std::optional<jet::ErrorCode> code)
    : std::runtime_error(text.toStdString()), text_(text), code_(code) {}

Error objectError(const QString& objectName, const QString& text)
{
    return Error(QStringLiteral("%1: %2").arg(objectName, text));
}

Error fromJet(const jet::Error& e)
{
    if (e.code() == jet::ErrorCode::DatabaseFull)
        return Error(QStringLiteral("База данных заполнена: файл Access не может быть больше 2 ГБ. "
                                    "Изменение не сохранено."),
                     e.code());
    // Recognised by its type rather than its code, because the table and column names exist only
    // on that subclass.
    if (auto missing = dynamic_cast<const jet::MissingValueError*>(&e))
        return Error(QStringLiteral("Поле «%1» таблицы «%2» должно быть заполнено. Изменение не сохранено.")
                         .arg(QString::fromStdU16String(missing->column()), QString::fromStdU16String(missing->table())),
                     e.code());
    return Error(QString::fromUtf8(e.what()), e.code());
}

}  // namespace db
