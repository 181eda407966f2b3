// Send for reference with and without the registered declaration, through the dispatcher,
// on a real data module against a loopback fake of MEDOS; and which queue rows one
// send/receive run serves.
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "transfer/RunFixture.h"

#include "data/DataModule1.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/MEDOS_ReferansaGonder.h"
#include "medos/MEDOS_TabloGuncelle.h"
#include "medos/service20200427.h"
#include "platform/db/Dataset.h"
#include "transfer/TransferRun.h"

#include <QDir>
#include <QtTest>

namespace {

// Wraps the operation's answer in a Response element in the urn:TobbMedos namespace, with Sonuc
// and Veri escaped so JSON or markup inside them travels as text; for example
// medosAnswer("IYO321", json, "[]") yields <IYO321Response ...><Sonuc>escaped
// json</Sonuc><Veri>[]</Veri></IYO321Response>.
QString medosAnswer(const QString &operation, const QString &sonuc, const QString &veri)
{
    return QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>%3</Veri></%1Response>")
        .arg(operation, FakeAnswers::escape(sonuc), FakeAnswers::escape(veri));
}

// Per-test setup: a temporary program folder with the current schema, a data module whose MEDOS
// address points at the local server, a captured console and a dispatcher with only the
// send-for-reference operations registered; members are built in declaration order and medos,
// declared last, is destroyed before the data module and console it was built from.
struct RefFixture
{
    TempAppDir dir{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    FakeSoapServer server;
    ConsoleCapture console;
    std::unique_ptr<MedosDispatcher> medos;
    // Read through the lambda handed to RegisterReferansaGonder, which returns the member's
    // current value whenever it is called, so a test can change it after construction to switch
    // between quoted and bare SignedMime.
    bool ciftTirnak = true;

    RefFixture()
    {
        dm = dir.createDataModule();
        // Settings are copied, edited and written back as a whole; only the MEDOS address changes,
        // pointing at this fixture's server endpoint.
        DovrekSettings s = dm->settings();
        s.MEDOSAdres = server.url(QString::fromLatin1(service20200427::EndpointPath));
        dm->setSettings(s);
        dm->ServiceTimeOut = 5000;
        medos = std::make_unique<MedosDispatcher>(*dm, console);
        // The lambda captures this, so it relies on the fixture outliving the dispatcher, which
        // holds because the dispatcher is a member.
        RegisterReferansaGonder(*medos, [this] { return ciftTirnak; });
    }

    int insert(const QString &table, const QString &key, const QVariantMap &values)
    {
        // The WHERE 1 = 0 query returns no rows and is opened only to get the table's columns, so
        // append/post adds exactly one row.
        Dataset q(&dm->TarvoDB, QStringLiteral("ins"), {QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)});
        q.open();
        q.append();
        for (auto it = values.begin(); it != values.end(); ++it)
            q.setValue(it.key(), it.value());
        q.post();
        // The key column is read back from the posted row; the tests use the result as the new
        // row's id, such as ATRID for documents and queue rows.
        const int id = q.asInteger(key);
        q.close();
        return id;
    }

