#pragma once
// The real program (build/dovrek) in a folder of its own, without a display: started as a
// process, driven over its UDP command channel, read through its database, its standard
// output and error and the status datagrams it sends to a registered console client.
#include "app/SingleInstance.h"
#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "support/FixtureDb.h"
#include "util/Kripto.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>
#include <functional>
#include <unistd.h>
#include <optional>

namespace program {

inline QString uniqueName() { return QStringLiteral("DOVREK_TEST_") + QUuid::createUuid().toString(QUuid::Id128); }

// Reads one integer from the program's database through a connection of the test's own;
// -1 when there is no row, or while the program holds the database.
inline int query(const QString &dbFile, const QString &sql, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    try {
        Database db;
        db.setConnection(Database::Engine::SQLite, dbFile);
        db.open(Database::OpenMode::ExistingOnly);
        Dataset ds(&db, QStringLiteral("q"), {sql});
        ds.open();
        const int v = ds.isEmpty() || ds.isNull(ds.fieldNames().first()) ? -1 : ds.asInteger(ds.fieldNames().first());
        ds.close();
        db.close();
        if (ok)
            *ok = true;
        return v;
    } catch (const DovrekError &) {
        return -1; // busy while the program writes; the caller tries again
    }
}

// The value once the program lets go of the database.
inline int settledQuery(const QString &dbFile, const QString &sql)
{
    for (int i = 0; i < 50; ++i) {
        bool ok = false;
        const int v = query(dbFile, sql, &ok);
        if (ok)
            return v;
        QTest::qWait(100);
    }
    return -2;
}

inline void exec(const QString &dbFile, const QString &sql)
{
    for (int i = 0; i < 50; ++i) {
        try {
            Database db;
            db.setConnection(Database::Engine::SQLite, dbFile);
            db.open(Database::OpenMode::ExistingOnly);
            db.exec(sql);
            db.close();
            return;
        } catch (const DovrekError &) {
            QTest::qWait(100);
        }
    }
    QFAIL("database stayed busy");
}

// The program publishes its listener port once its start-up has run; 0 when it did not.
inline int waitForPublishedPort(const QString &dbFile, QProcess &p, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.state() == QProcess::NotRunning)
            return 0;
        const int port = query(dbFile, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK ORDER BY DOVREKID LIMIT 1"));
        if (port > 0)
            return port;
        QTest::qWait(100);
    }
    return 0;
}

