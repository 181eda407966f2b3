// The real program when the database refuses writes while a service has accepted a call
// (the declaration application holds a write lock past the busy time-out, the disk is
// full): the run ends with one red line that names the row and the GUID, nothing more goes
// out in that run, and the next run records the outcome before it sends anything, so every
// call goes out exactly once.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include <atomic>
#include <thread>

using namespace program;

namespace {

const QString kKontrolPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS");
const QString kMesaiPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/FazlaMesaiWS");
const QString kGumrukPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS");

enum class Kind { Control, Overtime };
enum class Refusal { WriteLock, FullDisk };

QString declaration(const QString &refId)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Gelen><RefID>%1</RefID><KullaniciAdi>m</KullaniciAdi>"
                          "<Sifre>s</Sifre><BeyannameBilgi><Beyanname_no>B</Beyanname_no><Kap_adedi>1</Kap_adedi>"
                          "</BeyannameBilgi></Gelen>")
        .arg(refId);
}

void queueDeclaration(const QString &db, int id, const QString &refId)
{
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

void queueOvertime(const QString &db, int id, const QString &refId)
{
    exec(db, QStringLiteral("INSERT INTO FAZLAMESAI (FAZLAMESAIID, REFID, KULLANICIADI, SIFRE, STATU)"
                            " VALUES (%1, '%2', 'm', 's', 1)")
                 .arg(id)
                 .arg(refId));
}

// Requests to `path` whose body names the reference.
int requestsFor(const FakeSoapServer &server, const QString &path, const QString &refId)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        if (r.target == path.toLatin1() && r.bodyText().contains(QStringLiteral(">%1<").arg(refId)))
            ++n;
    return n;
}

QString acceptedAnswer(Kind kind, const QString &guid)
{
    const QString response = FakeAnswers::rootResponse(guid, QStringLiteral("Alındı"));
    if (kind == Kind::Control)
        return FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"), response);
    const QString ns = QString::fromLatin1(FakeAnswers::AspNetNs);
    return FakeAnswers::rootAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"), response, ns, ns);
}