    // Defaults give DOSYAID 1, series A, sequence 1 and certificate credentials;
    // QVariantMap::insert replaces an existing key, so extra can override any default, as
    // declarationLookup does with DOSYAID 5, and columns named nowhere are left unset for the
    // NULL-column cases.
    int addCertificate(const QString &belgeNo, const QVariantMap &extra = {})
    {
        QVariantMap v{{"DOSYAID", 1}, {"BelgeSeri", "A"}, {"BelgeSira", 1}, {"BelgeNo", belgeNo},
                      {"LOGINNAME", "sertifika-kullanicisi"}, {"PASSWORD", "sertifika-sifresi"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            v.insert(it.key(), it.value());
        return insert(QStringLiteral("MEDOS_ATRBelgesi"), QStringLiteral("ATRID"), v);
    }
    // Uzanti is stored exactly as given, full path or bare word, and bytes may be a null QVariant
    // to leave EvrakBase64 NULL.
    int addDocument(int atrid, int tur, const QVariant &uzanti, const QVariant &bytes)
    {
        return insert(QStringLiteral("MEDOS_ATR_Evraklar"), QStringLiteral("EVRAKID"),
                      {{"ATRID", atrid}, {"EvrakTurId", tur}, {"Uzanti", uzanti}, {"EvrakBase64", bytes}});
    }

    // Every queue row carries the same LOGINNAME and PASSWORD; these, not the certificate's own
    // login, are what the golden requests show as TcKimlikNo and Sifre.
    void queue(int type, const QVariant &belgeId, int statu)
    {
        insert(QStringLiteral("MEDOS_MessageQue"), QStringLiteral("QUEID"),
               {{"MessageType", type}, {"BelgeID", belgeId}, {"Statu", statu}, {"LOGINNAME", "12345678901"},
                {"PASSWORD", "gizli"}});
    }

    void reply(const QString &operation, const QString &sonuc, const QString &veri = QStringLiteral("[]"))
    {
        // Queues one answer on the server; tests enqueue answers in the order they expect the
        // calls to be made.
        server.enqueue(FakeReply::envelope(medosAnswer(operation, sonuc, veri)));
    }

    // Runs the operation that the run's table gives for the head queue row.
    void runHead()
    {
        Dataset &mq = dm->DsMEDOS_MessageQue;
        // Closing and reopening makes the shared dataset see rows that insert() wrote through
        // separate datasets.
        mq.close();
        mq.open();
        mq.first();
        // The operation name comes from the same table the run uses, from the row's MessageType
        // and Statu, so a test drives exactly the handler the run would pick.
        const QString name = TransferRun::certificateOperationName(mq.asInteger(QStringLiteral("MessageType")),
                                                                   mq.asInteger(QStringLiteral("Statu")));
        // A failed QVERIFY2 returns from this helper, so runOperation is skipped when no handler
        // is registered under that name.
        QVERIFY2(medos->hasOperation(name), qPrintable(name));
        medos->runOperation(name);
    }

    // One send/receive run with this dispatcher as its certificate step.
    void execute()
    {
        // A fresh RunState and default ServiceAddresses each call, so consecutive runs share only
        // what is in the database.
        RunState state;
        ServiceAddresses addresses;
        WindowStandIn window(*dm, console);
        TransferRun run(*dm, console, window, state, addresses, [&window] { return window.texts; });
        // The dispatcher becomes the run's certificate step, so the run, not the test, chooses
        // which queue rows are served.
        run.hooks().certificates = medos.get();
        run.execute();
    }

    // The MEDOS operation of every request so far, with the BelgeNo it carried.
    QStringList served() const
    {
        QStringList out;
        // Reports each recorded request in order, not only the last, so one run's whole sequence
        // of calls can be compared.
        for (const RecordedRequest &r : server.requests()) {
            const SentCall c = sentCall(r);
            const int i = c.names.indexOf(QStringLiteral("BelgeNo"));
            // Calls without a BelgeNo member, such as the reference lists, appear as the bare
            // operation ("BelgeListesi"), certificate calls as operation and number ("IYO321:C1").
            out << (i < 0 ? c.operation : c.operation + QLatin1Char(':') + c.values.at(i));
        }
        return out;
    }

    // Every column of every queue row, by QUEID.
    QMap<int, QVariantMap> queueSnapshot()
    {
        // Keyed by QUEID with every column, so a later snapshot can prove a row that stayed in the
        // queue was not touched.
        Dataset q(&dm->TarvoDB, QStringLiteral("mqs"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue")});
        q.open();
        QMap<int, QVariantMap> rows;
        for (q.first(); !q.eof(); q.next()) {
            QVariantMap row;
            for (const QString &field : q.fieldNames())
                row.insert(field, q.value(field));
            rows.insert(q.asInteger(QStringLiteral("QUEID")), row);
        }
        return rows;
    }

    QStringList queueRows()
    {
        // Ordered by QUEID and reduced to "MessageType:Statu", for example "322:10", which is
        // enough to tell which rows a run removed.
        Dataset q(&dm->TarvoDB, QStringLiteral("mqr"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue ORDER BY QUEID")});
        q.open();
        QStringList rows;
        for (q.first(); !q.eof(); q.next())
            rows << QStringLiteral("%1:%2").arg(q.asInteger(QStringLiteral("MessageType"))).arg(q.asInteger(QStringLiteral("Statu")));
        return rows;
    }

    // Statu|SonucAciklama|ReferansaGonderildi|BelgeKilitli
    QString certificate(int atrid)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("c"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE ATRID = :ID")});
        q.setParam(QStringLiteral("ID"), atrid);
        q.open();
        // The two flags are printed as 0 or 1, so a fresh successful send reads "11|ok|1|1".
        return QStringLiteral("%1|%2|%3|%4")
            .arg(q.asInteger(QStringLiteral("Statu")))
            .arg(q.asString(QStringLiteral("SonucAciklama")))
            .arg(int(q.asBoolean(QStringLiteral("ReferansaGonderildi"))))
            .arg(int(q.asBoolean(QStringLiteral("BelgeKilitli"))));
    }

    QList<QByteArray> documentBytes(int atrid)
    {
        // Returned in EVRAKID order, matching the order documents were added, so comparisons can
        // list them positionally.
        Dataset q(&dm->TarvoDB, QStringLiteral("e"),
                  {QStringLiteral("SELECT * FROM MEDOS_ATR_Evraklar WHERE ATRID = :ID ORDER BY EVRAKID")});
        q.setParam(QStringLiteral("ID"), atrid);
        q.open();
        QList<QByteArray> out;
        for (q.first(); !q.eof(); q.next())
            out << q.asBytes(QStringLiteral("EvrakBase64"));
        return out;
    }

    // name=value of every member of the last request, in wire order.
    QStringList sent() const
    {
        // Names and values are paired by position; value(i) gives an empty string should a name
        // have no value.
        const SentCall c = sentCall(server.lastRequest());
        QStringList out;
        for (int i = 0; i < c.names.size(); ++i)
            out << c.names.at(i) + QLatin1Char('=') + c.values.value(i);
        return out;
    }
    QString sentOperation() const { return sentCall(server.lastRequest()).operation; }

    QStringList medosLines() const
    {
        QStringList out;
        for (const ConsoleCapture::Line &l : console.lines)
            out << QStringLiteral("%1 %2 %3").arg(l.pane, l.renk, l.text);
        return out;
    }
};

// A certificate with a value in every column the sends read.
QVariantMap fullCertificate()
{
    // Dates carry a time of day that the wire drops (09:15 becomes "2024-02-01"), and the zeros in
    // Gozlemler2UlkeId3 and MenseiUlkeId2 show up as gaps in the sent lists ("7,8" and "52,9").
    return {{"IhracatciVergiNo", "1234567890"},
            {"IhracatciAdi", "Şişli Gıda"},
            {"IhracatciAdres", "Adres 1"},
            {"IhracatciYer", "İstanbul"},
            {"IhracatciUlkeId", 52},
            {"TasimaBelgesiNo", "TB-9"},
            {"TasimaBelgesiTarihi", QDateTime(QDate(2024, 2, 1), QTime(9, 15))},
            {"MalinGonderildigiSahisAdi", "Alıcı"},
            {"MalinGonderildigiSahisAdres", "Berlin"},
            {"MalinGonderildigiSahisUlkeId", 4},
            {"IhracUlkesiId", 52},
            {"VarisUlkesiId", 4},
            {"GtsSecim", 2},
            {"TasimayaIliskinBilgiler", "Karayolu"},
            {"Gozlemler", "G1"},
            {"Gozlemler2", "G2"},
            {"Gozlemler2UlkeId", 7},
            {"Gozlemler2UlkeId2", 8},
            {"Gozlemler2UlkeId3", 0},
            {"GumrukId", 340},
            {"TaahhutnameSecimi", "E"},
            {"KapasiteRaporuTarihi", QDateTime(QDate(2023, 11, 30), QTime(0, 0))},
            {"KapasiteRaporuVizeNo", 77},
            {"MenseiUlkeId", 52},
            {"MenseiUlkeId2", 0},
            {"MenseiUlkeId3", 9},
            {"MenseKriteri", "W"},
            {"SignedMime_Signed", QByteArray("abc")}};
}

} // namespace

// Each *_data slot supplies the rows for the slot of the same name; every test builds its own
// RefFixture, so no database or server state is shared between rows.
class TstMedosReferans : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registeredNames();
    void goldenRequest_data();
    void goldenRequest();
    void declarationLookup_data();
    void declarationLookup();
    void countryLists_data();
    void countryLists();
    void signedMimeAndDocuments_data();
    void signedMimeAndDocuments();
    void answers_data();
    void answers();
    void callFails();
    void certificateMissing();
    void declarationLookupFails();
    void unsafeCertificateNumber_data();
    void unsafeCertificateNumber();
    void runServesOneRowPerType_data();
    void runServesOneRowPerType();
    void uzanti_data();
    void uzanti();
};

void TstMedosReferans::registeredNames()
{
    RefFixture f;
    // Thirteen queue types times two Statu values make 26 lookups but only 24 distinct names,
    // because type 10 maps to the same operation as 321, as the expected codes in goldenRequest
    // show.
    QCOMPARE(ReferansaGonderOperationNames().size(), 24);
    for (int type : {10, 321, 322, 323, 324, 325, 326, 327, 328, 329, 2810, 2812, 2814})
        for (int statu : {10, 15}) {
            const QString name = TransferRun::certificateOperationName(type, statu);
            QVERIFY2(f.medos->hasOperation(name), qPrintable(name));
            QVERIFY(ReferansaGonderOperationNames().contains(name));
        }
}

void TstMedosReferans::goldenRequest_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("statu");
    QTest::addColumn<QStringList>("members");

    // Every request starts with these four members in this order; the credentials come from the
    // queue row and BeyanTipi is always TCGB.
    const QStringList head{"TcKimlikNo=12345678901", "Sifre=gizli", "BelgeNo=B1", "BeyanTipi=TCGB"};
    // Sent only by the Statu 15 (IYS) rows, read from the DOSYALAR row of the certificate's
    // DOSYAID, with the 14:30 registration time dropped.
    const QStringList decl{"BeyannameNo=24340100EX000123", "TescilTarihi=2024-03-05"};
    const QStringList exporter{"IhracatciVergiNo=1234567890", "IhracatciAdi=Şişli Gıda", "IhracatciAdres=Adres 1",
                               "IhracatciYer=İstanbul", "IhracatciUlkeId=52"};
    const QStringList consignee{"MalinGonderildigiSahisAdi=Alıcı", "MalinGonderildigiSahisAdres=Berlin",
                                "MalinGonderildigiSahisUlkeId=4", "IhracUlkesiId=52"};
    // Quoted because the fixture's ciftTirnak defaults to true; the content is the Base64 of the
    // certificate's SignedMime_Signed bytes.
    const QString mime = QStringLiteral("SignedMime=\"YWJj\"");
    // The goods row also stores PaketNo and MenseKriteri, but only the IYS325 row expects them in
    // Mallar.
    const QString goods = QStringLiteral(R"(Mallar=[{"Bilgi":"Elma","Agirlik":12.5,"BirimId":3}])");
    const QString invoices = QStringLiteral(
        R"(Faturalar=[{"FaturaNo":"F1","FaturaTarihi":"2024-01-15","FaturaTutari":1250.75,"FaturaDovizId":1}])");
    // The stored path "c:\scans\scan.Pdf" goes out as Uzanti "PDF" and the document bytes as
    // Base64.
    const QString docs = QStringLiteral(R"(Evraklar=[{"EvrakTurId":6,"Uzanti":"PDF","EvrakBase64":"JVBE"}])");
    const QStringList tail{"GumrukId=340", "TaahhutnameSecimi=E", "KapasiteRaporuTarihi=2023-11-30",
                           "KapasiteRaporuVizeNo=77", mime};

    // One type of each request shape.
    QTest::newRow("IYO321 transport document") << 321 << 10
        << (head + exporter + QStringList{"TasimaBelgesiNo=TB-9", "TasimaBelgesiTarihi=2024-02-01"} + consignee
            + QStringList{"VarisUlkesiId=4", "TasimayaIliskinBilgiler=Karayolu"} + tail
            + QStringList{goods, invoices, docs});
    // A type 10 row at Statu 15 sends IYS321, the 321 shape with the declaration members after the
    // head.
    QTest::newRow("IYS321 from queue type 10") << 10 << 15
        << (head + decl + exporter + QStringList{"TasimaBelgesiNo=TB-9", "TasimaBelgesiTarihi=2024-02-01"} + consignee
            + QStringList{"VarisUlkesiId=4", "TasimayaIliskinBilgiler=Karayolu"} + tail
            + QStringList{goods, invoices, docs});
    // 322 carries GtsSecim and sends MenseUlkeId from MenseiUlkeId, with no transport document
    // members.
    QTest::newRow("IYO322 GtsSecim") << 322 << 10
        << (head + exporter + consignee
            + QStringList{"MenseUlkeId=52", "VarisUlkesiId=4", "GtsSecim=2", "TasimayaIliskinBilgiler=Karayolu"} + tail
            + QStringList{goods, invoices, docs});
    // 323 sends the observation countries as one comma list, dropping the 0 in the third column:
    // 7, 8 and 0 give "7,8".
    QTest::newRow("IYS323 observation list") << 323 << 15
        << (head + decl + exporter + consignee
            + QStringList{"MenseUlkeId=52", "VarisUlkesiId=4", "TasimayaIliskinBilgiler=Karayolu", "Gozlemler2=G2",
                          "Gozlemler2UlkeId=7,8"}
            + tail + QStringList{goods, invoices, docs});
    // 324 sends the origin countries as MenseUlkeleri, skipping the 0 (52, 0, 9 give "52,9"), and
    // has no VarisUlkesiId.
    QTest::newRow("IYO324 origin list") << 324 << 10
        << (head + exporter + consignee + QStringList{"MenseUlkeleri=52,9", "TasimayaIliskinBilgiler=Karayolu"} + tail
            + QStringList{goods, invoices, docs});
    QTest::newRow("IYS325 packed goods") << 325 << 15
        << (head + decl + exporter + consignee + QStringList{"MenseUlkeId=52", "TasimayaIliskinBilgiler=Karayolu"}
            + tail
            + QStringList{QStringLiteral(
                              R"(Mallar=[{"PaketNo":"P7","MenseKriteri":"P","Bilgi":"Elma","Agirlik":12.5,"BirimId":3}])"),
                          invoices, docs});
    QTest::newRow("IYO327 plain") << 327 << 10
        << (head + exporter + consignee
            + QStringList{"MenseUlkeId=52", "VarisUlkesiId=4", "TasimayaIliskinBilgiler=Karayolu"} + tail
            + QStringList{goods, invoices, docs});
    // 2810 sends Gozlemler2UlkeId as a single value, the first column only, plus MenseKriteri and
    // Gozlemler.
    QTest::newRow("IYS2810 observations") << 2810 << 15
        << (head + decl + exporter + consignee
            + QStringList{"MenseUlkeId=52", "VarisUlkesiId=4", "MenseKriteri=W", "TasimayaIliskinBilgiler=Karayolu",
                          "Gozlemler=G1", "Gozlemler2=G2", "Gozlemler2UlkeId=7"}
            + tail + QStringList{goods, invoices, docs});
    // 2814 puts Gozlemler2 before TasimayaIliskinBilgiler, unlike 323 and 2810.
    QTest::newRow("IYO2814 Gozlemler2 first") << 2814 << 10
        << (head + exporter + consignee
            + QStringList{"MenseUlkeId=52", "VarisUlkesiId=4", "Gozlemler2=G2", "TasimayaIliskinBilgiler=Karayolu"}
            + tail + QStringList{goods, invoices, docs});
}

void TstMedosReferans::goldenRequest()
{
    QFETCH(int, type);
    QFETCH(int, statu);
    QFETCH(QStringList, members);
    RefFixture f;
    // DOSYAID 1 matches the default DOSYAID of addCertificate, so every row finds this
    // declaration.
    f.insert(QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"),
             {{"DOSYAID", 1}, {"TESCILNO", "24340100EX000123"}, {"TESCILTARIHI", QDateTime(QDate(2024, 3, 5), QTime(14, 30))}});
    const int id = f.addCertificate(QStringLiteral("B1"), fullCertificate());
    f.insert(QStringLiteral("MEDOS_ATR_Mallar"), QStringLiteral("MALID"),
             {{"ATRID", id}, {"Bilgi", "Elma"}, {"Agirlik", 12.5}, {"BirimId", 3}, {"PaketNo", "P7"}, {"MenseKriteri", "P"}});
    f.insert(QStringLiteral("MEDOS_ATR_Faturalar"), QStringLiteral("FATURAID"),
             {{"ATRID", id}, {"FaturaNo", "F1"}, {"FaturaTarihi", QDateTime(QDate(2024, 1, 15), QTime(0, 0))}, {"FaturaTutari", 1250.75},
              {"FaturaDovizId", 1}});
    f.addDocument(id, 6, QStringLiteral("c:\\scans\\scan.Pdf"), QByteArray("%PD"));
    f.queue(type, id, statu);
    // Statu 15 picks IYS and Statu 10 picks IYO, and type 10 is sent as 321: type 10 at Statu 15
    // gives "IYS321", type 324 at Statu 10 gives "IYO324".
    const QString code = (statu == 15 ? QStringLiteral("IYS") : QStringLiteral("IYO")) + QString::number(type == 10 ? 321 : type);
    f.reply(code, QStringLiteral(R"({"Durum":"Success","Aciklama":"Referans alındı"})"));
    f.runHead();
    QCOMPARE(f.sentOperation(), code);
    QCOMPARE(f.sent(), members);
    // The SOAPAction header is the namespace plus '#' plus the operation, for example
    // "urn:TobbMedos#IYS321".
    QCOMPARE(f.server.lastRequest().header("SOAPAction"), QByteArray("urn:TobbMedos#") + code.toLatin1());
}

void TstMedosReferans::declarationLookup_data()
{
    QTest::addColumn<bool>("fileRow");
    QTest::addColumn<QVariant>("tescilNo");
    QTest::addColumn<QVariant>("tescilTarihi");
    QTest::addColumn<QStringList>("expected");
    // The number is sent untrimmed; a NULL date goes out as 0000-00-00 while a missing file row
    // leaves both members empty.
    QTest::newRow("number and date, time dropped") << true << QVariant(QStringLiteral(" N-1 "))
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 30)))
        << QStringList{"BeyannameNo= N-1 ", "TescilTarihi=2024-03-05"};
    QTest::newRow("NULL date") << true << QVariant(QStringLiteral("N2")) << QVariant()
                               << QStringList{"BeyannameNo=N2", "TescilTarihi=0000-00-00"};
    QTest::newRow("NULL number") << true << QVariant() << QVariant(QDateTime(QDate(2020, 1, 2), QTime(0, 0)))
                                 << QStringList{"BeyannameNo=", "TescilTarihi=2020-01-02"};
    QTest::newRow("no declaration file") << false << QVariant() << QVariant()
                                         << QStringList{"BeyannameNo=", "TescilTarihi="};
}

void TstMedosReferans::declarationLookup()
{
    QFETCH(bool, fileRow);
    QFETCH(QVariant, tescilNo);
    QFETCH(QVariant, tescilTarihi);
    QFETCH(QStringList, expected);
    RefFixture f;
    if (fileRow)
        f.insert(QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"),
                 {{"DOSYAID", 5}, {"TESCILNO", tescilNo}, {"TESCILTARIHI", tescilTarihi}});
    // File 6 holds another number, so reading any file but the certificate's DOSYAID 5 would show
    // up as "yanlis".
    f.insert(QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"), {{"DOSYAID", 6}, {"TESCILNO", "yanlis"}});
    const int id = f.addCertificate(QStringLiteral("D5"), {{"DOSYAID", 5}});
    f.queue(328, id, 15);
    f.reply(QStringLiteral("IYS328"), QStringLiteral(R"({"Durum":"Error","Aciklama":"Beyanname yok"})"));
    f.runHead();
    // After the four head members come BeyannameNo and TescilTarihi; the member after them is the
    // first exporter member, empty because this certificate has no exporter columns.
    QCOMPARE(f.sent().mid(4, 2), expected);
    QCOMPARE(f.sent().value(6), QStringLiteral("IhracatciVergiNo="));
    // The answer is handled like any other; nothing of the declaration is stored.
    QCOMPARE(f.certificate(id), QStringLiteral("12|Beyanname yok |0|0"));
    QVERIFY(f.queueRows().isEmpty());
}

void TstMedosReferans::countryLists_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<QString>("expected");
    // MenseiUlkeId5 is included, so the list reads at least five columns; NULL (column 4) and 0
    // (column 2) are both skipped: 5, 0, 7, NULL, 9 give "5,7,9".
    QTest::newRow("324 skips NULL and 0") << 324
        << QVariantMap{{"MenseiUlkeId", 5}, {"MenseiUlkeId2", 0}, {"MenseiUlkeId3", 7}, {"MenseiUlkeId5", 9}}
        << "MenseUlkeleri=5,7,9";
    // A negative id is dropped as well, so 0 and -3 leave the list empty.
    QTest::newRow("324 none") << 324 << QVariantMap{{"MenseiUlkeId", 0}, {"MenseiUlkeId4", -3}} << "MenseUlkeleri=";
    QTest::newRow("324 first missing") << 324 << QVariantMap{{"MenseiUlkeId4", 11}} << "MenseUlkeleri=11";
    // For 323 a NULL first column is skipped and a 0 in a later column is dropped, but a 0 in the
    // first column is kept, as the next rows show.
    QTest::newRow("323 NULL start") << 323 << QVariantMap{{"Gozlemler2UlkeId2", 12}, {"Gozlemler2UlkeId3", 0}}
                                    << "Gozlemler2UlkeId=12";
    QTest::newRow("323 three") << 323
        << QVariantMap{{"Gozlemler2UlkeId", 4}, {"Gozlemler2UlkeId2", 8}, {"Gozlemler2UlkeId3", 9}}
        << "Gozlemler2UlkeId=4,8,9";
    QTest::newRow("323 zero start kept") << 323 << QVariantMap{{"Gozlemler2UlkeId", 0}} << "Gozlemler2UlkeId=0";
    // 2810 sends only the first column as an integer, so a NULL first column goes out as 0 even
    // when later columns are set.
    QTest::newRow("2810 single integer") << 2810
        << QVariantMap{{"Gozlemler2UlkeId2", 8}, {"Gozlemler2UlkeId3", 9}} << "Gozlemler2UlkeId=0";
    // Empty column map: a NULL date is sent as 0000-00-00, a NULL integer as 0 and NULL text as an
    // empty string.
    QTest::newRow("321 NULL columns") << 321 << QVariantMap{} << "TasimaBelgesiTarihi=0000-00-00";
    QTest::newRow("321 NULL integer") << 321 << QVariantMap{} << "VarisUlkesiId=0";
    QTest::newRow("321 NULL text") << 321 << QVariantMap{} << "TasimaBelgesiNo=";
}

void TstMedosReferans::countryLists()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, columns);
    QFETCH(QString, expected);
    RefFixture f;
    const int id = f.addCertificate(QStringLiteral("L1"), columns);
    f.queue(type, id, 10);
    f.reply(QStringLiteral("IYO") + QString::number(type), QStringLiteral(R"({"Durum":"Success"})"));
    f.runHead();
    // On failure the whole request is printed, one member per line.
    QVERIFY2(f.sent().contains(expected), qPrintable(f.sent().join(QLatin1Char('\n'))));
    // Nothing else of the certificate was sent: an empty certificate sends empty arrays.
    QVERIFY(f.sent().contains(QStringLiteral("Mallar=[]")));
    QVERIFY(f.sent().contains(QStringLiteral("Faturalar=[]")));
    QVERIFY(f.sent().contains(QStringLiteral("Evraklar=[]")));
}

