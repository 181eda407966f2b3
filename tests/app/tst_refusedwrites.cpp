// The real program when the database refuses writes while a service has accepted a call
// (the declaration application holds a write lock past the lock wait, the disk is full): the
// run ends with one red line that names the row and the GUID, nothing more goes out in that
// run, the whole outcome waits in the journal beside the executable, and it is recorded before
// anything is sent: at the next start, at every poll tick, first in every run, and only over
// the row as the call left it. Every call goes out exactly once.
//
// The lock wait is set to a few seconds; a run whose clean-up the database refused too is
// reset by the watchdog, reached through the program's own run requests and one poll tick.
#include "support/JournalFiles.h"
#include "KeptFixture.h"

#include "support/LockingPeer.h"
#include "support/SmallFileSystem.h"

#include <QDeadlineTimer>
#include <QStorageInfo>

#include <tuple>

using namespace program;

namespace {

using namespace kept;

enum class Refusal { WriteLock, FullDisk };

struct Refused
{
    int request;         // the n-th request to the send fake is the refused call
    QString reference;   // named by the red line
    QStringList changes; // what the peer commits as it lets go
};

const QByteArray kNotRecorded = "veritabanına yazılamadı; çalışma durduruldu, kayıt ";

// One run after another, each refused at its call: the peer holds the database from the call
// until the red line has named it, and the run is over before the next one is asked for.
void refusedRuns(Prog &prog, const QList<Refused> &refusals)
{
    int lines = int(prog.out.count(kNotRecorded));
    for (const Refused &r : refusals) {
        LockingPeer peer(prog.db(), prog.sends, r.request);
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        ++lines;
        const bool reported = prog.waitOut(kNotRecorded, lines, 40000);
        const bool locked = peer.locked();
        peer.release(r.changes);
        QVERIFY2(reported, prog.all().constData());
        QVERIFY(locked);
        QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
        QVERIFY2(prog.out.contains("GUMRUK|KIRMIZI|> HATA: " + r.reference.toUtf8() + " nolu mesajın servis cevabı (GUID: "),
                 prog.out.constData());
        QVERIFY2(prog.waitIdle(), prog.all().constData());
    }
}

// A file made read-only where it lies: bound onto itself and remounted read-only.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path) : m_path(path)
    {
        m_bound = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}) == 0;
        m_readOnly = m_bound
            && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path}) == 0;
    }
    ~ReadOnlyFile()
    {
        if (m_bound)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    bool readOnly() const { return m_readOnly; }

private:
    QString m_path;
    bool m_bound = false, m_readOnly = false;
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Refusal)

class TestRefusedWrites : public QObject
{
    Q_OBJECT

