#pragma once
#include "platform/LockFile.h"

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user, like a semaphore of the session: an advisory lock on a lock
// file in the temporary folder, held for the life of the process and released by the system
// when the process ends however it ends (whatever the file holds, it never blocks a later
// start), and a local socket through which a second start asks the first to bring its window
// forward. The installation's own lock (main) is taken before it and guards the database
// whatever the temporary folder.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name = QStringLiteral("VENKORA_DOVREK"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then holds the lock and listens for requests.
    // Also true when the lock file cannot be created or opened at all: the program starts.
    bool tryBecomeFirst();
    // Second start: asks the first instance to come forward; false when it could not be reached.
    bool askFirstToRestore(int timeoutMs = 3000);

    QString lockPath() const;
    QString serverPath() const;

Q_SIGNALS:
    void restoreRequested();

private:
    void onNewConnection();

    QString m_name;
    LockFile m_lock;
    QLocalServer *m_server = nullptr;
};