void TstMedosReferans::signedMimeAndDocuments_data()
{
    QTest::addColumn<bool>("ciftTirnak");
    QTest::addColumn<QVariant>("mime");
    QTest::addColumn<QString>("expected");
    // 57 bytes make one complete line with its CR LF.
    const QByteArray line(57, 'x');
    const QString b64 = QString::fromLatin1(line.toBase64());
    QTest::newRow("quoted") << true << QVariant(line) << (QLatin1Char('"') + b64 + QStringLiteral("\r\n\""));
    // 59 bytes give the full line with its CR LF plus a four-character padded tail for the last
    // two bytes, with no CR LF after the short line.
    QTest::newRow("bare") << false << QVariant(line + "ab") << (b64 + QStringLiteral("\r\nYWI="));
    QTest::newRow("empty quoted") << true << QVariant(QByteArray("")) << QStringLiteral("\"\"");
    // NULL SignedMime_Signed with bare output sends an empty element.
    QTest::newRow("NULL bare") << false << QVariant() << QString();
}

void TstMedosReferans::signedMimeAndDocuments()
{
    QFETCH(bool, ciftTirnak);
    QFETCH(QVariant, mime);
    QFETCH(QString, expected);
    RefFixture f;
    f.ciftTirnak = ciftTirnak;
    const int id = f.addCertificate(QStringLiteral("M1"), {{"SignedMime_Signed", mime}});
    // An Uzanti with no dot gives an empty extension, and the NULL bytes of the next document give
    // an empty EvrakBase64.
    const int e1 = f.addDocument(id, 1, QStringLiteral("pdf"), QByteArray("abc"));
    f.addDocument(id, 2, QStringLiteral(".pdf"), QVariant());
    f.addDocument(id, 4, QStringLiteral("a.TXT"), QByteArray(57, 'y'));
    // A second certificate's document, to check that emptying documents stays within the served
    // certificate.
    const int other = f.addCertificate(QStringLiteral("M2"));
    f.addDocument(other, 3, QStringLiteral("x.tif"), QByteArray("keep"));
    f.queue(329, id, 10);
    f.reply(QStringLiteral("IYO329"), QStringLiteral(R"({"Durum":"Error","Aciklama":"X"})"));
    f.runHead();

    const SentCall c = sentCall(f.server.lastRequest());
    // The line breaks go on the wire as they are (a reader of the XML sees them as LF).
    const QByteArray body = f.server.lastRequest().body;
    // 12 is the length of "<SignedMime>", so the slice is the element's raw text.
    const int from = body.indexOf("<SignedMime>"), to = body.indexOf("</SignedMime>");
    if (expected.isEmpty())
        QVERIFY(body.contains("<SignedMime/>") || body.contains("<SignedMime></SignedMime>"));
    else
        QCOMPARE(body.mid(from + 12, to - from - 12), expected.toLatin1().replace("\"", "&quot;"));
    // The parsed value has CR LF as LF, following XML line-end handling.
    QCOMPARE(QString(c.values.value(c.names.indexOf(QStringLiteral("SignedMime")))), QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const QString docs = QStringLiteral(R"([{"EvrakTurId":1,"Uzanti":"","EvrakBase64":"YWJj"},)"
                                        R"({"EvrakTurId":2,"Uzanti":"PDF","EvrakBase64":""},)"
                                        R"({"EvrakTurId":4,"Uzanti":"TXT","EvrakBase64":")")
        + QString::fromLatin1(QByteArray(57, 'y').toBase64()) + QStringLiteral(R"(\r\n"}])");
    QCOMPARE(c.values.value(c.names.indexOf(QStringLiteral("Evraklar"))), docs);
    // The working files are gone but the Base64 copy of the signed MIME file.
    const QDir dir(f.dir.path());
    // The working files are named from the certificate number (Temp_M1.smi) and the document id
    // with its empty extension (Temp_Evrak_<id>.).
    QVERIFY(!dir.exists(QStringLiteral("Temp_M1.smi")));
    QVERIFY(!dir.exists(QStringLiteral("Temp_Evrak_%1.").arg(e1)));
    QFile copy(dir.filePath(QStringLiteral("Temp_EncodedBase64TobbFile.txt")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // remove() changes expected in place; this is its last use.
    const QByteArray bare = expected.remove(QLatin1Char('"')).toLatin1();
    // The copy holds the Base64 without quotes and ends in CR LF: the 57-byte case already does,
    // the 59-byte case gets one added after "YWI=", and empty stays empty.
    QCOMPARE(copy.readAll(), bare.isEmpty() || bare.endsWith("\r\n") ? bare : bare + "\r\n");
    // An "Error" answer empties the documents too, and only this certificate's.
    QCOMPARE(f.documentBytes(id), (QList<QByteArray>{QByteArray(), QByteArray(), QByteArray()}));
    QCOMPARE(f.documentBytes(other), QList<QByteArray>{QByteArray("keep")});
}

void TstMedosReferans::answers_data()
{
    QTest::addColumn<int>("statu");
    QTest::addColumn<QString>("sonuc");
    QTest::addColumn<QString>("veri");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("emptied");

    // The start line names the operation code and the certificate number R7.
    const QString start = QStringLiteral("MEDOS SIYAH Referansa gönderim yapılıyor %1 R7");
    QTest::newRow("IYO Success") << 10 << R"({"Durum":"Success","Aciklama":"Tamam"})" << "[]" << "11|Tamam|1|1"
        << QStringList{start.arg("IYO321"), "MEDOS SIYAH Referansa gönderim başarılı IYO321 R7"} << true;
    QTest::newRow("IYS Success") << 15 << R"({"Durum":"Success","Aciklama":"Tamam"})" << "[]" << "11|Tamam|1|1"
        << QStringList{start.arg("IYS321"), "MEDOS SIYAH Referansa gönderim başarılı IYS321 R7"} << true;
    // The description is Aciklama, a space, then " code - text" per listed error: "X" with 101/A
    // and 102/B gives "X  101 - A 102 - B"; an empty list leaves "X ".
    QTest::newRow("IYO Error with list") << 10 << R"({"Durum":"Error","Aciklama":"X"})"
        << R"([{"HataKodu":101,"HataAciklama":"A"},{"HataKodu":102,"HataAciklama":"B"}])"
        << "12|X  101 - A 102 - B|0|1"
        << QStringList{start.arg("IYO321"), "MEDOS KIRMIZI HATA: Referansa gönderim başarısız IYO321 R7"} << true;
    QTest::newRow("IYS Error without list") << 15 << R"({"Durum":"Error","Aciklama":"X"})" << "[]" << "12|X |0|1"
        << QStringList{start.arg("IYS321"), "MEDOS KIRMIZI HATA: Referansa gönderim başarısız IYS321 R7"} << true;
    // Durum is matched case-sensitively: "success" is neither Success nor Error, so the
    // certificate keeps Statu 3 and "eski", no result line is written, yet the row is removed and
    // the documents emptied.
    QTest::newRow("lower-case success is neither") << 10 << R"({"Durum":"success","Aciklama":"?"})" << "[]"
        << "3|eski|0|1" << QStringList{start.arg("IYO321")} << true;
    QTest::newRow("no Durum") << 15 << "{}" << "[]" << "3|eski|0|1" << QStringList{start.arg("IYS321")} << true;
    // A Sonuc that is not JSON is treated as a failed call: the row and the documents stay, and a
    // HATA line follows the service error.
    QTest::newRow("Sonuc not JSON") << 10 << "<b>bakım</b>" << "[]" << "3|eski|0|1"
        << QStringList{start.arg("IYO321"), "MEDOS KIRMIZI Servis çağrılamadı."} << false;
}

void TstMedosReferans::answers()
{
    QFETCH(int, statu);
    QFETCH(QString, sonuc);
    QFETCH(QString, veri);
    QFETCH(QString, certificate);
    QFETCH(QStringList, lines);
    QFETCH(bool, emptied);
    RefFixture f;
    // Already locked but never sent: Success still sets both flags.
    const int id = f.addCertificate(QStringLiteral("R7"), {{"Statu", 3}, {"SonucAciklama", "eski"}, {"BelgeKilitli", true}});
    f.addDocument(id, 1, QStringLiteral("a.pdf"), QByteArray("abc"));
    f.queue(321, id, statu);
    // A second row behind the head shows that one operation serves only the head row.
    f.queue(322, id, 10);
    f.reply(statu == 15 ? QStringLiteral("IYS321") : QStringLiteral("IYO321"), sonuc, veri);
    f.runHead();
    QCOMPARE(f.certificate(id), certificate);
    const QStringList got = f.medosLines();
    QCOMPARE(got.mid(0, lines.size()), lines);
    if (emptied) {
        QCOMPARE(got.size(), lines.size());
        // The served row is gone (marked 99, then deleted), the row behind it waits.
        QCOMPARE(f.queueRows(), QStringList{"322:10"});
        QCOMPARE(f.documentBytes(id), QList<QByteArray>{QByteArray()});
    } else {
        QVERIFY(got.value(lines.size()).startsWith(QLatin1String("MEDOS KIRMIZI HATA: ")));
        QCOMPARE(f.queueRows(), (QStringList{QStringLiteral("321:%1").arg(statu), "322:10"}));
        QCOMPARE(f.documentBytes(id), QList<QByteArray>{QByteArray("abc")});
    }
    // In every case the operation leaves ADOQuery1 closed.
    QVERIFY(!f.dm->ADOQuery1.isActive());
}

void TstMedosReferans::callFails()
{
    RefFixture f;
    const int id = f.addCertificate(QStringLiteral("T1"), {{"Statu", 3}, {"SonucAciklama", "eski"}});
    f.addDocument(id, 1, QStringLiteral("a.pdf"), QByteArray("abc"));
    f.queue(2812, id, 15);
    DovrekSettings s = f.dm->settings();
    // A closed port makes the call itself fail, before any answer is read.
    s.MEDOSAdres = FakeSoapServer::closedPortUrl(QString::fromLatin1(service20200427::EndpointPath));
    f.dm->setSettings(s);
    f.runHead();
    // The failed call changes nothing: certificate, queue row and document are as they were.
    QCOMPARE(f.certificate(id), QStringLiteral("3|eski|0|0"));
    QCOMPARE(f.queueRows(), QStringList{"2812:15"});
    QCOMPARE(f.documentBytes(id), QList<QByteArray>{QByteArray("abc")});
    const QStringList got = f.medosLines();
    // Start line, service error, then a HATA line; its prefix "MEDOS KIRMIZI HATA: " is 20
    // characters, so a size above 20 means some error text follows.
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0), QStringLiteral("MEDOS SIYAH Referansa gönderim yapılıyor IYS2812 T1"));
    QCOMPARE(got.at(1), QStringLiteral("MEDOS KIRMIZI Servis çağrılamadı."));
    QVERIFY(got.at(2).startsWith(QLatin1String("MEDOS KIRMIZI HATA: ")) && got.at(2).size() > 20);

    // The next run sends it again.
    f.console.clear();
    s.MEDOSAdres = f.server.url(QString::fromLatin1(service20200427::EndpointPath));
    f.dm->setSettings(s);
    f.reply(QStringLiteral("IYS2812"), QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})"));
    f.runHead();
    QCOMPARE(f.certificate(id), QStringLiteral("11|ok|1|1"));
    QVERIFY(f.queueRows().isEmpty());
}

