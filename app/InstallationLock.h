#pragma once
#include <QString>

// One running program per installation: an advisory lock on "dovrek.lock" in the program's
// own folder, beside the dovrek.ini that names its database, held for the life of the
// process and released by the system however the process ends. It does not depend on the
// user or the temporary folder, so a service with a private /tmp and a start from a shell
// meet here. A lock that cannot be taken for another reason than a running instance (a
// folder, a link or a socket in its place, no permission, a file system without locks) is
// an error of the start: two instances on one database would send every row twice.
class InstallationLock
{
public:
    enum class State { Held, Busy, Failed };

    explicit InstallationLock(const QString &folder);
    ~InstallationLock();
    InstallationLock(const InstallationLock &) = delete;
    InstallationLock &operator=(const InstallationLock &) = delete;

    State acquire();
    QString path() const { return m_path; }
    QString errorText() const { return m_error; } // after Failed

private:
    State fail(const QString &reason);

    QString m_path;
    QString m_error;
    int m_fd = -1;
};
