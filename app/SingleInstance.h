#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per user: a lock file that dies with its process (a crash leaves no
// lock behind that blocks the next start) and a local socket through which a second start
// asks the first to bring its window forward.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name = QStringLiteral("VENKORA_DOVREK"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then holds the lock and listens for requests.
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
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
