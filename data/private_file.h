// Files only their owner may read, replaced atomically: the new content goes
// to a temporary file (mode 0600) in the same folder, is synced, and is
// renamed over the old one; the folder is synced after. A failure at any
// point leaves the old file whole and removes the temporary one.
//
// Errors are timetable::SettingsError naming the file and the reason.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace timetable {

// The whole file, or nothing when it does not exist. Files above maxSize are
// refused rather than read.
std::optional<QByteArray> readPrivateFile(const QString& path, qint64 maxSize);

// Creates the folder and its missing parents (mode 0700) and makes the folder
// itself 0700.
void makePrivateFolder(const QString& folder);

// Holds an exclusive lock on a folder, so that two processes changing a file
// in it do not lose each other's change.
class FolderLock {
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Replaces path by content as described above.
void replacePrivateFile(const QString& path, const QByteArray& content);

}  // namespace timetable