void TstMedosReferans::certificateMissing()
{
    RefFixture f;
    // Neither BelgeID names a certificate; runHead alone writes no console line, makes no call and
    // removes neither row.
    f.queue(326, 999, 10);
    f.queue(326, 998, 15);
    f.runHead();
    QVERIFY(f.console.lines.isEmpty());
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.queueRows(), (QStringList{"326:10", "326:15"}));
    QVERIFY(!f.dm->ADOQuery1.isActive());
}

void TstMedosReferans::declarationLookupFails()
{
    // A lookup that fails takes the error road before anything is sent or written.
    RefFixture f;
    const int id = f.addCertificate(QStringLiteral("K1"), {{"Statu", 3}, {"SonucAciklama", "eski"}});
    f.addDocument(id, 1, QStringLiteral("a.pdf"), QByteArray("abc"));
    f.queue(2814, id, 15);
    // Dropping DOSYALAR makes the declaration lookup fail.
    Dataset drop(&f.dm->TarvoDB, QStringLiteral("drop"), {QStringLiteral("DROP TABLE DOSYALAR")});
    drop.execSql();
    f.runHead();
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.certificate(id), QStringLiteral("3|eski|0|0"));
    QCOMPARE(f.queueRows(), QStringList{"2814:15"});
    QCOMPARE(f.documentBytes(id), QList<QByteArray>{QByteArray("abc")});
    // Only two lines: the start line is never written, so the lookup runs before it and before the
    // request.
    QCOMPARE(f.medosLines().size(), 2);
    QCOMPARE(f.medosLines().value(0), QStringLiteral("MEDOS KIRMIZI Servis çağrılamadı."));
    QVERIFY(f.medosLines().value(1).startsWith(QLatin1String("MEDOS KIRMIZI HATA: ")));
    QVERIFY(!f.dm->ADOQuery1.isActive());
}

