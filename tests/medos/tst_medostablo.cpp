// The refresh of the six MEDOS reference lists on a real data module against a loopback fake
// of MEDOS, and the run serving a refresh row.
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "transfer/RunFixture.h"

#include "data/DataModule1.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_TabloGuncelle.h"
#include "medos/service20200427.h"
#include "platform/db/Dataset.h"

#include <QtTest>

namespace {

// The operation names line up index by index with kTables below, and the tests queue replies and
// expect calls in this order. Index 1 is the customs list, the one whose items carry a
// directorate.
const QStringList kOperations{"BelgeListesi", "GumrukListesi", "UlkeListesi", "BirimListesi", "DovizListesi",
                              "EvrakTurListesi"};
const QStringList kTables{"MEDOS_BelgeListesi", "MEDOS_GumrukListesi", "MEDOS_UlkeListesi", "MEDOS_BirimListesi",
                          "MEDOS_DovizListesi", "MEDOS_EvrakTurListesi"};
// A Sonuc whose Durum is exactly "Success". otherDurumAndEmptyList shows that a lower-case
// "success" counts as neither success nor error.
const QString kSuccess = QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})");

// The operation name gives the response element its name, and the Sonuc and Veri JSON are
// XML-escaped so they sit as element text inside the envelope.
FakeReply medosReply(const QString &operation, const QString &sonuc, const QString &veri)
{
    return FakeReply::envelope(QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>%3</Veri></%1Response>")
                                   .arg(operation, FakeAnswers::escape(sonuc), FakeAnswers::escape(veri)));
}

// A list answer: items "id:kodu:adi" (the customs offices with a directorate too).
QString items(const QStringList &list, bool directorate = false)
{
    // For example, items({"3:K3:Üç"}) gives [{"Id":3,"Kodu":"K3","Adi":"Üç"}]. With directorate
    // set, that item also gets "Müdürlük 3" and "Adres 3". Id is left unquoted, so the first part
    // must be numeric text.
    QStringList out;
    for (const QString &i : list) {
        const QStringList p = i.split(QLatin1Char(':'));
        QString o = QStringLiteral("{\"Id\":%1,\"Kodu\":\"%2\",\"Adi\":\"%3\"").arg(p.at(0), p.at(1), p.at(2));
        if (directorate)
            o += QStringLiteral(",\"BagliOlduguMudurlukAdi\":\"Müdürlük %1\",\"BagliOlduguMudurlukAdres\":\"Adres %1\"").arg(p.at(0));
        out << o + QLatin1Char('}');
    }
    return QLatin1Char('[') + out.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Start and success line of list i.
QStringList okLines(int i)
{
    // Expected lines come from the production list table, so these tests follow its texts rather
    // than copying them.
    const MedosReferenceList &l = MedosReferenceLists().at(i);
    return {l.startText, l.successText};
}

} // namespace

