// Between the engine's values and QVariant.
#pragma once

#include <QVariant>

#include "jet/database.h"

namespace sql {

// Null as an invalid QVariant; text QString; integers int; Currency and
// Decimal double; DateTime QDateTime (QTime when the date part is zero);
// bytes QByteArray; GUID QUuid.
QVariant toVariant(const jet::Value& v);

// A parameter's value by its QVariant type (null or invalid is Null).
jet::Value parameterValue(const QVariant& v);

// A value for a column of the given type: converts or throws sql::Error (also
// for a text longer than the column; Jet 4 keeps 2 bytes a character, Jet 3 one).
jet::Value columnValue(const QVariant& v, const jet::Column& column, int bytesPerCharacter = 2);

// The same for a value of the statement language: an exact decimal keeps
// every digit in Numeric, Currency and text columns.
jet::Value columnValue(const jet::Value& v, const jet::Column& column, int bytesPerCharacter = 2);

// Plain decimal text ("-12.50", no exponent) as a decimal of its own scale;
// false for anything else. The engine rescales it to a column's scale.
bool decimalOfText(const QString& text, jet::Decimal& d);
QString decimalText(const jet::Decimal& d);
// Rounded to four places; false when out of Currency's range.
bool currencyOfDecimal(const jet::Decimal& d, jet::Currency& c);

// Text columns hold one byte per character in Jet 3 files, two in Jet 4.
inline int bytesPerCharacter(const jet::Database& database) { return database.version() == 3 ? 1 : 2; }

// The nearest double (the scaled 96-bit magnitude with its sign).
double decimalToDouble(const jet::Decimal& d);

// Days since 1899-12-30 and back.
double toDays(const QDateTime& dt);
double toDays(const QTime& t);
QDateTime fromDays(double days);

}  // namespace sql
