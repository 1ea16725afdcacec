/*
 * Carries each message twice, as QString and UTF-8 what(), and converts jet errors likewise.
 */
#include "sql/error.h"

namespace sql {

Error::Error(const QString& text, std::optional<jet::ErrorCode> code)
    : std::runtime_error(text.toStdString()), text_(text), code_(code) {}

Error fromJet(const jet::Error& e)
{
    return Error(QString::fromUtf8(e.what()), e.code());
}

}  // namespace sql