void TstMedosReferans::unsafeCertificateNumber_data()
{
    QTest::addColumn<QString>("belgeNo");
    QTest::addColumn<QString>("folder"); // where the number taken as it stands would put the working file
    // "../evil" taken as it stands would put Temp_../evil.smi inside the Temp_.. folder, and "a/b"
    // inside Temp_a.
    QTest::newRow("parent folder") << "../evil" << "Temp_..";
    QTest::newRow("slash") << "a/b" << "Temp_a";
}

void TstMedosReferans::unsafeCertificateNumber()
{
    // Only the working file's name is cleaned: the send is carried out with the number as
    // stored, its row leaves the queue, and nothing is written outside the program's folder.
    QFETCH(QString, belgeNo);
    QFETCH(QString, folder);
    RefFixture f;
    const int id = f.addCertificate(belgeNo, {{"SignedMime_Signed", QByteArray("abc")}});
    f.queue(321, id, 10);
    const QDir app(f.dir.path());
    // The folder is created so a path through it would resolve; it must still be empty after the
    // run.
    QVERIFY(app.mkpath(folder));
    f.reply(QStringLiteral("IYO321"), QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})"));
    // Runs through the whole TransferRun, not just runHead, so the run's row selection and cleanup
    // are included.
    f.execute();
    QCOMPARE(f.served(), QStringList{"IYO321:" + belgeNo});
    QVERIFY(f.sent().contains(QStringLiteral("SignedMime=\"YWJj\"")));
    QCOMPARE(f.certificate(id), QStringLiteral("11|ok|1|1"));
    QVERIFY(f.queueRows().isEmpty());
    QVERIFY(QDir(app.filePath(folder)).isEmpty());
    QStringList left = app.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // The database files and the ini belong to the temporary folder itself and are dropped from
    // the listing.
    left.removeIf([](const QString &n) { return n.startsWith(QLatin1String("tarvo.db")) || n == QLatin1String("dovrek.ini"); });
    QCOMPARE(left, (QStringList{folder, "Temp_EncodedBase64TobbFile.txt"}));
}

