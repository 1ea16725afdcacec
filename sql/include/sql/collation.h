// Text comparison as the database compares text: case is ignored, accents and
// letters are not, Latin sorts before Cyrillic. One shared ICU collator.
#pragma once

#include <QByteArray>
#include <QString>

namespace sql {

// <0, 0 or >0.
int compareText(const QString& a, const QString& b);
int compareText(const std::u16string& a, const std::u16string& b);

// A key whose bytewise order is compareText's order (for sorting many rows).
QByteArray textSortKey(const std::u16string& s);

}  // namespace sql