// Members are destroyed in reverse order: the console, then the server, then the data module, then
// the temporary directory it was created from.
struct TabloFixture
{
    TempAppDir dir{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    FakeSoapServer server;
    ConsoleCapture console;

    TabloFixture()
    {
        // The data module is created over a copy of the current schema, and its MEDOS address is
        // pointed at the loopback fake's endpoint path.
        dm = dir.createDataModule();
        DovrekSettings s = dm->settings();
        s.MEDOSAdres = server.url(QString::fromLatin1(service20200427::EndpointPath));
        dm->setSettings(s);
        dm->ServiceTimeOut = 5000;
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        // Named parameters are bound one by one before the statement runs; queueRefresh passes
        // none.
        Dataset q(&dm->TarvoDB, QStringLiteral("q"), {sql});
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execSql();
    }

    // The refresh row first, a certificate row behind it.
    void queueRefresh()
    {
        // The refresh row's password holds '&' and '<', both of which must be escaped in XML.
        // refreshAllLists checks that they reach the server unchanged. The type 321 row behind it
        // is a certificate row that the refresh must leave alone.
        exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                            " VALUES (0, 0, 0, '12345678901', 'gizli&<')"));
        exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                            " VALUES (321, 5, 40, '999', 'x')"));
        // The dataset is reopened to see the new rows and placed on the refresh row, which the
        // refresh reads the login from. refreshAllLists checks that the cursor is still there
        // afterwards.
        dm->DsMEDOS_MessageQue.close();
        dm->DsMEDOS_MessageQue.open();
        dm->DsMEDOS_MessageQue.first();
    }

    // "MEDOSID:KODU:ADI:IPTAL" of every row of a table, by MEDOSID.
    QStringList rows(const QString &table)
    {
        // Rows are ordered by MEDOSID, so comparisons don't depend on answer order. A null IPTAL
        // prints as "null", which keeps it apart from a false 0. A row prints like "1:K1:Bir:0".
        Dataset q(&dm->TarvoDB, QStringLiteral("r"), {QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY MEDOSID")});
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(q.asInteger(QStringLiteral("MEDOSID")))
                       .arg(q.asString(QStringLiteral("KODU")), q.asString(QStringLiteral("ADI")))
                       .arg(q.isNull(QStringLiteral("IPTAL")) ? QStringLiteral("null")
                                                              : QString::number(q.asBoolean(QStringLiteral("IPTAL"))));
        return out;
    }

    QStringList queueRows()
    {
        // Each row prints as "MessageType:Statu" in QUEID order, for example "0:0" then "321:40".
        Dataset q(&dm->TarvoDB, QStringLiteral("m"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue ORDER BY QUEID")});
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2").arg(q.asInteger(QStringLiteral("MessageType"))).arg(q.asInteger(QStringLiteral("Statu")));
        return out;
    }

    void refresh()
    {
        // Each refresh builds its own dispatcher and registers the table-refresh operation on it
        // before calling it.
        MedosDispatcher d(*dm, console);
        RegisterTabloGuncelle(d);
        d.MEDOSTabloGuncelle();
    }
};

class TstMedosTablo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refreshAllLists();
    void secondRefreshUpdates();
    void oneListFails_data();
    void oneListFails();
    void hostUnreachable();
    void otherDurumAndEmptyList();
    void runDeletesRefreshRow();
};

void TstMedosTablo::refreshAllLists()
{
    TabloFixture f;
    f.queueRefresh();
    // The name is 50 characters long; the check below expects only its first 40 to be stored.
    const QString longName(50, QLatin1Char('G'));
    for (int i = 0; i < 6; ++i) {
        const bool gumruk = i == 1;
        // Each answer lists ids 3, 1, 2, out of order, so the stored rows have to be found by
        // MEDOSID. Only the customs reply carries directorate fields.
        f.server.enqueue(medosReply(kOperations.at(i), kSuccess,
                                    items({QStringLiteral("3:K3:Üç"), QStringLiteral("1:K1:") + (gumruk ? longName : QStringLiteral("Bir")),
                                           QStringLiteral("2:K2:İki")},
                                          gumruk)));
    }
    f.refresh();

    for (int i = 0; i < 6; ++i) {
        // Only list 1, the customs list, was given the long name.
        const QString first = i == 1 ? longName.left(40) : QStringLiteral("Bir");
        QCOMPARE(f.rows(kTables.at(i)), (QStringList{"1:K1:" + first + ":0", QStringLiteral("2:K2:İki:0"), QStringLiteral("3:K3:Üç:0")}));
    }
    // The customs offices carry their directorate.
    Dataset g(&f.dm->TarvoDB, QStringLiteral("g"), {QStringLiteral("SELECT * FROM MEDOS_GumrukListesi WHERE MEDOSID = 2")});
    g.open();
    QCOMPARE(g.asString(QStringLiteral("BAGLIOLDUGUMUDURLUKADI")), QStringLiteral("Müdürlük 2"));
    QCOMPARE(g.asString(QStringLiteral("BAGLIOLDUGUMUDURLUKADRES")), QStringLiteral("Adres 2"));

    // Six calls in order, each with the queue row's login only.
    const QList<RecordedRequest> reqs = f.server.requests();
    QCOMPARE(reqs.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const SentCall c = sentCall(reqs.at(i));
        QCOMPARE(c.operation, kOperations.at(i));
        QCOMPARE(c.names, (QStringList{"TcKimlikNo", "Sifre"}));
        QCOMPARE(c.values, (QStringList{"12345678901", "gizli&<"}));
        QCOMPARE(c.soapAction, QByteArray("urn:TobbMedos#") + kOperations.at(i).toLatin1());
    }

    // Each list produces two lines: its start line, then its success line.
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << okLines(i);
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")), expected);
    // The customs list's texts spell "GümrükListesi" and use the plural "güncellemeleri", unlike
    // the other lists.
    QCOMPARE(expected.mid(0, 4), (QStringList{"BelgeListesi tablo güncellemesi yapılıyor", "BelgeListesi tablo güncellemesi başarılı",
                                             QStringLiteral("GümrükListesi tablo güncellemesi yapılıyor"),
                                             QStringLiteral("GümrükListesi tablo güncellemeleri başarılı")}));
    for (const ConsoleCapture::Line &l : f.console.lines)
        QCOMPARE(l.renk, QStringLiteral("SIYAH"));

    // The queue row is neither moved, changed nor deleted, and no scratch query stays open.
    QCOMPARE(f.dm->DsMEDOS_MessageQue.recNo(), 0);
    QCOMPARE(f.dm->DsMEDOS_MessageQue.state(), Dataset::State::Browse);
    QCOMPARE(f.dm->DsMEDOS_MessageQue.asInteger(QStringLiteral("MessageType")), 0);
    QCOMPARE(f.queueRows(), (QStringList{"0:0", "321:40"}));
    QVERIFY(!f.dm->DsMEDOS_Tablo.isActive());
}

void TstMedosTablo::secondRefreshUpdates()
{
    TabloFixture f;
    // Row 1 is replaced by the answer. Row 9 is absent from every answer and keeps its IPTAL of 1,
    // so a refresh updates and adds rows but does not delete or cancel the ones it wasn't sent.
    f.exec(QStringLiteral("INSERT INTO MEDOS_UlkeListesi (MEDOSID, KODU, ADI, IPTAL) VALUES (1, 'OLD', 'Eski', 1), (9, 'Z', 'Kalan', 1)"));
    f.queueRefresh();
    // The second round sends the same answers and must leave the same rows.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            // An id twice in one answer updates the same row, the later values winning.
            const QString answer = i == 2 ? items({"1:TR:Türkiye", "2:DE:Almanya", "1:TR2:Türkiye Cumhuriyeti"})
                                          : QStringLiteral("[]");
            f.server.enqueue(medosReply(kOperations.at(i), kSuccess, answer));
        }
        f.refresh();
        QCOMPARE(f.rows(QStringLiteral("MEDOS_UlkeListesi")),
                 (QStringList{QStringLiteral("1:TR2:Türkiye Cumhuriyeti:0"), "2:DE:Almanya:0", "9:Z:Kalan:1"}));
    }
    // Empty lists still report success and leave their tables empty.
    QVERIFY(f.rows(QStringLiteral("MEDOS_BelgeListesi")).isEmpty());
    // 24 lines: 2 rounds × 6 lists × start and success lines.
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")).size(), 24);
}

