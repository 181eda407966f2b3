// The operations on a certificate MEDOS already holds (status query, endorsement request,
// number change, PDF) on a real data module against a loopback fake of MEDOS.
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "transfer/RunFixture.h"

#include "data/DataModule1.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/service20200427.h"
#include "platform/db/Dataset.h"
#include "transfer/TransferRun.h"
#include "util/fonksiyonlar.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace service20200427;

namespace {

// The twelve certificate message types that registeredNames pairs with each of the statuses 20,
// 30, 40 and 50, to check that the dispatcher's registry and the operation-name list agree with
// the run's naming table.
const int Types[] = {321, 322, 323, 324, 325, 326, 327, 328, 329, 2810, 2812, 2814};

// Builds the operation's response element that the fake server wraps in an envelope: a Sonuc and a
// Veri child in the urn:TobbMedos namespace, both passed through FakeAnswers::escape before
// insertion. For example, ("Vize322", ok, "{}") yields a Vize322Response element.
QString medosAnswer(const QString &operation, const QString &sonuc, const QString &veri)
{
    return QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>%3</Veri></%1Response>")
        .arg(operation, FakeAnswers::escape(sonuc), FakeAnswers::escape(veri));
}

// Maps a queue status to the operation-name prefix, and callers append the type code. Status 20
// with type 322 gives "Vize322". Any status other than 20, 30 or 40 falls to BelgeYazdir, which
// the tests reach with 50.
QString medosOperationOf(int statu)
{
    switch (statu) {
    case 20: return QStringLiteral("Vize");
    case 30: return QStringLiteral("BelgeNoDegistir");
    case 40: return QStringLiteral("BelgeBilgi");
    default: return QStringLiteral("BelgeYazdir");
    }
}

// Builds the JSON text carried in Sonuc. Both parts are inserted as they are, with no JSON
// escaping, so callers pass texts without quotes or backslashes. ("Success", "ok") gives
// {"Durum":"Success","Aciklama":"ok"}, and a null durum gives an empty Durum.
QString sonuc(const QString &durum, const QString &aciklama)
{
    return QStringLiteral("{\"Durum\":\"%1\",\"Aciklama\":\"%2\"}").arg(durum, aciklama);
}

// A console that notes, at every line, whether a file exists.
class WatchingConsole : public ConsoleCapture
{
public:
    // The path whose existence is sampled. While it is empty, every sample records false.
    QString watched;
    // One entry per MEDOS console line, in the order the lines were written.
    QList<bool> existed;
    // The check runs before the line is forwarded, so each entry reflects the moment that line was
    // written. This lets numberChangeSignedMime tell whether the working file existed while the
    // operation was running, not just after it finished.
    void MEDOSKonsolaYaz(const QString &text, const QString &renk) override
    {
        existed.append(!watched.isEmpty() && QFileInfo::exists(watched));
        ConsoleCapture::MEDOSKonsolaYaz(text, renk);
    }
};

// Gives each test a fresh folder with the current schema, a data module pointed at the loopback
// fake, and a dispatcher with the certificate operations registered. Members are destroyed in
// reverse order, so the dispatcher goes before the console and data module it was built with, and
// the data module goes before the folder.
struct Fixture
{
    TempAppDir dir{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    FakeSoapServer server;
    WatchingConsole console;
    std::unique_ptr<MedosDispatcher> d;

    Fixture()
    {
        // dm is created in the body rather than in the member list because the folder must exist
        // first.
        dm = dir.createDataModule();
        DovrekSettings s = dm->settings();
        // Settings are copied, changed and written back. Changing the copy alone would not reach
        // the data module.
        s.MEDOSAdres = server.url(QString::fromLatin1(EndpointPath));
        dm->setSettings(s);
        dm->ServiceTimeOut = 5000;
        d = std::make_unique<MedosDispatcher>(*dm, console);
        // Registration must follow the dispatcher's creation. run() only calls names this
        // registration provides.
        RegisterBelgeIslemleri(*d);
    }

    // Appends one certificate row and returns its database-assigned ATRID. Statu 5 and
    // SonucAciklama "önceki" act as the untouched marker: tests compare against them after failed
    // or ignored answers. Entries in columns are applied after the defaults, so a key such as
    // DOSYAID replaces the default 1.
    int addCertificate(const QString &belgeNo, const QVariantMap &columns = {})
    {
        // The WHERE 1 = 0 query opens the dataset with the table's columns but no rows, so append
        // and post only add the new row.
        Dataset q(&dm->TarvoDB, QStringLiteral("cert"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE 1 = 0")});
        q.open();
        q.append();
        q.setValue(QStringLiteral("DOSYAID"), 1);
        q.setValue(QStringLiteral("BelgeSeri"), QStringLiteral("A"));
        q.setValue(QStringLiteral("BelgeSira"), 1);
        q.setValue(QStringLiteral("BelgeNo"), belgeNo);
        q.setValue(QStringLiteral("LOGINNAME"), QStringLiteral("sertifika-kullanicisi"));
        q.setValue(QStringLiteral("PASSWORD"), QStringLiteral("sertifika-sifresi"));
        q.setValue(QStringLiteral("Statu"), 5);
        q.setValue(QStringLiteral("SonucAciklama"), QStringLiteral("önceki"));
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            q.setValue(it.key(), it.value());
        q.post();
        // ATRID is never set here, so it is read back after post from the row the database stored.
        const int id = q.asInteger(QStringLiteral("ATRID"));
        q.close();
        return id;
    }

    // Runs a statement with named parameters. Keys are given without the colon: "T" binds :T.
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("x"), {sql});
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.setParam(it.key(), it.value());
        q.execSql();
    }

    // The queue row carries the credentials '12345678901' and 'gizli'. The golden requests expect
    // these as TcKimlikNo and Sifre, rather than the certificate's LOGINNAME and PASSWORD. QUEID
    // is left to the database, and queueRows orders by it.
    void queue(int type, const QVariant &belgeId, int statu)
    {
        exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                            " VALUES (:T, :B, :S, '12345678901', 'gizli')"),
             {{QStringLiteral("T"), type}, {QStringLiteral("B"), belgeId}, {QStringLiteral("S"), statu}});
    }

    // Serves the head queue row with the operation the run's table names for it.
    void run(int type, int statu)
    {
        // Rows inserted since the last open came through other datasets, so the queue dataset is
        // reopened to see them. first() then selects the head row, which is the one the operation
        // serves.
        dm->DsMEDOS_MessageQue.close();
        dm->DsMEDOS_MessageQue.open();
        dm->DsMEDOS_MessageQue.first();
        // The name comes from the run's own table, so a mismatch between that table and the
        // registration fails here. For example, (10, 50) gives "BelgeYazdir321".
        d->runOperation(TransferRun::certificateOperationName(type, statu));
    }

    // Enqueues one envelope per call. Replies are served in the order they were enqueued, which
    // consoleLines relies on to answer success first and error second.
    void reply(const QString &operation, const QString &sonucText, const QString &veri = QStringLiteral("{}"))
    {
        server.enqueue(FakeReply::envelope(medosAnswer(operation, sonucText, veri)));
    }

    // Renders each remaining queue row as "type:statu", for example "322:30". An empty list means
    // every served row was deleted.
    QStringList queueRows()
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("mqr"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue ORDER BY QUEID")});
        q.open();
        QStringList rows;
        for (q.first(); !q.eof(); q.next())
            rows << QStringLiteral("%1:%2").arg(q.asInteger(QStringLiteral("MessageType"))).arg(q.asInteger(QStringLiteral("Statu")));
        return rows;
    }

