#pragma once
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// The driver manager's registrations of one test process: an odbcinst.ini of its own in a
// temporary folder that ODBCSYSINI names, whatever this machine has installed. unixODBC keeps
// the folder it reads first, so make it before the process's first ODBC call (a member of the
// test object, written in initTestCase). A child process started afterwards inherits it.
class TestOdbcInst
{
public:
    TestOdbcInst();
    // Writes odbcinst.ini anew: each driver's name and its library (Driver=).
    bool write(const QList<std::pair<QString, QString>> &drivers) const;
    QString path() const { return m_dir.path(); }
    // The library that the machine's own registration of FreeTDS (Debian's tdsodbc, in
    // /etc/odbcinst.ini) names; empty when FreeTDS is not installed.
    static QString freeTdsLibrary();
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