    void acceptedCallNotRecorded(Kind kind, Refusal refusal)
    {
        std::unique_ptr<FullDisk> disk;
        if (refusal == Refusal::FullDisk) {
            disk = std::make_unique<FullDisk>();
            if (!disk->mounted())
                QSKIP("no tmpfs can be mounted here (needs root and a mount namespace of its own)");
        }

        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QString dbFile = dir.db();
        QByteArray ini = TempAppDir::defaultIni().toUtf8();
        ini.replace("DatabaseAdi=tarvo.db\n", "DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=" + QByteArray::number(kLockWaitMs) + "\n");
        if (disk) {
            // The database on the small file system; the program finds it by its full path.
            dbFile = QDir(disk->path()).filePath(QStringLiteral("tarvo.db"));
            QVERIFY(QFile::copy(dir.db(), dbFile));
            ini.replace("DatabaseAdi=tarvo.db", "DatabaseAdi=" + dbFile.toUtf8());
            QVERIFY(ini.contains(dbFile.toUtf8()));
        }
        dir.writeFile(QStringLiteral("dovrek.ini"), ini);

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
        // ran, the run's end is owed and the next poll tick writes it, without a run request.
        const QString appInUse = QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'");
        QVERIFY2(QTest::qWaitFor([&] { return query(dbFile, appInUse) == 0; }, 15000 + kLockWaitMs * 3 + 5000),
                 (out + p.readAllStandardOutput()).constData());
        // The run request is reset right after the busy flag, in a statement of its own.
        QVERIFY(QTest::qWaitFor(
            [&] { return query(dbFile, QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID LIMIT 1")) == 0; }, 10000));
        // Nothing more went out in that run, nor since.
        QCOMPARE(requestsFor(server, path, QStringLiteral("R-2")), 0);
        QCOMPARE(server.requestCount(), 1);

        // The next run records the outcome first (unless a tick did), sends the second row
        // once, the first not again.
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
        QVERIFY(journalfiles::holdsNothing(QDir(dir.path()).filePath(kJournal)));
        QCOMPARE(endBySignal(p), 0);
    }

    // Twins: a row whose call the database refused and one of the same answer that went
    // through hold the same record.
    void sameRecords(Prog &prog, const QString &table, const QString &key, const QList<std::pair<int, int>> &pairs)
    {
        for (const auto &[refused, twin] : pairs) {
            const QVariantMap a = comparable(dbRow(prog.db(), table, key, refused));
            const QVariantMap b = comparable(dbRow(prog.db(), table, key, twin));
            if (a != b) {
                QStringList diff;
                for (auto it = b.begin(); it != b.end(); ++it)
                    if (a.value(it.key()) != it.value())
                        diff << it.key() + QLatin1Char('=') + a.value(it.key()).toString() + QStringLiteral(" / ") + it.value().toString();
                QFAIL(qPrintable(QStringLiteral("%1 %2 and %3: ").arg(table).arg(refused).arg(twin) + diff.join(QStringLiteral(", "))));
            }
        }
    }

private Q_SLOTS:
    void writeLock_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("control send") << Kind::Control;
        QTest::newRow("overtime application") << Kind::Overtime;
    }
    void writeLock()
    {
        QFETCH(Kind, kind);
        acceptedCallNotRecorded(kind, Refusal::WriteLock);
    }
    // One function each: a disk still full at the clean-up leaves the reset to the watchdog.
    void fullDiskControl() { acceptedCallNotRecorded(Kind::Control, Refusal::FullDisk); }
    void fullDiskOvertime() { acceptedCallNotRecorded(Kind::Overtime, Refusal::FullDisk); }

    // A peer holding the lock when the call arrives, for each answer of the control send and
    // the signed registration: once the lock is gone, the refused row holds what a row of the
    // same answer that went through holds (the queue row included), each call sent once.
    void answersCustoms()
    {
        Prog prog;
        const QString db = prog.db();
        const QString response = FakeAnswers::rootResponse(QStringLiteral("G-K"), QStringLiteral("Kontrol edildi"));
        const QString error = FakeAnswers::rootError(QStringLiteral("Beyanname hatalı"));
        const QString tResponse = FakeAnswers::rootResponse(QStringLiteral("G-T"), QStringLiteral("Tescil edildi"));
        const QString tError = FakeAnswers::rootError(QStringLiteral("Hata Oluştu: imza geçersiz"));
        // Refused: 1 to 4; their twins 5 to 8, in the order the walk sends them.
        queueDeclaration(db, 1, QStringLiteral("K-1"), QStringLiteral("K"));
        queueDeclaration(db, 2, QStringLiteral("K-2"), QStringLiteral("K"));
        queueRegistration(db, 3, QStringLiteral("T-1"));
        queueRegistration(db, 4, QStringLiteral("T-2"));
        queueDeclaration(db, 5, QStringLiteral("K-3"), QStringLiteral("K"));
        queueDeclaration(db, 6, QStringLiteral("K-4"), QStringLiteral("K"));
        queueRegistration(db, 7, QStringLiteral("T-3"));
        queueRegistration(db, 8, QStringLiteral("T-4"));
        for (const auto &[path, root] : QList<std::pair<QString, QString>>{{kKontrolPath, response}, {kKontrolPath, error},
                                                                           {kTescilPath, tResponse}, {kTescilPath, tError}})
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, root)).delayed(1000));
        for (const auto &[path, root] : QList<std::pair<QString, QString>>{{kKontrolPath, response}, {kKontrolPath, error},
                                                                           {kTescilPath, tResponse}, {kTescilPath, tError}})
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, root)));

        QVERIFY2(prog.start(), prog.all().constData());
        refusedRuns(prog, {{1, QStringLiteral("K-1"), {}}, {2, QStringLiteral("K-2"), {}}, {3, QStringLiteral("T-1"), {}},
                           {4, QStringLiteral("T-2"), {}}});
        QVERIFY(prog.out.contains("(GUID: G-K) veritabanına yazılamadı"));
        QVERIFY(prog.out.contains("(GUID: G-T) veritabanına yazılamadı"));
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        const QString status = QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = %1");
        for (const auto &[id, st] : QList<std::pair<int, int>>{{5, 17}, {6, 20}, {7, 17}, {8, 20}})
            QVERIFY2(prog.waitFor(status.arg(id), st), prog.all().constData());
        QVERIFY(prog.waitIdle());

        sameRecords(prog, QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), {{1, 5}, {2, 6}, {3, 7}, {4, 8}});
        sameRecords(prog, QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), {{1, 5}, {2, 6}, {3, 7}, {4, 8}});
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMESAJQUEID IN (2, 4, 6, 8)")), 0);
        for (const char *ref : {"T-1", "T-3"})
            QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST WHERE TESCILGUID = 'G-T' AND WSREFID = '%1'")
                                      .arg(QLatin1String(ref))),
                     1);
        QCOMPARE(requestsTo(prog.sends, kKontrolPath), 4);
        QCOMPARE(requestsTo(prog.sends, kTescilPath), 4);
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // The same for the ready notification and the overtime application.
    void answersApplications()
    {
        Prog prog;
        const QString db = prog.db();
        const QString response = FakeAnswers::rootResponse(QStringLiteral("G-A"), QStringLiteral("Alındı"));
        const QString error = FakeAnswers::rootError(QStringLiteral("Başvuru hatalı"));
        for (int id = 1; id <= 4; ++id) {
            queueReadyNotification(db, id, QStringLiteral("I-%1").arg(id));
            queueOvertime(db, id, QStringLiteral("F-%1").arg(id));
        }
        // The walk sends I-1 to I-4, then F-1 to F-4; the first two of each are refused.
        for (const QString &path : {kIghbPath, kMesaiPath}) {
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, response)).delayed(1000));
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, error)).delayed(1000));
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, response)));
            prog.sends.enqueue(FakeReply::envelope(wrapped(path, error)));
        }

        QVERIFY2(prog.start(), prog.all().constData());
        refusedRuns(prog, {{1, QStringLiteral("I-1"), {}}, {2, QStringLiteral("I-2"), {}}, {5, QStringLiteral("F-1"), {}},
                           {6, QStringLiteral("F-2"), {}}});
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT STATU FROM FAZLAMESAI WHERE FAZLAMESAIID = 4"), 90), prog.all().constData());
        QVERIFY(prog.waitIdle());

        sameRecords(prog, QStringLiteral("IGHB"), QStringLiteral("IGHBID"), {{1, 3}, {2, 4}});
        sameRecords(prog, QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), {{1, 3}, {2, 4}});
        QCOMPARE(prog.settled(QStringLiteral("SELECT STATU FROM IGHB WHERE IGHBID = 1")), 10);
        QCOMPARE(prog.settled(QStringLiteral("SELECT STATU FROM IGHB WHERE IGHBID = 2")), 90);
        QCOMPARE(prog.settled(QStringLiteral("SELECT STATU FROM FAZLAMESAI WHERE FAZLAMESAIID = 1")), 2);
        QCOMPARE(prog.settled(QStringLiteral("SELECT STATU FROM FAZLAMESAI WHERE FAZLAMESAIID = 2")), 90);
        for (int id = 1; id <= 4; ++id) {
            QCOMPARE(requestsFor(prog.sends, kIghbPath, QStringLiteral("I-%1").arg(id)), 1);
            QCOMPARE(requestsFor(prog.sends, kMesaiPath, QStringLiteral("F-%1").arg(id)), 1);
        }
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // The program is stopped while an outcome is kept (SIGTERM, and in another life SIGKILL)
    // and started again: the outcome is posted at start-up before any call, and each call
    // went out once over the lives.
    void stoppedWhileKept()
    {
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("RA"));
        queueDeclaration(prog.db(), 2, QStringLiteral("RB"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-A"))).delayed(1000));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-B"))).delayed(1000));
        const QString guidOf = QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID = q.WSMQWSMESAJID"
                                              " WHERE q.WSMESAJQUEID = %1 AND q.WSMQGUID = '%2' AND m.WSGUID = '%2'"
                                              " AND q.WSMQSTATU = 17 AND m.WSSTATU = 17");

        const QList<std::tuple<int, QString, int>> lives = {{SIGTERM, QStringLiteral("RA"), 0}, {SIGKILL, QStringLiteral("RB"), -1}};
        int life = 0;
        for (const auto &[signo, ref, exitCode] : lives) {
            QVERIFY2(prog.start(), prog.all().constData());
            if (life > 0) {
                // The earlier life's record is in before anything is asked for.
                QVERIFY2(prog.waitFor(guidOf.arg(1).arg(QStringLiteral("G-A")), 1, 10000), prog.all().constData());
                QCOMPARE(prog.sends.requestCount(), life);
            }
            LockingPeer peer(prog.db(), prog.sends, life + 1);
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            const bool reported = prog.waitOut("HATA: " + ref.toUtf8() + " nolu mesajın servis cevabı (GUID: G-" + ref.mid(1).toUtf8() + ") "
                                               + kNotRecorded);
            QVERIFY2(reported, prog.all().constData());
            // On disk before the red line: nothing of it is lost with the process.
            QCOMPARE(prog.journalEntries(), 1);
            QCOMPARE(endBySignal(prog.p, signo), exitCode);
            peer.release();
            // The next life publishes its listener anew.
            exec(prog.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
            ++life;
        }
        QVERIFY2(prog.start(), prog.all().constData());
        QVERIFY2(prog.waitFor(guidOf.arg(2).arg(QStringLiteral("G-B")), 1, 10000), prog.all().constData());
        QVERIFY2(prog.waitOut("RB nolu mesajın servis cevabı (GUID: G-B) önceki çalışmadan kalan kaydıyla yazıldı."), prog.all().constData());
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("RA")), 1);
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("RB")), 1);
        QCOMPARE(prog.sends.requestCount(), 2);
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // Between the refused run and the next the peer deletes the row, puts a new declaration
    // into it (still at 10), or gives it another status: nothing is written over its row, the
    // red line names the change, and the new declaration goes out once.
    void peerChanges()
    {
        Prog prog;
        const QString db = prog.db();
        queueDeclaration(db, 1, QStringLiteral("RD"));
        queueDeclaration(db, 2, QStringLiteral("RN"));
        queueDeclaration(db, 3, QStringLiteral("RS"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-D"))).delayed(1000));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-N"))).delayed(1000));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-N2"))));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-S"))).delayed(1000));

        QVERIFY2(prog.start(), prog.all().constData());
        refusedRuns(prog, {{1, QStringLiteral("RD"), {QStringLiteral("DELETE FROM WSMESAJQUE WHERE WSMESAJQUEID = 1"),
                                                     QStringLiteral("DELETE FROM WSMESAJ WHERE WSMESAJID = 1")}},
                           {2, QStringLiteral("RN"), {QStringLiteral("UPDATE WSMESAJ SET WSMESAJXML = '%1' WHERE WSMESAJID = 2")
                                                          .arg(declaration(QStringLiteral("RN-yeni")))}},
                           {4, QStringLiteral("RS"), {QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = 11 WHERE WSMESAJQUEID = 3"),
                                                     QStringLiteral("UPDATE WSMESAJ SET WSSTATU = 11 WHERE WSMESAJID = 3")}}});
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY2(prog.waitOut("HATA: RS nolu mesajın servis cevabı (GUID: G-S) yazılmadı: satır değişmiş (WSMESAJQUE 3: WSMQSTATU 10 -> 11;"
                                  " WSMESAJ 3: WSSTATU 10 -> 11)"),
                 prog.all().constData());
        QVERIFY(prog.waitIdle());
        QVERIFY(prog.out.contains("GUMRUK|KIRMIZI|> HATA: RD nolu mesajın servis cevabı (GUID: G-D) yazılmadı: satır silinmiş (WSMESAJQUE 1)"));
        QVERIFY(prog.out.contains("GUMRUK|KIRMIZI|> HATA: RN nolu mesajın servis cevabı (GUID: G-N) yazılmadı: satır değişmiş (WSMESAJ 2: "));
        QVERIFY(!prog.out.contains("önceki çalışmadan kalan kaydıyla yazıldı"));

        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1")), 0);
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMESAJQUEID = 1")), 0);
        // The new declaration went out once and holds its own answer.
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 2 AND WSGUID = 'G-N2' AND WSSTATU = 17")), 1);
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("RN")), 1);
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("RN-yeni")), 1);
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 3 AND WSSTATU = 11 AND COALESCE(WSGUID, '') = ''")), 1);
        QCOMPARE(prog.settled(QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = 3")), 11);
        QCOMPARE(prog.sends.requestCount(), 4);
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // A lock held over many run requests: the post and the run's clean-up are refused, and so
    // is the run's end at every request and tick while the lock is held (no run goes). Within
    // two poll ticks of the release the kept outcome is in the database without a run request,
    // and the run's end has cleared the request.
    void lockPastWatchdog()
    {
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("W"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-W"))).delayed(1000));
        QVERIFY2(prog.start(), prog.all().constData());

        LockingPeer peer(prog.db(), prog.sends, 1);
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY2(prog.waitOut("HATA: W nolu mesajın servis cevabı (GUID: G-W) " + kNotRecorded), prog.all().constData());
        for (int i = 0; i < 4; ++i) {
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            QTest::qWait(250);
        }
        // A tick under the lock: the kept outcome and the watchdog's reset are both refused.
        QVERIFY2(prog.waitOut("W nolu mesajın servis cevabı (GUID: G-W) hâlâ veritabanına yazılamıyor", 1, 15000 + kLockWaitMs * 4 + 5000),
                 prog.all().constData());
        QVERIFY2(prog.waitErr("HATA|", kLockWaitMs * 2 + 2000, prog.err.size()), prog.all().constData());
        QCOMPARE(prog.settled(QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = 1")), 10);
        peer.release();
        QElapsedTimer sinceRelease;
        sinceRelease.start();

        QVERIFY2(prog.waitFor(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1 AND WSSTATU = 17 AND WSGUID = 'G-W'"), 1,
                              2 * 15000 + kLockWaitMs * 2),
                 prog.all().constData());
        QVERIFY(sinceRelease.elapsed() < 2 * 15000 + kLockWaitMs * 2);
        QVERIFY(prog.waitIdle());
        // The same tick's watchdog clears the request after the record; no run follows.
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID LIMIT 1"), 0, 10000), prog.all().constData());
        QVERIFY2(prog.out.count("W nolu mesaj gönderilecek...") == 1, prog.all().constData());
        QCOMPARE(prog.sends.requestCount(), 1);
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // A 40 s write lock of the declaration application over a run's clean-up, with a lock wait
    // of 2 s: the run's end is refused and said once in red, the ticks under the lock run
    // nothing, and within one poll tick of the lock's end APPINUSE and DOVREKPROC are 0 (the
    // watchdog would have taken some 90 s); a run asked for then goes.
    void lockOverCleanUp()
    {
        constexpr int lockMs = 40000;
        constexpr int pollTickMs = 15000;
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("L1"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-L1"))).delayed(1000));
        QVERIFY2(prog.start(), prog.all().constData());

        LockingPeer peer(prog.db(), prog.sends, 1, lockMs + 20000);
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY(QTest::qWaitFor([&] { return peer.locked(); }, 10000));
        QElapsedTimer locked;
        locked.start();
        const QByteArray waits = "GUMRUK|KIRMIZI|> HATA: Çalışmanın bitişi veritabanına yazılamadı (APPINUSE, DOVREKPROC): ";
        QVERIFY2(prog.waitOut(waits, 1, 1000 + kLockWaitMs * 4), prog.all().constData());
        QVERIFY2(prog.out.contains("GUMRUK|KIRMIZI|> HATA: L1 nolu mesajın servis cevabı (GUID: G-L1) " + kNotRecorded),
                 prog.all().constData());
        QTest::qWait(int(lockMs - locked.elapsed()));
        // The ticks under the lock: the end still owed, said no more, no run.
        QCOMPARE(query(prog.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 1);
        QCOMPARE(query(prog.db(), QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID LIMIT 1")), 1);
        prog.read();
        QCOMPARE(prog.out.count(waits), 1);
        QCOMPARE(prog.out.count("L1 nolu mesaj gönderilecek..."), 1);
        peer.release();
        QElapsedTimer released;
        released.start();

        QVERIFY2(prog.waitFor(QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'"), 0,
                              pollTickMs + kLockWaitMs * 3),
                 prog.all().constData());
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID LIMIT 1"), 0, 5000),
                 prog.all().constData());
        QVERIFY(released.elapsed() < pollTickMs + kLockWaitMs * 3);
        QVERIFY2(prog.waitOut("GUMRUK|SIYAH|> Önceki çalışmanın bitişi veritabanına yazıldı."), prog.all().constData());
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1 AND WSSTATU = 17 AND WSGUID = 'G-L1'")), 1);

        // The peer asks for a run: it goes, and sends the row queued since.
        for (const QString &sql : declarationRows(2, QStringLiteral("L2")))
            exec(prog.db(), sql);
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-L2"))));
        exec(prog.db(), QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 1"));
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 2 AND WSSTATU = 17 AND WSGUID = 'G-L2'"),
                              1, pollTickMs + 10000),
                 prog.all().constData());
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("L1")), 1);
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("L2")), 1);
        QVERIFY(prog.waitIdle());
        QVERIFY(journalfiles::holdsNothing(prog.journal()));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // A journal that is a folder, that cannot be written, or that holds garbage: red lines (an
    // HATA| line at start-up), no crash, nothing dropped silently, no call sent twice.
    void journalFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("read-only") << QStringLiteral("read-only");
        QTest::newRow("garbage") << QStringLiteral("garbage");
    }
    void journalFaults()
    {
        QFETCH(QString, fault);
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("J"));
        std::unique_ptr<ReadOnlyFile> readOnly;
        const QByteArray garbage = "çöp\n{\"v\":1,\"reference\":\"kesik\n";
        if (fault == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(prog.journal()));
        } else {
            prog.dir.writeFile(kJournal, fault == QLatin1String("garbage") ? garbage : QByteArray());
            if (fault == QLatin1String("read-only")) {
                readOnly = std::make_unique<ReadOnlyFile>(prog.journal());
                if (!readOnly->readOnly())
                    QSKIP("no file can be made read-only here (needs a mount namespace of its own)");
            }
        }
        QVERIFY2(prog.start(), prog.all().constData());

        if (fault == QLatin1String("garbage")) {
            QVERIFY2(prog.waitErr("HATA|Bekleyen kayıt dosyasında okunamayan 2 kayıt var; bunlar "), prog.all().constData());
            QVERIFY(prog.out.contains("GUMRUK|KIRMIZI|> HATA: Bekleyen kayıt dosyasında okunamayan 2 kayıt var"));
            const QStringList aside = QDir(prog.dir.path()).entryList({kJournal + QStringLiteral(".bozuk-*")});
            QCOMPARE(aside.size(), 1);
            QFile f(QDir(prog.dir.path()).filePath(aside.first()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), garbage);
            QVERIFY(journalfiles::holdsNothing(prog.journal()));
            // The program goes on as ever.
            prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-J"))));
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        } else {
            if (fault == QLatin1String("folder")) {
                QVERIFY2(prog.waitErr("HATA|Bekleyen kayıt dosyası okunamadı ("), prog.all().constData());
                QVERIFY(prog.err.contains("): bir klasör"));
            }
            prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-J"))).delayed(1000));
            refusedRuns(prog, {{1, QStringLiteral("J"), {}}});
            QVERIFY2(prog.out.contains("GUMRUK|KIRMIZI|> HATA: Bekleyen kayıt dosyası ("), prog.all().constData());
            QVERIFY(prog.out.contains(") yazılamadı: "));
            QVERIFY(prog.out.contains("(GUID: G-J) veritabanına yazılamadı; çalışma durduruldu, kayıt yalnızca bellekte tutuluyor"));
            // The next run posts it from memory before it sends anything.
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        }
        // Recorded (from memory, after a refusal) and sent once.
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1 AND WSSTATU = 17 AND WSGUID = 'G-J'"), 1),
                 prog.all().constData());
        QVERIFY(prog.waitIdle());
        QCOMPARE(prog.sends.requestCount(), 1);
        QCOMPARE(endBySignal(prog.p), 0);
        prog.read();
        QVERIFY2(!prog.err.contains("yazılamadan program kapandı"), prog.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestRefusedWrites)
#include "tst_refusedwrites.moc"
