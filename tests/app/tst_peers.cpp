// The real program beside what shares its machine and its database: the declaration
// application changes the schema while a call waits (columns added, a column dropped and
// made again), a second installation names the same database (the same path, a link, a hard
// link, a bind mount) or finds another file moved over it, the display accepts the connection
// and never answers (or answers one byte, or its host name's resolver never answers), and a
// copy of the database file taken after a run.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace program;

namespace {

const QString kKontrolPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS");
const QString kGumrukPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS");

QString declaration(const QString &refId)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Gelen><RefID>%1</RefID><KullaniciAdi>m</KullaniciAdi>"
                          "<Sifre>s</Sifre><BeyannameBilgi><Beyanname_no>B</Beyanname_no><Kap_adedi>1</Kap_adedi>"
                          "</BeyannameBilgi></Gelen>")
        .arg(refId);
}

void queueDeclaration(const QString &db, int id)
{
    const QString refId = QStringLiteral("R-%1").arg(id);
    exec(db, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                            " WSMESAJXML, WSYENISISTEMMESAJTIPI) VALUES (%1, 1, 0, '%2', 'E', 'P', 10, '%3', 0)")
                 .arg(id)
                 .arg(refId, declaration(refId)));
    exec(db, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                            " WSMQMESAJZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                            " WSMQGECICITESCILIPTAL) VALUES (%1, %1, '%2', '', 10, 0, '2024-03-06 09:00:00', 0, 0, 0)")
                 .arg(id)
                 .arg(refId));
}

FakeReply accepted(const QString &guid, int delayMs)
{
    return FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"),
                                                       FakeAnswers::rootResponse(guid, QStringLiteral("Alındı"))))
        .delayed(delayMs);
}

// The control service on the fake; the status query that follows a send finds nobody, so
// the row stays as the send left it.
void servicesOn(ProgramDir &dir, const FakeSoapServer &server)
{
    dir.writeFile(QStringLiteral("ServisAdresleri.ini"),
                  "[Adresler]\nKontrolHizmetiWSAdres=" + server.url(kKontrolPath).toUtf8()
                      + "\nBeyannameSorgulamaWSAdres=" + FakeSoapServer::closedPortUrl(kGumrukPath).toUtf8() + "\n");
}

// The declaration application's connection: the statements in one transaction.
void peerExec(const QString &dbFile, const QStringList &statements)
{
    const QString name = uniqueName();
    bool done = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
            done = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            for (const QString &sql : statements) {
                if (done && !q.exec(sql)) {
                    error = sql + QStringLiteral(": ") + q.lastError().text();
                    done = false;
                }
            }
            if (done)
                done = q.exec(QStringLiteral("COMMIT"));
            else
                q.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QVERIFY2(done, qPrintable(error));
}

// Requests to the control service that carry the reference, and the GUID the fake gave the
// first of them (the answers go out in the order the requests came).
int callsFor(const FakeSoapServer &server, const QString &refId, QString *guid = nullptr)
{
    int n = 0;
    int order = 0;
    for (const RecordedRequest &r : server.requests()) {
        if (r.target != kKontrolPath.toLatin1())
            continue;
        ++order;
        if (r.bodyText().contains(QStringLiteral("<RefID>%1</RefID>").arg(refId))) {
            if (n++ == 0 && guid)
                *guid = QStringLiteral("G-%1").arg(order);
        }
    }
    return n;
}

// Every row went out once, and its answer is recorded in both tables.
void everyRowSentOnceAndRecorded(const QString &db, const FakeSoapServer &server, int rows)
{
    for (int id = 1; id <= rows; ++id) {
        QString guid;
        QCOMPARE(callsFor(server, QStringLiteral("R-%1").arg(id), &guid), 1);
        QCOMPARE(settledQuery(db, QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID ="
                                                 " q.WSMQWSMESAJID WHERE q.WSMESAJQUEID = %1 AND q.WSMQSTATU = 17 AND"
                                                 " q.WSMQGUID = '%2' AND m.WSGUID = '%2' AND m.WSSTATU = 17"
                                                 " AND q.WSMQMESAJGONDERIMZAMANI IS NOT NULL AND m.WSSTATUSTR <> ''")
                                      .arg(id)
                                      .arg(guid)),
                 1);
    }
}

