// What went out stays recorded: the run holds no lock on the database while it waits on a
// service, an accepted call whose answer cannot be read or whose working file cannot be
// written is recorded and never sent again, and a failure before a call leaves the row as
// it was. End to end through the run against one loopback fake of every customs service.
#include "SendFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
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

struct AcceptedFixture : SendFixture
{
    AcceptedFixture()
    {
        addresses.IGHBWSAdres = server.url(kIghbPath);
        addresses.FazlaMesaiWSAdres = server.url(kMesaiPath);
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
        std::atomic<bool> inserted{false}, updated{false};
        QString peerError;
        std::thread peer([&] {
            const QDeadlineTimer deadline(10000);
            while (f.server.requestCount() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
                db.setDatabaseName(dbPath);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
                if (db.open()) {
                    QSqlQuery q(db);
                    inserted = q.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE) VALUES ('eş')"));
                    if (!inserted)
                        peerError = q.lastError().text();
                    updated = q.exec(QStringLiteral("UPDATE DOVREK SET DOVREKPROC=1"));
                    if (!updated)
                        peerError = q.lastError().text();
                } else {
                    peerError = db.lastError().text();
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("peer"));
        });
        f.execute(2);
        peer.join();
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
};

QTEST_GUILESS_MAIN(TestAcceptedCalls)
#include "tst_acceptedcalls.moc"