void TstMedosTablo::oneListFails_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorLine"); // empty: "Servis çağrılamadı." and an error text
    // "failing" is the index of the list that goes wrong. The two "error" rows expect a HATA line;
    // the others expect "Servis çağrılamadı." followed by an error text.
    QTest::newRow("Error answer, first") << 0 << "error" << "HATA: BelgeListesi tablo güncellemesi başarısız";
    QTest::newRow("Error answer, customs") << 1 << "error" << QStringLiteral("HATA: GümrükListesi tablo güncellemeleri başarısız");
    QTest::newRow("SOAP fault") << 2 << "fault" << "";
    QTest::newRow("Veri not JSON") << 3 << "badjson" << "";
    QTest::newRow("Sonuc not JSON") << 4 << "badsonuc" << "";
    QTest::newRow("HTTP 500, last") << 5 << "http" << "";
    QTest::newRow("dropped connection") << 1 << "drop" << "";
    QTest::newRow("database refuses the third item") << 0 << "dbfail" << "";
}

void TstMedosTablo::oneListFails()
{
    QFETCH(int, failing);
    QFETCH(QString, kind);
    QFETCH(QString, errorLine);
    TabloFixture f;
    // A seeded row 7 cancelled with IPTAL 1 shows whether the failing list's table was touched.
    f.exec(QStringLiteral("INSERT INTO %1 (MEDOSID, KODU, ADI, IPTAL) VALUES (7, 'K7', 'Yedi', 1)").arg(kTables.at(failing)));
    f.queueRefresh();
    for (int i = 0; i < 6; ++i) {
        const QString answer = items({"7:N7:Yeni", "8:N8:Sekiz"}, i == 1);
        if (i != failing) {
            f.server.enqueue(medosReply(kOperations.at(i), kSuccess, answer));
        } else if (kind == QLatin1String("error")) {
            // A well-formed Veri arrives with a Durum of Error, and its items must not be stored.
            f.server.enqueue(medosReply(kOperations.at(i), QStringLiteral(R"({"Durum":"Error","Aciklama":"Yetkisiz"})"), answer));
        } else if (kind == QLatin1String("fault")) {
            f.server.enqueue(FakeReply::fault(QStringLiteral("Sunucu hatası")));
        } else if (kind == QLatin1String("badjson")) {
            // The Veri is cut off in the middle of an item, so it is not JSON.
            f.server.enqueue(medosReply(kOperations.at(i), kSuccess, QStringLiteral("[{\"Id\":7,\"Kodu\":")));
        } else if (kind == QLatin1String("badsonuc")) {
            f.server.enqueue(medosReply(kOperations.at(i), QStringLiteral("<html>"), answer));
        } else if (kind == QLatin1String("http")) {
            f.server.enqueue(FakeReply::httpStatus(500));
        } else if (kind == QLatin1String("drop")) {
            f.server.enqueue(FakeReply::dropConnection());
        } else if (kind == QLatin1String("dbfail")) {
            // The trigger aborts only the insert of id 9, the third item, after 7 and 8 have been
            // written.
            f.exec(QStringLiteral("CREATE TRIGGER refuse9 BEFORE INSERT ON %1 WHEN NEW.MEDOSID = 9"
                                  " BEGIN SELECT RAISE(ABORT, 'reddedildi'); END").arg(kTables.at(i)));
            f.server.enqueue(medosReply(kOperations.at(i), kSuccess, items({"7:N7:Yeni", "8:N8:Sekiz", "9:N9:Dokuz"})));
        }
    }
    f.refresh();

    QStringList expected;
    for (int i = 0; i < 6; ++i) {
        if (i != failing) {
            expected << okLines(i);
            continue;
        }
        // A failing list gets its start line, then the HATA line when the row names one.
        expected << MedosReferenceLists().at(i).startText;
        if (!errorLine.isEmpty())
            expected << errorLine;
    }
    const QStringList texts = f.console.texts(QStringLiteral("MEDOS"));
    if (errorLine.isEmpty()) {
        // Two red lines in place of the success line.
        const int at = 2 * failing + 1;
        QCOMPARE(texts.value(at), QStringLiteral("Servis çağrılamadı."));
        QCOMPARE(f.console.lines.at(at).renk, QStringLiteral("KIRMIZI"));
        QVERIFY(texts.value(at + 1).startsWith(QLatin1String("HATA: ")));
        // The HATA line must carry some error text after its "HATA: " prefix.
        QVERIFY(texts.value(at + 1).size() > 6);
        QCOMPARE(f.console.lines.at(at + 1).renk, QStringLiteral("KIRMIZI"));
        QStringList rest = texts;
        rest.remove(at, 2);
        QCOMPARE(rest, expected);
    } else {
        QCOMPARE(texts, expected);
        QCOMPARE(f.console.lines.at(2 * failing + 1).renk, QStringLiteral("KIRMIZI"));
    }
    if (kind == QLatin1String("dbfail")) {
        // The items posted before the failing one stay.
        QVERIFY(f.console.texts(QStringLiteral("MEDOS")).value(2).contains(QLatin1String("reddedildi")));
        // Row 7 was overwritten with the new values and 8 was added; only 9 was refused.
        QCOMPARE(f.rows(kTables.at(failing)), (QStringList{"7:N7:Yeni:0", "8:N8:Sekiz:0"}));
    } else {
        // The failing list's table is as it was.
        QCOMPARE(f.rows(kTables.at(failing)), QStringList{"7:K7:Yedi:1"});
    }
    for (int i = 0; i < 6; ++i) {
        if (i == failing)
            continue;
        QCOMPARE(f.rows(kTables.at(i)), (QStringList{"7:N7:Yeni:0", "8:N8:Sekiz:0"}));
    }
    // Six requests show that one failing list does not stop the lists after it.
    QCOMPARE(f.server.requestCount(), 6);
    QCOMPARE(f.queueRows(), (QStringList{"0:0", "321:40"}));
    QVERIFY(!f.dm->DsMEDOS_Tablo.isActive());
}

