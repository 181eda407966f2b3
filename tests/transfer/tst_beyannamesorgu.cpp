// The declaration-information query over REST: the request as sent, the answer mapped into
// the DOSYASORGU row, error answers, bad answers and failed calls, the inspection line, and
// the query run end to end by the send/receive run, against a loopback fake of the API.
#include "RunFixture.h"

#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "platform/http/HttpClient.h"
#include "transfer/BeyannameSorgu.h"
#include "transfer/RunContext.h"
#include "transfer/RunOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The fake's URL is built from this path, and each recorded request target is compared with it, so
// the query must post to the address setting exactly as given.
const QString kPath = QStringLiteral("/BeyannameAPI/Beyanname/BeyannameBilgiGetir");
const QString kSvcUser = QStringLiteral("svc-user");
// The colon inside the service password makes the Basic header check strict: the expected value is
// user, colon, password as one Base64 string, so any escaping or splitting of the password would
// change it.
const QString kSvcPassword = QStringLiteral("svc:Gizli");
const QString kMusavirSifre = QStringLiteral("MüşSifre-42");
// The exact description stored when a success answer cannot be mapped; mappingFailure compares it
// verbatim, including the red console line built from it.
const QString kParsingError = QStringLiteral("JSON Parsing error. Check the JSON content");

// A success answer's object with every key the query reads.
QJsonObject fullBilgi()
{
    // Every key the mapping reads is present, so in mappingFailure the one removed or retyped key
    // is the only cause of the failure.
    QJsonObject b;
    b.insert(QStringLiteral("beyannameNo"), QStringLiteral("24340100IM000123"));
    b.insert(QStringLiteral("rejim"), QStringLiteral("4000"));
    b.insert(QStringLiteral("tescilTarihi"), QStringLiteral("2024-03-07T10:15:00"));
    // The fractional seconds here are dropped: the success test expects 2024-03-07 11:00:05 in
    // RS_KABULTARIHI.
    b.insert(QStringLiteral("kabulTarihi"), QStringLiteral("2024-03-07T11:00:05.123"));
    b.insert(QStringLiteral("kapanmaTarihi"), QStringLiteral("2024-03-08T09:00:00"));
    b.insert(QStringLiteral("imzaSahibi"), QStringLiteral("Ayşe Yılmaz"));
    b.insert(QStringLiteral("gumruk"), QStringLiteral("340100"));
    b.insert(QStringLiteral("tahsilatBankaAdi"), QStringLiteral("Ziraat Bankası"));
    // The +03:00 offset is not applied, so the stored value is the wall time 12:30:45.
    b.insert(QStringLiteral("tahsilatZamani"), QStringLiteral("2024-03-07T12:30:45+03:00"));
    b.insert(QStringLiteral("tahsilatTutari"), 1234.56);
    b.insert(QStringLiteral("gonderici"), QStringLiteral("ACME GmbH"));
    b.insert(QStringLiteral("alici"), QStringLiteral("Dovrek Ltd"));
    // An empty string for a text key must be written as an empty string, not treated as missing.
    b.insert(QStringLiteral("ekCeza"), QString());
    b.insert(QStringLiteral("tahakkukEdilen"), 1000.5);
    b.insert(QStringLiteral("beyannameOzetBilgi"), QStringLiteral("özet"));
    b.insert(QStringLiteral("muayeneDurum"), QStringLiteral("Muayene edildi"));
    b.insert(QStringLiteral("statu"), QStringLiteral("Kapandı"));
    b.insert(QStringLiteral("muayeneTarihi"), QStringLiteral("2024-03-07T14:00:00"));
    b.insert(QStringLiteral("gumrukBitisTarihi"), QStringLiteral("2024-03-07T16:45:00"));
    b.insert(QStringLiteral("hat1"), QStringLiteral("SARI"));
    b.insert(QStringLiteral("muayeneMemuru"), QStringLiteral("Mehmet Öz"));
    b.insert(QStringLiteral("teslimSekli"), QStringLiteral("FOB"));
    b.insert(QStringLiteral("odemeSekli"), QStringLiteral("Peşin"));
    b.insert(QStringLiteral("toplamIstKiymet"), 45000.25);
    // Integer-valued amounts (40000 here, 150 for sigorta) must be accepted as well as fractional
    // ones.
    b.insert(QStringLiteral("faturaBedeli"), 40000);
    b.insert(QStringLiteral("faturaDovizi"), QStringLiteral("EUR"));
    b.insert(QStringLiteral("navlun"), 3000.1);
    b.insert(QStringLiteral("navlunDovizi"), QStringLiteral("USD"));
    b.insert(QStringLiteral("sigorta"), 150);
    b.insert(QStringLiteral("sigortaDovizi"), QStringLiteral("TRY"));
    b.insert(QStringLiteral("hat2"), QString());
    b.insert(QStringLiteral("vergiler"), QStringLiteral("KDV:100;GV:20"));
    b.insert(QStringLiteral("aciklama"), QStringLiteral("açıklama"));
    // The zero date on a guarded column: the success test expects RS_IPTALTARIHI to stay null.
    b.insert(QStringLiteral("iptalTarihi"), QStringLiteral("0001-01-01T00:00:00"));
    b.insert(QStringLiteral("rejimBitisTarihi"), QStringLiteral("2025-03-07T00:00:00"));
    // A JSON Boolean; the success test reads it back as 1, and mappingFailure shows the text
    // "true" is rejected.
    b.insert(QStringLiteral("duzeltmeVarmi"), true);
    b.insert(QStringLiteral("sevkBildirimNo"), QStringLiteral("SB-1"));
    b.insert(QStringLiteral("mesaiBilgileri"), QStringLiteral("Mesai yok"));
    b.insert(QStringLiteral("ekTahakkukCezaKarariBilgileri"), QStringLiteral("EK-1"));
    b.insert(QStringLiteral("dogrulamaUrl"), QStringLiteral("https://dogrula.example/b?no=1&k=2"));
    b.insert(QStringLiteral("basitlestirilmisUsulKodu"), QStringLiteral("BU1"));
    // QJsonObject keeps keys sorted, so the answer text lists birim, kalemNo, miktar in that
    // order, which is exactly the text the success test expects in RS_KALEMACMAMIKTARBILGILERI.
    QJsonObject kalem;
    kalem.insert(QStringLiteral("kalemNo"), 1);
    kalem.insert(QStringLiteral("miktar"), 2.5);
    kalem.insert(QStringLiteral("birim"), QStringLiteral("Çift"));
    b.insert(QStringLiteral("kalemAcmaMiktarBilgileri"), QJsonArray{kalem});
    return b;
}

