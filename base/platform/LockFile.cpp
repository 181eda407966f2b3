#include "platform/LockFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands where the lock file should be, when it is not a regular file.
QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("bir klasör, dosya değil");
    if (S_ISLNK(mode))
        return QStringLiteral("bir bağlantı (symlink), dosya değil");
    if (S_ISSOCK(mode))
        return QStringLiteral("bir soket, dosya değil");
    return QStringLiteral("düzenli bir dosya değil");
}

} // namespace

LockFile::LockFile(const QString &path) : m_path(path) {}

// The file stays: removing it would let a start that opened it a moment ago lock a file that
// the next start no longer finds, and two instances would run.
LockFile::~LockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LockFile::State LockFile::fail(const QString &reason)
{
    m_reason = reason;
    return State::Failed;
}

LockFile::State LockFile::acquire()
{
    if (m_fd >= 0)
        return State::Held;
    const QByteArray path = QFile::encodeName(m_path);
    int fd;
    // No link followed, and no wait on a FIFO or a device someone put there.
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    while (fd < 0 && errno == EINTR);
    struct stat st = {};
    if (fd < 0) {
        const int err = errno;
        if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(notAFile(st.st_mode));
        return fail(qt_error_string(err));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        return fail(notAFile(mode));
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return State::Busy;
        return fail(QStringLiteral("kilitlenemiyor: %1").arg(qt_error_string(err)));
    }
    m_fd = fd;
    return State::Held;
}