// The installation's dovrek.ini names the database by `path`.
void nameDatabase(ProgramDir &dir, const QString &path)
{
    QFile ini(dir.app().iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    text.replace("DatabaseAdi=tarvo.db", "DatabaseAdi=" + path.toUtf8());
    QVERIFY(text.contains(path.toUtf8()));
    dir.writeFile(QStringLiteral("dovrek.ini"), text);
}

// The line of a start that finds the database held by another program.
QString inUseLine(const QString &database)
{
    return QStringLiteral("HATA|Bu veritabanında başka bir Dovrek çalışıyor: %1. Bir veritabanında yalnız bir Dovrek "
                          "çalışabilir.\n")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(database)));
}

// Somebody holds a lock on the file above SQLite's own lock bytes (1 GiB to 1 GiB + 511):
// a running program's work lock. Asked without taking anything and without SQLite.
bool workLockHeld(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(1) << 31;
    range.l_len = 0;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// What PRAGMA integrity_check says of the file ("ok" when it is sound).
QString integrity(const QString &file)
{
    const QString name = uniqueName();
    QStringList lines;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")))
                while (q.next())
                    lines << q.value(0).toString();
            else
                lines << q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return lines.join(QLatin1Char('\n'));
}


// A listening socket that never accepts: the kernel completes every connection, nobody
// answers. Unix sockets: a path, or an abstract name (a leading '@').
// Two installations (two folders, two dovrek.ini) on the first one's database, both with
// their services on one fake.
struct TwoInstallations
{
    ProgramDir first{TempAppDir::Contents::CurrentSchema};
    ProgramDir second{TempAppDir::Contents::CurrentSchema};
    const QString db = first.db();
    FakeSoapServer server;

    TwoInstallations()
    {
        nameDatabase(second, db);
        servicesOn(first, server);
        servicesOn(second, server);
    }
};

class SilentUnixListener
{
public:
    explicit SilentUnixListener(const QByteArray &name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const bool abstract = name.startsWith('@');
        const QByteArray path = abstract ? name.mid(1) : name;
        std::memcpy(a.sun_path + (abstract ? 1 : 0), path.constData(), size_t(path.size()));
        const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), len) == 0 && ::listen(m_fd, 16) == 0;
    }
    ~SilentUnixListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// A start of dovrek in a mount namespace of its own whose resolver is `resolvConf` and whose
// host lookups go to it ("hosts: files dns"); empty when this machine allows no such namespace.
QStringList ownResolverPrefix(const QString &resolvConf, const QString &nsswitchConf)
{
    const QString script = QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && mount --bind \"$1\" /etc/nsswitch.conf");
    for (const QStringList &opts : {QStringList{QStringLiteral("-r"), QStringLiteral("-m")}, QStringList{QStringLiteral("-m")}}) {
        if (QProcess::execute(QStringLiteral("unshare"), opts + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script,
                                                                              resolvConf, nsswitchConf})
            == 0)
            return QStringList{QStringLiteral("unshare")} + opts
                + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script + QStringLiteral(" && exec \"$2\""),
                              resolvConf, nsswitchConf};
    }
    return {};
}

// Queues `rows` declarations, each answered after 400 ms, starts the program and asks it for a
// run; while each call waits, `change(call)` runs from the peer's connection. Returns once the
// run has ended with the program still running (a failed check otherwise).
void runWithChangesDuringCalls(ProgramDir &dir, FakeSoapServer &server, QProcess &p, int rows,
                               const std::function<void(int)> &change)
{
    servicesOn(dir, server);
    exec(dir.db(), QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
    for (int id = 1; id <= rows; ++id) {
        queueDeclaration(dir.db(), id);
        server.enqueue(accepted(QStringLiteral("G-%1").arg(id), 400));
    }
    dir.start(p);
    const int port = waitForPublishedPort(dir.db(), p);
    QVERIFY2(port, p.readAllStandardError().constData());
    sendCommand(port, QStringLiteral("MSJ"));
    for (int call = 1; call <= rows; ++call) {
        QVERIFY2(QTest::qWaitFor([&] { return server.requestCount() >= call || p.state() != QProcess::Running; }, 30000),
                 qPrintable(QStringLiteral("call %1 did not come").arg(call)));
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        change(call);
    }
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return p.state() != QProcess::Running
                         || query(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")) == 0;
                 },
                 30000),
             "the run did not end");
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
}

} // namespace

