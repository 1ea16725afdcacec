// Text comparison as the database compares text: case is ignored, accents and
// letters are not, Latin sorts before Cyrillic. One shared ICU collator.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string_view>
#include <vector>

namespace sql {

// <0, 0 or >0.
int compareText(const QString& a, const QString& b);
int compareText(const std::u16string& a, const std::u16string& b);

// A key whose bytewise order is compareText's order (for sorting many rows).
QByteArray textSortKey(const std::u16string& s);

// Writes textSortKey's keys into a buffer of the caller's, with a collator of
// its own: each thread that makes keys holds one.
class TextKeyWriter {
public:
    TextKeyWriter();
    ~TextKeyWriter();
    TextKeyWriter(const TextKeyWriter&) = delete;
    TextKeyWriter& operator=(const TextKeyWriter&) = delete;

    // Appends the key of s to out in short form: the first half of
    // textSortKey's key, then the second only when it differs (s holds a
    // hyphen or an apostrophe). Returns the length of the first half.
    size_t append(std::u16string_view s, std::vector<uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The key of one character (a code point) under the same order: two
// characters compare equal exactly when their keys are equal, and keys sort
// as the characters do. LIKE matches character by character with it.
QByteArray characterKey(char32_t c);

// Every code point whose characterKey is c's (c among them), in order: the
// characters a LIKE literal c matches. The first call weighs every assigned
// code point once (some milliseconds); later ones cost a pass over a table.
std::vector<char32_t> sameCharacters(char32_t c);
// Unassigned and private-use code points: the collation derives the key of
// each from the code point alone, so that no other code point has it.
bool hasKeyOfItsOwn(char32_t c);

// The text in composed form (NFC): an accent stored as a character of its own
// joins its letter, as the collation already treats the two spellings alike.
// Nearly every stored text is composed already, which the first tells cheaply.
bool isComposedText(const std::u16string& s);
std::u16string composedText(const std::u16string& s);

}  // namespace sql