    // A column as text: dates as "yyyy-MM-dd HH:mm:ss", NULL as "NULL".
    QString cert(int id, const QString &column)
    {
        // Reads one column of one certificate as text so tables of expectations can compare plain
        // strings.
        Dataset q(&dm->TarvoDB, QStringLiteral("c"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE ATRID = :ID")});
        q.setParam(QStringLiteral("ID"), id);
        q.open();
        // NULL is checked first, which lets tests tell a flag that was never written ("NULL") from
        // one written false ("False").
        if (q.isNull(column))
            return QStringLiteral("NULL");
        const QVariant v = q.value(column);
        // Columns whose names hold Zaman or Tarih are formatted as dates so that OnayZamani and
        // VizeTarihi compare as fixed text. Other columns go through asString, and booleans come
        // out as "True" or "False".
        if (column.contains(QLatin1String("Zaman")) || column.contains(QLatin1String("Tarih")))
            return q.asDateTime(column).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return q.asString(column);
    }
    // Returns a blob column as raw bytes, which the tests use to compare BelgePDF.
    QByteArray certBytes(int id, const QString &column)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("c"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE ATRID = :ID")});
        q.setParam(QStringLiteral("ID"), id);
        q.open();
        return q.asBytes(column);
    }

    // The texts of captured lines on the MEDOS channel, in order.
    QStringList medosTexts() const { return console.texts(QStringLiteral("MEDOS")); }
    // The colour of every captured line in order, with SIYAH for normal lines and KIRMIZI for
    // errors.
    QStringList colours() const
    {
        QStringList c;
        for (const ConsoleCapture::Line &l : console.lines)
            c << l.renk;
        return c;
    }
    // Files in the program's folder other than the ones the fixture brings.
    QStringList strayFiles() const
    {
        // Lists the top-level files and folders. Any entry left after the filter is a working file
        // or folder the operations did not remove.
        QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Drops every name starting with tarvo.db, which covers the database and any companion
        // files with that prefix, and drops dovrek.ini.
        files.removeIf([](const QString &f) { return f.startsWith(QLatin1String("tarvo.db")) || f == QLatin1String("dovrek.ini"); });
        return files;
    }
};

} // namespace

// Each slot builds its own Fixture, so no database rows, queued replies or console lines carry
// over between test functions or data rows.
class TstMedosBelge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registeredNames();
    void goldenRequest_data();
    void goldenRequest();
    void consoleLines_data();
    void consoleLines();
    void answerKinds_data();
    void answerKinds();
    void failedCallKeepsRow_data();
    void failedCallKeepsRow();
    void statusColumns_data();
    void statusColumns();
    void endorsementDeclaration_data();
    void endorsementDeclaration();
    void flagsSurviveLaterError();
    void numberChangeSignedMime_data();
    void numberChangeSignedMime();
    void numberChangeFileFails();
    void pdfStorage_data();
    void pdfStorage();
    void pdfFileFails();
    void workingFileNames_data();
    void workingFileNames();
    void throughTheRun();
};

void TstMedosBelge::registeredNames()
{
    QStringList names = MedosBelgeIslemleri::operationNames();
    // 44 names are expected: 12 status queries, 10 endorsements, 10 number changes and 12 PDFs.
    // Types 324 and 325 have neither an endorsement nor a number change, matching the null vize
    // entries in consoleLines_data.
    QCOMPARE(names.size(), 12 + 10 + 10 + 12);
    // removeDuplicates returns how many it dropped, so zero proves all 44 names are distinct.
    QCOMPARE(names.removeDuplicates(), qsizetype(0));
    QVERIFY(names.contains(QStringLiteral("ATR_BelgeDurumGetir")));
    QVERIFY(names.contains(QStringLiteral("MENSESAHADETNAMESI_BelgeDurumGetir")));
    QVERIFY(names.contains(QStringLiteral("EUR1_VizeIste")));
    QVERIFY(names.contains(QStringLiteral("TRBAEMENSE_BelgeNoDegistir")));
    QVERIFY(names.contains(QStringLiteral("BelgeYazdir321")));
    // The prefixes differ by type, and some carry the code as a suffix.
    QVERIFY(names.contains(QStringLiteral("FormA_BelgeYazdir325")));
    // These two negatives confirm that FormA has no endorsement and the certificate of origin has
    // no number change.
    QVERIFY(!names.contains(QStringLiteral("FormA_VizeIste")));
    QVERIFY(!names.contains(QStringLiteral("MENSESAHADETNAMESI_BelgeNoDegistir")));

    // A data module on an empty folder is enough, because this part only registers operations and
    // looks them up.
    TempAppDir dir(TempAppDir::Contents::Nothing);
    auto dm = dir.newDataModule();
    ConsoleCapture console;
    MedosDispatcher d(*dm, console);
    RegisterBelgeIslemleri(d);
    // For each type and status, an empty name means no operation exists. The dispatcher and the
    // list must agree in both directions.
    for (int type : Types)
        for (int statu : {20, 30, 40, 50}) {
            const QString name = TransferRun::certificateOperationName(type, statu);
            QCOMPARE(d.hasOperation(name), !name.isEmpty());
            QCOMPARE(names.contains(name), !name.isEmpty());
        }
    // Queue type 10 is the A.TR.
    QCOMPARE(TransferRun::certificateOperationName(10, 50), QStringLiteral("BelgeYazdir321"));
    // Sends for reference are another helper's; this registration leaves them alone.
    QVERIFY(!d.hasOperation(TransferRun::certificateOperationName(321, 10)));
}

// Each row fixes the exact operation element expected inside the SOAP body.
void TstMedosBelge::goldenRequest_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("statu");
    QTest::addColumn<bool>("ciftTirnak");
    QTest::addColumn<QByteArray>("operationXml"); // the body's operation element
    // 60 bytes make 80 base64 characters, which are split into 76 characters, CR LF and 4
    // characters, totalling 82.
    const QByteArray sixty(60, 'S');
    const QByteArray b64 = EncodeBase64Lines(sixty); // 76 characters, CR LF, 4 characters
    QCOMPARE(b64.size(), 82);
    // Queue type 10 is served under code 321. BelgeNo "TR<1>" must reach the wire as TR&lt;1&gt;.
    QTest::newRow("status 10")
        << 10 << 40 << true
        << QByteArray("<tns:BelgeBilgi321 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><BelgeNo>TR&lt;1&gt;</BelgeNo></tns:BelgeBilgi321>");
    QTest::newRow("status 2812")
        << 2812 << 40 << true
        << QByteArray("<tns:BelgeBilgi2812 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><BelgeNo>TR&lt;1&gt;</BelgeNo></tns:BelgeBilgi2812>");
    // BeyannameNo is DOSYALAR.TESCILNO exactly as stored, with its surrounding spaces, because
    // goldenRequest inserts ' 26341300EX000123 '.
    QTest::newRow("endorsement 322")
        << 322 << 20 << true
        << QByteArray("<tns:Vize322 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><BelgeNo>TR&lt;1&gt;</BelgeNo><BeyanTipi>TCGB</BeyanTipi>"
                      "<BeyannameNo> 26341300EX000123 </BeyannameNo></tns:Vize322>");
    // With ciftTirnak true, the base64 of BNDSignedMime_Signed is wrapped in quotes, which appear
    // escaped as &quot;. EskiBelgeNo comes from the certificate row.
    QTest::newRow("number change 2810")
        << 2810 << 30 << true
        << QByteArray("<tns:BelgeNoDegistir2810 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><EskiBelgeNo>ESKI-9</EskiBelgeNo><YeniBelgeNo>TR&lt;1&gt;</YeniBelgeNo>"
                      "<SignedMime>&quot;" + b64 + "&quot;</SignedMime></tns:BelgeNoDegistir2810>");
    // The same request without the quotes when ciftTirnak is false.
    QTest::newRow("number change unquoted")
        << 326 << 30 << false
        << QByteArray("<tns:BelgeNoDegistir326 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><EskiBelgeNo>ESKI-9</EskiBelgeNo><YeniBelgeNo>TR&lt;1&gt;</YeniBelgeNo>"
                      "<SignedMime>" + b64 + "</SignedMime></tns:BelgeNoDegistir326>");
    QTest::newRow("pdf 325")
        << 325 << 50 << true
        << QByteArray("<tns:BelgeYazdir325 xmlns:tns=\"urn:TobbMedos\"><TcKimlikNo>12345678901</TcKimlikNo>"
                      "<Sifre>gizli</Sifre><BelgeNo>TR&lt;1&gt;</BelgeNo></tns:BelgeYazdir325>");
}