class TestPeers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The declaration application adds 40 columns to WSMESAJ and WSMESAJQUE while each of 20
    // control calls waits: the program reads both tables again after every call.
    void schemaGrowsDuringCalls()
    {
        constexpr int rows = 20;
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        FakeSoapServer server;
        QProcess p;
        runWithChangesDuringCalls(dir, server, p, rows, [&](int call) {
            QStringList upgrade;
            for (const QString &table : {QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJQUE")})
                for (int c = 0; c < 40; ++c)
                    upgrade << QStringLiteral("ALTER TABLE %1 ADD COLUMN YENI%2_%3 varchar(20)").arg(table).arg(call).arg(c);
            peerExec(dir.db(), upgrade);
        });
        if (QTest::currentTestFailed())
            return;
        everyRowSentOnceAndRecorded(dir.db(), server, rows);
        QCOMPARE(server.requestCount(), rows);
        QCOMPARE(endBySignal(p), 0);
    }

    // A column the program reads and writes after the call is dropped and made again while
    // the call waits: it moves to the end of the table, and the program's record lands in it.
    void columnMadeAgainDuringCalls()
    {
        constexpr int rows = 4;
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        FakeSoapServer server;
        QProcess p;
        runWithChangesDuringCalls(dir, server, p, rows, [&](int) {
            peerExec(dir.db(), {QStringLiteral("ALTER TABLE WSMESAJ DROP COLUMN WSSTATUSTR"),
                                QStringLiteral("ALTER TABLE WSMESAJ ADD COLUMN WSSTATUSTR varchar(100)"),
                                QStringLiteral("ALTER TABLE WSMESAJQUE DROP COLUMN WSMQMESAJGONDERIMZAMANI"),
                                QStringLiteral("ALTER TABLE WSMESAJQUE ADD COLUMN WSMQMESAJGONDERIMZAMANI datetime")});
        });
        if (QTest::currentTestFailed())
            return;
        // Each call's record came after that call's change; the row before lost its own to
        // the peer's later change, as the peer's upgrade drops what the column held.
        for (int id = 1; id <= rows; ++id) {
            QString g;
            QCOMPARE(callsFor(server, QStringLiteral("R-%1").arg(id), &g), 1);
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID ="
                                                           " q.WSMQWSMESAJID WHERE q.WSMESAJQUEID = %1 AND q.WSMQSTATU = 17"
                                                           " AND q.WSMQGUID = '%2' AND m.WSGUID = '%2' AND m.WSSTATU = 17")
                                                .arg(id)
                                                .arg(g)),
                     1);
        }
        QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID ="
                                                       " q.WSMQWSMESAJID WHERE q.WSMESAJQUEID = %1 AND"
                                                       " q.WSMQMESAJGONDERIMZAMANI IS NOT NULL AND m.WSSTATUSTR <> ''")
                                            .arg(rows)),
                 1);
        QCOMPARE(server.requestCount(), rows);
        QCOMPARE(endBySignal(p), 0);
    }

    // Two installations (two folders, two dovrek.ini) name one database: the second start
    // ends with status 1 and a line that names the database, the first works on, and the
    // second starts once the first has ended.
    void secondInstallationOnTheDatabase()
    {
        TwoInstallations two;
        ProgramDir &first = two.first, &second = two.second;
        const QString &db = two.db;
        FakeSoapServer &server = two.server;

        QProcess a;
        first.start(a);
        const int port = waitForPublishedPort(db, a);
        QVERIFY2(port, a.readAllStandardError().constData());

        QProcess b;
        second.start(b);
        QVERIFY(b.waitForFinished(20000));
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 1);
        const QString err = QString::fromUtf8(b.readAllStandardError());
        QVERIFY2(err.contains(inUseLine(db)), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Veritabanı bağlantısı kurulamadı")), qPrintable(err));

        // The first works on.
        exec(db, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        queueDeclaration(db, 1);
        server.enqueue(accepted(QStringLiteral("G-1"), 0));
        sendCommand(quint16(port), QStringLiteral("MSJ"));
        QVERIFY2(QTest::qWaitFor([&] { return query(db, QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE")) == 17; }, 30000),
                 a.readAllStandardError().constData());
        QCOMPARE(callsFor(server, QStringLiteral("R-1")), 1);
        QCOMPARE(a.state(), QProcess::Running);
        QCOMPARE(endBySignal(a), 0);

        exec(db, QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        second.start(b);
        QVERIFY2(waitForPublishedPort(db, b), b.readAllStandardError().constData());
        QCOMPARE(endBySignal(b), 0);
    }

    // A second installation reaches the first's database by another name: its start ends
    // with status 1 and the line that names the database as it names it, before it touches
    // the file (a hard link gets no log of its own); the first works on, sends each row once,
    // and the file stays sound.
    void secondNameForTheDatabase_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("hard link") << "hardlink";
        QTest::newRow("bind mount of the file") << "bind";
    }
    void secondNameForTheDatabase()
    {
        QFETCH(QString, how);
        ProgramDir first(TempAppDir::Contents::CurrentSchema);
        ProgramDir second(TempAppDir::Contents::CurrentSchema);
        const QString db = first.db();
        const QString name = QDir(second.path()).filePath(QStringLiteral("ikinci.db"));
        ProgramDir::Start secondStart;
        if (how == QLatin1String("symlink")) {
            QVERIFY(QFile::link(db, name));
        } else if (how == QLatin1String("hardlink")) {
            QCOMPARE(::link(QFile::encodeName(db).constData(), QFile::encodeName(name).constData()), 0);
        } else {
            second.writeFile(QStringLiteral("ikinci.db"), QByteArray());
            secondStart.prefix = bindMountPrefix(db, name);
            if (secondStart.prefix.isEmpty())
                QSKIP("no mount namespace here (unshare -r -m or unshare -m refused): the bind mount is not tried");
        }
        nameDatabase(second, name);
        FakeSoapServer server;
        servicesOn(first, server);
        servicesOn(second, server);
        constexpr int rows = 3;
        exec(db, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        for (int id = 1; id <= rows; ++id) {
            queueDeclaration(db, id);
            server.enqueue(accepted(QStringLiteral("G-%1").arg(id), 0));
        }

        QProcess a;
        first.start(a);
        const int port = waitForPublishedPort(db, a);
        QVERIFY2(port, a.readAllStandardError().constData());

        QProcess b;
        second.start(b, secondStart);
        QVERIFY(b.waitForFinished(20000));
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 1);
        const QString err = QString::fromUtf8(b.readAllStandardError());
        QVERIFY2(err.contains(inUseLine(name)), qPrintable(err));
        if (how == QLatin1String("hardlink"))
            QVERIFY(!QFileInfo::exists(name + QStringLiteral("-wal")));

        sendCommand(quint16(port), QStringLiteral("MSJ"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return query(db, QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMQSTATU = 17")) == rows;
                     },
                     30000),
                 a.readAllStandardError().constData());
        everyRowSentOnceAndRecorded(db, server, rows);
        QCOMPARE(server.requestCount(), rows);
        QCOMPARE(a.state(), QProcess::Running);
        QCOMPARE(endBySignal(a), 0);
        QCOMPARE(integrity(db), QStringLiteral("ok"));
    }

    // While the first program runs, another database file is moved over the path it names
    // (nothing lies beside the database for the lock, so no lock file can be taken away):
    // within two poll ticks the first holds the lock on the new file, a second start on that
    // path ends with status 1, and the new file's row goes out once, from the first.
    void databaseFileReplacedWhileRunning()
    {
        constexpr int pollTickMs = 15000;
        TwoInstallations two;
        ProgramDir &first = two.first, &second = two.second;
        const QString &db = two.db;
        FakeSoapServer &server = two.server;

        QProcess a;
        first.start(a);
        const int port = waitForPublishedPort(db, a);
        QVERIFY2(port, a.readAllStandardError().constData());
        QVERIFY(workLockHeld(db));
        QVERIFY(!QFileInfo::exists(db + QStringLiteral("-dovrek.lock")));

        // The new file: the second installation's own database with a declaration queued,
        // closed before the move (its log written into it).
        const QString replacement = second.db();
        exec(replacement, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        queueDeclaration(replacement, 1);
        server.enqueue(accepted(QStringLiteral("G-1"), 0));
        QCOMPARE(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(db).constData()), 0);
        // No connection of the test opens the path before the program has moved on: the old
        // file's log lies under the path's name until then.
        QElapsedTimer t;
        t.start();
        QVERIFY2(QTest::qWaitFor([&] { return workLockHeld(db); }, 2 * pollTickMs + 2000),
                 a.readAllStandardError().constData());
        qInfo("the lock on the new file after %lld ms", qint64(t.elapsed()));

        QProcess b;
        second.start(b);
        QVERIFY(b.waitForFinished(20000));
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 1);
        const QString err = QString::fromUtf8(b.readAllStandardError());
        QVERIFY2(err.contains(inUseLine(db)), qPrintable(err));

        sendCommand(quint16(port), QStringLiteral("MSJ"));
        QVERIFY2(QTest::qWaitFor([&] { return query(db, QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE")) == 17; }, 30000),
                 a.readAllStandardError().constData());
        everyRowSentOnceAndRecorded(db, server, 1);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(a.state(), QProcess::Running);
        QCOMPARE(endBySignal(a), 0);
        QCOMPARE(integrity(db), QStringLiteral("ok"));
    }

    // A display that accepts the connection and never answers, or answers one byte and goes
    // silent, in the forms DISPLAY may name it, and a display host whose resolver never
    // answers: the program is ready within 10 seconds, on the offscreen platform, and says so
    // once.
    void silentDisplay_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("kind");
        QTest::newRow("DISPLAY, TCP") << "DISPLAY" << "tcp";
        QTest::newRow("DISPLAY, TCP, one byte then silent") << "DISPLAY" << "tcp one byte";
        QTest::newRow("DISPLAY, socket path, one byte then silent") << "DISPLAY" << "path one byte";
        QTest::newRow("DISPLAY, host name, silent resolver") << "DISPLAY" << "resolver";
        QTest::newRow("DISPLAY, IPv6") << "DISPLAY" << "ipv6";
        QTest::newRow("DISPLAY, IPv6 in brackets") << "DISPLAY" << "ipv6 brackets";
        QTest::newRow("DISPLAY, local socket") << "DISPLAY" << "abstract";
        QTest::newRow("DISPLAY, socket path") << "DISPLAY" << "path";
        QTest::newRow("WAYLAND_DISPLAY") << "WAYLAND_DISPLAY" << "path";
    }
    void silentDisplay()
    {
        QFETCH(QString, variable);
        QFETCH(QString, kind);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QTcpServer tcp;
        QLocalServer local;
        std::unique_ptr<SilentUnixListener> listener;
        QUdpSocket resolver;
        ProgramDir::Start how;
        QString value;
        // One byte of the set-up reply, then nothing.
        if (kind.endsWith(QLatin1String("one byte"))) {
            QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
                while (QTcpSocket *c = tcp.nextPendingConnection())
                    c->write("\x01", 1);
            });
            QObject::connect(&local, &QLocalServer::newConnection, [&] {
                while (QLocalSocket *c = local.nextPendingConnection())
                    c->write("\x01", 1);
            });
        }
        if (kind == QLatin1String("tcp")) {
            for (int n = 60; n < 100 && value.isEmpty(); ++n)
                if (tcp.listen(QHostAddress(QHostAddress::LocalHost), quint16(6000 + n)))
                    value = QStringLiteral("127.0.0.1:%1").arg(n);
            tcp.pauseAccepting(); // the kernel completes the connections, nobody takes them
        } else if (kind == QLatin1String("tcp one byte")) {
            for (int n = 60; n < 100 && value.isEmpty(); ++n)
                if (tcp.listen(QHostAddress(QHostAddress::LocalHost), quint16(6000 + n)))
                    value = QStringLiteral("127.0.0.1:%1").arg(n);
        } else if (kind == QLatin1String("path one byte")) {
            const QString path = QDir(dir.path()).filePath(QStringLiteral("x-bir-bayt"));
            if (local.listen(path))
                value = path;
        } else if (kind == QLatin1String("resolver")) {
            // A name server on a loopback address of its own that takes every query and answers
            // none; glibc would wait 30 s a try.
            if (!resolver.bind(QHostAddress(QStringLiteral("127.53.0.1")), 53))
                QSKIP("no name server can listen on 127.53.0.1:53 here (needs root in its network namespace)");
            dir.writeFile(QStringLiteral("resolv.conf"), "nameserver 127.53.0.1\noptions timeout:30 attempts:3\n");
            dir.writeFile(QStringLiteral("nsswitch.conf"), "hosts: files dns\n");
            how.prefix = ownResolverPrefix(QDir(dir.path()).filePath(QStringLiteral("resolv.conf")),
                                           QDir(dir.path()).filePath(QStringLiteral("nsswitch.conf")));
            if (how.prefix.isEmpty())
                QSKIP("no mount namespace of its own for the program here");
            value = QStringLiteral("ekran.dovrek-test.invalid:0");
        } else if (kind.startsWith(QLatin1String("ipv6"))) {
            for (int n = 60; n < 100 && value.isEmpty(); ++n)
                if (tcp.listen(QHostAddress(QHostAddress::LocalHostIPv6), quint16(6000 + n)))
                    value = (kind == QLatin1String("ipv6") ? QStringLiteral("::1:%1") : QStringLiteral("[::1]:%1")).arg(n);
            if (value.isEmpty())
                QSKIP("this machine has no ::1 to listen on");
        } else if (kind == QLatin1String("abstract")) {
            for (int n = 60; n < 100 && value.isEmpty(); ++n) {
                listener = std::make_unique<SilentUnixListener>("@/tmp/.X11-unix/X" + QByteArray::number(n));
                if (listener->ok())
                    value = QStringLiteral(":%1").arg(n);
            }
        } else if (variable == QLatin1String("DISPLAY")) {
            const QString path = QDir(dir.path()).filePath(QStringLiteral("x-sessiz"));
            listener = std::make_unique<SilentUnixListener>(QFile::encodeName(path));
            if (listener->ok())
                value = path;
        } else {
            listener = std::make_unique<SilentUnixListener>(QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("wl-sessiz"))));
            if (listener->ok())
                value = QStringLiteral("wl-sessiz");
        }
        QVERIFY(!value.isEmpty());

        QProcess p;
        how.unset = QStringList{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                                QStringLiteral("WAYLAND_DISPLAY")};
        how.env.insert(variable, value);
        how.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        QElapsedTimer t;
        t.start();
        dir.start(p, how);
        const int port = waitForPublishedPort(dir.db(), p, 10000);
        QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(port, qPrintable(err));
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(endBySignal(p), 0);
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("HATA|Ekran sunucusuna bağlanılamadı (%1=%2 cevap vermiyor)").arg(variable, value)),
                 1);
        if (kind == QLatin1String("resolver"))
            QVERIFY(resolver.hasPendingDatagrams()); // the name went to the silent resolver
    }

    // After a run the database file alone holds the run's records: its log went into it.
    void databaseFileAloneAfterRun()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        FakeSoapServer server;
        servicesOn(dir, server);
        exec(dir.db(), QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        queueDeclaration(dir.db(), 1);
        server.enqueue(accepted(QStringLiteral("G-1"), 0));
        // The declaration application stays connected, as it does at a workstation: the log
        // then goes into the file only when somebody writes it there (SQLite does so on its
        // own only when the last connection closes).
        const QString peerName = uniqueName();
        {
            QSqlDatabase peer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), peerName);
            peer.setDatabaseName(dir.db());
            QVERIFY(peer.open());
            QSqlQuery q(peer);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM DOVREK")) && q.next());
        }
        const auto dropPeer = qScopeGuard([&] {
            QSqlDatabase::database(peerName, false).close();
            QSqlDatabase::removeDatabase(peerName);
        });
        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());
        sendCommand(port, QStringLiteral("MSJ"));
        const QString wal = dir.db() + QStringLiteral("-wal");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return query(dir.db(), QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE")) == 17
                             && query(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'"))
                             == 0
                             && QFileInfo(wal).size() == 0;
                     },
                     30000),
                 qPrintable(QStringLiteral("log %1 bytes: %2").arg(QFileInfo(wal).size()).arg(QString::fromUtf8(p.readAllStandardOutput()))));

        // The file alone, as a backup by file copy takes it while the program runs on.
        QTemporaryDir copyDir;
        const QString copy = QDir(copyDir.path()).filePath(QStringLiteral("kopya.db"));
        QVERIFY(QFile::copy(dir.db(), copy));
        QCOMPARE(query(copy, QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1 AND WSGUID = 'G-1'"
                                            " AND WSSTATU = 17")),
                 1);
        QCOMPARE(query(copy, QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMQGUID = 'G-1' AND WSMQSTATU = 17")), 1);
        QCOMPARE(query(copy, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);
        QCOMPARE(query(copy, QStringLiteral("SELECT DOVREKPROC FROM DOVREK")), 0);
        QCOMPARE(endBySignal(p), 0);
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(!out.contains("Veritabanı günlüğü"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestPeers)
#include "tst_peers.moc"
