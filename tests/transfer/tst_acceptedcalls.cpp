// What went out stays recorded: the run holds no lock on the database while it waits on a
// service, an accepted call whose answer cannot be read or whose working file cannot be
// written is recorded and never sent again, a record the database refuses is kept whole over
// a restart and written only over the row as the call left it, and a failure before a call
// leaves the row as it was. End to end through the run against one loopback fake of every
// customs service and one of the query service.
#include "support/JournalFiles.h"
#include "SendFixture.h"

#include "support/LockingPeer.h"
#include "transfer/ClaimStore.h"
#include "transfer/Installation.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/QueryDay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {
const QString kBeyanname = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Gelen><RefID>R-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
    "<BeyannameBilgi><Beyanname_no>B-1</Beyanname_no><Kap_adedi>%1</Kap_adedi></BeyannameBilgi></Gelen>");

const QString kKontrolPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS");
const QString kTescilPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/TescilWS");
const QString kIghbPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/IGHB");
const QString kMesaiPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/FazlaMesaiWS");

enum class Kind { Control, Registration, ReadyNotification, Overtime, GlobalAccount };

// Columns two rows of the same answer differ in by themselves: keys and references.
const QStringList kOwnColumns = {QStringLiteral("WSMESAJID"), QStringLiteral("WSMESAJQUEID"), QStringLiteral("WSMQWSMESAJID"),
                                 QStringLiteral("WSREFID"), QStringLiteral("WSMQREFID"), QStringLiteral("IGHBID"),
                                 QStringLiteral("FAZLAMESAIID"), QStringLiteral("BASVURUID"), QStringLiteral("REFID"),
                                 QStringLiteral("ADRESID")};

// The row as a record compares: times only as set or not (two runs stamp different ones).
QVariantMap comparable(QVariantMap m)
{
    for (const QString &c : kOwnColumns)
        m.remove(c);
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it.value().typeId() == QMetaType::QDateTime)
            it.value() = QStringLiteral("<time>");
    return m;
}


// Copies of a row under the keys from..to (its key columns set to each), in one statement.
void copyRow(const QString &dbPath, const QString &table, const QStringList &keyColumns, int id, int from, int to)
{
    const QString name = QStringLiteral("kopya");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QStringList columns, values;
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)));
        while (q.next()) {
            const QString c = q.value(0).toString();
            columns << c;
            values << (keyColumns.contains(c, Qt::CaseInsensitive) ? QStringLiteral("n.k") : QStringLiteral("t.") + c);
        }
        QVERIFY2(q.exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT %1 UNION ALL SELECT k + 1 FROM n WHERE k < %2)"
                                       " INSERT INTO %3 (%4) SELECT %5 FROM %3 t, n WHERE t.%6 = %7")
                            .arg(from)
                            .arg(to)
                            .arg(table, columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')), keyColumns.first())
                            .arg(id)),
                 qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

struct AcceptedFixture : SendFixture
{
    // The query service on a fake of its own, so that a follow-up query never takes a send's
    // answer; it answers HTTP 500 unless told otherwise.
    FakeSoapServer queries;

    AcceptedFixture()
    {
        addresses.IGHBWSAdres = server.url(kIghbPath);
        addresses.FazlaMesaiWSAdres = server.url(kMesaiPath);
    }
    void ownQueryService() { addresses.BeyannameSorgulamaWSAdres = queries.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS")); }
    // A short lock wait, read at the run's reconnect.
    void lockWait(int ms) const
    {
        app.writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                      QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n").arg(ms)));
    }
    QString journal() const { return dosya(kBekleyenKayitDosyasi); }
    // The entries the journal keeps (its lines less the removals).
    QList<journal::Entry> journalEntries() const
    {
        QFile f(journal());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return journal::parseFiles({f.readAll()}).entries;
    }
    // The program ends and starts again on the same folder: a new data module and run, and
    // the start-up that posts what is kept.
    void restart()
    {
        run.reset();
        host.reset();
        dm.reset();
        state = RunState{};
        dm = app.createDataModule();
        host = std::make_unique<WindowStandIn>(*dm, console);
        run = std::make_unique<TransferRun>(*dm, console, *host, state, addresses, [this] { return host->texts; });
        run->setPhase(RunPhase::Send, GonderimFazi);
        run->setPhase(RunPhase::SignedRegistration, TescilFazi);
        run->startUp();
    }
    // What the watchdog does for a run whose clean-up the lock refused.
    void watchdog()
    {
        state = RunState{};
        Handshake::SetAppInUse(*dm, ProgramInfo::Adi, 0);
        Handshake::SetRunRequest(*dm, 0);
    }
    // A run the database refuses once the service has the call: the outcome is kept.
    void refusedRun(int mode, const QStringList &peerChanges = {})
    {
        LockingPeer peer(app.dbPath(), server, server.requestCount() + 1);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, execute(mode));
        QVERIFY(peer.locked());
        peer.release(peerChanges);
        QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
        watchdog();
    }

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.target == path.toLatin1() ? 1 : 0;
        return n;
    }
    // A folder where the program writes a file (a file where it makes a folder): that write fails.
    void blockFile(const QString &name) const
    {
        if (name == QLatin1String("GumrukServisDebug")) {
            QFile f(QDir(app.path()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir(app.path()).mkdir(name));
        }
    }

    int controlRow(const QString &kapAdedi = QStringLiteral("3")) { return ekle(0, kBeyanname.arg(kapAdedi)); }
    // A control row of an installation started as the program starts, sent and kept: its claim
    // and its journal entry stand.
    int keptControlRow()
    {
        ownQueryService();
        lockWait(300);
        restart();
        const int id = controlRow();
        answerFor(Kind::Control, FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Alındı")), 800);
        refusedRun(0);
        return id;
    }
    int applicationRow(Kind kind)
    {
        switch (kind) {
        case Kind::ReadyNotification: {
            // The sender's tax number and the declarations come from rows of their own.
            const int adres = insert(QStringLiteral("ADRES"), {{QStringLiteral("VERGINO"), QStringLiteral("1234567890")}});
            const int id = insert(QStringLiteral("IGHB"), {{QStringLiteral("REFID"), QStringLiteral("R-%1").arg(next++)},
                                                           {QStringLiteral("PLAKABILGISI"), QStringLiteral("34 AB 12")},
                                                           {QStringLiteral("ADRESID"), adres},
                                                           {QStringLiteral("STATU"), 1}});
            insert(QStringLiteral("IGHBBEYANNAME"), {{QStringLiteral("IGHBID"), id}, {QStringLiteral("TESCILNO"), QStringLiteral("24340100EX000001")}});
            return id;
        }
        case Kind::Overtime:
        case Kind::GlobalAccount:
            return insert(kind == Kind::Overtime ? QStringLiteral("FAZLAMESAI") : QStringLiteral("GLOBALHESAPBASVURU"),
                          {{QStringLiteral("REFID"), QStringLiteral("R-%1").arg(next++)},
                           {QStringLiteral("KULLANICIADI"), QStringLiteral("m")}, {QStringLiteral("SIFRE"), QStringLiteral("s")},
                           {QStringLiteral("STATU"), 1}});
        default:
            return 0;
        }
    }
    int rowOf(Kind kind)
    {
        switch (kind) {
        case Kind::Control: return controlRow();
        case Kind::Registration: return registrationRow();
        default: return applicationRow(kind);
        }
    }
    // The service's answer for a row of this kind, with `root` in its Root.
    void answerFor(Kind kind, const QString &root, int delayMs = 0)
    {
        const QString ns = QString::fromLatin1(FakeAnswers::AspNetNs);
        QString body;
        switch (kind) {
        case Kind::Control: body = FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"), root); break;
        case Kind::Registration: body = FakeAnswers::rootAnswer(QStringLiteral("TescilResponse"), root); break;
        case Kind::ReadyNotification: body = FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), root); break;
        case Kind::Overtime: body = FakeAnswers::rootAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"), root, ns, ns); break;
        case Kind::GlobalAccount: body = FakeAnswers::rootAnswer(QStringLiteral("GlobalHesapBasvuruResponse"), root, ns, ns); break;
        }
        server.enqueue(FakeReply::envelope(body).delayed(delayMs));
    }
    // Every row a record of this kind writes, comparable.
    QList<QVariantMap> record(Kind kind, int id)
    {
        switch (kind) {
        case Kind::Control:
        case Kind::Registration: {
            const QString ref = mesaj(id).value("WSREFID").toString();
            return {comparable(mesaj(id)), comparable(que(id)),
                    {{QStringLiteral("guidList"),
                      scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST WHERE WSREFID = :R"), {{QStringLiteral("R"), ref}})}}};
        }
        case Kind::ReadyNotification: return {comparable(row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id))};
        case Kind::Overtime: return {comparable(row(QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id))};
        case Kind::GlobalAccount: return {comparable(row(QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), id))};
        }
        return {};
    }
    QString refOf(Kind kind, int id)
    {
        switch (kind) {
        case Kind::Control:
        case Kind::Registration: return que(id).value("WSMQREFID").toString();
        case Kind::ReadyNotification: return row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id).value("REFID").toString();
        case Kind::Overtime: return row(QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id).value("REFID").toString();
        case Kind::GlobalAccount:
            return row(QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), id).value("REFID").toString();
        }
        return QString();
    }
    QString pathOf(Kind kind) const
    {
        switch (kind) {
        case Kind::Control: return kKontrolPath;
        case Kind::Registration: return kTescilPath;
        case Kind::ReadyNotification: return kIghbPath;
        default: return kMesaiPath;
        }
    }

    int registrationRow(const QVariant &imza = QByteArray(120, 'S'))
    {
        Mesaj m;
        m.tipi = 1;
        m.statu = 12;
        m.imza = imza;
        return ekle(m);
    }
};
} // namespace

