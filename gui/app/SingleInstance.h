#pragma once
#include "platform/LockFile.h"

#include <QObject>
#include <QString>

#include <functional>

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
    // What became of a second start's request to bring the first's window forward.
    enum class Restore {
        BroughtForward, // the first brought its window forward
        NoDisplay,      // the first runs without a display: it has no window anyone sees
        NotShown,       // the first has a window, but not one it shows now (hidden in the tray)
        NoAnswer,       // the first took the request but did not answer in time (a run under way)
        Unreachable,    // nobody took the request
    };
    // Second start: asks the first instance to come forward and waits for its answer.
    Restore askFirstToRestore(int timeoutMs = 3000);
    // The first's answer to such a request; without one it answers NotShown.
    void setRestoreHandler(std::function<Restore()> handler) { m_restore = std::move(handler); }

    QString lockPath() const;
    QString serverPath() const;

Q_SIGNALS:
    void restoreRequested(); // before the handler answers

private:
    void onNewConnection();

    QString m_name;
    LockFile m_lock;
    QLocalServer *m_server = nullptr;
    std::function<Restore()> m_restore;
};