void TstMedosBelge::goldenRequest()
{
    QFETCH(int, type);
    QFETCH(int, statu);
    QFETCH(bool, ciftTirnak);
    QFETCH(QByteArray, operationXml);
    Fixture f;
    // Certificate 41 is linked to this file row, which supplies BeyannameNo for the endorsement
    // row.
    f.exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID, TESCILNO) VALUES (41, ' 26341300EX000123 ')"));
    const int id = f.addCertificate(QStringLiteral("TR<1>"), {{QStringLiteral("DOSYAID"), 41},
                                                               {QStringLiteral("EskiBelgeNo"), QStringLiteral("ESKI-9")},
                                                               {QStringLiteral("BNDSignedMime_Signed"), QByteArray(60, 'S')}});
    f.queue(type, id, statu);
    // The frame asks this callable whether to quote SignedMime. The row's value is captured by
    // copy.
    f.d->frame().setCiftTirnak([ciftTirnak] { return ciftTirnak; });
    // Type 10 is served under 321, so 10 with 40 gives "BelgeBilgi321".
    const int code = type == 10 ? 321 : type;
    const QString op = medosOperationOf(statu) + QString::number(code);
    f.reply(op, sonuc(QStringLiteral("Success"), QStringLiteral("ok")));
    f.run(type, statu);
    QCOMPARE(f.server.requestCount(), 1);
    const RecordedRequest r = f.server.lastRequest();
    // SOAPAction is the namespace, '#', and the operation name.
    QCOMPARE(r.header("SOAPAction"), QByteArray("urn:TobbMedos#") + op.toLatin1());
    // The body is compared byte for byte, so any change in the declaration, prefixes, element
    // order or whitespace fails this test.
    QCOMPARE(r.body, QByteArray("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                "<soap:Body>") + operationXml + QByteArray("</soap:Body></soap:Envelope>"));
    // A successful answer deletes the served row.
    QVERIFY(f.queueRows().isEmpty());
}

void TstMedosBelge::consoleLines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("statu");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("error");
    // A null vize means the type has neither an endorsement row nor a number change row.
    struct Row { int type; const char *vize; const char *pdf; };
    const Row rows[] = {
        {321, "ATR Vizeye gönderim yapılıyor ", "A.TR Belge yazdır istek gönderimi yapılıyor "},
        {322, "EUR.1 Vizeye gönderim yapılıyor ", "EUR.1 Belge yazdır istek gönderimi yapılıyor -0322- "},
        {323, "EUR.MED Vizeye gönderim yapılıyor ", "EUR.MED Belge yazdır istek gönderimi yapılıyor -0323- "},
        {324, nullptr, "MENŞE ŞAHADETNAMESİ Belge yazdır istek gönderimi yapılıyor -0324- "},
        {325, nullptr, "FormA Belge yazdır istek gönderimi yapılıyor -0325- "},
        {326, "İRAN Menşe Belge Vizeye gönderim yapılıyor ", "İRAN Menşe Belge yazdır istek gönderimi yapılıyor -0326- "},
        {327, "MALEZYA Menşe Belge Vizeye gönderim yapılıyor ", "MALEZYA Menşe Belge yazdır istek gönderimi yapılıyor -0327- "},
        {328, "D-8 MENŞE Vizeye gönderim yapılıyor ", "D-8 MENŞE Belge yazdır istek gönderimi yapılıyor -0328- "},
        {329, "TR-AZ MENŞE Vizeye gönderim yapılıyor ", "TR-AZ MENŞE Belge yazdır istek gönderimi yapılıyor -0329- "},
        {2810, "TPS-OIC MENŞE Vizeye gönderim yapılıyor ", "TPS-OIC MENŞE Belge yazdır istek gönderimi yapılıyor -2810- "},
        {2812, "TUR-PAK MENŞE Vizeye gönderim yapılıyor ", "TUR-PAK MENŞE Belge yazdır istek gönderimi yapılıyor -2812- "},
        {2814, "TR-BAE MENŞE Vizeye gönderim yapılıyor ", "TR-BAE MENŞE Belge yazdır istek gönderimi yapılıyor -2814- "},
    };
    for (const Row &r : rows) {
        const QString t = QString::number(r.type);
        // Every type but 321 is tagged with its code padded to four digits: 2810 gives "-2810- "
        // and 322 gives "-0322- ".
        const QString tag = r.type == 321 ? QString() : QStringLiteral("-%1- ").arg(r.type, 4, 10, QLatin1Char('0'));
        // tag4 pads every type, 321 included. It is used only for the number-change start line, so
        // 321's start line carries "-0321- " while its success and error lines carry no tag.
        const QString tag4 = QStringLiteral("-%1- ").arg(r.type, 4, 10, QLatin1Char('0'));
        // Status query rows: the start, success and error texts all end with the tag, and the test
        // appends the certificate number.
        QTest::newRow(qPrintable(t + " status")) << r.type << 40
            << "Belge bilgi istek gönderimi yapılıyor " + tag << "Belge bilgileri alındı " + tag
            << "HATA: Belge bilgi alımı başarısız " + tag;
        if (r.vize) {
            QTest::newRow(qPrintable(t + " endorsement")) << r.type << 20 << QString::fromUtf8(r.vize)
                << "Vize alındı " + tag << "HATA: Vize gönderimi başarısız " + tag;
            QTest::newRow(qPrintable(t + " number change")) << r.type << 30
                << "Belge No değişim gönderimi yapılıyor " + tag4 << "Belge no değiştir başarılı " + tag
                << "HATA: BelgeNoDegistir gönderim başarısız " + tag;
        }
        // The PDF start texts come from the table because each type names its own document, and
        // the A.TR entry has no tag.
        QTest::newRow(qPrintable(t + " pdf")) << r.type << 50 << QString::fromUtf8(r.pdf)
            << "Belge pdf alındı " + tag << "HATA: Belge pdf alımı başarısız " + tag;
    }
    // The A.TR spelt out, as the texts give it.
    QTest::newRow("321 number change literal") << 321 << 30 << "Belge No değişim gönderimi yapılıyor -0321- "
                                               << "Belge no değiştir başarılı " << "HATA: BelgeNoDegistir gönderim başarısız ";
    // Queue type 10 produces the same untagged texts as 321.
    QTest::newRow("queue type 10 pdf") << 10 << 50 << "A.TR Belge yazdır istek gönderimi yapılıyor "
                                       << "Belge pdf alındı " << "HATA: Belge pdf alımı başarısız ";
}

void TstMedosBelge::consoleLines()
{
    QFETCH(int, type);
    QFETCH(int, statu);
    QFETCH(QString, start);
    QFETCH(QString, success);
    QFETCH(QString, error);
    Fixture f;
    const int id = f.addCertificate(QStringLiteral("MB-77"));
    // Two identical rows are served in turn. The first gets the success reply and the second gets
    // the error reply, since replies are consumed in order.
    f.queue(type, id, statu);
    f.queue(type, id, statu);
    const QString op = medosOperationOf(statu) + QString::number(type == 10 ? 321 : type);
    f.reply(op, sonuc(QStringLiteral("Success"), QStringLiteral("ok")));
    f.reply(op, sonuc(QStringLiteral("Error"), QStringLiteral("olmadı")));
    f.run(type, statu);
    f.run(type, statu);
    // Every line ends with the certificate number "MB-77". Only the error line differs in colour.
    QCOMPARE(f.medosTexts(), (QStringList{start + "MB-77", success + "MB-77", start + "MB-77", error + "MB-77"}));
    QCOMPARE(f.colours(), (QStringList{"SIYAH", "SIYAH", "SIYAH", "KIRMIZI"}));
    QCOMPARE(sentCall(f.server.lastRequest()).operation, op);
    // An "Error" answer also removes its row. A call that reaches MEDOS counts as served, unlike
    // the failed calls in failedCallKeepsRow.
    QVERIFY(f.queueRows().isEmpty());
}

