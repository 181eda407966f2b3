#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QByteArray kRestore = "RESTORE\n";
}

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The file stays: removing it would let a start that opened it a moment ago lock a file
    // that the next start no longer finds, and two instances would run.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Per user, like a named semaphore of the session.
QString SingleInstance::lockPath() const
{
    return QDir::tempPath() + QStringLiteral("/%1-%2.lock").arg(m_name).arg(::getuid());
}

QString SingleInstance::serverPath() const
{
    return QDir::tempPath() + QStringLiteral("/%1-%2.sock").arg(m_name).arg(::getuid());
}

bool SingleInstance::tryBecomeFirst()
{
    const QByteArray path = QFile::encodeName(lockPath());
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        int rc;
        do
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return false; // the first instance lives
            fd = -1;          // no locking on this file system: like a guard that cannot be made
        }
    }
    m_lockFd = fd;
    // Without a lock file the program starts all the same, like a semaphore that could not
    // be created; it cannot tell then whether a socket file is a living instance's.
    if (m_lockFd >= 0)
        QLocalServer::removeServer(serverPath()); // we hold the lock: a socket left behind is a dead instance's
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(serverPath()); // without it the program still runs; a second start just ends
    return true;
}

bool SingleInstance::askFirstToRestore(int timeoutMs)
{
    // The first instance may still be starting; it listens right after taking the lock.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket sock;
        sock.connectToServer(serverPath());
        if (sock.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            sock.write(kRestore);
            const bool ok = sock.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            sock.disconnectFromServer();
            return ok;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *sock = m_server->nextPendingConnection()) {
        auto drain = [this, sock] {
            while (sock->canReadLine())
                if (sock->readLine().trimmed() == kRestore.trimmed())
                    Q_EMIT restoreRequested();
        };
        connect(sock, &QLocalSocket::readyRead, this, drain);
        connect(sock, &QLocalSocket::disconnected, this, [sock, drain] {
            drain();
            sock->deleteLater();
        });
        drain();
    }
}