// The peer of the lock case: the declaration application's connection, which takes the
// write lock when the first call reaches the service and holds it until told to let go.
class LockingPeer
{
public:
    LockingPeer(const QString &dbPath, const FakeSoapServer &server)
    {
        m_thread = std::thread([this, dbPath, &server] {
            const QDeadlineTimer deadline(60000);
            while (server.requestCount() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
                db.setDatabaseName(dbPath);
                if (db.open()) {
                    QSqlQuery q(db);
                    m_locked = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                    while (!m_release && !deadline.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    q.exec(QStringLiteral("ROLLBACK"));
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("peer"));
        });
    }
    ~LockingPeer() { release(); }
    bool locked() const { return m_locked; }
    void release()
    {
        m_release = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_locked{false}, m_release{false};
};

// A small file system of its own for the database, filled up when the first call reaches the
// service and freed again when told.
class FullDisk
{
public:
    FullDisk() : m_mount(QDir(m_dir.path()).filePath(QStringLiteral("fs")))
    {
        QDir().mkpath(m_mount);
        QProcess p;
        p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=4m"), QStringLiteral("tmpfs"), m_mount});
        m_mounted = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_mount});
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_mount; }
    void fill()
    {
        QFile f(QDir(m_mount).filePath(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, '\0');
        while (f.write(block) == block.size() && f.flush()) {
        }
        QByteArray byte(1, '\0');
        while (f.write(byte) == 1 && f.flush()) {
        }
    }
    void free() { QFile::remove(QDir(m_mount).filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    QString m_mount;
    bool m_mounted = false;
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Refusal)

class TestRefusedWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void acceptedCallNotRecorded_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("control send, write lock") << Kind::Control << Refusal::WriteLock;
        QTest::newRow("overtime application, write lock") << Kind::Overtime << Refusal::WriteLock;
        QTest::newRow("control send, full disk") << Kind::Control << Refusal::FullDisk;
        QTest::newRow("overtime application, full disk") << Kind::Overtime << Refusal::FullDisk;
    }
    void acceptedCallNotRecorded()
    {
        QFETCH(Kind, kind);
        QFETCH(Refusal, refusal);
        std::unique_ptr<FullDisk> disk;
        if (refusal == Refusal::FullDisk) {
            disk = std::make_unique<FullDisk>();
            if (!disk->mounted())
                QSKIP("no tmpfs can be mounted here (needs root and a mount namespace of its own)");
        }

        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QString dbFile = dir.db();
        if (disk) {
            // The database on the small file system; the program finds it by its full path.
            dbFile = QDir(disk->path()).filePath(QStringLiteral("tarvo.db"));
            QVERIFY(QFile::copy(dir.db(), dbFile));
            QFile ini(dir.app().iniPath());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QByteArray text = ini.readAll();
            ini.close();
            text.replace("DatabaseAdi=tarvo.db", "DatabaseAdi=" + dbFile.toUtf8());
            QVERIFY(text.contains(dbFile.toUtf8()));
            dir.writeFile(QStringLiteral("dovrek.ini"), text);
        }

        FakeSoapServer server;
        dir.writeFile(QStringLiteral("ServisAdresleri.ini"),
                      "[Adresler]\nKontrolHizmetiWSAdres=" + server.url(kKontrolPath).toUtf8()
                          + "\nBeyannameSorgulamaWSAdres=" + server.url(kGumrukPath).toUtf8()
                          + "\nFazlaMesaiWSAdres=" + server.url(kMesaiPath).toUtf8() + "\n");
        const QString path = kind == Kind::Control ? kKontrolPath : kMesaiPath;
        exec(dbFile, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        if (kind == Kind::Control) {
            queueDeclaration(dbFile, 1, QStringLiteral("R-1"));
            queueDeclaration(dbFile, 2, QStringLiteral("R-2"));
        } else {
            queueOvertime(dbFile, 1, QStringLiteral("R-1"));
            queueOvertime(dbFile, 2, QStringLiteral("R-2"));
        }
        // The first call is answered once the peer holds the database.
        server.enqueue(FakeReply::envelope(acceptedAnswer(kind, QStringLiteral("G-1"))).delayed(1500));

        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dbFile, p);
        QVERIFY2(port, p.readAllStandardError().constData());

        std::unique_ptr<LockingPeer> peer;
        if (refusal == Refusal::WriteLock)
            peer = std::make_unique<LockingPeer>(dbFile, server);
        sendCommand(port, QStringLiteral("MSJ"));
        if (disk) {
            QVERIFY(QTest::qWaitFor([&] { return server.requestCount() >= 1; }, 20000));
            disk->fill();
        }

        // The red line names the reference and the GUID the service returned.
        QByteArray out;
        const QByteArray red = "GUMRUK|KIRMIZI|> HATA: R-1 nolu mesajın servis cevabı (GUID: G-1) veritabanına yazılamadı";
        const bool reported = waitForOutput(p, out, red, 1, 60000);
        if (peer) {
            QVERIFY(peer->locked());
            peer->release();
        }
        if (disk)
            disk->free();
        QVERIFY2(reported, out.constData());
        // With the lock gone the clean-up goes through; on a disk that was still full when it
        // ran, the busy flags stay until the poll timer's watchdog resets them (five ticks).
        QVERIFY(QTest::qWaitFor(
            [&] { return query(dbFile, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")) == 0; },
            disk ? 120000 : 45000));
        // Nothing more went out in that run.
        QCOMPARE(requestsFor(server, path, QStringLiteral("R-2")), 0);
        QCOMPARE(server.requestCount(), 1);

        // The next run records the outcome first, sends the second row once, the first not again.
        server.clearRequests();
        if (kind == Kind::Control) {
            server.enqueue(FakeReply::httpStatus(500)); // the first row's status query
            server.enqueue(FakeReply::envelope(acceptedAnswer(kind, QStringLiteral("G-2"))));
        } else {
            // The overtime queue comes in the order of its status index: the request before
            // the application sent.
            server.enqueue(FakeReply::envelope(acceptedAnswer(kind, QStringLiteral("G-2"))));
            server.enqueue(FakeReply::httpStatus(500)); // the first row's result query
        }
        sendCommand(port, QStringLiteral("MSJ"));
        const QString statusOf = kind == Kind::Control
            ? QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = %1")
            : QStringLiteral("SELECT STATU FROM FAZLAMESAI WHERE FAZLAMESAIID = %1");
        const int sent = kind == Kind::Control ? 17 : 2;
        QVERIFY2(QTest::qWaitFor([&] { return query(dbFile, statusOf.arg(2)) == sent; }, 30000),
                 (out + p.readAllStandardOutput()).constData());
        QCOMPARE(requestsFor(server, path, QStringLiteral("R-1")), 0);
        QCOMPARE(requestsFor(server, path, QStringLiteral("R-2")), 1);
        QCOMPARE(settledQuery(dbFile, statusOf.arg(1)), sent);
        const QString guidOf = kind == Kind::Control
            ? QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID = q.WSMQWSMESAJID"
                             " WHERE q.WSMESAJQUEID = 1 AND q.WSMQGUID = 'G-1' AND m.WSGUID = 'G-1' AND m.WSSTATU = 17")
            : QStringLiteral("SELECT COUNT(*) FROM FAZLAMESAI WHERE FAZLAMESAIID = 1 AND MESAJGUID = 'G-1'");
        QCOMPARE(settledQuery(dbFile, guidOf), 1);
        QCOMPARE(endBySignal(p), 0);
    }
};

QTEST_GUILESS_MAIN(TestRefusedWrites)
#include "tst_refusedwrites.moc"
