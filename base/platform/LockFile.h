#pragma once
#include <QString>

// An advisory lock on a file, held for the life of the object (of the process) and released
// by the system however the process ends; whatever the file holds, it never blocks a later
// start. Only a regular file is locked: a folder, a link or a socket in its place, which
// anyone who can write the folder can put there, is a failure, not a lock.
class LockFile
{
public:
    enum class State { Held, Busy, Failed }; // Busy: another process holds it

    explicit LockFile(const QString &path);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    State acquire();
    bool held() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString reason() const { return m_reason; } // after Failed: why, for the error text

private:
    State fail(const QString &reason);

    QString m_path;
    QString m_reason;
    int m_fd = -1;
};