void TstMedosTablo::hostUnreachable()
{
    TabloFixture f;
    DovrekSettings s = f.dm->settings();
    // The address is a closed port, so no reply is queued and every call fails to connect.
    s.MEDOSAdres = FakeSoapServer::closedPortUrl(QString::fromLatin1(service20200427::EndpointPath));
    f.dm->setSettings(s);
    f.queueRefresh();
    f.refresh();
    // 18 lines: for each of the 6 lists, a black start line and two red lines.
    QCOMPARE(f.console.lines.size(), 18);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(f.console.lines.at(3 * i).text, MedosReferenceLists().at(i).startText);
        QCOMPARE(f.console.lines.at(3 * i).renk, QStringLiteral("SIYAH"));
        QCOMPARE(f.console.lines.at(3 * i + 1).text, QStringLiteral("Servis çağrılamadı."));
        QVERIFY(f.console.lines.at(3 * i + 2).text.startsWith(QLatin1String("HATA: ")));
        QCOMPARE(f.console.lines.at(3 * i + 2).renk, QStringLiteral("KIRMIZI"));
    }
    QCOMPARE(f.queueRows(), (QStringList{"0:0", "321:40"}));
}

void TstMedosTablo::otherDurumAndEmptyList()
{
    TabloFixture f;
    f.queueRefresh();
    // "success" in small letters is neither answer: only the start line, nothing stored.
    f.server.enqueue(medosReply(kOperations.at(0), QStringLiteral(R"({"Durum":"success"})"), items({"1:A:B"})));
    for (int i = 1; i < 6; ++i)
        f.server.enqueue(medosReply(kOperations.at(i), kSuccess, QString()));
    f.refresh();
    QStringList expected{MedosReferenceLists().at(0).startText};
    for (int i = 1; i < 6; ++i)
        expected << okLines(i);
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")), expected);
    QVERIFY(f.rows(kTables.at(0)).isEmpty());
}