void TstMedosBelge::answerKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("statu");
    QTest::addColumn<QString>("sonucText");
    QTest::addColumn<QString>("veri");
    QTest::addColumn<QString>("certStatu");  // afterwards
    QTest::addColumn<QString>("aciklama");
    QTest::addColumn<QString>("flagColumn");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("lines");
    // Two error entries. They render as "[101 - A] [205 - B] " in one format and " 101 - A 205 -
    // B" in the other.
    const QString two = QStringLiteral(R"([{"HataKodu":101,"HataAciklama":"A"},{"HataKodu":205,"HataAciklama":"B"}])");
    const QString ok = sonuc(QStringLiteral("Success"), QStringLiteral("Tamam"));
    const QString err = sonuc(QStringLiteral("Error"), QStringLiteral("Hatalı"));
    const QString errEmpty = sonuc(QStringLiteral("Error"), QString());
    // A lower-case "success" is not taken as Success. The certificate keeps Statu 5 and "önceki",
    // only the start line is written, and the row is still removed.
    const QString lower = sonuc(QStringLiteral("success"), QStringLiteral("küçük"));
    const QString noDurum = QStringLiteral(R"({"Aciklama":"yok"})");
    // 300 characters of Aciklama are cut to 255.
    const QString longText(300, QLatin1Char('u'));
    // Twenty entries make the rendered list far longer than 255 characters, so both formats are
    // cut.
    const QString longList = QStringLiteral("[") + QStringList(20, QStringLiteral(R"({"HataKodu":1234,"HataAciklama":"uzun bir hata"})")).join(QLatin1Char(',')) + QStringLiteral("]");
    // The two renderings built by hand. In one, each entry appends "[code - text] ". In the other,
    // each entry appends " code - text". With "Hatalı " in front, the second gives two spaces
    // before the first code.
    QString longF2 = QStringLiteral("Hatalı ");
    QString longF1 = QStringLiteral("Hatalı ");
    for (int i = 0; i < 20; ++i) {
        longF2 += QStringLiteral("[1234 - uzun bir hata] ");
        longF1 += QStringLiteral(" 1234 - uzun bir hata");
    }

    // endorsement: 21 / 12 (not 22), F2, VizeyeGonderildi
    QTest::newRow("vize success") << 322 << 20 << ok << "{}" << "21" << "Tamam" << "VizeyeGonderildi" << "True" << 2;
    // An error leaves the flag column NULL rather than writing False, and the codes are listed in
    // the bracketed format.
    QTest::newRow("vize error two") << 323 << 20 << err << two << "12" << "Hatalı [101 - A] [205 - B] " << "VizeyeGonderildi" << "NULL" << 2;
    // With an empty Aciklama, the list starts with its own separator, which leaves a leading
    // space.
    QTest::newRow("vize error empty aciklama") << 321 << 20 << errEmpty << two << "12" << " [101 - A] [205 - B] " << "VizeyeGonderildi" << "NULL" << 2;
    // A Veri with no error list adds nothing after the Aciklama and its trailing space.
    QTest::newRow("vize error no HataKodu") << 326 << 20 << err << "{}" << "12" << "Hatalı " << "VizeyeGonderildi" << "NULL" << 2;
    // The stored text is the first 255 characters of the full bracketed rendering.
    QTest::newRow("vize error list cut") << 327 << 20 << err << longList << "12" << longF2.left(255) << "VizeyeGonderildi" << "NULL" << 2;
    // Statu and SonucAciklama stay as seeded, and one console line is written.
    QTest::newRow("vize lower case") << 328 << 20 << lower << "{}" << "5" << "önceki" << "VizeyeGonderildi" << "NULL" << 1;
    // number change: 31 / 32, F1, BelgeNoDegisiklikGonderildi
    QTest::newRow("bnd success") << 329 << 30 << ok << "{}" << "31" << "Tamam" << "BelgeNoDegisiklikGonderildi" << "True" << 2;
    // The number change uses the unbracketed format, written after "Hatalı ".
    QTest::newRow("bnd error two") << 2810 << 30 << err << two << "32" << "Hatalı  101 - A 205 - B" << "BelgeNoDegisiklikGonderildi" << "NULL" << 2;
    QTest::newRow("bnd error empty aciklama") << 2812 << 30 << errEmpty << two << "32" << "  101 - A 205 - B" << "BelgeNoDegisiklikGonderildi" << "NULL" << 2;
    // An empty error list behaves like a missing one.
    QTest::newRow("bnd error no HataKodu") << 2814 << 30 << err << "[]" << "32" << "Hatalı " << "BelgeNoDegisiklikGonderildi" << "NULL" << 2;
    QTest::newRow("bnd error list cut") << 321 << 30 << err << longList << "32" << longF1.left(255) << "BelgeNoDegisiklikGonderildi" << "NULL" << 2;
    // Sonuc without Durum is neither Success nor Error, so the certificate is untouched.
    QTest::newRow("bnd no Durum") << 322 << 30 << noDurum << "{}" << "5" << "önceki" << "BelgeNoDegisiklikGonderildi" << "NULL" << 1;
    // status query: 41 / 42, F2
    QTest::newRow("status success") << 324 << 40 << ok << "{}" << "41" << "Tamam" << "Onay" << "False" << 2;
    // The status query uses the bracketed format. On success with an empty Veri, Onay is written
    // False.
    QTest::newRow("status error two") << 325 << 40 << err << two << "42" << "Hatalı [101 - A] [205 - B] " << "Onay" << "NULL" << 2;
    // The Aciklama itself is cut to 255 before any list would be added.
    QTest::newRow("status long aciklama") << 326 << 40 << sonuc(QStringLiteral("Error"), longText) << two << "42" << longText.left(255) << "Onay" << "NULL" << 2;
    QTest::newRow("status lower case") << 327 << 40 << lower << "{}" << "5" << "önceki" << "Onay" << "NULL" << 1;
    // pdf: 51 / 52, F2
    QTest::newRow("pdf success no pdf") << 328 << 50 << ok << "{}" << "51" << "Tamam" << "BelgePDF" << "NULL" << 2;
    // The PDF error case uses the bracketed format.
    QTest::newRow("pdf error two") << 329 << 50 << err << two << "52" << "Hatalı [101 - A] [205 - B] " << "BelgePDF" << "NULL" << 2;
    // An empty Durum leaves the certificate untouched, like the lower-case and missing cases.
    QTest::newRow("pdf empty Durum") << 2810 << 50 << sonuc(QString(), QStringLiteral("x")) << "{}" << "5" << "önceki" << "BelgePDF" << "NULL" << 1;
}

void TstMedosBelge::answerKinds()
{
    QFETCH(int, type);
    QFETCH(int, statu);
    QFETCH(QString, sonucText);
    QFETCH(QString, veri);
    QFETCH(QString, certStatu);
    QFETCH(QString, aciklama);
    QFETCH(QString, flagColumn);
    QFETCH(QString, flag);
    QFETCH(int, lines);
    Fixture f;
    const int id = f.addCertificate(QStringLiteral("K1"));
    f.queue(type, id, statu);
    // A second row with status 99 proves that only the served head row is deleted.
    f.queue(type, id, 99); // the row behind stays
    // No row here uses queue type 10, so the type is used directly as the operation code.
    f.reply(medosOperationOf(statu) + QString::number(type), sonucText, veri);
    f.run(type, statu);
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), certStatu);
    QCOMPARE(f.cert(id, QStringLiteral("SonucAciklama")), aciklama);
    QCOMPARE(f.cert(id, flagColumn), flag);
    QCOMPARE(f.queueRows(), QStringList{QString::number(type) + QStringLiteral(":99")});
    // Two lines means the start line plus the result line. One line means the answer was ignored
    // after the start line.
    QCOMPARE(f.console.lines.size(), lines);
    // The operation must leave ADOQuery1 closed whatever the answer was.
    QVERIFY(!f.dm->ADOQuery1.isActive());
    // No working file may remain, even for the PDF rows.
    QVERIFY(f.strayFiles().isEmpty());
}