void TstMedosReferans::runServesOneRowPerType_data()
{
    // Rows in server order as type/operation; behind a row "/-": its BelgeID names no
    // certificate, "/empty": its BelgeID is NULL.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("firstRun");  // the MEDOS calls of the first run
    QTest::addColumn<QStringList>("leftAfter"); // the queue after it
    QTest::addColumn<QStringList>("secondRun");
    QTest::addColumn<QStringList>("leftAtEnd");
    QTest::addColumn<QStringList>("redLines");  // the red console lines of each run
    using L = QStringList;
    // The six reference lists a type 0 row calls, in this order; they carry no BelgeNo.
    const L lists{"BelgeListesi", "GumrukListesi", "UlkeListesi", "BirimListesi", "DovizListesi", "EvrakTurListesi"};
    // The red line for a passed-over row; BelgeID 77 is the number the "-" rows use, and "boş" is
    // what a NULL BelgeID shows.
    const auto passedOver = [](int queId, const char *belgeId) {
        return QStringLiteral("Kuyruk satırının belgesi bulunamadı, satır atlandı -> QUEID: %1, BelgeID: %2")
            .arg(queId)
            .arg(QString::fromUtf8(belgeId));
    };
    // The run serves the first 321 and the 322 behind it (Statu 40 calls BelgeBilgi322); the
    // second 321 waits for the next run, since each type is served once per run.
    QTest::newRow("later type served on the row behind") << L{"321/10", "322/40", "321/40"}
        << L{"IYO321:C1", "BelgeBilgi322:C2"} << L{"321:40"} << L{"BelgeBilgi321:C3"} << L{} << L{};
    // Once 322 is served the run does not go back to the 321 behind it.
    QTest::newRow("no way back to an earlier type") << L{"322/10", "321/10"}
        << L{"IYO322:C1"} << L{"321:10"} << L{"IYO321:C2"} << L{} << L{};
    // Type 10 counts as 321, so only the 10 row is served and the 321 waits.
    QTest::newRow("10 and 321 are one type") << L{"10/40", "321/50"}
        << L{"BelgeBilgi321:C1"} << L{"321:50"} << L{"BelgeYazdir321:C2"} << L{} << L{};
    // A head row at Statu 99 is only deleted with no call; the 322 behind it waits for the second
    // run.
    QTest::newRow("finished head row only deleted") << L{"321/99", "322/10"}
        << L{} << L{"322:10"} << L{"IYO322:C2"} << L{} << L{};
    // The type 0 row calls the six lists and then the 321 row behind it in the same run; both rows
    // leave.
    QTest::newRow("reference lists, then a certificate") << L{"0/0", "321/50"}
        << (lists + L{"BelgeYazdir321:C2"}) << L{} << L{} << L{} << L{};
    // A 324 row at Statu 20 makes no call in either run and keeps every row in place, the 321
    // behind it too.
    QTest::newRow("324 endorsement holds the queue") << L{"324/20", "321/10"}
        << L{} << L{"324:20", "321:10"} << L{} << L{"324:20", "321:10"} << L{};
    // The missing certificate is passed over with a red line and stays; the 322 behind it is
    // served, and the second run passes the row over again.
    QTest::newRow("missing certificate passed over") << L{"321/10/-", "322/40"}
        << L{"BelgeBilgi322:C2"} << L{"321:10"} << L{} << L{"321:10"} << L{passedOver(1, "77")};
    // Passed-over rows use up no type's turn: the valid 321 behind them is served as the
    // A.TR row of the pass, and the 322 behind that one too.
    QTest::newRow("passed over rows use no turn") << L{"322/10/empty", "321/10/-", "321/10", "322/40"}
        << L{"IYO321:C3", "BelgeBilgi322:C4"} << L{"322:10", "321:10"} << L{} << L{"322:10", "321:10"}
        << L{passedOver(1, "boş"), passedOver(2, "77")};
    QTest::newRow("passed over behind a reference-list row") << L{"0/0", "322/50/-", "322/50"}
        << (lists + L{"BelgeYazdir322:C3"}) << L{"322:50"} << L{} << L{"322:50"}
        << L{passedOver(2, "77")};
}

