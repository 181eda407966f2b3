#pragma once
// A small file system of a test's own (tmpfs, mounted where the test runs: as root, in the
// mount namespace the test runs in), which the test fills up and frees again when it likes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FullDisk
{
public:
    explicit FullDisk(const QString &size = QStringLiteral("4m")) : m_mount(QDir(m_dir.path()).filePath(QStringLiteral("fs")))
    {
        QDir().mkpath(m_mount);
        QProcess p;
        p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_mount});
        m_mounted = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount});
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_mount; }
    // No byte left: every write that needs a new page of the file system fails (a write that
    // fits in the page a file already has still goes in, so a long line goes in part-way).
    void fill()
    {
        QFile f(filler());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, '\0');
        while (f.write(block) == block.size() && f.flush()) {
        }
        QByteArray byte(1, '\0');
        while (f.write(byte) == 1 && f.flush()) {
        }
    }
    void free() { QFile::remove(filler()); }

private:
    QString filler() const { return QDir(m_mount).filePath(QStringLiteral("filler")); }

    QTemporaryDir m_dir;
    QString m_mount;
    bool m_mounted = false;
};