void TstMedosBelge::failedCallKeepsRow_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("statu");
    QTest::addColumn<int>("kind");
    // Kind 0 is a closed port, 1 a SOAP fault, 2 a Sonuc that is not JSON, and 3 a Veri that is
    // not JSON.
    QTest::addColumn<QString>("message"); // the start of the second red line after "HATA: "
    for (int statu : {20, 30, 40, 50}) {
        const QString s = QString::number(statu);
        // An empty message always matches contains(), so for the closed port only the "HATA: "
        // prefix and the length check apply.
        QTest::newRow(qPrintable(s + " closed port")) << 2814 << statu << 0 << "";
        QTest::newRow(qPrintable(s + " soap fault")) << 323 << statu << 1 << "Bakım çalışması";
        QTest::newRow(qPrintable(s + " Sonuc not JSON")) << 321 << statu << 2 << "JSON okunamadı, ";
    }
    // The readers of the status query and the PDF reject a broken Veri before anything is stored.
    QTest::newRow("40 Veri not JSON") << 322 << 40 << 3 << "JSON okunamadı, ";
    // Kind 3 pairs a Success Sonuc with a truncated Veri, so only a reader that parses Veri can
    // fail.
    QTest::newRow("50 Veri not JSON") << 322 << 50 << 3 << "JSON okunamadı, ";
}

void TstMedosBelge::failedCallKeepsRow()
{
    QFETCH(int, type);
    QFETCH(int, statu);
    QFETCH(int, kind);
    QFETCH(QString, message);
    Fixture f;
    // Onay and an old PDF are seeded so the test can show that nothing was written by the failed
    // call.
    const int id = f.addCertificate(QStringLiteral("F9"), {{QStringLiteral("Onay"), true},
                                                            {QStringLiteral("BelgePDF"), QByteArray("%PDF-eski")}});
    f.queue(type, id, statu);
    const QString op = medosOperationOf(statu) + QString::number(type);
    switch (kind) {
    case 0: {
        DovrekSettings s = f.dm->settings();
        // closedPortUrl gives an address where the connection fails before any reply.
        s.MEDOSAdres = FakeSoapServer::closedPortUrl(QString::fromLatin1(EndpointPath));
        f.dm->setSettings(s);
        break;
    }
    case 1: f.server.enqueue(FakeReply::fault(QStringLiteral("Bakım çalışması"))); break;
    // The reply arrives, but "<html>" cannot be read as JSON in Sonuc.
    case 2: f.reply(op, QStringLiteral("<html>")); break;
    // The Veri is cut off after its first key.
    default: f.reply(op, sonuc(QStringLiteral("Success"), QStringLiteral("ok")), QStringLiteral("{\"PdfBase64\":")); break;
    }
    f.run(type, statu);
    // The row stays with the same type and status, so a later run retries it.
    QCOMPARE(f.queueRows(), QStringList{QString::number(type) + QLatin1Char(':') + QString::number(statu)});
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("5"));
    QCOMPARE(f.cert(id, QStringLiteral("SonucAciklama")), QStringLiteral("önceki"));
    QCOMPARE(f.cert(id, QStringLiteral("Onay")), QStringLiteral("True"));
    QCOMPARE(f.certBytes(id, QStringLiteral("BelgePDF")), QByteArray("%PDF-eski"));
    // Three lines are expected: the start line, "Servis çağrılamadı." and the HATA line. Both
    // failure lines are red.
    QCOMPARE(f.console.lines.size(), 3);
    QCOMPARE(f.medosTexts().at(1), QStringLiteral("Servis çağrılamadı."));
    QVERIFY2(f.medosTexts().at(2).startsWith(QLatin1String("HATA: ")) && f.medosTexts().at(2).contains(message),
             qPrintable(f.medosTexts().at(2)));
    // The HATA line must have something after the six characters of its prefix.
    QVERIFY(f.medosTexts().at(2).size() > 6);
    QCOMPARE(f.colours(), (QStringList{"SIYAH", "KIRMIZI", "KIRMIZI"}));
    // Both queries must be closed after the failure.
    QVERIFY(!f.dm->ADOQuery1.isActive());
    QVERIFY(!f.dm->ADOQuery2.isActive());
    QVERIFY(f.strayFiles().isEmpty());

    // A later run serves it again.
    if (kind == 0) {
        // Points back at the live fake so the retry can succeed.
        DovrekSettings s = f.dm->settings();
        s.MEDOSAdres = f.server.url(QString::fromLatin1(EndpointPath));
        f.dm->setSettings(s);
    }
    // The retry is answered with a new Aciklama so the test can see that the retry itself was
    // stored.
    f.reply(op, sonuc(QStringLiteral("Success"), QStringLiteral("ikinci")));
    f.run(type, statu);
    // Serving the kept row on the next run empties the queue.
    QVERIFY(f.queueRows().isEmpty());
    QCOMPARE(f.cert(id, QStringLiteral("SonucAciklama")), QStringLiteral("ikinci"));
}

void TstMedosBelge::statusColumns_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("aciklama");
    QTest::addColumn<QString>("veri");
    // expected: Onay|OnayZamani|Vize|VizeTarihi|ReferansNo|GtbGUID|SonucAciklama|KapasiteRaporu
    QTest::addColumn<QString>("expected");
    // Onay 1 becomes True with the answer's time. Vize 0 becomes False, but VizeTarihi keeps its
    // seeded time because the answer has no VizeZamani. GtbReferansNo, GtbGuid and KapasiteRaporu
    // replace the seeded texts.
    QTest::newRow("approved, not endorsed")
        << 321 << "Onaylı"
        << R"({"BelgeNo":"X","Onay":1,"OnayZamani":"2024-03-05 14:07:09","Vize":0,"GtbReferansNo":"R-1","GtbGuid":"G-1","KapasiteRaporu":"KR"})"
        << "True|2024-03-05 14:07:09|False|2020-06-07 08:09:10|R-1|G-1|Onaylı|KR";
    // A missing Onay is written False while OnayZamani keeps its seed. Vize 1 with VizeZamani sets
    // both. Missing texts become empty strings, not NULL.
    QTest::newRow("endorsement time only")
        << 322 << "ok" << R"({"Vize":1,"VizeZamani":"2024-04-01 09:00:00"})"
        << "False|2020-01-02 03:04:05|True|2024-04-01 09:00:00|||ok|";
    // Only the integer 1 counts as true. Boolean true and the string "1" both give False, for Onay
    // and for Vize.
    QTest::newRow("Onay true") << 323 << "ok" << R"({"Onay":true,"Vize":"1"})"
                               << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||ok|";
    QTest::newRow("Onay string") << 326 << "ok" << R"({"Onay":"1"})"
                                 << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||ok|";
    // Any integer other than 1 also gives False.
    QTest::newRow("Onay 2") << 327 << "ok" << R"({"Onay":2})"
                            << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||ok|";
    // A rejection is appended to the Aciklama as " - reason Ret Zamanı: time". The Onay and Vize
    // columns follow the same rules as a Veri without them.
    QTest::newRow("rejected")
        << 328 << "Reddedildi" << R"({"Ret":1,"RetGerekce":"Eksik evrak","RetZamani":"2024-05-06 07:08:09"})"
        << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||Reddedildi - Eksik evrak Ret Zamanı: 2024-05-06 07:08:09|";
    // Empty reason and time still keep both separators, giving "R -  Ret Zamanı: ".
    QTest::newRow("rejected, empty reason and time")
        << 329 << "R" << R"({"Ret":1})"
        << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||R -  Ret Zamanı: |";
    // 250 characters, plus the 3 of " - ", plus the 2 of "se", make 255. The rest of the rejection
    // text is cut.
    QTest::newRow("rejected, long")
        << 2810 << QString(250, QLatin1Char('a')) << R"({"Ret":1,"RetGerekce":"sebep"})"
        << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||" + QString(250, QLatin1Char('a')) + " - se|";
    // For type 324, Vize and VizeTarihi keep their seeded values whatever the answer says, while
    // Onay still follows Veri.
    QTest::newRow("324 keeps endorsement")
        << 324 << "ok" << R"({"Onay":1,"Vize":1,"VizeZamani":"2024-04-01 09:00:00"})"
        << "True|2020-01-02 03:04:05|True|2020-06-07 08:09:10|||ok|";
    // Type 325 also keeps the endorsement columns, even when the answer has Vize 0 and a time.
    QTest::newRow("325 keeps endorsement")
        << 325 << "ok" << R"({"Vize":0,"VizeZamani":"2024-04-01 09:00:00"})"
        << "False|2020-01-02 03:04:05|True|2020-06-07 08:09:10|||ok|";
    // An unparsable time is not kept as seeded. Both times come back as the fixed value in the
    // expected row, and both flags are False.
    QTest::newRow("unreadable time")
        << 2812 << "ok" << R"({"OnayZamani":"dün","VizeZamani":"2024-13-45 99:99:99"})"
        << "False|1899-12-30 00:00:00|False|1899-12-30 00:00:00|||ok|";
    // An empty Veri clears the flags and texts but keeps both times.
    QTest::newRow("nothing in Veri") << 2814 << "ok" << "{}" << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||ok|";
    // The capacity report is cut from 600 to 500 characters.
    QTest::newRow("long capacity report")
        << 321 << "ok" << "{\"KapasiteRaporu\":\"" + QString(600, QLatin1Char('k')) + "\"}"
        << "False|2020-01-02 03:04:05|False|2020-06-07 08:09:10|||ok|" + QString(500, QLatin1Char('k'));
}

