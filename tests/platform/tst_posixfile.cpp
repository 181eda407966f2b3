// The file helper that the journal, the lock file, the database lock and the installation's
// file share: what it says of a name that holds no regular file, links not followed where they
// must not be, a write that a signal interrupts still whole, reads that stop at the end.
#include "platform/PosixFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Kind { Regular, Folder, Link, Socket, Fifo };

// Puts a thing of `kind` at `path`; false when the system refuses.
bool make(Kind kind, const QString &path, const QString &regular)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::Regular: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }
    case Kind::Folder: return QDir().mkdir(path);
    case Kind::Link: return ::symlink(QFile::encodeName(regular).constData(), name.constData()) == 0;
    case Kind::Fifo: return ::mkfifo(name.constData(), 0600) == 0;
    case Kind::Socket: {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (s < 0 || size_t(name.size()) >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        const bool bound = ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(s);
        return bound;
    }
    }
    return false;
}

void noOp(int) {}

} // namespace

class TestPosixFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every kind of thing someone can put at one of the program's names: the one text for it,
    // read at the name and from what an open gives; a link is never opened through unless
    // the caller means to.
    void whatStandsAtTheName_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("openError"); // errno of a no-follow, non-blocking open; 0: it opens
        QTest::newRow("a regular file") << Kind::Regular << QString() << 0;
        QTest::newRow("a folder") << Kind::Folder << QStringLiteral("bir klasör, dosya değil") << 0;
        QTest::newRow("a link") << Kind::Link << QStringLiteral("bir bağlantı (symlink), dosya değil") << ELOOP;
        QTest::newRow("a socket") << Kind::Socket << QStringLiteral("bir soket, dosya değil") << ENXIO;
        QTest::newRow("a FIFO") << Kind::Fifo << QStringLiteral("düzenli bir dosya değil") << 0;
    }
    void whatStandsAtTheName()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QFETCH(int, openError);
        QTemporaryDir dir;
        const QString regular = dir.filePath(QStringLiteral("duz"));
        const QString path = dir.filePath(QStringLiteral("ad"));
        QVERIFY(make(Kind::Regular, regular, regular));
        QVERIFY(make(kind, path, regular));

        struct stat st = {};
        QVERIFY(posixfile::lstatOf(path, &st));
        QCOMPARE(posixfile::notAFile(st.st_mode), text);

        const int fd = posixfile::openNoFollow(path, O_RDONLY | O_NONBLOCK);
        QCOMPARE(fd < 0 ? errno : 0, openError);
        if (fd >= 0) {
            struct stat opened = {};
            QCOMPARE(posixfile::openedNotAFile(fd, &opened), text);
            QCOMPARE(opened.st_ino, st.st_ino);
            QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            ::close(fd);
        }
        if (kind == Kind::Link) {
            // Through the link, the file it names.
            const int through = posixfile::openFollowing(path, O_RDONLY);
            QVERIFY(through >= 0);
            QCOMPARE(posixfile::openedNotAFile(through), QString());
            ::close(through);
        }
    }

    // A signal that comes while a write waits on a full pipe cuts the write short (or fails
    // it before any byte): the helper goes on until every byte is out, in order.
    void interruptedWriteStaysWhole()
    {
        struct sigaction act = {};
        struct sigaction before = {};
        act.sa_handler = noOp; // no SA_RESTART: the write comes back early
        QCOMPARE(::sigaction(SIGUSR1, &act, &before), 0);
        int p[2];
        QCOMPARE(::pipe(p), 0);
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 4096);
        std::atomic<bool> ok{false};
        std::atomic<int> err{0};
        std::thread writer([&] {
            ok = posixfile::writeAll(p[1], bytes);
            err = errno;
            ::close(p[1]); // the reader sees the end, whatever went out
        });
        // The pipe is full and the writer waits: interrupt it a few times, then read.
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(20);
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        }
        QByteArray got;
        char buf[65536];
        while (got.size() < bytes.size()) {
            const ssize_t n = ::read(p[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        writer.join();
        ::close(p[0]);
        ::sigaction(SIGUSR1, &before, nullptr);
        QVERIFY2(ok, qPrintable(posixfile::systemError(err)));
        QCOMPARE(got.size(), bytes.size());
        QVERIFY(got == bytes);
    }

    // Reads end where the file ends: a whole read takes what there is up to its limit, a read
    // of a piece that runs past the end fails with EIO.
    void readsStopAtTheEnd_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("whole");
        QTest::newRow("more than the file") << qint64(100) << QByteArray("0123456789");
        QTest::newRow("less than the file") << qint64(4) << QByteArray("0123");
        QTest::newRow("nothing") << qint64(0) << QByteArray();
    }
    void readsStopAtTheEnd()
    {
        QFETCH(qint64, limit);
        QFETCH(QByteArray, whole);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        const int w = posixfile::openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
        QVERIFY(w >= 0);
        QVERIFY(posixfile::writeAll(w, QByteArray("0123456789")));
        ::close(w);
        struct stat st = {};
        QVERIFY(posixfile::lstatOf(path, &st));
        QCOMPARE(st.st_mode & 0077, mode_t(0)); // only its user reads it

        const int fd = posixfile::openNoFollow(path, O_RDONLY);
        QVERIFY(fd >= 0);
        QByteArray got("stale");
        QVERIFY(posixfile::readAll(fd, &got, limit));
        QCOMPARE(got, whole);
        char piece[5];
        QVERIFY(posixfile::preadAll(fd, piece, 2, 8));
        QCOMPARE(QByteArray(piece, 2), QByteArray("89"));
        errno = 0;
        QVERIFY(!posixfile::preadAll(fd, piece, 5, 8));
        QCOMPARE(errno, EIO);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestPosixFile)
#include "tst_posixfile.moc"
