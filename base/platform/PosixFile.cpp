/*
 * Each wrapper retries a call that a signal interrupts (EINTR) and keeps going after a partial
 * read or write, so a caller sees either the whole transfer or false with errno set. Every open
 * goes through one helper that adds O_CLOEXEC. The wording for a name that holds no regular file
 * comes from notAFile, whether the type came from lstat or from fstat on an open descriptor.
 */
#include "platform/PosixFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace posixfile {

namespace {

// Both public opens come here; openNoFollow only adds O_NOFOLLOW to the flags.
int openRetrying(const QString &path, int flags, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int openNoFollow(const QString &path, int flags, mode_t mode)
{
    return openRetrying(path, flags | O_NOFOLLOW, mode);
}

int openFollowing(const QString &path, int flags, mode_t mode)
{
    return openRetrying(path, flags, mode);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing while bytes remain would loop forever, so it ends as ENOSPC.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

bool preadAll(int fd, char *buf, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero from pread means the file ended before `size` bytes, e.g. asking 100 bytes at
        // offset 950 of a 1000-byte file; that ends as EIO.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

bool readEach(int fd, const std::function<void(const char *, qint64)> &take, qint64 chunk)
{
    // One buffer serves every read; `take` sees only the n bytes each pass filled. A zero chunk
    // makes read return 0, which counts as the end.
    std::vector<char> buf(static_cast<size_t>(chunk));
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        take(buf.data(), n);
    }
}

bool readAll(int fd, QByteArray *out, qint64 limit)
{
    // The full limit is allocated first and then cut to what arrived: limit 4096 on a 100-byte
    // file gives 100 bytes. On failure `*out` is left untouched.
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(limit - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    *out = bytes;
    return true;
}

void syncFolderOf(const QString &path)
{
    // O_DIRECTORY makes the open fail unless the path is a folder; fsync's result is ignored.
    const int fd = openFollowing(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

void unlinkName(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

QString notAFile(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("bir klasör, dosya değil");
    if (S_ISLNK(mode))
        return QStringLiteral("bir bağlantı (symlink), dosya değil");
    if (S_ISSOCK(mode))
        return QStringLiteral("bir soket, dosya değil");
    return QStringLiteral("düzenli bir dosya değil");
}

QString openedNotAFile(int fd, struct stat *st)
{
    struct stat own = {};
    // The result is zeroed first, so when fstat fails the mode stays 0 and notAFile reports "not a
    // regular file".
    struct stat &s = st ? *st : own;
    s = {};
    if (::fstat(fd, &s) != 0)
        s.st_mode = 0;
    return notAFile(s.st_mode);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace posixfile