void TstMedosBelge::statusColumns()
{
    QFETCH(int, type);
    QFETCH(QString, aciklama);
    QFETCH(QString, veri);
    QFETCH(QString, expected);
    Fixture f;
    // The seeded values that each row's expectations either keep or replace.
    const int id = f.addCertificate(QStringLiteral("S1"), {{QStringLiteral("Onay"), true},
                                                            {QStringLiteral("OnayZamani"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))},
                                                            {QStringLiteral("Vize"), true},
                                                            {QStringLiteral("VizeTarihi"), QDateTime(QDate(2020, 6, 7), QTime(8, 9, 10))},
                                                            {QStringLiteral("ReferansNo"), QStringLiteral("eski-ref")},
                                                            {QStringLiteral("GtbGUID"), QStringLiteral("eski-guid")},
                                                            {QStringLiteral("KapasiteRaporu"), QStringLiteral("eski-kr")}});
    f.queue(type, id, 40);
    f.reply(QStringLiteral("BelgeBilgi") + QString::number(type), sonuc(QStringLiteral("Success"), aciklama), veri);
    f.run(type, 40);
    QStringList got;
    // Columns are read in the order of the expected string above.
    for (const char *c : {"Onay", "OnayZamani", "Vize", "VizeTarihi", "ReferansNo", "GtbGUID", "SonucAciklama", "KapasiteRaporu"})
        got << f.cert(id, QString::fromLatin1(c));
    QCOMPARE(got.join(QLatin1Char('|')), expected);
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("41"));
    // The console names the certificate's own number, not the one in the answer.
    QCOMPARE(f.medosTexts().last().right(3), QStringLiteral(" S1"));

    // An "Error" answer afterwards changes only Statu and SonucAciklama.
    f.queue(type, id, 40);
    // An Error with an empty Aciklama and two codes follows the success.
    f.reply(QStringLiteral("BelgeBilgi") + QString::number(type), sonuc(QStringLiteral("Error"), QString()),
            QStringLiteral(R"([{"HataKodu":7,"HataAciklama":"x"},{"HataKodu":8,"HataAciklama":"y"}])"));
    f.run(type, 40);
    QStringList after;
    for (const char *c : {"Onay", "OnayZamani", "Vize", "VizeTarihi", "ReferansNo", "GtbGUID", "SonucAciklama", "KapasiteRaporu"})
        after << f.cert(id, QString::fromLatin1(c));
    // Only SonucAciklama, index 6, may change, and it becomes the bracketed rendering of codes 7
    // and 8.
    QStringList expectedAfter = got;
    expectedAfter[6] = QStringLiteral(" [7 - x] [8 - y] ");
    QCOMPARE(after, expectedAfter);
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("42"));
}

void TstMedosBelge::endorsementDeclaration_data()
{
    // Each row is one DOSYALAR value tuple, or empty for no row at all.
    QTest::addColumn<QString>("dosyalar"); // INSERT values, or empty for no row
    QTest::addColumn<QString>("beyannameNo");
    QTest::newRow("registered") << "(7, '26341300EX000123', '2024-01-02 00:00:00')" << "26341300EX000123";
    // TESCILNO goes out untrimmed, with its spaces.
    QTest::newRow("not trimmed") << "(7, '  A1 ', NULL)" << "  A1 ";
    // A NULL TESCILNO goes out as empty text.
    QTest::newRow("TESCILNO NULL") << "(7, NULL, NULL)" << "";
    QTest::newRow("no file") << "" << "";
    // A file row with another DOSYAID is not used, so the number is empty.
    QTest::newRow("another file") << "(8, 'B2', NULL)" << "";
}

void TstMedosBelge::endorsementDeclaration()
{
    QFETCH(QString, dosyalar);
    QFETCH(QString, beyannameNo);
    Fixture f;
    if (!dosyalar.isEmpty())
        f.exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID, TESCILNO, TESCILTARIHI) VALUES ") + dosyalar);
    // The certificate belongs to file 7, which is the row the data rows may provide.
    const int id = f.addCertificate(QStringLiteral("V1"), {{QStringLiteral("DOSYAID"), 7}});
    // Queue type 10 sends the endorsement as Vize321.
    f.queue(10, id, 20);
    f.reply(QStringLiteral("Vize321"), sonuc(QStringLiteral("Success"), QStringLiteral("ok")));
    f.run(10, 20);
    const SentCall c = sentCall(f.server.lastRequest());
    QCOMPARE(c.operation, QStringLiteral("Vize321"));
    // The parameters must appear in this order. BeyanTipi is TCGB whatever the file row holds.
    QCOMPARE(c.names, (QStringList{"TcKimlikNo", "Sifre", "BelgeNo", "BeyanTipi", "BeyannameNo"}));
    QCOMPARE(c.values, (QStringList{"12345678901", "gizli", "V1", "TCGB", beyannameNo}));
    // ADOQuery2 must be closed after the call.
    QVERIFY(!f.dm->ADOQuery2.isActive());
    // Statu becomes 21 even when no declaration number was found.
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("21"));
}

void TstMedosBelge::flagsSurviveLaterError()
{
    Fixture f;
    const int id = f.addCertificate(QStringLiteral("L1"), {{QStringLiteral("EskiBelgeNo"), QStringLiteral("L0")}});
    // For the endorsement and then the number change, a success is followed by an error on the
    // same certificate.
    for (int statu : {20, 30}) {
        const QString op = medosOperationOf(statu) + QStringLiteral("2812");
        f.queue(2812, id, statu);
        f.reply(op, sonuc(QStringLiteral("Success"), QStringLiteral("ok")));
        f.run(2812, statu);
        f.queue(2812, id, statu);
        f.reply(op, sonuc(QStringLiteral("Error"), QStringLiteral("sonra")));
        f.run(2812, statu);
    }
    // The last served answer was a number-change error, which leaves 32.
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("32"));
    // A flag set by a success stays True through later errors, because an error leaves the flag
    // columns alone.
    QCOMPARE(f.cert(id, QStringLiteral("VizeyeGonderildi")), QStringLiteral("True"));
    QCOMPARE(f.cert(id, QStringLiteral("BelgeNoDegisiklikGonderildi")), QStringLiteral("True"));
    // The number change never writes the numbers.
    QCOMPARE(f.cert(id, QStringLiteral("BelgeNo")), QStringLiteral("L1"));
    // The certificate's numbers stay as they were, since the number change only reports them.
    QCOMPARE(f.cert(id, QStringLiteral("EskiBelgeNo")), QStringLiteral("L0"));
    QVERIFY(f.queueRows().isEmpty());
}

