#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {
const QByteArray kRestore = "RESTORE\n";

// The first's answers, one line each.
struct Answer
{
    SingleInstance::Restore restore;
    QByteArray line;
};
const Answer kAnswers[] = {
    {SingleInstance::Restore::BroughtForward, "SHOWN"},
    {SingleInstance::Restore::NoDisplay, "NODISPLAY"},
    {SingleInstance::Restore::NotShown, "NOTSHOWN"},
};
} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), m_name(name), m_lock(lockPath())
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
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
    switch (m_lock.acquire()) {
    case LockFile::State::Busy:
        return false; // the first instance lives
    case LockFile::State::Held:
        QLocalServer::removeServer(serverPath()); // we hold the lock: a socket left behind is a dead instance's
        break;
    case LockFile::State::Failed:
        // Like a semaphore that could not be created: the program starts (the installation's
        // lock guards its database), and cannot tell whether a socket file is a living
        // instance's.
        break;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(serverPath()); // without it the program still runs; a second start just ends
    return true;
}

SingleInstance::Restore SingleInstance::askFirstToRestore(int timeoutMs)
{
    // The first instance may still be starting; it listens right after taking the lock.
    QDeadlineTimer deadline(timeoutMs);
    const auto left = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    while (!deadline.hasExpired()) {
        QLocalSocket sock;
        sock.connectToServer(serverPath());
        if (sock.waitForConnected(left())) {
            sock.write(kRestore);
            if (!sock.waitForBytesWritten(left()))
                return Restore::Unreachable;
            // A first busy with a run answers once its event loop turns again.
            while (!sock.canReadLine() && !deadline.hasExpired() && sock.state() == QLocalSocket::ConnectedState)
                sock.waitForReadyRead(left());
            const QByteArray line = sock.canReadLine() ? sock.readLine().trimmed() : QByteArray();
            sock.disconnectFromServer();
            for (const Answer &a : kAnswers)
                if (a.line == line)
                    return a.restore;
            return Restore::NoAnswer;
        }
        QThread::msleep(50);
    }
    return Restore::Unreachable;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *sock = m_server->nextPendingConnection()) {
        auto drain = [this, sock] {
            while (sock->canReadLine()) {
                if (sock->readLine().trimmed() != kRestore.trimmed())
                    continue;
                Q_EMIT restoreRequested();
                const Restore r = m_restore ? m_restore() : Restore::NotShown;
                for (const Answer &a : kAnswers)
                    if (a.restore == r && sock->state() == QLocalSocket::ConnectedState)
                        sock->write(a.line + '\n');
            }
        };
        connect(sock, &QLocalSocket::readyRead, this, drain);
        connect(sock, &QLocalSocket::disconnected, this, [sock, drain] {
            drain();
            sock->deleteLater();
        });
        drain();
    }
}