void TstMedosTablo::runDeletesRefreshRow()
{
    RunFixture r;
    DovrekSettings s = r.dm->settings();
    s.MEDOSAdres = r.server.url(QString::fromLatin1(service20200427::EndpointPath));
    r.dm->setSettings(s);
    r.dm->ServiceTimeOut = 5000;
    r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                          " VALUES (0, 0, 0, '111', 'p')"));
    MedosDispatcher d(*r.dm, r.console);
    RegisterTabloGuncelle(d);
    // The dispatcher serves the run's MEDOS rows; it lives in this scope, so it outlives both
    // execute calls.
    r.run->hooks().certificates = &d;
    for (int i = 0; i < 6; ++i)
        r.server.enqueue(medosReply(kOperations.at(i), kSuccess, items({"4:D:Dört"}, i == 1)));
    r.run->execute();
    // The run removed the refresh row once it was served.
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 0);
    QCOMPARE(r.scalar(QStringLiteral("SELECT ADI FROM MEDOS_EvrakTurListesi WHERE MEDOSID = 4")).toString(), QStringLiteral("Dört"));
    // The login values come from the queue row the run handed over.
    QCOMPARE(sentCall(r.server.lastRequest()).values, (QStringList{"111", "p"}));

    // A refresh that failed everywhere still consumes its row; the row behind it stays queued
    // when nothing serves its type.
    s.MEDOSAdres = FakeSoapServer::closedPortUrl();
    r.dm->setSettings(s);
    // This refresh row has no login columns set; it is still consumed.
    r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu) VALUES (0, 0, 0)"));
    r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu) VALUES (321, 7, 40)"));
    r.console.clear();
    r.run->execute();
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue WHERE MessageType = 0")).toInt(), 0);
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue WHERE MessageType = 321")).toInt(), 1);
    // Six failures mean all six lists were still attempted.
    QCOMPARE(r.console.texts(QStringLiteral("MEDOS")).count(QStringLiteral("Servis çağrılamadı.")), 6);
}

QTEST_GUILESS_MAIN(TstMedosTablo)
#include "tst_medostablo.moc"
