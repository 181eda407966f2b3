// The send/receive run end to end: its guard and handshake rows, the phase table with its run
// modes, one pass carrying a message through several phases, the per-row error rule, the
// command queue and the certificate dispatch, against a loopback fake of the query service.
#include "RunFixture.h"

#include "platform/Errors.h"
#include "transfer/CommandQueue.h"

namespace {
const QString kGonderildi = QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100EX000123</Beyanname_no>"
                                           "<Tescil_tarihi>07.03.2024</Tescil_tarihi><Hatalar/></sonuc>");

using CertRows = QList<QPair<int, int>>;

struct MedosRecorder : CertificateDispatcher
{
    QStringList calls;
    void MEDOSTabloGuncelle() override { calls.append(QStringLiteral("MEDOSTabloGuncelle")); }
    void runOperation(const QString &name) override { calls.append(name); }
};
}

class TestTransferRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A message at 17 goes through the status phase (correct) and the result phase in one
    // pass: rows, console lines and requests exactly, in order.
    void status17CarriedToResultInOnePass()
    {
        RunFixture f;
        const int id = f.add({});
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral(" 1 "))});
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::replyItem(kGonderildi, QStringLiteral("<Gelen>ş</Gelen>"))});
        f.execute();

        QCOMPARE(f.console.texts(), QStringList({
            QStringLiteral("İşlem sorgulama servisi çağrılıyor.(IS3)"),
            QStringLiteral("Mesaj Gidiş Zamanı: 2024-3-7(07.03.2024 10:15:00)(1)"),
            QStringLiteral("İşlem sorgula servisi çağrıldı."),
            QStringLiteral("REF-1 Durum:  1 "),
            QStringLiteral("İşlem sonuç getir servisi çağrılıyor."),
            QStringLiteral("Servis çağrıldı."),
            QStringLiteral("GUID: G-1 sonuç getirildi"),
        }));
        QCOMPARE(sentCalls(f.server), QStringList({
            QStringLiteral("IslemSorgula3(EDI77, pw77, REF-1, 2024-3-7)"),
            QStringLiteral("IslemSonucGetir(G-1, EDI77, pw77)"),
        }));
        QCOMPARE(f.server.requests().at(0).header("SOAPAction"), QByteArray("\"http://tempuri.org/IslemSorgula3\""));

        const QVariantMap m = f.mesaj(id);
        QCOMPARE(m.value("WSSTATU").toInt(), 20);
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("Cevap geldi(20) Cevabı işleyin"));
        QCOMPARE(m.value("WSMCCEVAPTIPI").toInt(), 1);
        QCOMPARE(m.value("WSMCTESCILNO").toString(), QStringLiteral("24340100EX000123"));
        QCOMPARE(m.value("WSMCTESCILTARIHI").toString(), QStringLiteral("07.03.2024"));
        QCOMPARE(m.value("WSSORGUSAYAC").toInt(), 1);
        QVERIFY(flag(m, "WSMCALINDI"));
        QVERIFY(!flag(m, "WSMCOKUNDU"));
        QVERIFY(!m.value("WSMCCEVAPALIMZAMANI").isNull());
        QVERIFY(m.value("WSMCGIDENXML").toString().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><sonuc>")));
        QCOMPARE(m.value("WSMCGELENXML").toString(), QStringLiteral("<Gelen>ş</Gelen>"));
        QVERIFY(f.que(id).isEmpty()); // removed at the end of its pass
        QFile reply(QDir(f.app.path()).filePath(QStringLiteral("gelencevap.xml")));
        QVERIFY(reply.open(QIODevice::ReadOnly));
        QCOMPARE(reply.readAll(), m.value("WSMCGIDENXML").toString().toUtf8());
    }

    // A signed registration at 16 without a GUID: GUID phase, status phase on that GUID,
    // result phase, all in one pass; the GUID list gets one row.
    void signedRegistration16GetsGuidStatusAndResult()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.tipi = 1;
        msg.statu = 16;
        msg.guid.clear();
        const int id = f.add(msg);
        f.answer(QStringLiteral("IslemSorgula"), {RunFixture::li(QStringLiteral("REF-0"), QStringLiteral("G-0"), QStringLiteral("0")),
                                                  RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-9"), QStringLiteral("0"))});
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-9"), QStringLiteral("1")),
                                                   RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-8"), QStringLiteral("2"))});
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::statusItem(QStringLiteral("Tamam")),
                                                     FakeAnswers::replyItem(kGonderildi, QStringLiteral("<g/>"))});
        f.execute(1);

        QCOMPARE(sentCalls(f.server), QStringList({
            QStringLiteral("IslemSorgula(EDI77, pw77, 2, 0, 2024-3-7)"),
            QStringLiteral("IslemSorgula3(EDI77, pw77, REF-1, 2024-3-7)"),
            QStringLiteral("IslemSonucGetir(G-9, EDI77, pw77)"),
        }));
        QCOMPARE(f.console.texts(), QStringList({
            QStringLiteral("İşlem sorgulama servisi çağrılıyor.(IS)"),
            QStringLiteral("IS ile GUID getirildi. RefID: REF-1 GUID: G-9"),
            QStringLiteral("İşlem sorgulama servisi çağrılıyor.(IS3)"),
            QStringLiteral("Mesaj Gidiş Zamanı: 2024-3-7(07.03.2024 10:15:00)(1)"),
            QStringLiteral("İşlem sorgula servisi çağrıldı."),
            QStringLiteral("REF-1 Durum: 1"),
            QStringLiteral("İşlem sonuç getir servisi çağrılıyor."),
            QStringLiteral("Servis çağrıldı."),
            QStringLiteral("GUID: G-9 sonuç getirildi"),
        }));
        const QVariantMap m = f.mesaj(id);
        QCOMPARE(m.value("WSGUID").toString(), QStringLiteral("G-9"));
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("İşlem Sorgula ile GUID getirildi."));
        QCOMPARE(m.value("WSSTATU").toInt(), 20);
        QVERIFY(f.que(id).isEmpty());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST")).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT TESCILGUID FROM WSMESAJGUIDLIST")).toString(), QStringLiteral("G-9"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT MESAJTURU FROM WSMESAJGUIDLIST")).toInt(), 1);
        QVERIFY(!f.scalar(QStringLiteral("SELECT GUIDALIMZAMANI FROM WSMESAJGUIDLIST")).isNull());
    }

    // The phases each mode runs on a row at 17 with the registration-query flag.
    void runModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("statu");
        const QString is3 = QStringLiteral("IslemSorgula3(EDI77, pw77, REF-1, 2024-3-7)");
        const QString tescil = QStringLiteral("TescilSorgula(EDI77, pw77, G-1, 340100, MR-1)");
        QTest::newRow("0 all") << 0 << QStringList{is3, tescil} << 17;
        QTest::newRow("1 all") << 1 << QStringList{is3, tescil} << 17;
        QTest::newRow("2 send only") << 2 << QStringList{} << 17;
        QTest::newRow("3 GUID only") << 3 << QStringList{is3} << 17;
        QTest::newRow("4 reply only") << 4 << QStringList{tescil} << 17;
    }
    void runModes()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, calls);
        QFETCH(int, statu);
        RunFixture f;
        RunFixture::Msg msg;
        msg.tescilSorgula = true;
        msg.gumrukKodu = QStringLiteral("340100");
        msg.musavirRef = QStringLiteral("MR-1");
        const int id = f.add(msg);
        if (mode != 2 && mode != 4)
            f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("0"))});
        f.server.enqueue(FakeReply::fault(QStringLiteral("kapali")));
        f.execute(mode);
        QCOMPARE(sentCalls(f.server), calls);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), statu);
        if (calls.contains(QStringLiteral("TescilSorgula(EDI77, pw77, G-1, 340100, MR-1)"))) {
            // the registration query clears its flags and counts, even when it failed
            QVERIFY(!flag(f.que(id), "WSMQTESCILSORGULA"));
            QVERIFY(!flag(f.mesaj(id), "WSTESCILSORGULA"));
            QCOMPARE(f.mesaj(id).value("WSTESCILSORGULASAYAC").toInt(), 1);
            QVERIFY(f.console.contains(QStringLiteral("Servis çağrılamadı."), QStringLiteral("KIRMIZI")));
        } else {
            QVERIFY(flag(f.que(id), "WSMQTESCILSORGULA"));
        }
    }

    // APPINUSE and DOVREKPROC are 1 while the run works and 0 after it, also after an error
    // that ends the run; the lamp and the busy flag follow.
    void handshakeDuringAndAfter()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 10;
        f.add(msg);
        int seenApp = -1, seenProc = -1;
        bool seenBusy = false;
        f.run->setPhase(RunPhase::Send, [&](RunContext &) {
            seenApp = f.appInUse();
            seenProc = f.dovrekProc();
            seenBusy = f.state.UygulamaIslemde;
        });
        f.execute();
        QCOMPARE(seenApp, 1);
        QCOMPARE(seenProc, 1);
        QVERIFY(seenBusy);
        QCOMPARE(f.appInUse(), 0);
        QCOMPARE(f.dovrekProc(), 0);
        QVERIFY(!f.state.UygulamaIslemde);
        QCOMPARE(f.host->lamps, QList<bool>({true, false}));
        QCOMPARE(f.host->progress, QList<int>({1, 0}));
        QCOMPARE(f.state.UygulamaIslemdeCount, 0);
    }

    // A lost connection ends the run: later rows are not visited, the clean-up reconnects and
    // still returns the handshake rows to idle, and the error reaches the caller.
    void lostConnectionEndsRunThroughCleanUp()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 10;
        f.add(msg);
        f.add(msg);
        int visits = 0;
        f.run->setPhase(RunPhase::Send, [&](RunContext &ctx) {
            ++visits;
            ctx.dm.TarvoDB.close();
            throw DatabaseError(QStringLiteral("bağlantı koptu"));
        });
        bool thrown = false;
        try {
            f.execute();
        } catch (const DatabaseError &e) {
            thrown = e.message() == QStringLiteral("bağlantı koptu");
        }
        QVERIFY(thrown);
        QCOMPARE(visits, 1);
        QVERIFY(f.dm->TarvoDB.connected());
        QCOMPARE(f.appInUse(), 0);
        QCOMPARE(f.dovrekProc(), 0);
        QVERIFY(!f.state.UygulamaIslemde);
        QCOMPARE(f.host->lamps.last(), false);
    }

    // Every post commits as it is made: a lost connection in a later phase of the same pass
    // undoes nothing the phases posted, the record of a message that went out first of all.
    void sendRecordSurvivesLaterConnectionLoss()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 10;
        const int id = f.add(msg);
        f.run->setPhase(RunPhase::Send, [](RunContext &ctx) {
            Dataset &q = ctx.dm.DsWsMesajQue;
            q.edit();
            q.setValue(QStringLiteral("WSMQSTATU"), 16);
            q.post();
        });
        f.run->setPhase(RunPhase::Status, [](RunContext &ctx) {
            Dataset &q = ctx.dm.DsWsMesajQue;
            q.edit();
            q.setValue(QStringLiteral("WSMQGUID"), QStringLiteral("yarım"));
            q.post();
            ctx.dm.TarvoDB.close();
            throw DatabaseError(QStringLiteral("bağlantı koptu"));
        });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, f.execute());
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 16);
        QCOMPARE(f.que(id).value("WSMQGUID").toString(), QStringLiteral("yarım"));
        QCOMPARE(f.appInUse(), 0);
    }

    // Any other error in a phase ends that row's pass only: red line, what the phase had
    // posted stays, its edit not yet posted is dropped (and so is its removal from the
    // queue), the next row and the rest of the run go on.
    void errorInPhaseEndsOnlyThatRow()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 10;
        const int first = f.add(msg);
        const int second = f.add(msg);
        QList<int> visited;
        f.run->setPhase(RunPhase::Send, [&](RunContext &ctx) {
            Dataset &q = ctx.dm.DsWsMesajQue;
            const int id = q.asInteger(QStringLiteral("WSMESAJQUEID"));
            visited.append(id);
            q.edit();
            q.setValue(QStringLiteral("WSMQSTATU"), 16);
            q.post();
            if (id == first) {
                q.edit();
                q.setValue(QStringLiteral("WSMQGUID"), QStringLiteral("yarım"));
                ctx.KayitiKuyruktanCikart = true;
                throw ConvertError::notInteger(QStringLiteral("x1"));
            }
        });
        f.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE) VALUES ('başka')"));
        f.execute(2);
        QCOMPARE(visited, QList<int>({first, second}));
        QVERIFY(f.console.contains(QStringLiteral("HATA: 'x1' geçerli bir tam sayı değil"), QStringLiteral("KIRMIZI")));
        QCOMPARE(f.que(first).value("WSMQSTATU").toInt(), 16); // posted, row kept
        QCOMPARE(f.que(first).value("WSMQGUID").toString(), QString()); // unposted edit dropped
        QCOMPARE(f.que(second).value("WSMQSTATU").toInt(), 16);
        QCOMPARE(f.appInUse(), 0);
        QCOMPARE(f.host->counterRefreshes, 2); // the run went on to its second refresh
    }

    // A reply that cannot be loaded in the real result phase: one red line, the status stays,
    // the request flags count as answered (cleared), so the next run asks no registration
    // query for the row again; the next row gets its result.
    void unloadableReplyClearsRequestFlags()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 17;
        msg.tescilSorgula = true;
        msg.iptal = true;
        msg.gumrukKodu = QStringLiteral("340100");
        msg.musavirRef = QStringLiteral("MR-1");
        const int bad = f.add(msg);
        msg = RunFixture::Msg();
        msg.statu = 18;
        const int good = f.add(msg);
        f.answer(QStringLiteral("TescilSorgula"), {FakeAnswers::replyItem(QStringLiteral("<sonuc><a></sonuc>"), QStringLiteral("x"))});
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::replyItem(kGonderildi, QStringLiteral("x"))});
        // Mode 4 runs the result phase alone (the row at 17 would otherwise get a status query).
        f.execute(4);
        QVERIFY(sentCalls(f.server).value(0).startsWith(QStringLiteral("TescilSorgula(")));
        const QVariantMap q = f.que(bad);
        QCOMPARE(q.value("WSMQSTATU").toInt(), 17);
        QVERIFY(!flag(q, "WSMQTESCILSORGULA"));
        QVERIFY(!flag(q, "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QVERIFY(!flag(f.mesaj(bad), "WSMCALINDI"));
        QVERIFY(!flag(f.mesaj(bad), "WSTESCILSORGULA"));
        QCOMPARE(f.mesaj(bad).value("WSTESCILSORGULASAYAC").toInt(), 1);
        QCOMPARE(f.console.texts().filter(QStringLiteral("HATA: ")).size(), 1);
        QVERIFY(f.que(good).isEmpty());
        QCOMPARE(f.mesaj(good).value("WSSTATU").toInt(), 20);

        const int before = int(f.server.requests().size());
        f.execute(4);
        QVERIFY(sentCalls(f.server).mid(before).filter(QStringLiteral("TescilSorgula(")).isEmpty());
        QCOMPARE(f.que(bad).value("WSMQSTATU").toInt(), 17);
    }

    // Rows the table does not take are passed over and stay; with all counters at 0 the
    // walk does not run at all (only status-40 rows, for example).
    void rowsOutsideTheTableStay()
    {
        RunFixture f;
        QList<int> ids;
        for (int st : {11, 15, 20, 21, 30, 40, 118000}) {
            RunFixture::Msg msg;
            msg.statu = st;
            ids.append(f.add(msg));
        }
        f.execute();
        QCOMPARE(f.server.requestCount(), 0);
        for (int id : ids)
            QVERIFY(!f.que(id).isEmpty());
        QCOMPARE(f.host->counterRefreshes, 2); // 15 counts as to send: the walk ran
    }

    // Status-40 rows are not counted: a queue holding only such rows waits for other work.
    void uncountedRowsAloneSkipTheWalk()
    {
        RunFixture f;
        RunFixture::Msg msg;
        msg.statu = 40;
        const int id = f.add(msg);
        f.exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQGECICITESCILIPTAL = 1"));
        f.execute();
        QCOMPARE(f.server.requestCount(), 0);
        QVERIFY(!f.que(id).isEmpty());
        QCOMPARE(f.host->counterRefreshes, 1);
    }

    // A counter text that is not a whole number ends the run; the clean-up still runs.
    void badCounterTextEndsRun()
    {
        RunFixture f;
        f.host->reconnect = true;
        f.run = std::make_unique<TransferRun>(*f.dm, f.console, *f.host, f.state, f.addresses, [] {
            return CounterTexts{QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("0")};
        });
        QVERIFY_THROWS_EXCEPTION(ConvertError, f.execute());
        QCOMPARE(f.appInUse(), 0);
        QVERIFY(!f.state.UygulamaIslemde);
    }

    // The guard: a disconnected database changes nothing; a busy flag only counts the entry.
    void guard()
    {
        RunFixture f;
        f.state.UygulamaIslemde = true;
        f.execute();
        QCOMPARE(f.state.UygulamaIslemdeCount, 1);
        QCOMPARE(f.appInUse(), 0);
        QVERIFY(f.host->lamps.isEmpty());

        f.state.UygulamaIslemde = false;
        f.host->reconnect = false;
        f.dm->TarvoDB.close();
        f.execute();
        QCOMPARE(f.state.UygulamaIslemdeCount, 1);
        QVERIFY(f.host->lamps.isEmpty());
    }

    // Command queue: "İŞLEM SORGULA" rewrites the user's MESAJISLEM rows state by state;
    // other commands are deleted unread; a failed state leaves only its own rows missing.
    void commandQueue()
    {
        RunFixture f;
        f.exec(QStringLiteral("INSERT INTO MESAJISLEM (KULLANICIID, REFID, STATU) VALUES (7, 'old', 1)"));
        f.exec(QStringLiteral("INSERT INTO MESAJISLEM (KULLANICIID, REFID, STATU) VALUES (8, 'other', 1)"));
        f.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE, PARAMETER1, PARAMETER2, PARAMETER3, KULLANICIID)"
                              " VALUES ('işlem sorgula', 'E', 'P', '2024-3-7', 7)"));
        f.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE, PARAMETER1, PARAMETER2, PARAMETER3, KULLANICIID)"
                              " VALUES ('İŞLEM SORGULA', 'E77', 'P77', '2024-3-7', 7)"));
        f.answer(QStringLiteral("IslemSorgula"), {RunFixture::li(QStringLiteral("R1"), QStringLiteral("G1"), QStringLiteral("0"),
                                                                 QStringLiteral("2024-03-07T10:20:30")),
                                                  RunFixture::li(QStringLiteral("R2"), QStringLiteral("G2"), QStringLiteral("0"),
                                                                 QStringLiteral("bozuk"))});
        f.server.enqueue(FakeReply::fault(QStringLiteral("Sunucu hatası")));
        f.server.enqueue(FakeReply::envelope(FakeAnswers::queryAnswer(QStringLiteral("IslemSorgula"), FakeAnswers::emptyDataSet())));
        f.answer(QStringLiteral("IslemSorgula"), {RunFixture::li(QStringLiteral("R3"), QStringLiteral("G3"), QStringLiteral("3"))});
        f.execute();

        QCOMPARE(sentCalls(f.server), QStringList({
            QStringLiteral("IslemSorgula(E77, P77, 2, 0, 2024-3-7)"), QStringLiteral("IslemSorgula(E77, P77, 2, 1, 2024-3-7)"),
            QStringLiteral("IslemSorgula(E77, P77, 2, 2, 2024-3-7)"), QStringLiteral("IslemSorgula(E77, P77, 2, 3, 2024-3-7)"),
        }));
        QCOMPARE(f.console.texts(), QStringList({
            QStringLiteral("İşlem sorgulama servisi çağrılıyor.(Mesajİşlem)"),
            QStringLiteral("Servis çağrılamadı."),
            QStringLiteral("HATA: Sunucu hatası"),
            QStringLiteral("İşlem sorgulama tamamlandı.(Mesajİşlem)"),
        }));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJCOMMAND")).toInt(), 0);
        Dataset q(&f.dm->TarvoDB, QStringLiteral("m"),
                  {QStringLiteral("SELECT * FROM MESAJISLEM WHERE KULLANICIID = 7 ORDER BY MESAJISLEMID")});
        q.open();
        QCOMPARE(q.recordCount(), 3);
        QCOMPARE(q.asString(QStringLiteral("REFID")), QStringLiteral("R1"));
        QCOMPARE(q.asString(QStringLiteral("GUID")), QStringLiteral("G1"));
        QCOMPARE(q.asInteger(QStringLiteral("STATU")), 0);
        QCOMPARE(q.asDateTime(QStringLiteral("MESAJZAMANI")), QDateTime(QDate(2024, 3, 7), QTime(10, 20, 30)));
        q.next();
        QCOMPARE(q.asString(QStringLiteral("REFID")), QStringLiteral("R2"));
        QVERIFY(q.isNull(QStringLiteral("MESAJZAMANI")));
        q.next();
        QCOMPARE(q.asInteger(QStringLiteral("STATU")), 3);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MESAJISLEM WHERE KULLANICIID = 8")).toInt(), 1);
    }

    void xmlDateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("plain") << "2024-03-07T10:20:30" << QDateTime(QDate(2024, 3, 7), QTime(10, 20, 30));
        QTest::newRow("fraction") << "2024-03-07T10:20:30.5" << QDateTime(QDate(2024, 3, 7), QTime(10, 20, 30, 500));
        QTest::newRow("utc") << "2024-03-07T10:20:30Z"
                             << QDateTime(QDate(2024, 3, 7), QTime(10, 20, 30), Qt::UTC).toLocalTime();
        QTest::newRow("offset") << "2024-03-07T10:20:30+03:00"
                                << QDateTime(QDate(2024, 3, 7), QTime(7, 20, 30), Qt::UTC).toLocalTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("date only") << "2024-03-07" << QDateTime();
        QTest::newRow("bad month") << "2024-13-07T10:20:30" << QDateTime();
    }
    void xmlDateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QCOMPARE(xmlDateTimeToLocal(text), expected);
    }

    // Certificate dispatch with a dispatcher that leaves every row where it is: a finished row
    // is only deleted, a reference-list row is deleted after its refresh, a row the table does
    // not know stays.
    void certificateDispatch_data()
    {
        QTest::addColumn<CertRows>("rows");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("left");
        using R = CertRows;
        QTest::newRow("finished first") << R{{321, 99}, {322, 10}} << QStringList{} << 1;
        QTest::newRow("reference lists then certificate")
            << R{{0, 0}, {322, 50}} << QStringList{"MEDOSTabloGuncelle", "EUR1_BelgeYazdir322"} << 1;
        QTest::newRow("A.TR type 10") << R{{10, 50}} << QStringList{"BelgeYazdir321"} << 1;
        QTest::newRow("324 endorsement selects nothing") << R{{324, 20}, {321, 10}} << QStringList{} << 2;
        QTest::newRow("type 0 other operation") << R{{0, 10}} << QStringList{} << 1;
    }
    void certificateDispatch()
    {
        QFETCH(CertRows, rows);
        QFETCH(QStringList, calls);
        QFETCH(int, left);
        RunFixture f;
        MedosRecorder medos;
        f.run->hooks().certificates = &medos;
        f.exec(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo)"
                              " VALUES (1, 1, 'A', 1, 'B1')"));
        for (const auto &r : rows)
            f.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, Statu, BelgeID) VALUES (:T, :S, 1)"),
                   {{QStringLiteral("T"), r.first}, {QStringLiteral("S"), r.second}});
        f.execute();
        QCOMPARE(medos.calls, calls);
        // the operations themselves remove their row once MEDOS answered; the recorder does not
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), left);
    }

    void certificateTable()
    {
        QCOMPARE(TransferRun::certificateOperationName(321, 10), QStringLiteral("ATR_ReferansaGonder_IYO321"));
        QCOMPARE(TransferRun::certificateOperationName(10, 15), QStringLiteral("ATR_ReferansaGonder_IYS321"));
        QCOMPARE(TransferRun::certificateOperationName(2814, 20), QStringLiteral("TRBAEMENSE_VizeIste"));
        QCOMPARE(TransferRun::certificateOperationName(325, 30), QString());
        QCOMPARE(TransferRun::certificateOperationName(325, 40), QStringLiteral("FormA_BelgeDurumGetir"));
        QCOMPARE(TransferRun::certificateOperationName(2810, 50), QStringLiteral("TPSOICMENSE_BelgeYazdir2810"));
        QCOMPARE(TransferRun::certificateOperationName(330, 10), QString());
        QCOMPARE(TransferRun::certificateOperationName(322, 60), QString());
    }
};

QTEST_GUILESS_MAIN(TestTransferRun)
#include "tst_transferrun.moc"