QByteArray answerText(const QJsonObject &bilgi)
{
    // Wraps the object under beyannameBilgi; compact output gives fixed bytes, so tests can
    // compare SONUCJSON with the answer byte for byte.
    QJsonObject o;
    o.insert(QStringLiteral("beyannameBilgi"), bilgi);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

FakeReply jsonReply(const QByteArray &body, int status = 200)
{
    // Every JSON reply carries a UTF-8 JSON content type; the status defaults to 200, and
    // errorAnswer passes 400 to show an error body is read whatever the HTTP status.
    FakeReply r = FakeReply::httpStatus(status, body, "application/json; charset=utf-8");
    return r;
}

QByteArray errorAnswer()
{
    // Two errors so the tests can show that only the first element, 1001, is stored and printed,
    // never 2002.
    return QStringLiteral("{\"hatalar\":[{\"hataKodu\":\"1001\",\"hataAciklamasi\":\"Beyanname bulunamadı\"},"
                          "{\"hataKodu\":\"2002\",\"hataAciklamasi\":\"ikinci hata\"}]}")
        .toUtf8();
}

// Members are constructed in declaration order and destroyed in reverse, so ctx, built from *dm,
// console and options, is created after them and destroyed before them.
struct SorguFixture
{
    TempAppDir app{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    ConsoleCapture console;
    FakeSoapServer server;
    RunOptions options;
    std::unique_ptr<RunContext> ctx;
    // Filled by the wait hook set in run: each pause the query asks for is recorded here instead
    // of slept.
    QList<int> waits;
    // Hands out DOSYASORGUID keys 1, 2, 3 and so on; mappingFailure relies on the second add
    // getting id + 1.
    int nextId = 1;

    SorguFixture()
    {
        dm = app.createDataModule();
        DovrekSettings s = dm->settings();
        s.KullaniciAdi = kSvcUser;
        s.Sifre = kSvcPassword;
        // Points the query at the fake, so every request in the fixture lands on the loopback
        // server.
        s.BeyannameAPIAdres = server.url(kPath);
        dm->setSettings(s);
        // failedCall changes the address after this point and the request still follows the new
        // setting, so the setting is read when the query runs, not when the context is built.
        ctx = std::make_unique<RunContext>(RunContext{*dm, console, options});
        // Three parent files: file 1 takes query rows by default, file 2 is used by
        // inspectionLine, and file 3 holds another file's FAALIYETRAPOREK row that must stay
        // untouched.
        for (int id = 1; id <= 3; ++id)
            exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (:ID)"), {{QStringLiteral("ID"), id}});
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        // A fresh Dataset on TarvoDB for each statement; the map's keys must match the :NAME
        // parameters in the SQL.
        Dataset q(&dm->TarvoDB, QStringLiteral("q"), {sql});
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execSql();
    }

    // Status 0 marks a row still to be asked; pausesAndSelection shows rows added at 10 or 90 are
    // skipped.
    int add(const QString &beyannameNo = QStringLiteral("24340100IM000123"), int dosyaId = 1, int statu = 0)
    {
        const int id = nextId++;
        // Every row starts with RS_KAPANMATARIHI at 2020-01-02 03:04:05, so the guarded-date cases
        // can see that value kept; RS_IPTALTARIHI is not set, so it starts null.
        exec(QStringLiteral("INSERT INTO DOSYASORGU (DOSYASORGUID, DOSYAID, MUSAVIRTC, MUSAVIRSIFRE, BEYANNAMENO, MESAJSTATU,"
                            " RS_KAPANMATARIHI) VALUES (:ID, :DOSYA, '12345678901', :SIFRE, :NO, :ST, '2020-01-02 03:04:05')"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("DOSYA"), dosyaId}, {QStringLiteral("SIFRE"), kMusavirSifre},
              {QStringLiteral("NO"), beyannameNo}, {QStringLiteral("ST"), statu}});
        return id;
    }

    QVariantMap rowOf(const QString &sql, int id)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("r"), {sql});
        q.setParam(QStringLiteral("ID"), id);
        q.open();
        QVariantMap m;
        // A missing row yields an empty map, so later lookups give invalid variants instead of
        // failing here.
        if (q.isEmpty())
            return m;
        // Every column is copied by name, so callers can check any DOSYASORGU column, including
        // isNull on columns the query never wrote.
        for (const QString &f : q.fieldNames())
            m.insert(f, q.value(f));
        return m;
    }
    QVariantMap row(int id) { return rowOf(QStringLiteral("SELECT * FROM DOSYASORGU WHERE DOSYASORGUID = :ID"), id); }
    // HATDURUMU of a declaration file's FAALIYETRAPOREK rows, in key order.
    QVariantList hatDurumu(int dosyaId)
    {
        // Ordered by key so the list comparisons in inspectionLine stay stable when a file has
        // several rows.
        Dataset q(&dm->TarvoDB, QStringLiteral("f"),
                  {QStringLiteral("SELECT HATDURUMU FROM FAALIYETRAPOREK WHERE DOSYAID = :ID ORDER BY FAALIYETRAPOREKID")});
        q.setParam(QStringLiteral("ID"), dosyaId);
        q.open();
        QVariantList out;
        for (q.first(); !q.eof(); q.next())
            out.append(q.value(QStringLiteral("HATDURUMU")));
        return out;
    }

    // Each call builds a new BeyannameSorgu over the shared context, so a second run in one test
    // sees the rows exactly as the first run left them.
    void run(int timeoutMs = BeyannameSorgu::DefaultTimeoutMs)
    {
        BeyannameSorgu sorgu(*ctx);
        sorgu.setTimeoutMs(timeoutMs);
        // Only records the milliseconds, so tests run without sleeping and can check when and how
        // long the query pauses.
        sorgu.setWait([this](int ms) { waits.append(ms); });
        sorgu.run();
    }

    bool consoleMentions(const QString &secret) const
    {
        // Searches every captured line for the text; used to prove neither password is ever
        // printed.
        for (const ConsoleCapture::Line &l : console.lines)
            if (l.text.contains(secret))
                return true;
        return false;
    }
};