void TstMedosBelge::numberChangeSignedMime_data()
{
    QTest::addColumn<bool>("ciftTirnak");
    QTest::addColumn<bool>("hasDocument");
    QTest::addColumn<bool>("hasOldNumber");
    QTest::newRow("ticked") << true << true << true;
    QTest::newRow("unticked") << false << true << true;
    // With no document and no old number, both go out as empty values.
    QTest::newRow("NULL document, ticked") << true << false << false;
    QTest::newRow("NULL document, unticked") << false << false << true;
}

void TstMedosBelge::numberChangeSignedMime()
{
    QFETCH(bool, ciftTirnak);
    QFETCH(bool, hasDocument);
    QFETCH(bool, hasOldNumber);
    Fixture f;
    // 200 bytes of i*7 wrapped to char, covering values above 127. They make 268 base64
    // characters: three lines of 76 and one of 40.
    QByteArray doc;
    for (int i = 0; i < 200; ++i)
        doc.append(char(i * 7));
    QVariantMap cols;
    if (hasDocument)
        cols.insert(QStringLiteral("BNDSignedMime_Signed"), doc);
    if (hasOldNumber)
        cols.insert(QStringLiteral("EskiBelgeNo"), QStringLiteral("OLD-1"));
    const int id = f.addCertificate(QStringLiteral("NEW-1"), cols);
    f.queue(10, id, 30);
    bool asked = false;
    // The flag proves the frame consulted the quoting setting, including when there is no
    // document.
    f.d->frame().setCiftTirnak([&] { asked = true; return ciftTirnak; });
    // The working file's presence is recorded at each console line.
    f.console.watched = MedosBelgeIslemleri::numberChangeWorkingFile(f.dir.path(), QStringLiteral("NEW-1"));
    f.reply(QStringLiteral("BelgeNoDegistir321"), sonuc(QStringLiteral("Success"), QStringLiteral("ok")));
    f.run(10, 30);
    QVERIFY(asked);
    const SentCall c = sentCall(f.server.lastRequest());
    QCOMPARE(c.operation, QStringLiteral("BelgeNoDegistir321"));
    QCOMPARE(c.names, (QStringList{"TcKimlikNo", "Sifre", "EskiBelgeNo", "YeniBelgeNo", "SignedMime"}));
    // The expected SignedMime is the optional quotes around the line-broken base64, or just the
    // quotes when there is no document.
    const QString q = ciftTirnak ? QStringLiteral("\"") : QString();
    const QString b64 = hasDocument ? QString::fromLatin1(EncodeBase64Lines(doc)) : QString();
    // The line breaks go out as CR LF; the XML reader of the test sees them as LF.
    QCOMPARE(c.values, (QStringList{"12345678901", "gizli", hasOldNumber ? "OLD-1" : "", "NEW-1",
                                    QString(q + b64 + q).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))}));
    // The quotes appear escaped in the body. With neither quotes nor a document, an empty element
    // may be written as <SignedMime/>.
    const QByteArray wireQuote = ciftTirnak ? QByteArray("&quot;") : QByteArray();
    QVERIFY(f.server.lastRequest().body.contains("<SignedMime>" + wireQuote + b64.toLatin1() + wireQuote + "</SignedMime>")
            || (!ciftTirnak && !hasDocument && f.server.lastRequest().body.contains("<SignedMime/>")));
    if (hasDocument) {
        // Lines of 76 characters joined by CR LF, and the bytes come back whole.
        const QStringList lines = b64.split(QStringLiteral("\r\n"));
        // With 200 bytes, the split gives four lines, the first being 76 characters.
        QCOMPARE(lines.first().size(), 76);
        QVERIFY(lines.size() > 2);
        // The lenient decoder reverses the line-broken form back to the original bytes.
        QCOMPARE(DecodeBase64Lenient(b64.toLatin1()), doc);
    }
    // The file is absent at the start line and again at the success line, so it is written and
    // removed between them.
    QCOMPARE(f.console.existed, (QList<bool>{false, false}));
    QVERIFY(f.strayFiles().isEmpty());
    // Success sets Statu 31.
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("31"));
}

void TstMedosBelge::numberChangeFileFails()
{
    // The working file's place is taken by a folder: nothing is sent, the row waits.
    Fixture f;
    // The slash in the number must become part of a single file name.
    const int id = f.addCertificate(QStringLiteral("D/1"), {{QStringLiteral("BNDSignedMime_Signed"), QByteArray("imza")}});
    f.queue(322, id, 30);
    const QString path = MedosBelgeIslemleri::numberChangeWorkingFile(f.dir.path(), QStringLiteral("D/1"));
    // The slash becomes '_' within the Temp_bnd_ prefix and the .smi suffix.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Temp_bnd_D_1.smi"));
    // A folder at that path stops the working file from being written.
    QVERIFY(QDir().mkpath(path));
    f.run(322, 30);
    // No request is sent, the row stays with its status, and the certificate keeps Statu 5.
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.queueRows(), QStringList{"322:30"});
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("5"));
    // Here the failure comes first, with no start line, unlike a failed call.
    QCOMPARE(f.medosTexts().value(0), QStringLiteral("Servis çağrılamadı."));
    QVERIFY(f.medosTexts().value(1).startsWith(QLatin1String("HATA: ")));
    QCOMPARE(f.console.lines.size(), 2); // no start line
}

void TstMedosBelge::pdfStorage_data()
{
    QTest::addColumn<QString>("veri");
    // stored is the BelgePDF expected afterwards. The earlier PDF stays whenever no usable base64
    // text arrives.
    QTest::addColumn<QByteArray>("stored");
    const QByteArray earlier("%PDF-earlier");
    // Ten characters is not a whole number of four-character groups, so the earlier PDF is kept.
    QTest::newRow("ten characters") << R"({"PdfBase64":"QUJDREVGR0"})" << earlier;
    // Twelve characters decode to the bytes given.
    QTest::newRow("twelve characters") << R"({"PdfBase64":"JVBERi0xLjQK"})" << QByteArray("%PDF-1.4\n");
    // CR LF and LF inside the text are skipped, giving the same bytes as the twelve-character row.
    QTest::newRow("broken into lines") << R"({"PdfBase64":"JVBE\r\nRi0x\nLjQK"})" << QByteArray("%PDF-1.4\n");
    // A missing key, a number or an empty string each keep the earlier PDF.
    QTest::newRow("missing") << R"({"Other":"JVBERi0xLjQKJVBERi0xLjQK"})" << earlier;
    QTest::newRow("not a string") << R"({"PdfBase64":123456789012345})" << earlier;
    QTest::newRow("empty") << R"({"PdfBase64":""})" << earlier;
}