// A copy of the program in a temporary folder with dovrek.ini and tarvo.db beside it, and an
// instance name of its own.
class ProgramDir
{
public:
    explicit ProgramDir(TempAppDir::Contents contents = TempAppDir::Contents::Fixture)
        : m_app(contents), m_name(uniqueName())
    {
        m_exe = QDir(m_app.path()).filePath(QStringLiteral("dovrek"));
        QFile::copy(QStringLiteral(DOVREK_EXE), m_exe);
        QFile::setPermissions(m_exe, QFile::permissions(QStringLiteral(DOVREK_EXE)));
    }
    TempAppDir &app() { return m_app; }
    QString db() const { return m_app.dbPath(); }
    QString path() const { return m_app.path(); }
    QString instanceName() const { return m_name; }
    QString lockPath() const { return SingleInstance(m_name).lockPath(); }
    QString serverPath() const { return SingleInstance(m_name).serverPath(); }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(QDir(m_app.path()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // How a start differs from the plain one: a program that starts dovrek (nohup, a shell,
    // setpriv: dovrek's path is its last argument), environment variables set or removed,
    // a step in the child before dovrek runs (its standard streams). Variables are removed
    // before the others are set.
    struct Start
    {
        QStringList prefix;
        QMap<QString, QString> env;
        QStringList unset;
        std::function<void()> inChild;
        QString from; // the folder the installation was moved to, when it was
    };

    void start(QProcess &p, const Start &how = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), m_name);
        for (const QString &name : how.unset)
            env.remove(name);
        for (auto it = how.env.constBegin(); it != how.env.constEnd(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        const QString folder = how.from.isEmpty() ? m_app.path() : how.from;
        const QString exe = how.from.isEmpty() ? m_exe : QDir(how.from).filePath(QStringLiteral("dovrek"));
        p.setWorkingDirectory(folder);
        // The program dies with the test, also when the test is killed or aborts.
        p.setChildProcessModifier([inChild = how.inChild] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (inChild)
                inChild();
        });
        if (how.prefix.isEmpty())
            p.start(exe, {});
        else
            p.start(how.prefix.first(), how.prefix.mid(1) << exe);
        QVERIFY(p.waitForStarted());
    }

    QString exe() const { return m_exe; }

private:
    TempAppDir m_app;
    QString m_name;
    QString m_exe;
};

// Ends the program by a signal and waits for it; the exit code, or -1 when it did not end.
inline int endBySignal(QProcess &p, int signo = SIGTERM, int ms = 15000)
{
    if (p.state() == QProcess::NotRunning)
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ::kill(pid_t(p.processId()), signo);
    if (!p.waitForFinished(ms))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A start that comes up (publishes its listener) and ends cleanly on SIGTERM.
inline void startAndEndCleanly(ProgramDir &dir)
{
    QProcess p;
    dir.start(p);
    QVERIFY2(waitForPublishedPort(dir.db(), p), p.readAllStandardError().constData());
    QCOMPARE(endBySignal(p), 0);
}

inline void kill(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// An enciphered command to the program's listener, with the key of the default dovrek.ini.
inline void sendCommand(quint16 port, const QString &komut, const QString &key = QStringLiteral("12345"))
{
    QUdpSocket peer;
    const QByteArray d = Ansi::fromUnicode(Scrypt(komut, key, true, KriptoParams::defaults()));
    QCOMPARE(peer.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), port), qint64(d.size()));
}

// The console client's end: the status datagrams on 127.0.0.1:44444.
class StatusListener
{
public:
    StatusListener()
    {
        m_bound = m_socket.bind(QHostAddress(QHostAddress::LocalHost), 44444, QAbstractSocket::DontShareAddress);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray buf(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
                const qint64 n = m_socket.readDatagram(buf.data(), buf.size());
                if (n >= 0)
                    m_received.append(buf.left(n));
            }
        });
    }
    bool bound() const { return m_bound; }
    QList<QByteArray> received() const { return m_received; }
    void clear() { m_received.clear(); }
    // Waits for a datagram that matches; true when one came within ms.
    bool waitFor(const std::function<bool(const QByteArray &)> &match, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QByteArray &d : std::as_const(m_received))
                    if (match(d))
                        return true;
                return false;
            },
            ms);
    }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
    QList<QByteArray> m_received;
};

// Collects the program's standard output while the test waits.
inline bool waitForOutput(QProcess &p, QByteArray &collected, const QByteArray &needle, int count = 1, int ms = 10000)
{
    return QTest::qWaitFor(
        [&] {
            collected += p.readAllStandardOutput();
            return collected.count(needle) >= count;
        },
        ms);
}

// A start with the rights of an ordinary user: as root, without its capabilities (a file
// without permission stops root only so); empty when that cannot be had here.
inline std::optional<QStringList> withoutRootRights()
{
    if (::geteuid() != 0)
        return QStringList();
    const QStringList setpriv{QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"),
                              QStringLiteral("--bounding-set=-all"), QStringLiteral("--")};
    QTemporaryDir dir;
    QFile closed(dir.filePath(QStringLiteral("kapali")));
    if (!closed.open(QIODevice::WriteOnly))
        return std::nullopt;
    closed.close();
    closed.setPermissions(QFileDevice::Permissions());
    QProcess probe; // the file must be out of reach for the probe, as for the program
    probe.start(setpriv.first(), setpriv.mid(1) << QStringLiteral("cat") << closed.fileName());
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() == 0)
        return std::nullopt;
    return setpriv;
}

// A start of dovrek in a mount namespace of its own where `target` is `source` bound onto it;
// empty when this machine allows no such namespace.
inline QStringList bindMountPrefix(const QString &source, const QString &target)
{
    for (const QStringList &opts : {QStringList{QStringLiteral("-r"), QStringLiteral("-m")}, QStringList{QStringLiteral("-m")}}) {
        if (QProcess::execute(QStringLiteral("unshare"),
                              opts + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                 QStringLiteral("mount --bind \"$0\" \"$1\""), source, target})
            == 0)
            return QStringList{QStringLiteral("unshare")} + opts
                + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$0\" \"$1\" && exec \"$2\""), source, target};
    }
    return {};
}

} // namespace program