// Parses the seconds-precision form used in the expectations; comparing QDateTime values keeps the
// checks independent of how the driver formats dates.
QDateTime dt(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Registers FakeReply with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(FakeReply)

class TestBeyannameSorgu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The request exactly: POST to the path, the JSON body in member order with non-ASCII
    // characters escaped, JSON content type, Basic credentials of the service user; the
    // console shows the declaration number but never a password. The call goes through the
    // data module's kept HTTP session.
    void requestAsSent()
    {
        SorguFixture f;
        // A client of the test's own attached to the data module; calls() equal to 1 proves the
        // request went through it.
        http::Client client;
        f.dm->httpClient = &client;
        f.add();
        f.server.enqueue(jsonReply(answerText(fullBilgi())));
        f.run();

        QCOMPARE(client.calls(), 1);
        QCOMPARE(f.server.requestCount(), 1);
        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, kPath.toUtf8());
        QCOMPARE(r.body, QByteArray("{\"musavirTC\":\"12345678901\",\"musavirSifre\":\"M\\u00FC\\u015FSifre-42\","
                                    "\"beyannameNo\":\"24340100IM000123\"}"));
        // Decoding the escaped body gives back the original password, so the escaping loses
        // nothing.
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("musavirSifre")).toString(), kMusavirSifre);
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        // "Basic " plus Base64 of the UTF-8 text user:password.
        QCOMPARE(r.header("Authorization"), QByteArray("Basic ") + (kSvcUser + QLatin1Char(':') + kSvcPassword).toUtf8().toBase64());

        // Exactly two console lines for one successful row: the calling line, then the fetched
        // line, both naming the declaration number.
        QCOMPARE(f.console.texts(), QStringList({
            QStringLiteral("Dosya sorgulama servisi çağrılıyor -> 24340100IM000123"),
            QStringLiteral("Beyanname bilgileri getirildi -> 24340100IM000123"),
        }));
        // With a single request the query never pauses.
        QVERIFY(f.waits.isEmpty());
        QVERIFY(!f.consoleMentions(kMusavirSifre));
        QVERIFY(!f.consoleMentions(kSvcPassword));
    }

    // Control characters and quotes in the body; the built-in address and its replacement.
    void bodyEscapesAndAddress()
    {
        QCOMPARE(BeyannameSorgu::requestBody(QStringLiteral("1"), QStringLiteral("a\"b\\c\n\x01İ"), QStringLiteral("N")),
                 QByteArray("{\"musavirTC\":\"1\",\"musavirSifre\":\"a\\\"b\\\\c\\u000A\\u0001\\u0130\",\"beyannameNo\":\"N\"}"));
        // An empty host gives the built-in address; a given host replaces only the host, keeping
        // port 8443 and the path.
        QCOMPARE(BeyannameSorgu::builtInAddress(QString()),
                 QStringLiteral("https://ws.gtb.gov.tr:8443/BeyannameAPI/Beyanname/BeyannameBilgiGetir"));
        QCOMPARE(BeyannameSorgu::builtInAddress(QStringLiteral("ege.example")),
                 QStringLiteral("https://ege.example:8443/BeyannameAPI/Beyanname/BeyannameBilgiGetir"));

        TempAppDir dir(TempAppDir::Contents::Nothing);
        // With only a host in the ini file, address follows the built-in address for that host.
        dir.writeIni(TempAppDir::defaultIni() + QStringLiteral("EGEHost=ege.example\n"));
        auto dm = dir.newDataModule();
        QCOMPARE(BeyannameSorgu::address(*dm), BeyannameSorgu::builtInAddress(QStringLiteral("ege.example")));
        // A BeyannameAPIAdres entry wins over the host and is used as written; a fresh data module
        // is created to read the rewritten file.
        dir.writeIni(TempAppDir::defaultIni() + QStringLiteral("BeyannameAPIAdres=http://127.0.0.1:9/x\n"));
        dm = dir.newDataModule();
        QCOMPARE(BeyannameSorgu::address(*dm), QStringLiteral("http://127.0.0.1:9/x"));
    }

    // A success answer fills the 42 columns by their reading rules, stores the whole answer
    // and marks the row answered.
    void successAnswerFillsColumns()
    {
        SorguFixture f;
        const int id = f.add();
        const QByteArray answer = answerText(fullBilgi());
        f.server.enqueue(jsonReply(answer));
        f.run();

        const QVariantMap r = f.row(id);
        // 10 marks the row answered; the error columns read as empty text.
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 10);
        // The whole answer is stored unchanged as UTF-8 text.
        QCOMPARE(r.value(QStringLiteral("SONUCJSON")).toString(), QString::fromUtf8(answer));
        QCOMPARE(r.value(QStringLiteral("RS_HATAKODU")).toString(), QString());
        QCOMPARE(r.value(QStringLiteral("RS_HATAACIKLAMASI")).toString(), QString());

        // Compared as strings, so a null and an empty column both read as empty here.
        const QList<QPair<const char *, QVariant>> texts = {
            {"RS_BEYANNAMENO", QStringLiteral("24340100IM000123")},
            {"RS_REJIM", QStringLiteral("4000")},
            {"RS_IMZASAHIBI", QStringLiteral("Ayşe Yılmaz")},
            {"RS_GUMRUK", QStringLiteral("340100")},
            {"RS_TAHSILATBANKAADI", QStringLiteral("Ziraat Bankası")},
            {"RS_GONDERICI", QStringLiteral("ACME GmbH")},
            {"RS_ALICI", QStringLiteral("Dovrek Ltd")},
            {"RS_EKCEZA", QString()},
            {"RS_BEYANNAMEOZETBILGI", QStringLiteral("özet")},
            {"RS_MUAYENEDURUM", QStringLiteral("Muayene edildi")},
            {"RS_STATU", QStringLiteral("Kapandı")},
            {"RS_HAT1", QStringLiteral("SARI")},
            {"RS_MUAYENEMEMURU", QStringLiteral("Mehmet Öz")},
            {"RS_TESLIMSEKLI", QStringLiteral("FOB")},
            {"RS_ODEMESEKLI", QStringLiteral("Peşin")},
            {"RS_FATURADOVIZI", QStringLiteral("EUR")},
            {"RS_NAVLUNDOVIZI", QStringLiteral("USD")},
            {"RS_SIGORTADOVIZI", QStringLiteral("TRY")},
            {"RS_HAT2", QString()},
            {"RS_VERGILER", QStringLiteral("KDV:100;GV:20")},
            {"RS_ACIKLAMA", QStringLiteral("açıklama")},
            {"RS_SEVKBILDIRIMNO", QStringLiteral("SB-1")},
            {"RS_MESAIBILGILERI", QStringLiteral("Mesai yok")},
            {"RS_EKTAHAKKUKCEZAKARARIBILGILERI", QStringLiteral("EK-1")},
            {"RS_DOGRULAMAURL", QStringLiteral("https://dogrula.example/b?no=1&k=2")},
            {"RS_BASITLESTIRILMISUSULKODU", QStringLiteral("BU1")},
            {"RS_KALEMACMAMIKTARBILGILERI", QStringLiteral("[{\"birim\":\"Çift\",\"kalemNo\":1,\"miktar\":2.5}]")},
        };
        for (const auto &[column, expected] : texts)
            QVERIFY2(r.value(QLatin1String(column)).toString() == expected.toString(), column);

        // Seconds precision only: fractional seconds are dropped and the offset is ignored.
        const QList<QPair<const char *, QString>> dates = {
            {"RS_TESCILTARIHI", QStringLiteral("2024-03-07 10:15:00")},
            {"RS_KABULTARIHI", QStringLiteral("2024-03-07 11:00:05")},
            {"RS_KAPANMATARIHI", QStringLiteral("2024-03-08 09:00:00")},
            {"RS_TAHSILATZAMANI", QStringLiteral("2024-03-07 12:30:45")}, // the offset is not applied
            {"RS_MUAYENETARIHI", QStringLiteral("2024-03-07 14:00:00")},
            {"RS_GUMRUKBITISTARIHI", QStringLiteral("2024-03-07 16:45:00")},
            {"RS_REJIMBITISTARIHI", QStringLiteral("2025-03-07 00:00:00")},
        };
        for (const auto &[column, expected] : dates)
            QVERIFY2(r.value(QLatin1String(column)).toDateTime() == dt(expected), column);
        QVERIFY(r.value(QStringLiteral("RS_IPTALTARIHI")).isNull()); // the zero date is not written

        // Fuzzy comparison because the amounts come back as doubles.
        const QList<QPair<const char *, double>> amounts = {
            {"RS_TAHSILATTUTARI", 1234.56}, {"RS_TAHAKKUKEDILEN", 1000.5}, {"RS_TOPLAMISTKIYMET", 45000.25},
            {"RS_FATURABEDELI", 40000}, {"RS_NAVLUN", 3000.1}, {"RS_SIGORTA", 150},
        };
        for (const auto &[column, expected] : amounts)
            QVERIFY2(qFuzzyCompare(r.value(QLatin1String(column)).toDouble(), expected), column);
        // The Boolean true is stored as 1.
        QCOMPARE(r.value(QStringLiteral("RS_DUZELTMEVARMI")).toInt(), 1);
    }

    // Guarded date-times keep the column for an empty or zero date; the others are written
    // whatever their value; a text too long for its column is cut; the item-quantity value
    // is kept as its JSON text, a string as the string.
    void readingRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("expected");
        // The value add writes, so a guarded case expecting it proves the query left the column
        // untouched.
        const QVariant kept = dt(QStringLiteral("2020-01-02 03:04:05"));
        QTest::newRow("guarded zero date") << "kapanmaTarihi" << QJsonValue(QStringLiteral("0001-01-01T00:00:00"))
                                           << "RS_KAPANMATARIHI" << kept;
        QTest::newRow("guarded empty") << "kapanmaTarihi" << QJsonValue(QString()) << "RS_KAPANMATARIHI" << kept;
        // A trailing Z is treated like the offset in the success test: the stored time is
        // 08:30:00.
        QTest::newRow("guarded date") << "kapanmaTarihi" << QJsonValue(QStringLiteral("2024-05-01T08:30:00Z"))
                                      << "RS_KAPANMATARIHI" << QVariant(dt(QStringLiteral("2024-05-01 08:30:00")));
        // An unguarded date column writes even the zero date, as 0001-01-01 00:00:00.
        QTest::newRow("unguarded zero date") << "tescilTarihi" << QJsonValue(QStringLiteral("0001-01-01T00:00:00"))
                                             << "RS_TESCILTARIHI" << QVariant(dt(QStringLiteral("0001-01-01 00:00:00")));
        // "400012" is cut to "4000", which shows RS_REJIM keeps four characters.
        QTest::newRow("text cut to width") << "rejim" << QJsonValue(QStringLiteral("400012")) << "RS_REJIM"
                                           << QVariant(QStringLiteral("4000"));
        // A JSON null for a text key is written as empty text.
        QTest::newRow("null text") << "gonderici" << QJsonValue() << "RS_GONDERICI" << QVariant(QString());
        // false is stored as 0, compared through toInt in readingRules.
        QTest::newRow("false") << "duzeltmeVarmi" << QJsonValue(false) << "RS_DUZELTMEVARMI" << QVariant(false);
        QTest::newRow("items as string") << "kalemAcmaMiktarBilgileri" << QJsonValue(QStringLiteral("yok"))
                                         << "RS_KALEMACMAMIKTARBILGILERI" << QVariant(QStringLiteral("yok"));
        // An empty array is kept as its text "[]".
        QTest::newRow("items empty array") << "kalemAcmaMiktarBilgileri" << QJsonValue(QJsonArray())
                                           << "RS_KALEMACMAMIKTARBILGILERI" << QVariant(QStringLiteral("[]"));
    }
    void readingRules()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, column);
        QFETCH(QVariant, expected);
        SorguFixture f;
        const int id = f.add();
        QJsonObject b = fullBilgi();
        // insert replaces the key in the full object, so exactly one key differs from the success
        // answer.
        b.insert(key, value);
        f.server.enqueue(jsonReply(answerText(b)));
        f.run();
        const QVariantMap r = f.row(id);
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 10);
        const QVariant got = r.value(column);
        // Compared by the expected type: date-times as QDateTime, Booleans as the stored 0 or 1,
        // everything else as text.
        if (expected.typeId() == QMetaType::QDateTime)
            QCOMPARE(got.toDateTime(), expected.toDateTime());
        else if (expected.typeId() == QMetaType::Bool)
            QCOMPARE(got.toInt(), expected.toInt());
        else
            QCOMPARE(got.toString(), expected.toString());
    }

    // The item-quantity value, an array, object or number, is stored as the answer wrote it
    // (member order, number forms and big integers kept; a letter the code page lacks as its
    // \u escape); of a name given twice, the one the JSON reader keeps; a string as before.
    void itemsKeptAsWritten_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        // A success answer whose "kalemAcmaMiktarBilgileri" is written as `raw`; `before` and
        // `after` stand around "beyannameBilgi" in the top-level object.
        const auto withItems = [](const QByteArray &raw, const QByteArray &before = {}, const QByteArray &after = {}) {
            // A placeholder string stands in for the items value so raw bytes can be spliced in,
            // including forms QJsonDocument would never write, such as 2.50, 1e2 or a repeated
            // name.
            QJsonObject b = fullBilgi();
            b.insert(QStringLiteral("kalemAcmaMiktarBilgileri"), QStringLiteral("@ITEMS@"));
            QByteArray text = answerText(b);
            text.replace("\"@ITEMS@\"", raw);
            // before goes right after the top-level opening brace, ahead of beyannameBilgi.
            text.replace("{\"beyannameBilgi\"", "{" + before + "\"beyannameBilgi\"");
            // Drops the final closing brace so after can be appended inside the top-level object,
            // then the brace is restored.
            text.chop(1);
            return text + after + '}';
        };
        // The expected column text is the raw text itself.
        const auto same = [&](const char *raw) {
            return std::make_pair(withItems(QByteArray(raw)), QString::fromUtf8(raw));
        };
        const auto row = [](const char *name, const std::pair<QByteArray, QString> &c) {
            QTest::newRow(name) << c.first << c.second;
        };
        // 2.50 and 1e2 must stay as written, not become 2.5 or 100.
        row("number forms kept", same(R"([{"z":2.50,"a":1e2}])"));
        // An integer this large loses digits as a double, so the value has to be copied as text,
        // not parsed and rewritten.
        row("integer above 2^53", same(R"([{"n":12345678901234567890}])"));
        // Members b before a and y before x: no key sorting is allowed.
        row("object, members in their order", same(R"({"b":{"y":1,"x":2},"a":[]})"));
        row("Turkish letters and a slash", same(R"([{"miktar":2.50,"kalemNo":1,"aciklama":"şu/bu"}])"));
        // Spaces, newlines and the CRLF are all kept.
        row("pretty-printed", same("[\n  {\n    \"kalemNo\": 1,\n    \"miktar\": 2.50\n  }\r\n]"));
        row("a number alone", same("2.50"));
        row("escapes and brackets inside strings", same("[{\"a\":\"x]}\\\"{[\",\"b\":\"\\u015f\\/\"}]"));
        QTest::newRow("letters the code page lacks")
            << withItems(QStringLiteral(R"([{"birim":"ə😀€"}])").toUtf8()) << QStringLiteral(R"([{"birim":"\u0259\uD83D\uDE00€"}])");
        // The raw text closes the first value and adds a second member of the same name; the
        // expected value is the second one, [2.0].
        QTest::newRow("the last of a name given twice")
            << withItems("[1] , \"kalemAcmaMiktarBilgileri\" : [2.0]") << QStringLiteral("[2.0]");
        // The same name appears inside other objects before and after; only the value inside the
        // top-level beyannameBilgi counts.
        QTest::newRow("the same name outside the answer object")
            << withItems("[3.10]", "\"x\":{\"beyannameBilgi\":{\"kalemAcmaMiktarBilgileri\":[0]}},",
                         ",\"y\":{\"kalemAcmaMiktarBilgileri\":[9]}")
            << QStringLiteral("[3.10]");
        // Two top-level beyannameBilgi members; the later one, holding [4.50], is the one read.
        QTest::newRow("the last answer object of two")
            << withItems("[4.50]", "\"beyannameBilgi\":{\"kalemAcmaMiktarBilgileri\":[0]},") << QStringLiteral("[4.50]");
        // One bracket, 1500 copies of "1.0," (6000 bytes) and "1.0]" make 6005 bytes; the column
        // keeps the first 4096.
        const QByteArray longItems = '[' + QByteArray("1.0,").repeated(1500) + "1.0]";
        QTest::newRow("cut to the column") << withItems(longItems) << QString::fromLatin1(longItems.left(4096));
        QTest::newRow("a string as its text") << withItems("\"yok\"") << QStringLiteral("yok");
    }
    void itemsKeptAsWritten()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        // Each crafted answer must still parse as a JSON object, or the case would test the
        // parse-error path instead.
        QVERIFY2(QJsonDocument::fromJson(answer).isObject(), answer.constData());
        SorguFixture f;
        const int id = f.add();
        f.server.enqueue(jsonReply(answer));
        f.run();
        const QVariantMap r = f.row(id);
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 10);
        QCOMPARE(r.value(QStringLiteral("RS_KALEMACMAMIKTARBILGILERI")).toString(), expected);
        // Whatever the items column holds, SONUCJSON keeps the answer exactly.
        QCOMPARE(r.value(QStringLiteral("SONUCJSON")).toString(), QString::fromUtf8(answer));
    }

    // An answer whose object cannot be read completely: the row fails with the parsing
    // text, keeps the columns written before the failure, and the whole answer is stored.
    void mappingFailure_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("firstColumnsWritten");
        auto without = [](const char *key) {
            QJsonObject b = fullBilgi();
            b.remove(QLatin1String(key));
            return answerText(b);
        };
        auto with = [](const char *key, const QJsonValue &v) {
            QJsonObject b = fullBilgi();
            b.insert(QLatin1String(key), v);
            return answerText(b);
        };
        // Columns mapped before the missing key are still written, so RS_BEYANNAMENO is filled.
        QTest::newRow("missing key") << without("sevkBildirimNo") << true;
        QTest::newRow("amount as text") << with("faturaBedeli", QStringLiteral("40000,00")) << true;
        QTest::newRow("amount null") << with("sigorta", QJsonValue()) << true;
        QTest::newRow("bad date") << with("kabulTarihi", QStringLiteral("07.03.2024")) << true;
        QTest::newRow("empty unguarded date") << with("tescilTarihi", QString()) << true;
        // A Boolean written as text fails the mapping, just as an amount written as text does.
        QTest::newRow("Boolean as text") << with("duzeltmeVarmi", QStringLiteral("true")) << true;
        // The body still holds the text beyannameNo, though no beyannameBilgi object; mapping
        // fails before any column, so RS_BEYANNAMENO stays empty.
        QTest::newRow("no beyannameBilgi")
            << QByteArray("{\"sonuc\":{\"beyannameNo\":\"24340100IM000123\"}}") << false;
    }
    void mappingFailure()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, firstColumnsWritten);
        SorguFixture f;
        const int id = f.add();
        // A second row with its own queued reply shows the loop continues after a mapping failure.
        f.add(QStringLiteral("NEXT"));
        f.server.enqueue(jsonReply(answer));
        f.server.enqueue(jsonReply(answerText(fullBilgi())));
        f.run();

        const QVariantMap r = f.row(id);
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 90);
        // ERR is the code for failures the query detects itself, as against codes taken from
        // hatalar.
        QCOMPARE(r.value(QStringLiteral("RS_HATAKODU")).toString(), QStringLiteral("ERR"));
        QCOMPARE(r.value(QStringLiteral("RS_HATAACIKLAMASI")).toString(), kParsingError);
        QCOMPARE(r.value(QStringLiteral("SONUCJSON")).toString(), QString::fromUtf8(answer));
        QCOMPARE(r.value(QStringLiteral("RS_BEYANNAMENO")).toString(),
                 firstColumnsWritten ? QStringLiteral("24340100IM000123") : QString());
        QVERIFY(f.console.contains(QStringLiteral("HATA: ") + kParsingError, QStringLiteral("KIRMIZI")));
        // No success line is printed for a row whose mapping failed.
        QVERIFY(!f.console.contains(QStringLiteral("Beyanname bilgileri getirildi -> 24340100IM000123")));
        // The failure stays with its row.
        QCOMPARE(f.row(id + 1).value(QStringLiteral("MESAJSTATU")).toInt(), 10);
    }

    // An error answer: the first element of "hatalar" only, status 90, a red line; with an
    // HTTP error status too.
    void errorAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("400") << 400;
    }
    void errorAnswer()
    {
        QFETCH(int, status);
        SorguFixture f;
        const int id = f.add();
        // Qualified with :: because the slot of the same name hides the helper inside the class.
        f.server.enqueue(jsonReply(::errorAnswer(), status));
        f.run();
        const QVariantMap r = f.row(id);
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 90);
        QCOMPARE(r.value(QStringLiteral("RS_HATAKODU")).toString(), QStringLiteral("1001"));
        QCOMPARE(r.value(QStringLiteral("RS_HATAACIKLAMASI")).toString(), QStringLiteral("Beyanname bulunamadı"));
        // An error answer writes no mapped column.
        QVERIFY(r.value(QStringLiteral("RS_BEYANNAMENO")).isNull());
        // The printed line is "HATA: " plus the first error's code and description, joined by " -
        // ".
        QCOMPARE(f.console.texts().last(), QStringLiteral("HATA: 1001 - Beyanname bulunamadı"));
        QCOMPARE(f.console.lines.last().renk, QStringLiteral("KIRMIZI"));
    }

    // An answer with both words goes through both branches: the columns are written, and the
    // error's values are the last ones.
    void answerWithBothWords()
    {
        SorguFixture f;
        const int id = f.add();
        // One object holding both beyannameBilgi and hatalar; QJsonDocument writes its keys
        // sorted, so beyannameBilgi comes first.
        QJsonObject o = QJsonDocument::fromJson(answerText(fullBilgi())).object();
        o.insert(QStringLiteral("hatalar"), QJsonDocument::fromJson(::errorAnswer()).object().value(QStringLiteral("hatalar")));
        const QByteArray answer = QJsonDocument(o).toJson(QJsonDocument::Compact);
        f.server.enqueue(jsonReply(answer));
        f.run();
        const QVariantMap r = f.row(id);
        // The error branch runs after the success branch, so the row ends at 90 with code 1001
        // while the mapped columns stay written.
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 90);
        QCOMPARE(r.value(QStringLiteral("RS_HATAKODU")).toString(), QStringLiteral("1001"));
        QCOMPARE(r.value(QStringLiteral("RS_BEYANNAMENO")).toString(), QStringLiteral("24340100IM000123"));
        QCOMPARE(r.value(QStringLiteral("SONUCJSON")).toString(), QString::fromUtf8(answer));
        QCOMPARE(f.console.texts(), QStringList({
            QStringLiteral("Dosya sorgulama servisi çağrılıyor -> 24340100IM000123"),
            QStringLiteral("Beyanname bilgileri getirildi -> 24340100IM000123"),
            QStringLiteral("HATA: 1001 - Beyanname bulunamadı"),
        }));
    }

    // Answers that cannot be read as the words promise, and failed calls: the row is marked
    // failed with the error's class and message; the loop goes on with the next row.
    void failedCall_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("errorStart");
        // Truncated JSON gives the EJSONParseError class.
        QTest::newRow("malformed JSON") << jsonReply("{\"beyannameBilgi\":{\"beyannameNo\":\"1\",") << false
                                        << "Hata Sınıfı = EJSONParseError Hata Mesajı = ";
        // Valid JSON but an array at the top, which is also reported as a parse error.
        QTest::newRow("answer not an object") << jsonReply("[\"beyannameNo\"]") << false
                                              << "Hata Sınıfı = EJSONParseError Hata Mesajı = ";
        // The body holds hataKodu but no hatalar array, which gives EJSONException.
        QTest::newRow("hatalar missing") << jsonReply("{\"hataKodu\":\"1\"}") << false
                                         << "Hata Sınıfı = EJSONException Hata Mesajı = ";
        // An empty hatalar array, with hataKodu elsewhere in the body, also gives EJSONException.
        QTest::newRow("hatalar empty") << jsonReply("{\"hatalar\":[],\"x\":\"hataKodu\"}") << false
                                       << "Hata Sınıfı = EJSONException Hata Mesajı = ";
        // The reply waits 3000 ms while failedCall runs with a 500 ms time-out.
        QTest::newRow("time-out") << jsonReply(answerText(fullBilgi())).delayed(3000) << false
                                  << "Hata Sınıfı = ETimeoutError Hata Mesajı = ";
        QTest::newRow("connection dropped") << FakeReply::dropConnection() << false
                                            << "Hata Sınıfı = ETransportError Hata Mesajı = ";
        // The reply itself is never served: closedPort sends the query to a port where nothing
        // listens.
        QTest::newRow("nothing listens") << FakeReply() << true << "Hata Sınıfı = ETransportError Hata Mesajı = ";
    }
    void failedCall()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, closedPort);
        QFETCH(QString, errorStart);
        SorguFixture f;
        if (closedPort) {
            DovrekSettings s = f.dm->settings();
            // Both rows then go to the closed port, which is why the next row's status is not
            // checked in this case.
            s.BeyannameAPIAdres = FakeSoapServer::closedPortUrl(kPath);
            f.dm->setSettings(s);
        }
        const int id = f.add();
        const int next = f.add(QStringLiteral("NEXT"));
        f.server.enqueue(reply);
        f.server.enqueue(jsonReply(answerText(fullBilgi())));
        // A 500 ms time-out, well under the 3000 ms delay of the time-out case.
        f.run(500);

        const QVariantMap r = f.row(id);
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 90);
        QCOMPARE(r.value(QStringLiteral("RS_HATAKODU")).toString(), QStringLiteral("ERR"));
        const QString hata = r.value(QStringLiteral("RS_HATAACIKLAMASI")).toString();
        // Only the prefix is checked, since the message after "Hata Mesajı = " comes from the
        // failing layer and varies.
        QVERIFY2(hata.startsWith(errorStart), qPrintable(hata));
        QVERIFY(r.value(QStringLiteral("RS_BEYANNAMENO")).isNull());
        // The error text in black, then with "HATA: " in red (the column keeps 255 characters).
        const QStringList texts = f.console.texts();
        QVERIFY(texts.at(1).startsWith(hata));
        QCOMPARE(f.console.lines.at(1).renk, QStringLiteral("SIYAH"));
        // The red line repeats the whole black text after "HATA: ", not the cut stored value.
        QCOMPARE(texts.at(2), QStringLiteral("HATA: ") + texts.at(1));
        QCOMPARE(f.console.lines.at(2).renk, QStringLiteral("KIRMIZI"));
        QVERIFY(!f.consoleMentions(kMusavirSifre));
        QVERIFY(!f.consoleMentions(kSvcPassword));
        // The next row is still asked; the fake serves one connection at a time, so after a
        // time-out it may still be busy with the late answer.
        QVERIFY(f.console.contains(QStringLiteral("Dosya sorgulama servisi çağrılıyor -> NEXT")));
        if (!closedPort && QByteArray(QTest::currentDataTag()) != "time-out")
            QCOMPARE(f.row(next).value(QStringLiteral("MESAJSTATU")).toInt(), 10);
    }

    // An answer with neither word (an HTTP 500 page, an empty body) changes nothing: a red
    // line, and the row is asked again by the next pass.
    void unrecognisedAnswerStaysQueued_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("status");
        // An HTML error page holding neither word.
        QTest::newRow("HTTP 500") << FakeReply::httpStatus(500, "<html>Internal Server Error</html>") << "HTTP 500";
        // An empty body with status 200.
        QTest::newRow("empty 200") << FakeReply::empty() << "HTTP 200";
    }
    void unrecognisedAnswerStaysQueued()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, status);
        SorguFixture f;
        const int id = f.add();
        f.server.enqueue(reply);
        f.run();
        QVariantMap r = f.row(id);
        // Status stays 0 and neither the answer nor an error code is stored, so the row remains
        // queued.
        QCOMPARE(r.value(QStringLiteral("MESAJSTATU")).toInt(), 0);
        QVERIFY(r.value(QStringLiteral("SONUCJSON")).isNull());
        QVERIFY(r.value(QStringLiteral("RS_HATAKODU")).isNull());
        QCOMPARE(f.console.lines.last().renk, QStringLiteral("KIRMIZI"));
        // The last red line names the HTTP status, for example "HTTP 500".
        QVERIFY(f.console.texts().last().contains(status));

        f.server.enqueue(jsonReply(answerText(fullBilgi())));
        f.run();
        // Two requests in all, one for each run, because the same row is asked again.
        QCOMPARE(f.server.requestCount(), 2);
        QCOMPARE(f.row(id).value(QStringLiteral("MESAJSTATU")).toInt(), 10);
    }

    // One second between two requests, never before the first; rows at 10 and 90 are not
    // asked again.
    void pausesAndSelection()
    {
        SorguFixture f;
        f.add(QStringLiteral("A"));
        // Rows at 10 and 90 are skipped, leaving A, B and C to ask.
        f.add(QStringLiteral("DONE"), 1, 10);
        f.add(QStringLiteral("B"));
        f.add(QStringLiteral("FAILED"), 1, 90);
        f.add(QStringLiteral("C"));
        // Error answers move each asked row to 90, so the second run below finds nothing left to
        // ask.
        for (int i = 0; i < 3; ++i)
            f.server.enqueue(jsonReply(::errorAnswer()));
        f.run();
        // Three requests give two pauses of 1000 ms, each between two requests.
        QCOMPARE(f.waits, QList<int>({1000, 1000}));
        QCOMPARE(f.server.requestCount(), 3);
        QStringList expected;
        for (const char *no : {"A", "B", "C"}) {
            // The waiting line comes before every request but the first, matching the two recorded
            // pauses.
            if (!expected.isEmpty())
                expected << QStringLiteral("1 saniye bekleniyor...");
            expected << QStringLiteral("Dosya sorgulama servisi çağrılıyor -> ") + QLatin1String(no)
                     << QStringLiteral("HATA: 1001 - Beyanname bulunamadı");
        }
        QCOMPARE(f.console.texts(), expected);

        // Nothing left to ask: no request, no line.
        f.console.clear();
        f.run();
        QCOMPARE(f.server.requestCount(), 3);
        // Not even a heading line is printed when no row is waiting.
        QVERIFY(f.console.lines.isEmpty());
    }

    // The inspection line of the declaration file follows hat2, else hat1, and only when
    // hat1 is one of the six colour texts; unchanged codes leave the row alone.
    void inspectionLine_data()
    {
        QTest::addColumn<QString>("hat1");
        QTest::addColumn<QString>("hat2");
        QTest::addColumn<QVariant>("before"); // HATDURUMU of an existing row; invalid: no row
        QTest::addColumn<QVariantList>("after");
        const QVariant none;
        // MAVİ alone, with no existing row, adds one with code 2.
        QTest::newRow("MAVİ, no hat2, new row") << "MAVİ" << "" << none << QVariantList{2};
        // The spelling without the dotted İ maps the same way: the existing row changes from 1 to
        // 2.
        QTest::newRow("MAVI updates") << "MAVI" << "" << QVariant(1) << QVariantList{2};
        // hat2 wins over hat1: KIRMIZI gives 3.
        QTest::newRow("SARI then KIRMIZI") << "SARI" << "KIRMIZI" << QVariant(0) << QVariantList{3};
        QTest::newRow("YEŞİL") << "YEŞİL" << "" << none << QVariantList{4};
        // YESIL gives 4, already stored, so the row is left as it was.
        QTest::newRow("YESIL unchanged") << "YESIL" << "" << QVariant(4) << QVariantList{4};
        // An empty hat1 is not a colour text, so hat2 is ignored and the row keeps 1.
        QTest::newRow("empty hat1, hat2 KIRMIZI") << "" << "KIRMIZI" << QVariant(1) << QVariantList{1};
        // Matching is case-sensitive: "sari" adds no row.
        QTest::newRow("lower case") << "sari" << "" << none << QVariantList{};
        // Once hat1 qualifies, an unknown hat2 gives 0 and overwrites the stored 3.
        QTest::newRow("unknown hat2 gives 0") << "SARI" << "TURUNCU" << QVariant(3) << QVariantList{0};
        // Code 0 never creates a row.
        QTest::newRow("code 0 adds no row") << "SARI" << "TURUNCU" << none << QVariantList{};
    }
    void inspectionLine()
    {
        QFETCH(QString, hat1);
        QFETCH(QString, hat2);
        QFETCH(QVariant, before);
        QFETCH(QVariantList, after);
        SorguFixture f;
        // The query row belongs to file 2, so file 2's FAALIYETRAPOREK rows are the ones the query
        // may touch; file 3's row is the control.
        const int id = f.add(QStringLiteral("24340100IM000123"), 2);
        if (before.isValid())
            f.exec(QStringLiteral("INSERT INTO FAALIYETRAPOREK (DOSYAID, HATDURUMU) VALUES (2, :H)"),
                   {{QStringLiteral("H"), before}});
        f.exec(QStringLiteral("INSERT INTO FAALIYETRAPOREK (DOSYAID, HATDURUMU) VALUES (3, 1)"));
        QJsonObject b = fullBilgi();
        b.insert(QStringLiteral("hat1"), hat1);
        b.insert(QStringLiteral("hat2"), hat2);
        f.server.enqueue(jsonReply(answerText(b)));
        f.run();
        QCOMPARE(f.row(id).value(QStringLiteral("MESAJSTATU")).toInt(), 10);
        QVariantList got = f.hatDurumu(2);
        // Normalised to int so the comparison with plain ints does not depend on the column's
        // variant type.
        for (QVariant &v : got)
            v = v.toInt();
        QCOMPARE(got, after);
        QCOMPARE(f.hatDurumu(3), QVariantList{1}); // another file's row stays as it was
    }

    // The run's declaration query: in a run without customs work, against the address of
    // the setting, with the service user of the data module.
    void endToEndThroughRun()
    {
        // RunFixture drives the whole send/receive run, not a BeyannameSorgu built by the test.
        RunFixture f;
        DovrekSettings s = f.dm->settings();
        s.KullaniciAdi = kSvcUser;
        s.Sifre = kSvcPassword;
        s.BeyannameAPIAdres = f.server.url(kPath);
        f.dm->setSettings(s);
        // A waiting row (status 0) for file 1, the only one the run's query finds.
        f.exec(QStringLiteral("INSERT INTO DOSYASORGU (DOSYASORGUID, DOSYAID, MUSAVIRTC, MUSAVIRSIFRE, BEYANNAMENO,"
                              " MESAJSTATU) VALUES (7, 1, '12345678901', 'pw', '24340100IM000123', 0)"));
        QJsonObject b = fullBilgi();
        // hat1 KIRMIZI with an empty hat2 should give code 3 for file 1, checked below.
        b.insert(QStringLiteral("hat1"), QStringLiteral("KIRMIZI"));
        f.server.enqueue(jsonReply(answerText(b)));
        f.execute();

        QCOMPARE(f.server.requestCount(), 1);
        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.target, kPath.toUtf8());
        QCOMPARE(r.header("Authorization"), QByteArray("Basic ") + (kSvcUser + QLatin1Char(':') + kSvcPassword).toUtf8().toBase64());
        QCOMPARE(f.scalar(QStringLiteral("SELECT MESAJSTATU FROM DOSYASORGU WHERE DOSYASORGUID = 7")).toInt(), 10);
        QCOMPARE(f.scalar(QStringLiteral("SELECT HATDURUMU FROM FAALIYETRAPOREK WHERE DOSYAID = 1")).toInt(), 3);
        QVERIFY(f.console.contains(QStringLiteral("Beyanname bilgileri getirildi -> 24340100IM000123"), QStringLiteral("SIYAH")));
        // After the run, nothing is left marked in use and UygulamaIslemde is false.
        QCOMPARE(f.appInUse(), 0);
        QVERIFY(!f.state.UygulamaIslemde);
    }
};

// Runs the slots without a GUI application; the .moc include is needed because this Q_OBJECT class
// is declared in the .cpp.
QTEST_GUILESS_MAIN(TestBeyannameSorgu)
#include "tst_beyannamesorgu.moc"
