#include "platform/LockFile.h"

#include "platform/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // No link followed, and no wait on a FIFO or a device someone put there.
    const int fd = posixfile::openNoFollow(m_path, O_RDWR | O_CREAT | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        struct stat st = {};
        if (posixfile::lstatOf(m_path, &st) && !S_ISREG(st.st_mode))
            return fail(posixfile::notAFile(st.st_mode));
        return fail(qt_error_string(err));
    }
    if (const QString problem = posixfile::openedNotAFile(fd); !problem.isEmpty()) {
        ::close(fd);
        return fail(problem);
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
