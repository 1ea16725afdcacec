// The administrator password: stored only as an Argon2id hash string
// (libsodium's crypto_pwhash_str, with its own salt and cost figures), and
// checked in constant time.
#pragma once

#include <QByteArray>
#include <QString>

namespace timetable {

// Only this many characters (UTF-16 code units) of a typed password count.
inline constexpr qsizetype kAdminPasswordMaxLength = 255;

// A new hash string for password, as the check will see it (its first
// kAdminPasswordMaxLength characters, in UTF-8). Throws std::runtime_error
// when libsodium cannot work (no memory).
QByteArray makeAdminPasswordHash(const QString& password);

// Whether hash is one this program verifies: an Argon2id string whose cost
// figures stay within bounds (a damaged figure must not make us allocate
// gigabytes or spin for hours).
bool isUsableAdminPasswordHash(const QByteArray& hash);

// typed against hash; false for an unusable hash.
bool verifyAdminPassword(const QString& typed, const QByteArray& hash);

// typed against the hash in the settings. With no hash set (or settings that
// cannot be read) administrator mode cannot be entered: false.
bool CheckAdminPassword(const QString& typed);

}  // namespace timetable