Q_DECLARE_METATYPE(Kind)

// The declaration application on a connection of its own, on a thread: once the fake has
// the first request, `work` runs with it (waiting up to `busyMs` for the database).
class PeerAtFirstRequest
{
public:
    using Work = std::function<void(QSqlQuery &, QString *error)>;
    PeerAtFirstRequest(const FakeSoapServer &server, const QString &dbPath, int busyMs, Work work)
    {
        m_thread = std::thread([this, &server, dbPath, busyMs, work = std::move(work)] {
            const QDeadlineTimer deadline(10000);
            while (server.requestCount() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
                db.setDatabaseName(dbPath);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
                if (db.open()) {
                    QSqlQuery q(db);
                    work(q, &m_error);
                } else {
                    m_error = db.lastError().text();
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("peer"));
        });
    }
    ~PeerAtFirstRequest() { join(); }
    // What went wrong for the peer, once its thread is done.
    QString join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_error;
    }

private:
    std::thread m_thread;
    QString m_error;
};

enum class Where {
    Again, Moved, MovedUnder, OtherFileSystem, Copied, CopiedOutOfReach, CopiedThenRenamed, HostRenamed, OtherMachine,
    FileDeleted, OlderHere, OlderOtherHost, OlderOtherFolder, IdAlone, Unwritable, FolderInPlace, FifoInPlace, LinkInPlace
};

class TestAcceptedCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The declaration application writes to the shared file while a control send waits on
    // the service: nothing of the run holds it.
    void peerWritesWhileCallWaits()
    {
        AcceptedFixture f;
        const int id = f.controlRow();
        f.server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(
                                                 QStringLiteral("KontrolResponse"),
                                                 FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("tamam"))))
                             .delayed(4000));
        const QString dbPath = f.app.dbPath();
        bool inserted = false, updated = false;
        PeerAtFirstRequest peer(f.server, dbPath, 1000, [&](QSqlQuery &q, QString *error) {
            inserted = q.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE) VALUES ('eş')"));
            if (!inserted)
                *error = q.lastError().text();
            updated = q.exec(QStringLiteral("UPDATE DOVREK SET DOVREKPROC=1"));
            if (!updated)
                *error = q.lastError().text();
        });
        f.execute(2);
        const QString peerError = peer.join();
        QVERIFY2(inserted && updated, qPrintable(peerError));
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJCOMMAND")).toInt(), 1);
    }

    // A call the service answered, and then something fails: its reading or a file after it.
    // The row holds its sent state after the first run, and the second run sends nothing.
    void acceptedThenFailing_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("answer");  // what the service's Root holds
        QTest::addColumn<QString>("blocked"); // a file that cannot be written, or ""
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("guid");

        const QString ok = FakeAnswers::rootResponse(QStringLiteral("G-9"), QStringLiteral("Alındı"));
        QTest::newRow("registration, element in Guid") << Kind::Registration
            << QStringLiteral("<Response><Guid><x/></Guid><Durum>d</Durum></Response>") << QString() << false << 16 << QString();
        QTest::newRow("registration, Error with elements in Message") << Kind::Registration
            << QStringLiteral("<Error><Message><b>x</b></Message></Error>") << QString() << false << 16 << QString();
        QTest::newRow("registration, tescilsonuc.xml cannot be written") << Kind::Registration << ok
            << QStringLiteral("tescilsonuc.xml") << false << 17 << QStringLiteral("G-9");
        QTest::newRow("control, element in Guid") << Kind::Control
            << QStringLiteral("<Response><Guid><x/></Guid></Response>") << QString() << false << 16 << QString();
        QTest::newRow("control, Error with elements in Message") << Kind::Control
            << QStringLiteral("<Error><Message><b>x</b></Message></Error>") << QString() << false << 16 << QString();
        QTest::newRow("control, sonuc.xml cannot be written") << Kind::Control << ok << QStringLiteral("sonuc.xml")
            << false << 17 << QStringLiteral("G-9");
        QTest::newRow("control error answer, gelencevap.xml cannot be written") << Kind::Control
            << FakeAnswers::rootError(QStringLiteral("Hatalı beyanname")) << QStringLiteral("gelencevap.xml") << false << 20
            << QString();
        QTest::newRow("control, dump cannot be written") << Kind::Control << ok << QStringLiteral("GumrukServisDebug")
            << false << 17 << QStringLiteral("G-9");
        QTest::newRow("ready notification, sonuc.xml cannot be written") << Kind::ReadyNotification << ok
            << QStringLiteral("sonuc.xml") << false << 10 << QStringLiteral("G-9");
        QTest::newRow("overtime application, sonuc.xml cannot be written") << Kind::Overtime << ok
            << QStringLiteral("sonuc.xml") << false << 2 << QStringLiteral("G-9");
        QTest::newRow("overtime application, FMSLog.txt cannot be written") << Kind::Overtime << ok
            << QStringLiteral("FMSLog.txt") << true << 2 << QStringLiteral("G-9");
        QTest::newRow("overtime application, element in Guid") << Kind::Overtime
            << QStringLiteral("<Response><Guid><x/></Guid></Response>") << QString() << false << 90 << QString();
        QTest::newRow("global-account application, sonuc.xml cannot be written") << Kind::GlobalAccount << ok
            << QStringLiteral("sonuc.xml") << false << 2 << QStringLiteral("G-9");
        // Each text is read on its own: a readable GUID counts whatever "Durum" holds.
        const QString durumElement = QStringLiteral("<Response><Guid>G-9</Guid><Durum><b>x</b></Durum></Response>");
        QTest::newRow("control, element in Durum") << Kind::Control << durumElement << QString() << false << 17
            << QStringLiteral("G-9");
        QTest::newRow("registration, element in Durum") << Kind::Registration << durumElement << QString() << false << 17
            << QStringLiteral("G-9");
        QTest::newRow("overtime application, element in Durum") << Kind::Overtime << durumElement << QString() << false
            << 2 << QStringLiteral("G-9");
        QTest::newRow("global-account application, element in Durum") << Kind::GlobalAccount << durumElement << QString()
            << false << 2 << QStringLiteral("G-9");
    }
    void acceptedThenFailing()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, answer);
        QFETCH(QString, blocked);
        QFETCH(bool, logOn);
        QFETCH(int, statu);
        QFETCH(QString, guid);

        AcceptedFixture f;
        f.host->runChoices.fazlaMesaiLog = logOn;
        f.host->runChoices.gumrukServisDebug = true;
        if (!blocked.isEmpty())
            f.blockFile(blocked);
        int id = 0;
        QString path;
        switch (kind) {
        case Kind::Control:
            id = f.controlRow();
            path = kKontrolPath;
            f.rootCevap(QStringLiteral("Kontrol"), answer);
            break;
        case Kind::Registration:
            id = f.registrationRow();
            path = kTescilPath;
            f.rootCevap(QStringLiteral("Tescil"), answer);
            break;
        case Kind::ReadyNotification:
            id = f.insert(QStringLiteral("IGHB"),
                          {{QStringLiteral("REFID"), QStringLiteral("R-1")}, {QStringLiteral("STATU"), 1}});
            path = kIghbPath;
            f.server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), answer)));
            break;
        case Kind::Overtime:
        case Kind::GlobalAccount: {
            const bool overtime = kind == Kind::Overtime;
            id = f.insert(overtime ? QStringLiteral("FAZLAMESAI") : QStringLiteral("GLOBALHESAPBASVURU"),
                          {{QStringLiteral("REFID"), QStringLiteral("R-1")}, {QStringLiteral("KULLANICIADI"), QStringLiteral("m")},
                           {QStringLiteral("SIFRE"), QStringLiteral("s")}, {QStringLiteral("STATU"), 1}});
            path = kMesaiPath;
            const QString ns = QString::fromLatin1(FakeAnswers::AspNetNs);
            f.server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(
                overtime ? QStringLiteral("FazlaMesaiBasvuruResponse") : QStringLiteral("GlobalHesapBasvuruResponse"), answer,
                ns, ns)));
            break;
        }
        }

        f.execute();
        // Status and GUID of the row; for the customs queue also those of the queue row while
        // it is still queued, which mirror the message row.
        auto state = [&]() -> QStringList {
            QVariantMap r;
            switch (kind) {
            case Kind::Control:
            case Kind::Registration: {
                const QVariantMap q = f.que(id), m = f.mesaj(id);
                QStringList out{m.value("WSSTATU").toString(), m.value("WSGUID").toString()};
                if (!q.isEmpty())
                    out << q.value("WSMQSTATU").toString() << q.value("WSMQGUID").toString();
                return out;
            }
            case Kind::ReadyNotification: r = f.row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id); break;
            case Kind::Overtime: r = f.row(QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id); break;
            case Kind::GlobalAccount: r = f.row(QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), id); break;
            }
            return {r.value("STATU").toString(), r.value("MESAJGUID").toString()};
        };
        const QStringList afterFirst = state();
        QCOMPARE(afterFirst.mid(0, 2), QStringList({QString::number(statu), guid}));
        if (afterFirst.size() > 2)
            QCOMPARE(afterFirst.mid(2), afterFirst.mid(0, 2));
        if (!blocked.isEmpty() && blocked != QLatin1String("GumrukServisDebug"))
            QVERIFY2(!f.console.texts().filter(QStringLiteral("HATA: ")).isEmpty(), qPrintable(f.console.texts().join('\n')));

        f.execute();
        QCOMPARE(f.requestsTo(path), 1);
        QCOMPARE(state(), afterFirst);
    }

    // The database refuses the record of an accepted call (the declaration application holds
    // its lock past the lock wait): the whole outcome goes into the journal, the red line names
    // it with the GUID, and after a restart it is posted before anything is sent. The row then
    // holds what an unrefused run of the same answer writes, and each call went out once.
    void keptRecordOverRestart_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("guid"); // as the red line names it
        const QString ok = FakeAnswers::rootResponse(QStringLiteral("G-7"), QStringLiteral("Alındı"));
        QTest::newRow("control, Response with GUID") << Kind::Control << ok << QStringLiteral("G-7");
        QTest::newRow("control, Error") << Kind::Control << FakeAnswers::rootError(QStringLiteral("Hatalı beyanname"))
                                        << QStringLiteral("yok");
        QTest::newRow("registration, Response with GUID") << Kind::Registration << ok << QStringLiteral("G-7");
        QTest::newRow("registration, Error") << Kind::Registration
                                             << FakeAnswers::rootError(QStringLiteral("Hata Oluştu: imza geçersiz"))
                                             << QStringLiteral("yok");
        QTest::newRow("ready notification, Response with GUID") << Kind::ReadyNotification << ok << QStringLiteral("G-7");
        QTest::newRow("ready notification, Error") << Kind::ReadyNotification
                                                   << FakeAnswers::rootError(QStringLiteral("Tesis kodu hatalı"))
                                                   << QStringLiteral("yok");
        QTest::newRow("overtime application, Response with GUID") << Kind::Overtime << ok << QStringLiteral("G-7");
        QTest::newRow("overtime application, Error") << Kind::Overtime << FakeAnswers::rootError(QStringLiteral("Mesai yok"))
                                                     << QStringLiteral("yok");
        QTest::newRow("global-account application, Response with GUID") << Kind::GlobalAccount << ok << QStringLiteral("G-7");
        QTest::newRow("global-account application, Error") << Kind::GlobalAccount
                                                           << FakeAnswers::rootError(QStringLiteral("Hesap yok"))
                                                           << QStringLiteral("yok");
    }
    void keptRecordOverRestart()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, answer);
        QFETCH(QString, guid);
        AcceptedFixture f;
        f.ownQueryService();
        f.lockWait(300);
        const int refused = f.rowOf(kind);
        const int twin = f.rowOf(kind);
        const QString ref = f.refOf(kind, refused);
        f.answerFor(kind, answer, 800);
        f.refusedRun(0);
        const QStringList red = f.console.texts().filter(QStringLiteral(" veritabanına yazılamadı; çalışma durduruldu, kayıt "));
        QCOMPARE(red.size(), 1);
        QVERIFY2(red.first().contains(QStringLiteral(" nolu mesajın servis cevabı (GUID: %1)").arg(guid)), qPrintable(red.first()));
        QVERIFY2(red.first().startsWith(QStringLiteral("HATA: ") + ref + QLatin1Char(' ')), qPrintable(red.first()));
        QVERIFY2(red.first().contains(kBekleyenKayitDosyasi), qPrintable(red.first()));
        QCOMPARE(f.journalEntries().size(), 1);
        QCOMPARE(f.requestsTo(f.pathOf(kind)), 1);

        f.console.clear();
        f.restart();
        QVERIFY2(!f.console.texts().filter(QStringLiteral("önceki çalışmadan kalan kaydıyla yazıldı")).isEmpty(),
                 qPrintable(f.console.texts().join('\n')));
        QVERIFY(journalfiles::holdsNothing(f.journal()));
        QCOMPARE(f.requestsTo(f.pathOf(kind)), 1);

        f.answerFor(kind, answer);
        f.execute(0);
        QCOMPARE(f.requestsTo(f.pathOf(kind)), 2);
        QCOMPARE(f.record(kind, refused), f.record(kind, twin));
    }

    // Between the refused run and the next the declaration application deletes or changes the
    // row: nothing is written over it, the red line names the change, and a row that is to be
    // sent again (a new version) goes out once more, as the peer left it.
    void peerChangesRow_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("change"); // what the peer commits as it lets go, %1 the row's key
        QTest::addColumn<QString>("line");   // the change as the red line gives it
        QTest::addColumn<QString>("sentAgain"); // what the new version's request holds; "" when it is not sent again
        QTest::newRow("control, row deleted")
            << Kind::Control << QStringLiteral("DELETE FROM WSMESAJQUE WHERE WSMESAJQUEID = %1;DELETE FROM WSMESAJ WHERE WSMESAJID = %1")
            << QStringLiteral("satır silinmiş (WSMESAJQUE ") << QString();
        QTest::newRow("control, new XML at 10")
            << Kind::Control << QStringLiteral("UPDATE WSMESAJ SET WSMESAJXML = '%2' WHERE WSMESAJID = %1")
            << QStringLiteral("satır değişmiş (WSMESAJ %1: WSMESAJXML)") << QStringLiteral(">7<");
        QTest::newRow("control, another status")
            << Kind::Control
            << QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = 21 WHERE WSMESAJQUEID = %1;UPDATE WSMESAJ SET WSSTATU = 21 WHERE WSMESAJID = %1")
            << QStringLiteral("satır değişmiş (WSMESAJQUE %1: WSMQSTATU 10 -> 21; WSMESAJ %1: WSSTATU 10 -> 21)") << QString();
        QTest::newRow("ready notification, another plate")
            << Kind::ReadyNotification << QStringLiteral("UPDATE IGHB SET PLAKABILGISI = '06 XY 99' WHERE IGHBID = %1")
            << QStringLiteral("satır değişmiş (IGHB %1: PLAKABILGISI)") << QStringLiteral("06 XY 99");
        // What the request carried from other rows counts as the row's own.
        QTest::newRow("ready notification, another declaration in its list")
            << Kind::ReadyNotification << QStringLiteral("UPDATE IGHBBEYANNAME SET TESCILNO = '24340100EX000099' WHERE IGHBID = %1")
            << QStringLiteral("satır değişmiş (IGHB %1: IGHBBEYANNAME.TESCILNO)") << QStringLiteral("24340100EX000099");
        QTest::newRow("ready notification, a declaration added to its list")
            << Kind::ReadyNotification
            << QStringLiteral("INSERT INTO IGHBBEYANNAME (IGHBID, TESCILNO) VALUES (%1, '24340100EX000042')")
            << QStringLiteral("satır değişmiş (IGHB %1: IGHBBEYANNAME.TESCILNO)") << QStringLiteral("24340100EX000042");
        QTest::newRow("ready notification, the sender's tax number")
            << Kind::ReadyNotification
            << QStringLiteral("UPDATE ADRES SET VERGINO = '9876543210' WHERE ADRESID = (SELECT ADRESID FROM IGHB WHERE IGHBID = %1)")
            << QStringLiteral("satır değişmiş (IGHB %1: ADRES.VERGINO)") << QStringLiteral("9876543210");
        QTest::newRow("overtime application, withdrawn")
            << Kind::Overtime << QStringLiteral("UPDATE FAZLAMESAI SET STATU = 12 WHERE FAZLAMESAIID = %1")
            << QStringLiteral("satır değişmiş (FAZLAMESAI %1: STATU 1 -> 12)") << QString();
    }
    void peerChangesRow()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, change);
        QFETCH(QString, line);
        QFETCH(QString, sentAgain);
        AcceptedFixture f;
        f.ownQueryService();
        f.lockWait(300);
        const int id = f.rowOf(kind);
        f.answerFor(kind, FakeAnswers::rootResponse(QStringLiteral("G-7"), QStringLiteral("Alındı")), 800);
        QString sql = change.arg(id);
        if (sql.contains(QLatin1String("%2")))
            sql = sql.arg(kBeyanname.arg(QStringLiteral("7")));
        f.refusedRun(2, sql.split(QLatin1Char(';')));
        const QList<QVariantMap> asPeerLeft = f.record(kind, id);

        f.console.clear();
        f.answerFor(kind, FakeAnswers::rootResponse(QStringLiteral("G-8"), QStringLiteral("Yeni")));
        f.execute(2);
        // The line names what changed, and nothing else.
        const QString named = QStringLiteral("(GUID: G-7) yazılmadı: ") + (line.contains(QLatin1String("%1")) ? line.arg(id) : line);
        const QStringList red = f.console.texts().filter(named);
        QVERIFY2(red.size() == 1, qPrintable(f.console.texts().join('\n')));
        QVERIFY(journalfiles::holdsNothing(f.journal()));
        QCOMPARE(f.requestsTo(f.pathOf(kind)), sentAgain.isEmpty() ? 1 : 2);
        if (sentAgain.isEmpty()) {
            QCOMPARE(f.record(kind, id), asPeerLeft);
        } else if (kind == Kind::Control) {
            QCOMPARE(f.mesaj(id).value("WSGUID").toString(), QStringLiteral("G-8"));
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
            QVERIFY(f.server.requests().last().bodyText().contains(sentAgain));
        } else {
            QCOMPARE(f.row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id).value("MESAJGUID").toString(), QStringLiteral("G-8"));
            QVERIFY(f.server.requests().last().bodyText().contains(sentAgain));
        }
    }

    // The login and the address a request goes out from do not say what is applied for: a
    // peer that changes them while the record is kept gets the record posted over its change,
    // and nothing is sent again.
    void loginChangesWhileKept_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("overtime application, password") << Kind::Overtime << QStringLiteral("SIFRE") << QStringLiteral("yeni-şifre");
        QTest::newRow("overtime application, user name") << Kind::Overtime << QStringLiteral("KULLANICIADI") << QStringLiteral("baska");
        QTest::newRow("overtime application, IP") << Kind::Overtime << QStringLiteral("IP") << QStringLiteral("10.1.2.3");
        QTest::newRow("global-account application, password") << Kind::GlobalAccount << QStringLiteral("SIFRE")
                                                              << QStringLiteral("yeni-şifre");
        QTest::newRow("global-account application, IP") << Kind::GlobalAccount << QStringLiteral("IP") << QStringLiteral("10.1.2.3");
    }
    void loginChangesWhileKept()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, column);
        QFETCH(QString, value);
        AcceptedFixture f;
        f.ownQueryService();
        f.lockWait(300);
        const int id = f.rowOf(kind);
        const QString table = kind == Kind::Overtime ? QStringLiteral("FAZLAMESAI") : QStringLiteral("GLOBALHESAPBASVURU");
        const QString key = kind == Kind::Overtime ? QStringLiteral("FAZLAMESAIID") : QStringLiteral("BASVURUID");
        f.answerFor(kind, FakeAnswers::rootResponse(QStringLiteral("G-7"), QStringLiteral("Alındı")), 800);
        f.refusedRun(0, {QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5").arg(table, column, value, key).arg(id)});

        f.console.clear();
        f.execute(0);
        QVERIFY2(!f.console.texts().filter(QStringLiteral("(GUID: G-7) önceki çalışmadan kalan kaydıyla yazıldı.")).isEmpty(),
                 qPrintable(f.console.texts().join('\n')));
        const QVariantMap row = f.row(table, key, id);
        QCOMPARE(row.value("MESAJGUID").toString(), QStringLiteral("G-7"));
        QCOMPARE(row.value("STATU").toInt(), 2);
        QCOMPARE(row.value(column).toString(), value);
        QVERIFY(journalfiles::holdsNothing(f.journal()));
        QCOMPARE(f.requestsTo(kMesaiPath), 1);
    }


    // The row's own data refuses the whole record (a trigger of the declaration application):
    // the least record goes in, and the later phases of the same pass read it: the status query
    // asks for the day the message went out, and its GUID moves the row on.
    void leastRecordReadInSamePass()
    {
        AcceptedFixture f;
        f.ownQueryService();
        const int id = f.controlRow();
        f.exec(QStringLiteral("CREATE TRIGGER ret BEFORE UPDATE ON WSMESAJ WHEN NEW.WSGONDERIMSONUCMESAJI = 'tamam'"
                              " BEGIN SELECT RAISE(ABORT, 'kayıt reddedildi'); END"));
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-3"), QStringLiteral("tamam")));
        f.queries.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
            QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-%1").arg(id), QStringLiteral("G-3"), QStringLiteral("1"))})));
        f.execute(0);
        QVERIFY(!f.console.texts().filter(QStringLiteral("yalnızca durumu ve GUID'i yazıldı")).isEmpty());
        QVERIFY(f.queries.requestCount() >= 1);
        const SentCall status = sentCall(f.queries.requests().at(0));
        QCOMPARE(status.operation, QStringLiteral("IslemSorgula3"));
        QCOMPARE(status.values.at(3), QueryDay::text(QDateTime::currentDateTime()));
        QCOMPARE(f.mesaj(id).value("WSGUID").toString(), QStringLiteral("G-3"));
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 18);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 18);
        QVERIFY(!f.que(id).value("WSMQMESAJGONDERIMZAMANI").isNull());
    }

    // A journal that cannot be written keeps the record in memory, and says so; one that
    // cannot be read at start-up says so; the lines of one with an entry that cannot be read
    // are set aside, and its readable entries are posted. Nothing goes out twice.
    void journalFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("an entry that cannot be read") << QStringLiteral("garbage");
    }
    void journalFaults()
    {
        QFETCH(QString, fault);
        AcceptedFixture f;
        f.ownQueryService();
        f.lockWait(300);
        const int id = f.controlRow();
        const bool folder = fault == QLatin1String("folder");
        if (folder)
            QVERIFY(QDir().mkdir(f.journal()));
        f.answerFor(Kind::Control, FakeAnswers::rootResponse(QStringLiteral("G-7"), QStringLiteral("Alındı")), 800);
        f.refusedRun(2);
        const QString all = f.console.texts().join('\n');
        if (folder) {
            QVERIFY2(!f.console.texts().filter(QStringLiteral("HATA: Bekleyen kayıt dosyası (")).filter(QStringLiteral(") yazılamadı: ")).isEmpty(),
                     qPrintable(all));
            QVERIFY2(!f.console.texts().filter(QStringLiteral("kayıt yalnızca bellekte tutuluyor")).isEmpty(), qPrintable(all));
            // The same program posts it from memory once the database takes it.
            f.console.clear();
            f.execute(2);
            QVERIFY(!f.console.texts().filter(QStringLiteral("önceki çalışmadan kalan kaydıyla yazıldı")).isEmpty());
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
            QCOMPARE(f.que(id).value("WSMQGUID").toString(), QStringLiteral("G-7"));
            // At the next start the folder cannot be read, which is said.
            f.console.clear();
            f.restart();
            QVERIFY2(!f.console.texts().filter(QStringLiteral("HATA: Bekleyen kayıt dosyası okunamadı (")).filter(QStringLiteral("bir klasör")).isEmpty(),
                     qPrintable(f.console.texts().join('\n')));
        } else {
            QCOMPARE(f.journalEntries().size(), 1);
            QFile j(f.journal());
            QVERIFY(j.open(QIODevice::Append));
            const QByteArray torn = "{\"v\":1,\"reference\":\"bozuk\n";
            j.write(torn);
            j.close();
            f.console.clear();
            f.restart();
            QVERIFY2(!f.console.texts().filter(QStringLiteral("okunamayan 1 kayıt var; bunlar ")).isEmpty(),
                     qPrintable(f.console.texts().join('\n')));
            const QStringList aside = QDir(f.app.path()).entryList({kBekleyenKayitDosyasi + QStringLiteral(".bozuk-*")});
            QCOMPARE(aside.size(), 1);
            QCOMPARE(f.dosyaBaytlari(aside.first()), torn);
            // The entry that could be read is posted, and leaves the new journal.
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
            QVERIFY(journalfiles::holdsNothing(f.journal()));
        }
        QCOMPARE(f.requestsTo(kKontrolPath), 1);
    }

    // A registration's error answer is followed by the operation-list query; while it runs,
    // the record that the call went out is held in the journal (a program that dies then posts
    // it at its next start), and it leaves once the answer's record is in.
    void registrationErrorHeldDuringQuery()
    {
        AcceptedFixture f;
        f.ownQueryService();
        const int id = f.registrationRow();
        f.rootCevap(QStringLiteral("Tescil"), FakeAnswers::rootError(QStringLiteral("Hata Oluştu: imza")));
        f.queries.enqueue(FakeReply::httpStatus(500).delayed(1500));
        std::atomic<int> during{-1};
        std::thread watcher([&] {
            const QDeadlineTimer deadline(20000);
            while (f.queries.requestCount() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            during = int(f.journalEntries().size());
        });
        f.execute(2);
        watcher.join();
        QCOMPARE(during.load(), 1);
        QVERIFY(journalfiles::holdsNothing(f.journal()));
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 20);
        QVERIFY(f.que(id).isEmpty());
    }

    // A registration whose answer came back with a 2xx status is not sent again, whatever the
    // body holds: both rows at 16, and the GUID phase finds its operation. A fault, another
    // status or a failure before the status line leave it at 12, to be sent again.
    void registrationAnswers_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("statu");
        QTest::addColumn<int>("requests"); // Tescil requests over the two runs

        QTest::newRow("2xx garbage") << FakeReply::httpStatus(200, "this is no XML <<<", "text/xml") << 16 << 1;
        QByteArray ansi = FakeAnswers::envelope(FakeAnswers::rootAnswer(
                                                    QStringLiteral("TescilResponse"),
                                                    QStringLiteral("<Response><Guid>G-7</Guid><Durum>DURUM</Durum></Response>")))
                              .toUtf8();
        ansi.replace("DURUM", "Kabul edildi \xDE\xFE\xF0"); // Windows-1254 "ŞşĞ" under a utf-8 declaration
        QTest::newRow("2xx Windows-1254 bytes") << FakeReply::httpStatus(200, ansi, "text/xml; charset=utf-8") << 16 << 1;
        QTest::newRow("2xx over the cap")
            << FakeReply::httpStatus(200, QByteArray(64 * 1024 * 1024 + 16, 'x'), "text/xml") << 16 << 1;
        QTest::newRow("SOAP fault") << FakeReply::fault(QStringLiteral("sunucu hatası")) << 12 << 2;
        QTest::newRow("dropped connection") << FakeReply::dropConnection() << 12 << 2;
    }
    void registrationAnswers()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, statu);
        QFETCH(int, requests);
        AcceptedFixture f;
        const int id = f.registrationRow();
        f.server.enqueue(reply);
        f.execute(2);
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), statu);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), statu);
        if (statu == 16)
            QVERIFY(!f.console.texts().filter(QStringLiteral("HATA: Tescil cevabı okunamadı")).isEmpty());
        f.server.enqueue(FakeReply::dropConnection());
        f.execute(2);
        QCOMPARE(f.requestsTo(kTescilPath), requests);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), statu);
    }

    // The row refuses the record of an accepted call for its own data (a trigger of the
    // declaration application, here): the status and GUID alone go in and the walk goes on;
    // when they are refused too, the run ends, and the next run keeps the row from going out
    // again while it serves the others.
    void rowRefusesRecord_data()
    {
        QTest::addColumn<QString>("refused");   // the trigger's condition on the message row
        QTest::addColumn<bool>("runGoesOn");
        QTest::newRow("full record refused") << QStringLiteral("NEW.WSGONDERIMSONUCMESAJI = 'tamam'") << true;
        QTest::newRow("status refused as well") << QStringLiteral("NEW.WSSTATU = 17") << false;
    }
    void rowRefusesRecord()
    {
        QFETCH(QString, refused);
        QFETCH(bool, runGoesOn);
        AcceptedFixture f;
        const int first = f.controlRow();
        const int second = f.controlRow();
        f.exec(QStringLiteral("CREATE TRIGGER ret BEFORE UPDATE ON WSMESAJ WHEN NEW.WSMESAJID = %1 AND %2"
                              " BEGIN SELECT RAISE(ABORT, 'kayıt reddedildi'); END")
                   .arg(first)
                   .arg(refused));
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-3"), QStringLiteral("tamam")));
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-4"), QStringLiteral("tamam")));
        if (runGoesOn) {
            f.execute(2);
        } else {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, f.execute(2));
            QCOMPARE(f.requestsTo(kKontrolPath), 1);
            QVERIFY(!f.console.texts().filter(QStringLiteral("HATA: REF-1 nolu mesajın servis cevabı (GUID: G-3)"
                                                             " veritabanına yazılamadı")).isEmpty());
            QCOMPARE(f.appInUse(), 0);
            f.execute(2);
            QVERIFY(!f.console.texts().filter(QStringLiteral("yeniden gönderilmeyecek")).isEmpty());
        }
        QCOMPARE(f.que(first).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.que(first).value("WSMQGUID").toString(), QStringLiteral("G-3"));
        if (runGoesOn) {
            QCOMPARE(f.mesaj(first).value("WSSTATU").toInt(), 17);
            QCOMPARE(f.mesaj(first).value("WSGUID").toString(), QStringLiteral("G-3"));
            QVERIFY(!f.console.texts().filter(QStringLiteral("yalnızca durumu ve GUID'i yazıldı")).isEmpty());
        }
        QCOMPARE(f.que(second).value("WSMQSTATU").toInt(), 17);
        f.execute(2);
        QCOMPARE(f.requestsTo(kKontrolPath), 2);
    }

    // A failure before the call leaves the row exactly as it was, and the row behind it is
    // sent in the same run.
    void failureBeforeCall_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("integer that does not convert") << Kind::Control;
        QTest::newRow("signed file that cannot be written") << Kind::Registration;
    }
    void failureBeforeCall()
    {
        QFETCH(Kind, kind);
        AcceptedFixture f;
        int bad = 0;
        if (kind == Kind::Control) {
            bad = f.controlRow(QStringLiteral("x1"));
        } else {
            f.blockFile(QStringLiteral("tempgidecek.dim"));
            bad = f.registrationRow();
        }
        const QVariantMap queBefore = f.que(bad), mesajBefore = f.mesaj(bad);
        const int good = f.controlRow();
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("tamam")));
        f.execute(2);
        QCOMPARE(f.que(bad), queBefore);
        QCOMPARE(f.mesaj(bad), mesajBefore);
        QCOMPARE(f.requestsTo(kTescilPath), 0);
        QCOMPARE(f.que(good).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.console.texts().filter(QStringLiteral("HATA: ")).size(), 1);
    }

    // The installation a claim names. The folder itself keeps its id, whatever its name or path
    // on its file system and whatever the machine's host name; a copy of it (whichever starts
    // first, whatever it can read of the first folder's file), one on another file system or
    // machine, or a file of an older version that names another folder or host, gets a new
    // id and keeps the one it found as a former one; a deleted file gives a new id with no
    // former one. An id that cannot be written names the installation by where it runs, with
    // the reason. Whatever else stands at the file's name is never read through: a FIFO does
    // not stop the start, a link is replaced, not followed.
    void installationIdentity_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("copyFirst"); // of a copy: it starts before the first folder does
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("former"); // the first id is named as a former one
        QTest::newRow("started again") << Where::Again << false << true << false;
        QTest::newRow("folder renamed") << Where::Moved << false << true << false;
        QTest::newRow("folder moved under another") << Where::MovedUnder << false << true << false;
        QTest::newRow("folder moved to another file system") << Where::OtherFileSystem << false << false << true;
        QTest::newRow("copied, the copy started first") << Where::Copied << true << false << true;
        QTest::newRow("copied, the first folder started first") << Where::Copied << false << false << true;
        QTest::newRow("copied, the first folder's file out of reach") << Where::CopiedOutOfReach << true << false << true;
        QTest::newRow("copied, the first renamed, the copy started first") << Where::CopiedThenRenamed << true << false << true;
        QTest::newRow("copied, the first renamed and started first") << Where::CopiedThenRenamed << false << false << true;
        QTest::newRow("host renamed") << Where::HostRenamed << false << true << false;
        QTest::newRow("another machine") << Where::OtherMachine << false << false << true;
        QTest::newRow("file deleted") << Where::FileDeleted << false << false << false;
        QTest::newRow("older file, this folder and host") << Where::OlderHere << false << true << false;
        QTest::newRow("older file, another host name") << Where::OlderOtherHost << false << false << true;
        QTest::newRow("older file, another folder") << Where::OlderOtherFolder << false << false << true;
        QTest::newRow("the id alone") << Where::IdAlone << false << false << true;
        QTest::newRow("not writable") << Where::Unwritable << false << false << false;
        QTest::newRow("a folder in its place") << Where::FolderInPlace << false << false << false;
        QTest::newRow("a FIFO in its place") << Where::FifoInPlace << false << false << false;
        QTest::newRow("a link in its place") << Where::LinkInPlace << false << false << false;
    }
    void installationIdentity()
    {
        QFETCH(Where, where);
        QFETCH(bool, copyFirst);
        QFETCH(bool, same);
        QFETCH(bool, former);
        const Installation::Machine here{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("istasyon-1")};
        QTemporaryDir parent;
        std::optional<QTemporaryDir> elsewhere;
        const QString a = parent.filePath(QStringLiteral("a")), b = parent.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkdir(a));
        QString problem;
        const Installation first = Installation::of(a, &problem, here);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!QUuid::fromString(first.id).isNull());
        QVERIFY(first.formerIds.isEmpty());
        QCOMPARE(first.machine, here.id);
        const QString file = QDir(a).filePath(kKurulumDosyasi);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const auto rewrite = [&](const QByteArray &content) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        };
        QString at = a;
        QString original; // the first folder, started too, when `at` is a copy of it
        Installation::Machine now = here;
        switch (where) {
        case Where::Again: break;
        case Where::Moved:
            QVERIFY(QDir().rename(a, b));
            at = b;
            break;
        case Where::MovedUnder:
            QVERIFY(QDir().mkdir(b));
            at = QDir(b).filePath(QStringLiteral("a"));
            QVERIFY(QDir().rename(a, at));
            break;
        case Where::OtherFileSystem: {
            elsewhere.emplace(QStringLiteral("/dev/shm/dovrek-XXXXXX"));
            struct stat there = {}, mine = {};
            if (!elsewhere->isValid() || ::stat(QFile::encodeName(elsewhere->path()).constData(), &there) != 0
                || ::stat(QFile::encodeName(a).constData(), &mine) != 0 || there.st_dev == mine.st_dev)
                QSKIP("no second file system at /dev/shm");
            // Moved so, the folder is copied and the first one removed.
            at = elsewhere->filePath(QStringLiteral("a"));
            QVERIFY(QDir().mkdir(at));
            QVERIFY(QFile::copy(file, QDir(at).filePath(kKurulumDosyasi)));
            QVERIFY(QDir(a).removeRecursively());
            break;
        }
        case Where::Copied:
        case Where::CopiedOutOfReach:
        case Where::CopiedThenRenamed:
            QVERIFY(QDir().mkdir(b));
            QVERIFY(QFile::copy(file, QDir(b).filePath(kKurulumDosyasi)));
            at = b;
            original = a;
            if (where == Where::CopiedThenRenamed) {
                original = parent.filePath(QStringLiteral("a-yeni"));
                QVERIFY(QDir().rename(a, original));
            }
            break;
        case Where::HostRenamed: now.hostName = QStringLiteral("istasyon-2"); break;
        case Where::OtherMachine: {
            now = Installation::Machine::thisOne();
            // This machine's own id, as systemd keeps it.
            QFile machineId(QStringLiteral("/etc/machine-id"));
            if (machineId.open(QIODevice::ReadOnly))
                QCOMPARE(now.id, QString::fromLatin1(machineId.readAll()).trimmed());
            QCOMPARE(now.hostName, QSysInfo::machineHostName());
            QVERIFY(now.id != here.id);
            break;
        }
        case Where::FileDeleted: QVERIFY(QFile::remove(file)); break;
        case Where::OlderHere: rewrite(first.id.toLatin1() + "\nistasyon-1\n" + QFile::encodeName(QDir::toNativeSeparators(a)) + '\n'); break;
        case Where::OlderOtherHost: rewrite(first.id.toLatin1() + "\nbaska-bilgisayar\n" + QFile::encodeName(a) + '\n'); break;
        case Where::OlderOtherFolder:
            rewrite(first.id.toLatin1() + "\nistasyon-1\n" + QFile::encodeName(parent.filePath(QStringLiteral("eski"))) + '\n');
            break;
        case Where::IdAlone: rewrite(first.id.toLatin1() + '\n'); break;
        case Where::Unwritable:
            // A folder that cannot take the file (it is not there: root may write anywhere else).
            at = parent.filePath(QStringLiteral("yok"));
            break;
        case Where::FolderInPlace:
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
            break;
        case Where::FifoInPlace:
            QVERIFY(QFile::remove(file));
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            break;
        case Where::LinkInPlace: {
            // To a copy that holds this installation's id: read through, it would keep it.
            const QString copy = parent.filePath(QStringLiteral("kopya"));
            QVERIFY(QFile::rename(file, copy));
            QVERIFY(QFile::link(copy, file));
            break;
        }
        }
        Installation firstAgain;
        if (!original.isEmpty() && !copyFirst)
            firstAgain = Installation::of(original, nullptr, here);
        const QString originalFile = QDir(original).filePath(kKurulumDosyasi), aside = parent.filePath(QStringLiteral("kenarda"));
        if (where == Where::CopiedOutOfReach)
            QVERIFY(QFile::rename(originalFile, aside)); // the copy can read nothing of it
        const Installation mine = Installation::of(at, &problem, now);
        if (where == Where::CopiedOutOfReach)
            QVERIFY(QFile::rename(aside, originalFile));
        if (!original.isEmpty() && copyFirst)
            firstAgain = Installation::of(original, nullptr, here);
        QCOMPARE(mine.id == first.id, same);
        QCOMPARE(mine.folder, QDir::toNativeSeparators(at));
        QCOMPARE(mine.workstation, now.hostName);
        QCOMPARE(mine.machine, now.id);
        QCOMPARE(mine.formerIds, former ? QStringList{first.id} : QStringList());
        if (!original.isEmpty()) {
            // The first folder stays itself and names no former id.
            QCOMPARE(firstAgain.id, first.id);
            QVERIFY(firstAgain.formerIds.isEmpty());
            // A copy of the copy names both ids before its own, oldest first.
            const QString c = parent.filePath(QStringLiteral("c"));
            QVERIFY(QDir().mkdir(c));
            QVERIFY(QFile::copy(QDir(at).filePath(kKurulumDosyasi), QDir(c).filePath(kKurulumDosyasi)));
            const Installation third = Installation::of(c, nullptr, now);
            QVERIFY(third.id != first.id && third.id != mine.id);
            QCOMPARE(third.formerIds, (QStringList{first.id, mine.id}));
        }
        if (where == Where::Unwritable || where == Where::FolderInPlace) {
            QVERIFY(mine.id.startsWith(QStringLiteral("yer-")));
            QVERIFY2(problem.startsWith(QStringLiteral("Kurulum kimliği dosyası (")), qPrintable(problem));
            if (where == Where::FolderInPlace)
                QVERIFY2(problem.endsWith(QStringLiteral(": bir klasör, dosya değil")), qPrintable(problem));
            // Known by where it runs: the same every start there, whatever the host name.
            QCOMPARE(Installation::of(at, nullptr, Installation::Machine{now.id, QStringLiteral("istasyon-3")}).id, mine.id);
            return;
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (where == Where::LinkInPlace) {
            // The link gave way to a file of its own; what it named is as it was.
            QVERIFY(!QFileInfo(QDir(at).filePath(kKurulumDosyasi)).isSymLink());
            QFile copy(parent.filePath(QStringLiteral("kopya")));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QVERIFY(copy.readAll().startsWith(first.id.toLatin1() + '\n'));
        }
        QCOMPARE(::stat(QFile::encodeName(QDir(at).filePath(kKurulumDosyasi)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // What this start wrote down holds at the next one, and after the folder is renamed.
        const Installation next = Installation::of(at, nullptr, now);
        QCOMPARE(next.id, mine.id);
        QCOMPARE(next.formerIds, mine.formerIds);
        const QString renamed = at + QStringLiteral("-2");
        QVERIFY(QDir().rename(at, renamed));
        QCOMPARE(Installation::of(renamed, nullptr, now).id, mine.id);
    }

    // The declaration application deletes the row while its call is on the wire: the answer
    // cannot be written, a red line says so, nothing of it is kept, and the run goes on with
    // the next row.
    void rowDeletedDuringCall_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("deletion"); // %1 the row's key
        QTest::newRow("control") << Kind::Control
                                 << QStringLiteral("DELETE FROM WSMESAJQUE WHERE WSMESAJQUEID = %1;DELETE FROM WSMESAJ WHERE WSMESAJID = %1");
        QTest::newRow("ready notification") << Kind::ReadyNotification << QStringLiteral("DELETE FROM IGHB WHERE IGHBID = %1");
        QTest::newRow("overtime application") << Kind::Overtime << QStringLiteral("DELETE FROM FAZLAMESAI WHERE FAZLAMESAIID = %1");
    }
    void rowDeletedDuringCall()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, deletion);
        AcceptedFixture f;
        f.ownQueryService();
        f.restart(); // as the program starts: its installation claims the calls
        const int gone = f.rowOf(kind);
        const int next = f.rowOf(kind);
        f.answerFor(kind, FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Alındı")), 1500);
        f.answerFor(kind, FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("Alındı")));
        const QString dbPath = f.app.dbPath();
        int claimsOnTheWire = -1;
        PeerAtFirstRequest peer(f.server, dbPath, 5000, [&](QSqlQuery &q, QString *error) {
            if (q.exec(QStringLiteral("SELECT COUNT(DISTINCT KAYITID) FROM DOVREKTALEP")) && q.next())
                claimsOnTheWire = q.value(0).toInt();
            for (const QString &sql : deletion.arg(gone).split(QLatin1Char(';')))
                if (error->isEmpty() && !q.exec(sql))
                    *error = q.lastError().text();
        });
        f.execute(2);
        const QString peerError = peer.join();
        QVERIFY2(peerError.isEmpty(), qPrintable(peerError));
        QCOMPARE(claimsOnTheWire, 1);
        const QStringList red = f.console.texts().filter(QStringLiteral("(GUID: G-1) yazılmadı: satır silinmiş ("));
        QVERIFY2(red.size() == 1, qPrintable(f.console.texts().join('\n')));
        QCOMPARE(f.requestsTo(f.pathOf(kind)), 2);
        if (kind == Kind::Control) {
            QCOMPARE(f.que(next).value("WSMQSTATU").toInt(), 17);
            QCOMPARE(f.mesaj(next).value("WSGUID").toString(), QStringLiteral("G-2"));
        } else {
            const QVariantMap row = kind == Kind::Overtime ? f.row(QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), next)
                                                           : f.row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), next);
            QCOMPARE(row.value("MESAJGUID").toString(), QStringLiteral("G-2"));
        }
        QVERIFY(journalfiles::holdsNothing(f.journal()));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DOVREKTALEP")).toInt(), 0);
    }

    // Ten thousand rows claimed by another installation: one line for that installation at the
    // start and one at each run, however many rows, and a run that passes over them as quickly
    // as over rows nobody holds.
    void manyRowsHeldByAnother()
    {
        AcceptedFixture f;
        const int id = f.keptControlRow();
        if (QTest::currentTestFailed())
            return;
        // The call becomes another installation's, whose answer this folder does not hold.
        f.exec(QStringLiteral("UPDATE DOVREKTALEP SET KURULUM = 'baska-kurulum', ISTASYON = 'baska-makine', KLASOR = '/baska/klasor'"));
        QVERIFY(QFile::remove(f.journal()));
        constexpr int kRows = 10000;
        copyRow(f.app.dbPath(), QStringLiteral("WSMESAJ"), {QStringLiteral("WSMESAJID")}, id, id + 1, id + kRows - 1);
        // Each queue row names the first message: which message it names is a fact of the call.
        copyRow(f.app.dbPath(), QStringLiteral("WSMESAJQUE"), {QStringLiteral("WSMESAJQUEID")}, id, id + 1, id + kRows - 1);
        f.exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT %1 UNION ALL SELECT k + 1 FROM n WHERE k < %2)"
                              " INSERT INTO DOVREKTALEP (KAYITID, TABLO, ANAHTAR, SURUM, KURULUM, ISTASYON, KLASOR, ZAMAN)"
                              " SELECT 'kopya-' || n.k, t.TABLO, CAST(n.k AS TEXT),"
                              " replace(CAST(t.SURUM AS TEXT), '\"key\":[\"i\",\"%3\"]', '\"key\":[\"i\",\"' || n.k || '\"]'),"
                              " t.KURULUM, t.ISTASYON, t.KLASOR, t.ZAMAN FROM DOVREKTALEP t, n WHERE t.ANAHTAR = '%3'")
                   .arg(id + 1)
                   .arg(id + kRows - 1)
                   .arg(id));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(DISTINCT KAYITID) FROM DOVREKTALEP")).toInt(), kRows);
        const auto heldLines = [&] { return f.console.texts().filter(QStringLiteral("Başka bir Dovrek kurulumu (kimlik baska-kurulum")); };

        f.console.clear();
        f.restart();
        QCOMPARE(heldLines().size(), 1);
        QVERIFY2(heldLines().first().contains(QStringLiteral(" %1 satırın çağrısını yaptı").arg(kRows)), qPrintable(heldLines().first()));
        QVERIFY2(heldLines().first().contains(QStringLiteral("REF-%1 nolu mesaj").arg(id)), qPrintable(heldLines().first()));

        f.console.clear();
        QElapsedTimer held;
        held.start();
        f.execute(0);
        const qint64 heldMs = held.elapsed();
        QCOMPARE(heldLines().size(), 1);
        QVERIFY2(f.console.texts().size() < 20, qPrintable(f.console.texts().mid(0, 30).join('\n')));
        QCOMPARE(f.requestsTo(kKontrolPath), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMQSTATU = 10")).toInt(), kRows);

        // The same rows, nobody's: passed over in a run that finds them at a status it does not send.
        f.exec(QStringLiteral("DELETE FROM DOVREKTALEP"));
        f.exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = 99"));
        f.exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = 10 WHERE WSMESAJQUEID = %1").arg(id));
        f.restart();
        f.answerFor(Kind::Control, FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("Alındı")));
        QElapsedTimer free;
        free.start();
        f.execute(0);
        const qint64 freeMs = free.elapsed();
        qInfo("10000 held rows: %lld ms; 10000 rows at a status nobody sends: %lld ms", heldMs, freeMs);
        QVERIFY2(heldMs < 8 * freeMs + 3000, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(heldMs).arg(freeMs)));
    }

    // A claim that names this very folder under another id: on this machine it is this folder's
    // own under an earlier identity (a lost kurulum.kimlik), held with a line that says so; the
    // same path on another machine is another installation. Neither is sent.
    void claimNamingThisFolder_data()
    {
        QTest::addColumn<bool>("sameMachine");
        QTest::addColumn<QString>("line");
        QTest::newRow("this machine") << true << QStringLiteral("önceki kurulum kimliğiyle (eski-kimlik)");
        QTest::newRow("another machine") << false << QStringLiteral("Başka bir Dovrek kurulumu (kimlik eski-kimlik");
    }
    void claimNamingThisFolder()
    {
        QFETCH(bool, sameMachine);
        QFETCH(QString, line);
        AcceptedFixture f;
        const int id = f.keptControlRow();
        if (QTest::currentTestFailed())
            return;
        const QString machine = Installation::Machine::thisOne().id;
        if (machine.isEmpty())
            QSKIP("this machine has no machine id");
        f.exec(QStringLiteral("UPDATE DOVREKTALEP SET KURULUM = 'eski-kimlik', KLASOR = :KLASOR"),
               {{QStringLiteral("KLASOR"), QDir::toNativeSeparators(QDir(f.app.path()).absolutePath())}});
        if (!sameMachine)
            f.exec(QStringLiteral("UPDATE DOVREKTALEP SET SURUM = replace(CAST(SURUM AS TEXT), :BU, '\"makine\":\"baska\"')"),
                   {{QStringLiteral("BU"), QStringLiteral("\"makine\":\"%1\"").arg(machine)}});
        QVERIFY(QFile::remove(f.journal()));
        f.console.clear();
        f.restart();
        QVERIFY2(f.console.texts().filter(line).size() == 1, qPrintable(f.console.texts().join('\n')));
        QVERIFY2(f.console.texts().filter(sameMachine ? QStringLiteral("Başka bir Dovrek") : QStringLiteral("önceki kurulum")).isEmpty(),
                 qPrintable(f.console.texts().join('\n')));
        f.execute(0);
        QCOMPARE(f.requestsTo(kKontrolPath), 1);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
    }

    // The claim before a call cannot be written (the declaration application holds the
    // database past the lock wait, taken during a query that needs no claim): the call does
    // not go out, the run ends, no claim is left; the next run sends it once.
    void claimRefused()
    {
        AcceptedFixture f;
        f.ownQueryService();
        f.lockWait(300);
        f.restart(); // as the program starts: its installation claims the calls
        SendFixture::Mesaj awaitingGuid;
        awaitingGuid.tipi = 1;
        awaitingGuid.statu = 16;
        awaitingGuid.imza = QByteArray(120, 'S');
        f.ekle(awaitingGuid);
        const int id = f.controlRow();
        f.queries.enqueue(FakeReply::httpStatus(500).delayed(500));
        {
            LockingPeer peer(f.app.dbPath(), f.queries, 1);
            bool ended = false;
            try {
                f.execute(1);
            } catch (const DatabaseError &) {
                ended = true;
            }
            QVERIFY2(ended, qPrintable(f.console.texts().join('\n')));
            QVERIFY(peer.locked());
            QVERIFY(f.queries.requestCount() >= 1);
            QVERIFY2(f.requestsTo(kKontrolPath) == 0, qPrintable(f.console.texts().join('\n')));
        }
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DOVREKTALEP")).toInt(), 0);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
        f.watchdog();
        f.answerFor(Kind::Control, FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Alındı")));
        f.execute(1);
        QCOMPARE(f.requestsTo(kKontrolPath), 1);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DOVREKTALEP")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAcceptedCalls)
#include "tst_acceptedcalls.moc"