// Each run is checked for its calls, the queue left, untouched rows and console colours; the
// second run checks that passed-over rows are retried.
void TstMedosReferans::runServesOneRowPerType()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, firstRun);
    QFETCH(QStringList, leftAfter);
    QFETCH(QStringList, secondRun);
    QFETCH(QStringList, leftAtEnd);
    QFETCH(QStringList, redLines);
    RefFixture f;
    // The certificate-step and list operations are registered too, so BelgeBilgi, BelgeYazdir and
    // the reference lists have handlers.
    RegisterBelgeIslemleri(*f.medos);
    RegisterTabloGuncelle(*f.medos);
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList p = rows.at(i).split(QLatin1Char('/'));
        const int type = p.at(0).toInt();
        const QString belge = p.value(2);
        // "empty" gives a NULL BelgeID, "-" gives 77 with no certificate, type 0 gives 0,
        // otherwise a new certificate numbered by position, so the third row's is C3.
        const QVariant id = belge == QLatin1String("empty") ? QVariant()
            : belge == QLatin1String("-")                   ? QVariant(77)
            : type == 0                                     ? QVariant(0)
                                                            : QVariant(f.addCertificate(QStringLiteral("C%1").arg(i + 1)));
        f.queue(type, id, p.at(1).toInt());
    }
    // Taken before any run, so staysUnchanged can compare every row that remains.
    const QMap<int, QVariantMap> before = f.queueSnapshot();
    // MEDOS answers each expected call with "Success": an empty object for a certificate,
    // an empty list for a reference list.
    const auto answer = [&f](const QStringList &calls) {
        for (const QString &c : calls)
            f.reply(c.section(QLatin1Char(':'), 0, 0), QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})"),
                    c.contains(QLatin1Char(':')) ? QStringLiteral("{}") : QStringLiteral("[]"));
    };
    // A row that stays keeps every column as it was.
    const auto staysUnchanged = [&] {
        const QMap<int, QVariantMap> now = f.queueSnapshot();
        for (auto it = now.begin(); it != now.end(); ++it)
            QCOMPARE(it.value(), before.value(it.key()));
    };
    // Every console line is black but the red ones of the passed-over rows.
    const auto coloured = [&f](const char *renk) {
        QStringList out;
        for (const ConsoleCapture::Line &l : f.console.lines)
            if (l.renk == QLatin1String(renk))
                out << l.text;
        return out;
    };
    answer(firstRun);
    f.execute();
    QCOMPARE(f.served(), firstRun);
    QCOMPARE(f.queueRows(), leftAfter);
    staysUnchanged();
    QCOMPARE(coloured("KIRMIZI"), redLines);
    // Every line is either black or one of the expected red lines.
    QCOMPARE(coloured("SIYAH").size() + redLines.size(), f.console.lines.size());

    // The next run tries the passed-over rows again.
    f.server.clearRequests();
    f.console.clear();
    answer(secondRun);
    f.execute();
    QCOMPARE(f.served(), secondRun);
    QCOMPARE(f.queueRows(), leftAtEnd);
    staysUnchanged();
    // The same red lines appear again because the passed-over rows are passed over again.
    QCOMPARE(coloured("KIRMIZI"), redLines);
    QCOMPARE(coloured("SIYAH").size() + redLines.size(), f.console.lines.size());
}

void TstMedosReferans::uzanti_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The extension is what follows the last dot of the last path part, with ASCII letters
    // upper-cased: "scan.Pdf" gives "PDF".
    QTest::newRow("dot only") << ".pdf" << "PDF";
    QTest::newRow("name") << "scan.pdf" << "PDF";
    QTest::newRow("windows path") << "c:\\scans\\scan.Pdf" << "PDF";
    // No dot in the last path part gives an empty extension, whether the folder uses backslash or
    // slash.
    QTest::newRow("no dot") << "pdf" << "";
    QTest::newRow("dot in folder only") << "c:\\a.b\\scan" << "";
    QTest::newRow("slash folder") << "a.b/scan" << "";
    // Only ASCII letters are upper-cased, so "şpdf" becomes "şPDF".
    QTest::newRow("ASCII only upper-cased") << "x.şpdf" << "şPDF";
    QTest::newRow("empty") << "" << "";
}

void TstMedosReferans::uzanti()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(MEDOS_EvrakUzanti(in), out);
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TstMedosReferans)
#include "tst_medosreferans.moc"
