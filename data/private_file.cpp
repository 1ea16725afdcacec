/*
 * Reads and replaces small files through POSIX calls, so that modes, syncs and locks are under
 * direct control. Failed calls end in one of the two fail overloads, which throw SettingsError,
 * while Descriptor closes what was opened on the way. Neither readPrivateFile nor
 * replacePrivateFile takes a lock: a caller that reads, changes and writes back must hold a
 * FolderLock across all three steps.
 */
#include "data/private_file.h"

#include "data/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace timetable {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw SettingsError(QStringLiteral("%1 %2: %3")
                            .arg(what, QDir::toNativeSeparators(path),
                                 QString::fromLocal8Bit(std::strerror(error)))
                            .toStdString());
}

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw SettingsError(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

// Closes a descriptor once, on every way out.
class Descriptor {
public:
    // Takes over the descriptor. A negative one from a failed open is allowed and is not closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // close() reports late write errors on some file systems, so it is checked.
    int release()
    {
        const int rc = ::close(fd_);
        // Cleared even when close failed, so the destructor does not close the number again; by
        // then it could belong to another file.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        // write may take fewer bytes than asked: if 4096 of 5000 go out, the loop goes on with the
        // remaining 904. On false, errno still holds the reason.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A rename is an entry in the folder, so it is sure to survive a crash only after the folder
// itself is synced.
void syncFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    Descriptor fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot open the folder"), folder, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL)  // some file systems cannot sync folders
        fail(QStringLiteral("cannot sync the folder"), folder, errno);
}

}  // namespace

std::optional<QByteArray> readPrivateFile(const QString& path, qint64 maxSize)
{
    const QByteArray name = QFile::encodeName(path);
    Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file counts as "nothing"; a file that exists but cannot be opened raises.
        if (errno == ENOENT)
            return std::nullopt;
        fail(QStringLiteral("cannot read the settings file"), path, errno);
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer is for the very file that is
    // read below.
    if (::fstat(fd.get(), &st) != 0)
        fail(QStringLiteral("cannot read the settings file"), path, errno);
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("cannot read the settings file"), path, QStringLiteral("not a regular file"));
    if (st.st_size > maxSize)
        fail(QStringLiteral("cannot read the settings file"), path, QStringLiteral("the file is too large"));

    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot read the settings file"), path, errno);
        }
        if (n == 0)
            break;
        // The file may grow while we read it; the limit holds all the same.
        if (content.size() + n > maxSize)
            fail(QStringLiteral("cannot read the settings file"), path, QStringLiteral("the file is too large"));
        content.append(buffer, n);
    }
    return content;
}

void makePrivateFolder(const QString& folder)
{
    // An absolute path without "." and ".." lets the walk below build each parent by adding one
    // name at a time.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Walk down from the root, creating what is missing; mkdir's mode already
    // keeps new folders private, whatever the umask adds.
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0)
            continue;  // existing folders above ours are left as they are
        // EEXIST means another process made the folder between stat and mkdir, which serves as
        // well.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("cannot create the folder"), current, errno);
    }
    const QByteArray name = QFile::encodeName(clean);
    struct stat st {};
    // Looked at again after the walk, because the last part may have existed already, as a plain
    // file or with other rights.
    if (::stat(name.constData(), &st) != 0)
        fail(QStringLiteral("cannot open the folder"), clean, errno);
    if (!S_ISDIR(st.st_mode))
        fail(QStringLiteral("cannot use the folder"), clean, QStringLiteral("not a folder"));
    // The mask takes in the set-id and sticky bits too. A folder with 0755 is changed to 0700, and
    // one that already has 0700 is not touched.
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        fail(QStringLiteral("cannot make the folder private"), clean, errno);
}

FolderLock::FolderLock(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // The lock sits on the folder because a replace puts a new file under the old name; a lock on
    // the old file would not stop a process that opens the new one.
    fd_ = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        fail(QStringLiteral("cannot open the folder"), folder, errno);
    // Waits until the lock is free. Each object opens the folder itself, so a second FolderLock on
    // it in the same process waits as well.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        // Saved before close, which may overwrite errno. The descriptor is closed here because a
        // throwing constructor never reaches the destructor.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail(QStringLiteral("cannot lock the folder"), folder, error);
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // drops the lock
}

void replacePrivateFile(const QString& path, const QByteArray& content)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The same folder means the same file system, which rename needs. mkostemp writes the chosen
    // letters over the X's, so tempName is the real name afterwards.
    QByteArray tempName = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));

    Descriptor fd(::mkostemp(tempName.data(), O_CLOEXEC));  // creates it 0600
    if (fd.get() < 0)
        fail(QStringLiteral("cannot write the settings file"), path, errno);

    // From here on every failure removes the temporary file before it throws.
    auto failAndRemove = [&](int error) {
        ::unlink(tempName.constData());
        fail(QStringLiteral("cannot write the settings file"), path, error);
    };
    if (::fchmod(fd.get(), 0600) != 0)
        failAndRemove(errno);
    if (!writeAll(fd.get(), content.constData(), content.size()))
        failAndRemove(errno);
    // Content must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0)
        failAndRemove(errno);
    // Closed before the rename, so that a late write error still finds the old file in place.
    if (fd.release() != 0)
        failAndRemove(errno);
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        failAndRemove(errno);
    syncFolder(folder);
}

}  // namespace timetable