void TstMedosBelge::pdfStorage()
{
    QFETCH(QString, veri);
    QFETCH(QByteArray, stored);
    Fixture f;
    const int id = f.addCertificate(QStringLiteral("P-1"), {{QStringLiteral("BelgePDF"), QByteArray("%PDF-earlier")}});
    f.queue(327, id, 50);
    // A file of the same name left by an earlier failure is overwritten and removed.
    const QString path = MedosBelgeIslemleri::pdfWorkingFile(f.dir.path(), QStringLiteral("P-1"));
    // The working file is "temp_" plus the number's file-name part plus "_base64.pdf", placed in
    // the program's folder.
    QCOMPARE(path, QDir(f.dir.path()).filePath(QStringLiteral("temp_P-1_base64.pdf")));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("eski dosya, çok daha uzun bir içerik");
    }
    f.reply(QStringLiteral("BelgeYazdir327"), sonuc(QStringLiteral("Success"), QStringLiteral("Pdf hazır")), veri);
    f.run(327, 50);
    // Statu 51 and the new Aciklama are written even when the PDF itself is kept.
    QCOMPARE(f.certBytes(id, QStringLiteral("BelgePDF")), stored);
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("51"));
    QCOMPARE(f.cert(id, QStringLiteral("SonucAciklama")), QStringLiteral("Pdf hazır"));
    QCOMPARE(f.medosTexts().last(), QStringLiteral("Belge pdf alındı -0327- P-1"));
    QVERIFY(f.queueRows().isEmpty());
    // The folder is checked only when a new PDF was stored. The rows that keep the earlier PDF
    // make no claim about the pre-made file.
    if (stored != QByteArray("%PDF-earlier"))
        QVERIFY(f.strayFiles().isEmpty());
}

void TstMedosBelge::pdfFileFails()
{
    Fixture f;
    const int id = f.addCertificate(QStringLiteral("P-2"), {{QStringLiteral("BelgePDF"), QByteArray("%PDF-earlier")}});
    f.queue(321, id, 50);
    // A folder at the working path stops the PDF from being written.
    QVERIFY(QDir().mkpath(MedosBelgeIslemleri::pdfWorkingFile(f.dir.path(), QStringLiteral("P-2"))));
    f.reply(QStringLiteral("BelgeYazdir321"), sonuc(QStringLiteral("Success"), QStringLiteral("ok")),
            QStringLiteral(R"({"PdfBase64":"JVBERi0xLjQK"})"));
    f.run(321, 50);
    // The row stays, Statu and BelgePDF keep their values, and the failure lines follow the start
    // line.
    QCOMPARE(f.queueRows(), QStringList{"321:50"});
    QCOMPARE(f.cert(id, QStringLiteral("Statu")), QStringLiteral("5"));
    QCOMPARE(f.certBytes(id, QStringLiteral("BelgePDF")), QByteArray("%PDF-earlier"));
    QCOMPARE(f.medosTexts().mid(1, 1), QStringList{"Servis çağrılamadı."});
    QVERIFY(f.medosTexts().value(2).startsWith(QLatin1String("HATA: ")));
}

void TstMedosBelge::workingFileNames_data()
{
    QTest::addColumn<QString>("belgeNo");
    QTest::addColumn<QString>("part");
    // Letters, including Turkish ones, digits, dots, dashes and underscores are kept. Each other
    // character becomes '_'.
    QTest::newRow("plain") << "A.TR-2024_01" << "A.TR-2024_01";
    QTest::newRow("turkish letters") << "ŞÇ1" << "ŞÇ1";
    // The dots are kept and only the slashes are replaced, so no separator remains.
    QTest::newRow("parent folder") << "../../etc/x" << ".._.._etc_x";
    QTest::newRow("backslash and drive") << "C:\\Windows\\y" << "C__Windows_y";
    QTest::newRow("blank, star, quote") << "a b*\"c" << "a_b__c";
    // A newline and a tab become one '_' each.
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << "a_b_c";
}

void TstMedosBelge::workingFileNames()
{
    QFETCH(QString, belgeNo);
    QFETCH(QString, part);
    QCOMPARE(MedosBelgeIslemleri::fileNamePart(belgeNo), part);
    // The folder is used only as a string, and nothing is created there.
    const QString dir = QStringLiteral("/opt/dovrek");
    // Both working paths must sit directly in the given folder, whatever the number holds.
    QCOMPARE(QFileInfo(MedosBelgeIslemleri::pdfWorkingFile(dir, belgeNo)).absolutePath(), dir);
    QCOMPARE(QFileInfo(MedosBelgeIslemleri::numberChangeWorkingFile(dir, belgeNo)).absolutePath(), dir);

    // Through the operation: the PDF lands in the program's folder and nowhere else.
    if (!belgeNo.startsWith(QLatin1String("../")))
        return;
    // Only the parent-folder row goes on to run the operation.
    Fixture f;
    // The sub folder must stay empty, and it must be the only extra entry in the program's folder.
    QDir(f.dir.path()).mkpath(QStringLiteral("sub"));
    const int id = f.addCertificate(QStringLiteral("../sub/z"));
    f.queue(2814, id, 50);
    f.reply(QStringLiteral("BelgeYazdir2814"), sonuc(QStringLiteral("Success"), QStringLiteral("ok")),
            QStringLiteral(R"({"PdfBase64":"JVBERi0xLjQK"})"));
    f.run(2814, 50);
    // The PDF is still stored despite the number's separators.
    QCOMPARE(f.certBytes(id, QStringLiteral("BelgePDF")), QByteArray("%PDF-1.4\n"));
    QVERIFY(QDir(f.dir.path() + QStringLiteral("/sub")).isEmpty());
    QCOMPARE(f.strayFiles(), QStringList{"sub"});
}

void TstMedosBelge::throughTheRun()
{
    // The run's certificate step finds these operations by the names of its table.
    RunFixture r;
    // The run fixture also needs the MEDOS address pointed at the fake.
    DovrekSettings s = r.dm->settings();
    s.MEDOSAdres = r.server.url(QString::fromLatin1(EndpointPath));
    r.dm->setSettings(s);
    r.exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID, TESCILNO) VALUES (3, 'T-3')"));
    // The certificate has no credentials of its own. '111' and 'p' come from the queue rows.
    r.exec(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (DOSYAID, BelgeSeri, BelgeSira, BelgeNo) VALUES (3, 'A', 1, 'Q1')"));
    // The highest ATRID is the row just inserted.
    const int id = r.scalar(QStringLiteral("SELECT MAX(ATRID) FROM MEDOS_ATRBelgesi")).toInt();
    // A status query under type 10, an endorsement, a PDF and a number change, served in insertion
    // order.
    const QList<QPair<int, int>> rows{{10, 40}, {322, 20}, {325, 50}, {2814, 30}};
    for (const auto &row : rows)
        r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                              " VALUES (:T, :ID, :S, '111', 'p')"),
               {{QStringLiteral("T"), row.first}, {QStringLiteral("ID"), id}, {QStringLiteral("S"), row.second}});
    MedosDispatcher d(*r.dm, r.console);
    RegisterBelgeIslemleri(d);
    // The run finds the certificate operations through this hook.
    r.run->hooks().certificates = &d;
    // Replies are queued in the same order the rows are served.
    for (const char *op : {"BelgeBilgi321", "Vize322", "BelgeYazdir325", "BelgeNoDegistir2814"})
        r.server.enqueue(FakeReply::envelope(medosAnswer(QString::fromLatin1(op), sonuc(QStringLiteral("Success"), QStringLiteral("ok")), "{}")));
    // Four executions empty the four-row queue.
    for (int i = 0; i < 4; ++i)
        r.run->execute();
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 0);
    const QStringList calls = sentCalls(r.server);
    // The endorsement sends TESCILNO 'T-3'. The number change sends an empty EskiBelgeNo and an
    // empty SignedMime between quotes.
    QCOMPARE(calls, (QStringList{"BelgeBilgi321(111, p, Q1)", "Vize322(111, p, Q1, TCGB, T-3)", "BelgeYazdir325(111, p, Q1)",
                                 "BelgeNoDegistir2814(111, p, , Q1, \"\")"}));
    // The last row served was a successful number change, which leaves Statu 31.
    QCOMPARE(r.scalar(QStringLiteral("SELECT Statu FROM MEDOS_ATRBelgesi WHERE ATRID = :ID"), {{QStringLiteral("ID"), id}}).toInt(), 31);
}

// The test needs no GUI application object, since no widget is created.
QTEST_GUILESS_MAIN(TstMedosBelge)
#include "tst_medosbelge.moc"
