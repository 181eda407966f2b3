// The MEDOS SOAP contract (requests on the wire, answer reading, transport settings) and the
// certificate operation frame on a real data module against a loopback fake of MEDOS.
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "transfer/RunFixture.h"

#include "data/DataModule1.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_Fonksiyonlar.h"
#include "medos/service20200427.h"
#include "platform/db/Dataset.h"

#include <QtTest>

using namespace service20200427;

namespace {

// Builds the body element of a fake answer: an `<operation>Response` element in the urn:TobbMedos
// namespace, holding Sonuc and, unless withVeri is false, Veri. Both texts go through
// FakeAnswers::escape, so JSON with quotes, ampersands or angle brackets arrives as element text
// rather than markup. Example: ("UlkeListesi", "{}", "[]") yields `<UlkeListesiResponse
// xmlns="urn:TobbMedos"><Sonuc>{}</Sonuc><Veri>[]</Veri></UlkeListesiResponse>`.
QString medosAnswer(const QString &operation, const QString &sonuc, const QString &veri, bool withVeri = true)
{
    QString s = QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc>")
                    .arg(operation, FakeAnswers::escape(sonuc));
    if (withVeri)
        s += QStringLiteral("<Veri>%1</Veri>").arg(FakeAnswers::escape(veri));
    return s + QStringLiteral("</%1Response>").arg(operation);
}

// A transport aimed at url with a 5000 ms service time-out. Every other transport setting is left
// as MedosTransport constructs it; credential and proxy tests set those fields themselves.
MedosTransport transportTo(const QString &url)
{
    MedosTransport t;
    t.MEDOSAdres = url;
    t.transport.ServiceTimeOut = 5000;
    return t;
}

// Expected header value for HTTP Basic: "Basic " followed by the base64 of user:password.
// credentials_data compares the recorded Proxy-Authorization header against it, with passwords
// holding ':' or '@'.
QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

} // namespace

// QtTest runs the private slots in declaration order, and runs each slot that has a _data
// companion once per data row. The contract slots need no database. Each frame slot builds its own
// FrameFixture, so no database, server or console state passes from one slot to the next.
class TstMedosContract : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // contract
    void portTypeOperations();
    void requestMembers_data();
    void requestMembers();
    void goldenRequest();
    void requestValues();
    void exchange();
    void answerElement_data();
    void answerElement();
    void failures_data();
    void failures();
    void credentials_data();
    void credentials();
    void addressAndTimeout();
    // frame
    void frameCertificateMissing();
    void frameSuccess();
    void frameError_data();
    void frameError();
    void frameNeitherAnswer();
    void frameCallFails();
    void frameClosingFails();
    void frameFailureBeforeMark();
    void dispatcher();
    void runDispatch();
};

// Pins the operation list: exactly 75 names and fixed runs at the head and around 324–326. IYO321
// closes the first slice and opens the second, which ties the two slices to consecutive positions
// 0–12.
void TstMedosContract::portTypeOperations()
{
    QStringList ops = operationNames();
    QCOMPARE(ops.size(), 75);
    QCOMPARE(ops.mid(0, 8), (QStringList{"BelgeListesi", "UlkeListesi", "GumrukListesi", "BirimListesi", "DovizListesi",
                                         "EvrakTurListesi", "YktsKontrol", "IYO321"}));
    QCOMPARE(ops.mid(7, 6), (QStringList{"IYO321", "IYS321", "Vize321", "BelgeNoDegistir321", "BelgeBilgi321",
                                        "BelgeYazdir321"}));
    // 324 and 325 have no endorsement and no number change.
    const int i324 = int(ops.indexOf(QStringLiteral("IYO324")));
    QCOMPARE(ops.mid(i324, 9), (QStringList{"IYO324", "IYS324", "BelgeBilgi324", "BelgeYazdir324", "IYO325", "IYS325",
                                           "BelgeBilgi325", "BelgeYazdir325", "IYO326"}));
    QVERIFY(!ops.contains(QStringLiteral("Vize324")));
    QVERIFY(!ops.contains(QStringLiteral("BelgeNoDegistir325")));
    QCOMPARE(ops.last(), QStringLiteral("BelgeYazdir2814"));
    // removeDuplicates returns how many entries it dropped, so 0 proves every operation name is
    // unique.
    QCOMPARE(ops.removeDuplicates(), qsizetype(0));
    const soap::PortTypeDesc &pt = TobbMedosPortTypeDesc();
    QCOMPARE(pt.name, QStringLiteral("TobbMedosPortType"));
    QCOMPARE(pt.ns, QStringLiteral("urn:TobbMedos"));
    // Each operation descriptor must follow one naming pattern. The request type is named like the
    // operation, with base `<op>RequestType`. The response type is `<op>Response`, with base
    // `<op>ResponseType` and exactly two properties. The SOAPAction is the namespace, '#' and the
    // name, e.g. "urn:TobbMedos#UlkeListesi".
    for (const soap::OperationDesc &op : pt.operations) {
        QCOMPARE(op.request->typeName(), op.name);
        QCOMPARE(op.request->base->name, op.name + QStringLiteral("RequestType"));
        QCOMPARE(op.response->typeName(), op.name + QStringLiteral("Response"));
        QCOMPARE(op.response->base->name, op.name + QStringLiteral("ResponseType"));
        QCOMPARE(op.response->properties().size(), size_t(2));
        QCOMPARE(soapActionFor(op.name), QStringLiteral("urn:TobbMedos#") + op.name);
    }
    // Vize325 is not in the list (325 has no endorsement), so newRequest throws DovrekError
    // instead of returning a request for an unknown operation.
    QVERIFY_THROWS_EXCEPTION(DovrekError, newRequest(QStringLiteral("Vize325")));
}

// Each row gives the expected member count and a comma-joined run of member names. requestMembers
// looks for the run as a substring of the joined list, so a row pins both the order and the
// adjacency of those members. The "vize" row lists all 5 members, so it fixes the whole request.
void TstMedosContract::requestMembers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sequence"); // a run of members that must stand together in this order
    QTest::newRow("lists") << "DovizListesi" << 2 << "TcKimlikNo,Sifre";
    QTest::newRow("ykts") << "YktsKontrol" << 3 << "TcKimlikNo,Sifre,IhracatciVergiNo";
    QTest::newRow("bilgi") << "BelgeBilgi2812" << 3 << "TcKimlikNo,Sifre,BelgeNo";
    QTest::newRow("vize") << "Vize329" << 5 << "TcKimlikNo,Sifre,BelgeNo,BeyanTipi,BeyannameNo";
    QTest::newRow("no change") << "BelgeNoDegistir322" << 5 << "TcKimlikNo,Sifre,EskiBelgeNo,YeniBelgeNo,SignedMime";
    QTest::newRow("IYO321") << "IYO321" << 25
                            << "IhracatciUlkeId,TasimaBelgesiNo,TasimaBelgesiTarihi,MalinGonderildigiSahisAdi";
    QTest::newRow("IYS321") << "IYS321" << 27 << "TcKimlikNo,Sifre,BelgeNo,BeyanTipi,BeyannameNo,TescilTarihi,IhracatciVergiNo";
    QTest::newRow("IYO322") << "IYO322" << 25 << "IhracUlkesiId,MenseUlkeId,VarisUlkesiId,GtsSecim,TasimayaIliskinBilgiler,GumrukId";
    QTest::newRow("IYO323") << "IYO323" << 26 << "TasimayaIliskinBilgiler,Gozlemler2,Gozlemler2UlkeId,GumrukId";
    QTest::newRow("IYS323") << "IYS323" << 28 << "VarisUlkesiId,TasimayaIliskinBilgiler";
    QTest::newRow("IYO324") << "IYO324" << 23 << "IhracUlkesiId,MenseUlkeleri,TasimayaIliskinBilgiler";
    QTest::newRow("IYS325") << "IYS325" << 25 << "IhracUlkesiId,MenseUlkeId,TasimayaIliskinBilgiler";
    QTest::newRow("IYO326") << "IYO326" << 24 << "MenseUlkeId,VarisUlkesiId,TasimayaIliskinBilgiler,GumrukId";
    QTest::newRow("IYS2812") << "IYS2812" << 26 << "MenseUlkeId,VarisUlkesiId,TasimayaIliskinBilgiler,GumrukId";
    QTest::newRow("IYO328") << "IYO328" << 28
                            << "MenseKriteri,TasimayaIliskinBilgiler,Gozlemler,Gozlemler2,Gozlemler2UlkeId,GumrukId";
    QTest::newRow("IYS2810") << "IYS2810" << 30 << "VarisUlkesiId,MenseKriteri,TasimayaIliskinBilgiler,Gozlemler";
    QTest::newRow("IYO2814") << "IYO2814" << 25 << "VarisUlkesiId,Gozlemler2,TasimayaIliskinBilgiler,GumrukId";
    QTest::newRow("tail") << "IYS2814" << 27
                          << "GumrukId,TaahhutnameSecimi,KapasiteRaporuTarihi,KapasiteRaporuVizeNo,SignedMime,Mallar,Faturalar,Evraklar";
}

// Besides count and run, three rules hold across rows. Every operation without "Liste" in its name
// starts with TcKimlikNo,Sifre. Every IY* operation ends with Mallar,Faturalar,Evraklar. No member
// name repeats.
void TstMedosContract::requestMembers()
{
    QFETCH(QString, operation);
    QFETCH(int, count);
    QFETCH(QString, sequence);
    QStringList m = service20200427::requestMembers(operation);
    QCOMPARE(m.size(), count);
    // On failure the actual joined member list is printed, so a mismatch shows the real order.
    QVERIFY2(m.join(QLatin1Char(',')).contains(sequence), qPrintable(m.join(QLatin1Char(','))));
    // The prefix rule is enforced only for non-list operations; the "lists" row still fixes
    // DovizListesi's TcKimlikNo,Sifre through its sequence column.
    if (!operation.contains(QLatin1String("Liste")))
        QCOMPARE(m.mid(0, 2), (QStringList{"TcKimlikNo", "Sifre"}));
    if (operation.startsWith(QLatin1String("IY")))
        QCOMPARE(m.mid(m.size() - 3), (QStringList{"Mallar", "Faturalar", "Evraklar"}));
    QCOMPARE(m.removeDuplicates(), qsizetype(0));
}

// Compares the envelope byte for byte. It has an XML declaration without an encoding attribute and
// a `soap` prefix. The operation element is qualified with a `tns` prefix bound to urn:TobbMedos,
// and members are unqualified, in member order. Sifre "p<&>" shows all three characters written as
// entities, and the space in "A 123" is kept.
void TstMedosContract::goldenRequest()
{
    auto req = newRequest(QStringLiteral("BelgeBilgi321"));
    req->set(QStringLiteral("TcKimlikNo"), QStringLiteral("12345678901"));
    req->set(QStringLiteral("Sifre"), QStringLiteral("p<&>"));
    req->set(QStringLiteral("BelgeNo"), QStringLiteral("A 123"));
    // envelopeFor is static and only serializes; no transport or server is involved.
    const QByteArray env = TobbMedosPortType::envelopeFor(QStringLiteral("BelgeBilgi321"), *req);
    QCOMPARE(env, QByteArray("<?xml version=\"1.0\"?>"
                             "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                             "<tns:BelgeBilgi321 xmlns:tns=\"urn:TobbMedos\">"
                             "<TcKimlikNo>12345678901</TcKimlikNo><Sifre>p&lt;&amp;&gt;</Sifre><BelgeNo>A 123</BelgeNo>"
                             "</tns:BelgeBilgi321></soap:Body></soap:Envelope>"));
    // Parameters of another operation are refused rather than sent under the wrong name.
    QVERIFY_THROWS_EXCEPTION(DovrekError, TobbMedosPortType::envelopeFor(QStringLiteral("BelgeYazdir321"), *req));
}

void TstMedosContract::requestValues()
{
    // Every member is written, in order: empty strings as empty elements, untouched ints as 0;
    // Gozlemler2UlkeId is a string in 323 and an int in 328.
    auto r323 = newRequest(QStringLiteral("IYO323"));
    // Non-ASCII letters must reach the envelope as their UTF-8 bytes, hence the comparison against
    // toUtf8() below.
    r323->set(QStringLiteral("IhracatciAdi"), QStringLiteral("Şişli Gıda Ürünleri"));
    // As a string member in 323, "052" keeps its leading zero; in 328 the same member is an int.
    r323->set(QStringLiteral("Gozlemler2UlkeId"), QStringLiteral("052"));
    // A negative int is written with its sign: `<IhracatciUlkeId>-7</IhracatciUlkeId>`.
    r323->setInt(QStringLiteral("IhracatciUlkeId"), -7);
    const QByteArray env = TobbMedosPortType::envelopeFor(QStringLiteral("IYO323"), *r323);
    QVERIFY(env.contains("<IhracatciAdi>" + QStringLiteral("Şişli Gıda Ürünleri").toUtf8() + "</IhracatciAdi>"));
    QVERIFY(env.contains("<IhracatciUlkeId>-7</IhracatciUlkeId>"));
    // MenseUlkeId is never set, yet it is written as 0; BelgeNo, also unset, may appear as either
    // empty-element form.
    QVERIFY(env.contains("<MenseUlkeId>0</MenseUlkeId>"));
    QVERIFY(env.contains("<BelgeNo></BelgeNo>") || env.contains("<BelgeNo/>"));
    QVERIFY(env.contains("<Gozlemler2UlkeId>052</Gozlemler2UlkeId>"));
    // Walks the envelope by depth: 1 Envelope, 2 Body, 3 the operation element, 4 its members.
    // Members must carry no namespace, and the operation element must be in urn:TobbMedos. The
    // collected names must equal requestMembers("IYO323"), so every member is present and in
    // order.
    QStringList order;
    QXmlStreamReader xr(env);
    int depth = 0;
    while (!xr.atEnd()) {
        xr.readNext();
        if (xr.isStartElement()) {
            ++depth;
            if (depth == 4) {
                order << xr.name().toString();
                QVERIFY(xr.namespaceUri().isEmpty());
            } else if (depth == 3) {
                QCOMPARE(xr.namespaceUri().toString(), QStringLiteral("urn:TobbMedos"));
            }
        } else if (xr.isEndElement()) {
            --depth;
        }
    }
    QVERIFY(!xr.hasError());
    QCOMPARE(order, service20200427::requestMembers(QStringLiteral("IYO323")));

    auto r328 = newRequest(QStringLiteral("IYO328"));
    // In IYO328, Gozlemler2UlkeId is an int, so set() with a string throws DovrekError instead of
    // converting; setInt then writes 52.
    QVERIFY_THROWS_EXCEPTION(DovrekError, r328->set(QStringLiteral("Gozlemler2UlkeId"), QStringLiteral("x")));
    r328->setInt(QStringLiteral("Gozlemler2UlkeId"), 52);
    QVERIFY(TobbMedosPortType::envelopeFor(QStringLiteral("IYO328"), *r328).contains("<Gozlemler2UlkeId>52</Gozlemler2UlkeId>"));
}

// One full round trip against the loopback fake: the request on the wire, the headers, and the
// answer read back.
void TstMedosContract::exchange()
{
    FakeSoapServer server;
    // Veri carries '&', '<', '>' and non-ASCII letters, so the compare at 215 proves the answer
    // text is unescaped and decoded back exactly.
    server.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("YktsKontrol"), QStringLiteral(R"({"Durum":"Success"})"),
                                                   QStringLiteral(R"({"Ad":"Çağ & Ortak <Ltd>"})"))));
    // The URL includes EndpointPath, so the recorded target at 218 is the service path.
    auto ws = GetTobbMedosPortType(transportTo(server.url(QString::fromLatin1(EndpointPath))));
    auto req = newRequest(QStringLiteral("YktsKontrol"));
    req->set(QStringLiteral("IhracatciVergiNo"), QStringLiteral("1234567890"));
    // call returns Sonuc and Veri as raw strings; the JSON inside them is not parsed at this
    // level.
    const MedosResponse r = ws->call(QStringLiteral("YktsKontrol"), *req);
    QCOMPARE(r.Sonuc, QStringLiteral(R"({"Durum":"Success"})"));
    QCOMPARE(r.Veri, QStringLiteral(R"({"Ad":"Çağ & Ortak <Ltd>"})"));
    const RecordedRequest rec = server.lastRequest();
    QCOMPARE(rec.method, QByteArray("POST"));
    QCOMPARE(rec.target, QByteArray("/services/service20200427.php"));
    // The SOAPAction value is sent bare, without surrounding double quotes. With no credentials
    // set on the transport, no Authorization header is sent either.
    QCOMPARE(rec.header("SOAPAction"), QByteArray("urn:TobbMedos#YktsKontrol")); // no quotes
    QCOMPARE(rec.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    QCOMPARE(rec.header("Accept"), QByteArray("*/*"));
    QVERIFY(!rec.hasHeader("Authorization"));
    // The body on the wire equals envelopeFor's output byte for byte, so goldenRequest's envelope
    // is exactly what is posted.
    QCOMPARE(rec.body, TobbMedosPortType::envelopeFor(QStringLiteral("YktsKontrol"), *req));
}

// Fixes how the answer element is picked from the Body. A sole child is taken whatever its name.
// Among several children, the one named RETURN is taken. Child order inside (Veri before Sonuc)
// does not matter, and a missing Veri reads as an empty string.
void TstMedosContract::answerElement_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sonuc");
    QTest::addColumn<QString>("veri");
    QTest::newRow("only child, name not compared") << "<Other><Sonuc>S</Sonuc><Veri>V</Veri></Other>" << "S" << "V";
    QTest::newRow("no Veri") << medosAnswer("BelgeBilgi321", "S", "", false) << "S" << "";
    QTest::newRow("several, one named return")
        << "<a:X xmlns:a=\"urn:x\"/><RETURN><Veri>V</Veri><Sonuc>S</Sonuc></RETURN><Y/>" << "S" << "V";
}

// Every row goes through a BelgeBilgi321 call with a fresh, unfilled request; only the fake answer
// body differs between rows.
void TstMedosContract::answerElement()
{
    QFETCH(QString, body);
    QFETCH(QString, sonuc);
    QFETCH(QString, veri);
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(body));
    auto ws = GetTobbMedosPortType(transportTo(server.url()));
    const MedosResponse r = ws->call(QStringLiteral("BelgeBilgi321"), *newRequest(QStringLiteral("BelgeBilgi321")));
    QCOMPARE(r.Sonuc, sonuc);
    QCOMPARE(r.Veri, veri);
}

// kind selects what the fake server does, className is the expected DovrekError class, and
// messagePart must appear in its message. For kinds 6 and 7 messagePart is empty, and contains("")
// is always true, so any message passes.
void TstMedosContract::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("fault") << 0 << "ERemotableException" << "Yetkisiz kullanıcı";
    QTest::newRow("http 404") << 1 << "ESOAPHTTPException" << "404";
    QTest::newRow("empty body") << 2 << "EInvalidSoapAnswer" << "Servisin cevabı boş";
    QTest::newRow("html page") << 3 << "EInvalidSoapAnswer" << "Servisin cevabı bir SOAP zarfı değil, text/html";
    QTest::newRow("empty body element") << 4 << "EInvalidSoapAnswer" << "Servisin cevabında cevap öğesi yok";
    QTest::newRow("several, none result") << 5 << "EInvalidSoapAnswer" << "Servisin cevabında cevap öğesi yok";
    QTest::newRow("closed port") << 6 << "ETransportError" << "";
    QTest::newRow("time-out") << 7 << "ETimeoutError" << "";
}

// Cases 6 and 7 differ from the others. Case 6 enqueues nothing and points at a closed port, so
// the connection itself fails. Case 7 delays its reply 3000 ms while the time-out is cut to 500
// ms, so the client gives up first with ETimeoutError.
void TstMedosContract::failures()
{
    QFETCH(int, kind);
    QFETCH(QString, className);
    QFETCH(QString, messagePart);
    FakeSoapServer server;
    switch (kind) {
    case 0: server.enqueue(FakeReply::fault(QStringLiteral("Yetkisiz kullanıcı"))); break;
    // HTTP 404 is reported as ESOAPHTTPException naming the status. Case 3 returns HTML with
    // status 200 and is reported instead as an answer that is not a SOAP envelope, naming
    // text/html.
    case 1: server.enqueue(FakeReply::httpStatus(404, "<html>yok</html>")); break;
    case 2: server.enqueue(FakeReply::empty()); break;
    case 3: server.enqueue(FakeReply::httpStatus(200, "<html><body>bakım</body></html>")); break;
    // An envelope whose Body is empty has no answer element; case 5 has two children, neither of
    // which qualifies.
    case 4: server.enqueue(FakeReply::envelope(QString())); break;
    case 5: server.enqueue(FakeReply::envelope(QStringLiteral("<A/><B/>"))); break;
    case 7: server.enqueue(FakeReply::envelope(medosAnswer("BelgeListesi", "{}", "[]")).delayed(3000)); break;
    default: break;
    }
    MedosTransport t = transportTo(kind == 6 ? FakeSoapServer::closedPortUrl() : server.url());
    if (kind == 7)
        t.transport.ServiceTimeOut = 500;
    auto ws = GetTobbMedosPortType(t);
    try {
        ws->call(QStringLiteral("BelgeListesi"), *newRequest(QStringLiteral("BelgeListesi")));
        // Reaching this line means no exception was thrown. Exceptions other than DovrekError are
        // not caught here and end the test as a failure.
        QFAIL("the call did not fail");
    } catch (const DovrekError &e) {
        QCOMPARE(e.className(), className);
        QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
    }
}

// security, user and password fill the transport's credential fields, and proxy routes the call
// through the fake server as an HTTP proxy. The last two columns are the expected Authorization
// and Proxy-Authorization headers, empty meaning absent. Only the "to the proxy" row expects a
// header: Proxy-Authorization, built as basic("kullanici", "s@fre").
void TstMedosContract::credentials_data()
{
    QTest::addColumn<bool>("security");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("proxyAuthorization");
    QTest::newRow("off") << false << "u" << "p" << false << QByteArray() << QByteArray();
    // The customs services' credentials never reach the MEDOS host.
    QTest::newRow("none to the host") << true << "kullanici" << "s:fre" << false << QByteArray() << QByteArray();
    QTest::newRow("still empty") << true << "" << "" << false << QByteArray() << QByteArray();
    QTest::newRow("to the proxy") << true << "kullanici" << "s@fre" << true << QByteArray() << basic("kullanici", "s@fre");
    QTest::newRow("proxy without security") << false << "kullanici" << "x" << true << QByteArray() << QByteArray();
}

void TstMedosContract::credentials()
{
    QFETCH(bool, security);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, proxy);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, proxyAuthorization);
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(medosAnswer("UlkeListesi", "{}", "[]")));
    // With a proxy, the address is a .invalid host and the proxy is the fake server, so the call
    // can only reach the fake through the proxy. The recorded target is then the absolute URL, as
    // the check at 337 expects.
    MedosTransport t = transportTo(proxy ? QStringLiteral("http://medos.invalid/services/service20200427.php") : server.url());
    t.transport.WEBSERVICEGUVENLIKACIK = security;
    t.transport.RioUser = user;
    t.transport.RioPassword = password;
    if (proxy) {
        t.transport.WSSPROXYKULLANILACAK = true;
        t.transport.WSSPROXYIP = QStringLiteral("127.0.0.1");
        t.transport.WSSPROXYPORT = QString::number(server.port());
    }
    // A client owned by the test is injected, so calls() can prove exactly one HTTP request was
    // made for one call.
    http::Client client;
    t.transport.client = &client;
    GetTobbMedosPortType(t)->call(QStringLiteral("UlkeListesi"), *newRequest(QStringLiteral("UlkeListesi")));
    QCOMPARE(client.calls(), 1);
    const RecordedRequest rec = server.lastRequest();
    QCOMPARE(rec.header("Authorization"), authorization);
    QCOMPARE(rec.header("Proxy-Authorization"), proxyAuthorization);
    if (proxy)
        QCOMPARE(rec.target, QByteArray("http://medos.invalid/services/service20200427.php"));
}

// The default address is an https URL. An explicit URL argument overrides MEDOSAdres, and
// ServiceTimeOut becomes options().timeoutMs. An empty URL passed with the third argument true
// throws DovrekError.
void TstMedosContract::addressAndTimeout()
{
    MedosTransport t;
    QCOMPARE(t.address(), QStringLiteral("https://medos.tobb.org.tr/services/service20200427.php"));
    QVERIFY(t.address().startsWith(QLatin1String("https://")));
    t.MEDOSAdres = QStringLiteral("https://test.example/x.php");
    QCOMPARE(GetTobbMedosPortType(t)->url(), t.MEDOSAdres);
    QCOMPARE(GetTobbMedosPortType(t, QStringLiteral("https://other/y"))->url(), QStringLiteral("https://other/y"));
    t.transport.ServiceTimeOut = 1234;
    QCOMPARE(GetTobbMedosPortType(t)->options().timeoutMs, 1234);
    QVERIFY_THROWS_EXCEPTION(DovrekError, GetTobbMedosPortType(t, QString(), true));

    // The data module's settings are read when the port is made.
    TempAppDir dir(TempAppDir::Contents::Nothing);
    auto dm = dir.newDataModule();
    DovrekSettings s = dm->settings();
    // Spaces around the stored address are dropped: address() returns the URL without them.
    s.MEDOSAdres = QStringLiteral("  https://medos.test/services/service20200427.php ");
    dm->setSettings(s);
    dm->ServiceTimeOut = 777;
    http::Client client;
    dm->httpClient = &client;
    const MedosTransport fromDm = MedosTransport::fromDataModule(*dm);
    QCOMPARE(fromDm.address(), QStringLiteral("https://medos.test/services/service20200427.php"));
    QCOMPARE(fromDm.httpOptions().timeoutMs, 777);
    // The data module's httpClient pointer reaches the port's options unchanged, so the port uses
    // that client.
    QCOMPARE(GetTobbMedosPortType(fromDm)->options().client, &client);
}

// ---- frame ------------------------------------------------------------------------------

namespace {

// Each frame test gets its own temporary directory with the current schema, a data module over it,
// a fake server and a console capture. The data module's MEDOSAdres points at the fake's endpoint,
// with a 5000 ms time-out. Members are destroyed in reverse order, so the data module goes before
// the directory it lives in.
struct FrameFixture
{
    TempAppDir dir{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    FakeSoapServer server;
    ConsoleCapture console;

    FrameFixture()
    {
        dm = dir.createDataModule();
        DovrekSettings s = dm->settings();
        s.MEDOSAdres = server.url(QString::fromLatin1(service20200427::EndpointPath));
        dm->setSettings(s);
        dm->ServiceTimeOut = 5000;
    }

    // Inserts one MEDOS_ATRBelgesi row and returns the ATRID read back after post. The `WHERE 1 =
    // 0` query opens the table's columns with no rows, only to append. statu and aciklama seed a
    // prior state, so a test can tell whether the frame changed the row.
    int addCertificate(const QString &belgeNo, int statu = 0, const QString &aciklama = QString())
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("cert"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE 1 = 0")});
        q.open();
        q.append();
        q.setValue(QStringLiteral("DOSYAID"), 1);
        q.setValue(QStringLiteral("BelgeSeri"), QStringLiteral("A"));
        q.setValue(QStringLiteral("BelgeSira"), 1);
        q.setValue(QStringLiteral("BelgeNo"), belgeNo);
        // This login differs from the queue row's, and frameSuccess finds the queue's 12345678901
        // in the request, which shows that the sent credentials come from the queue row.
        q.setValue(QStringLiteral("LOGINNAME"), QStringLiteral("sertifika-kullanicisi"));
        q.setValue(QStringLiteral("Statu"), statu);
        q.setValue(QStringLiteral("SonucAciklama"), aciklama);
        q.post();
        const int id = q.asInteger(QStringLiteral("ATRID"));
        q.close();
        return id;
    }

    // Appends a queue row. belgeId is a QVariant so a NULL can be stored. LOGINNAME and PASSWORD
    // are what the frame sends as TcKimlikNo and Sifre.
    void queue(int type, const QVariant &belgeId, int statu)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("mq"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue WHERE 1 = 0")});
        q.open();
        q.append();
        q.setValue(QStringLiteral("MessageType"), type);
        q.setValue(QStringLiteral("BelgeID"), belgeId);
        q.setValue(QStringLiteral("Statu"), statu);
        q.setValue(QStringLiteral("LOGINNAME"), QStringLiteral("12345678901"));
        q.setValue(QStringLiteral("PASSWORD"), QStringLiteral("gizli"));
        q.post();
        q.close();
    }

    // Reopening makes rows inserted through separate Datasets visible and puts the cursor on the
    // first row; the frame serves the row the cursor is on.
    void openQueue()
    {
        dm->DsMEDOS_MessageQue.close();
        dm->DsMEDOS_MessageQue.open();
        dm->DsMEDOS_MessageQue.first();
    }

    // QUEID:MessageType:Statu of every queue row.
    QStringList queueRows()
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("mqr"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue ORDER BY QUEID")});
        q.open();
        QStringList rows;
        // Each entry is "MessageType:Statu" in QUEID order, e.g. "321:40".
        for (q.first(); !q.eof(); q.next())
            rows << QStringLiteral("%1:%2").arg(q.asInteger(QStringLiteral("MessageType"))).arg(q.asInteger(QStringLiteral("Statu")));
        return rows;
    }

    // Reads back a certificate's Statu and SonucAciklama, the two columns the frame writes.
    QPair<int, QString> certificate(int atrid)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("c"), {QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE ATRID = :ID")});
        q.setParam(QStringLiteral("ID"), atrid);
        q.open();
        return {q.asInteger(QStringLiteral("Statu")), q.asString(QStringLiteral("SonucAciklama"))};
    }

    // The operation shared by the frame tests: BelgeBilgi321 in the BelgeDurumGetir family, with
    // the three console texts overridden so the printed lines are predictable. fillRequest copies
    // BelgeNo from the certificate dataset. Example: certificate A123 gives
    // `<BelgeNo>A123</BelgeNo>` and the line "Belge durumu soruluyor : A123".
    static MedosOperation statusQuery()
    {
        MedosOperation op;
        op.medosOperation = QStringLiteral("BelgeBilgi321");
        op.family = MedosFamilies::BelgeDurumGetir();
        op.family.startText = QStringLiteral("Belge durumu soruluyor : ");
        op.family.successText = QStringLiteral("Belge durumu alındı : ");
        op.family.errorText = QStringLiteral("Belge durumu alınamadı : ");
        op.fillRequest = [](soap::SoapObject &r, Dataset &c) { r.set(QStringLiteral("BelgeNo"), c.asString(QStringLiteral("BelgeNo"))); };
        return op;
    }

    // Queues one BelgeBilgi321 answer; Veri defaults to an empty JSON array.
    void reply(const QString &sonuc, const QString &veri = QStringLiteral("[]"))
    {
        server.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("BelgeBilgi321"), sonuc, veri)));
    }
};

} // namespace

// Two rows whose BelgeID finds no certificate, 999 and NULL. Pass i serves row i by advancing the
// cursor i times after opening. For each row the frame prints nothing, sends nothing and leaves
// both rows at Statu 40.
void TstMedosContract::frameCertificateMissing()
{
    FrameFixture f;
    f.queue(321, 999, 40);
    f.queue(321, QVariant(), 40); // a NULL BelgeID finds no certificate either
    MedosFrame frame(*f.dm, f.console);
    for (int i = 0; i < 2; ++i) {
        f.openQueue();
        for (int k = 0; k < i; ++k)
            f.dm->DsMEDOS_MessageQue.next();
        frame.run(FrameFixture::statusQuery());
        // Checked after each run, so the frame closes ADOQuery1 even when it stops at a missing
        // certificate.
        QVERIFY(!f.dm->ADOQuery1.isActive());
    }
    QVERIFY(f.console.lines.isEmpty());
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.queueRows(), (QStringList{"321:40", "321:40"}));
}

// A Success answer sets the certificate to Statu 41 with SonucAciklama taken from Aciklama,
// replacing "eski". The served queue row is deleted, the 322 row stays, and the queue dataset is
// left holding that one row.
void TstMedosContract::frameSuccess()
{
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("A123"), 0, QStringLiteral("eski"));
    f.queue(321, id, 40);
    f.queue(322, id, 40);
    f.reply(QStringLiteral(R"({"Durum":"Success","Aciklama":"Belge bulundu"})"));
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    MedosOperation op = FrameFixture::statusQuery();
    // successColumns gets the answer and a setter from the frame; here it parses Veri with the
    // BelgeBilgi321 reader and passes GtbGuid to the setter as GtbGUID.
    op.successColumns = [](const MedosResponse &a, const Dataset &, const MedosOperation::ColumnSetter &set) {
        MEDOS_BelgeBilgi321_Veri_Type v;
        MEDOS_BelgeBilgi321_Veri(a.Veri, v);
        set(QStringLiteral("GtbGUID"), v.GtbGuid);
    };
    frame.run(op);
    QCOMPARE(f.certificate(id), (QPair<int, QString>{41, QStringLiteral("Belge bulundu")}));
    QCOMPARE(f.queueRows(), QStringList{"322:40"}); // the served row is gone, the next one waits
    QCOMPARE(f.dm->DsMEDOS_MessageQue.recordCount(), 1);
    QVERIFY(!f.dm->ADOQuery1.isActive());
    const QString body = f.server.lastRequest().bodyText();
    // Credentials come from the queue row and BelgeNo from the certificate, in member order.
    QVERIFY(body.contains(QLatin1String("<TcKimlikNo>12345678901</TcKimlikNo><Sifre>gizli</Sifre><BelgeNo>A123</BelgeNo>")));
    // Exactly two MEDOS lines, start text then success text, each followed by the BelgeNo, all in
    // SIYAH.
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")),
             (QStringList{"Belge durumu soruluyor : A123", "Belge durumu alındı : A123"}));
    for (const ConsoleCapture::Line &l : f.console.lines)
        QCOMPARE(l.renk, QStringLiteral("SIYAH"));
}

// Expected SonucAciklama for an Error answer. F1 appends a space, then " code - text" per error:
// "Hatalı" + " " + " 101 - A" + " 205 - B". F2 appends a space, then "[code - text] " per error.
// Entries without a numeric HataKodu add nothing, and the whole text is cut to 255 characters. In
// the last row, 250 'y' characters plus "  101" make exactly 255.
void TstMedosContract::frameError_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("aciklama");
    QTest::addColumn<QString>("veri");
    QTest::addColumn<QString>("expected");
    const QString two = QStringLiteral(R"([{"HataKodu":101,"HataAciklama":"A"},{"HataKodu":205,"HataAciklama":"B"}])");
    QTest::newRow("F1") << 1 << "Hatalı" << two << "Hatalı  101 - A 205 - B";
    QTest::newRow("F2") << 2 << "Hatalı" << two << "Hatalı [101 - A] [205 - B] ";
    QTest::newRow("no HataKodu") << 2 << "Hatalı" << "{}" << "Hatalı ";
    QTest::newRow("code as string") << 1 << "Hatalı" << R"({"HataKodu":"9"})" << "Hatalı ";
    QTest::newRow("300 characters") << 2 << QString(300, QLatin1Char('x')) << two << QString(255, QLatin1Char('x'));
    QTest::newRow("filled on the way") << 1 << QString(250, QLatin1Char('y')) << two
                                        << QString(250, QLatin1Char('y')) + QStringLiteral("  101");
}

// An Error answer sets Statu 42 with the formatted text, runs the closing hook and deletes the
// queue row. It prints two lines, the second being the error text in KIRMIZI.
void TstMedosContract::frameError()
{
    QFETCH(int, format);
    QFETCH(QString, aciklama);
    QFETCH(QString, veri);
    QFETCH(QString, expected);
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("B7"));
    f.queue(321, id, 40);
    // Aciklama is spliced into the JSON unescaped; the row values hold no quotes or backslashes.
    f.reply(QStringLiteral("{\"Durum\":\"Error\",\"Aciklama\":\"") + aciklama + QStringLiteral("\"}"), veri);
    MedosOperation op = FrameFixture::statusQuery();
    op.family.format = format == 1 ? MedosHataFormat::F1 : MedosHataFormat::F2;
    bool closed = false;
    op.closing = [&](Dataset &, AcceptedOutcome &) { closed = true; };
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    frame.run(op);
    QCOMPARE(f.certificate(id), (QPair<int, QString>{42, expected}));
    QVERIFY(closed);
    QVERIFY(f.queueRows().isEmpty());
    QCOMPARE(f.console.lines.size(), 2);
    QCOMPARE(f.console.lines.at(1).text, QStringLiteral("Belge durumu alınamadı : B7"));
    QCOMPARE(f.console.lines.at(1).renk, QStringLiteral("KIRMIZI"));
}

// Durum "success" in lower case counts as neither Success nor Error. The certificate keeps Statu 5
// and "önceki", yet the queue row is still removed and only the start line is printed.
void TstMedosContract::frameNeitherAnswer()
{
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("C1"), 5, QStringLiteral("önceki"));
    f.queue(321, id, 40);
    f.reply(QStringLiteral(R"({"Durum":"success","Aciklama":"küçük harf"})"));
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    frame.run(FrameFixture::statusQuery());
    QCOMPARE(f.certificate(id), (QPair<int, QString>{5, QStringLiteral("önceki")}));
    QVERIFY(f.queueRows().isEmpty());
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")), QStringList{"Belge durumu soruluyor : C1"});
}

// When the call cannot connect, the certificate and the queue row are left as they were. Three
// lines are printed: the start text, "Servis çağrılamadı." and "HATA: " followed by the error
// message, the last two in KIRMIZI.
void TstMedosContract::frameCallFails()
{
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("D1"), 3);
    f.queue(321, id, 40);
    DovrekSettings s = f.dm->settings();
    s.MEDOSAdres = FakeSoapServer::closedPortUrl(QString::fromLatin1(service20200427::EndpointPath));
    f.dm->setSettings(s);
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    frame.run(FrameFixture::statusQuery());
    QCOMPARE(f.certificate(id).first, 3);
    QCOMPARE(f.queueRows(), QStringList{"321:40"});
    QCOMPARE(f.console.lines.size(), 3);
    QCOMPARE(f.console.lines.at(1).text, QStringLiteral("Servis çağrılamadı."));
    QCOMPARE(f.console.lines.at(1).renk, QStringLiteral("KIRMIZI"));
    QVERIFY(f.console.lines.at(2).text.startsWith(QLatin1String("HATA: ")));
    // "HATA: " is 6 characters, so a longer line proves the error message after it is not empty.
    QVERIFY(f.console.lines.at(2).text.size() > 6);
    QCOMPARE(f.console.lines.at(2).renk, QStringLiteral("KIRMIZI"));
    QVERIFY(!f.dm->ADOQuery1.isActive());

    // A Sonuc that is not JSON takes the same road.
    f.console.clear();
    // The same frame object is reused after the address changes on the data module; the next run
    // reaches the fake server, so the settings are read again on each run.
    s.MEDOSAdres = f.server.url();
    f.dm->setSettings(s);
    // medosAnswer escapes the markup, so Sonuc arrives as the literal text "<b>Hata</b>". It is
    // not JSON, and the JSON reader's message names the character position where reading failed.
    f.reply(QStringLiteral("<b>Hata</b>"));
    f.openQueue();
    frame.run(FrameFixture::statusQuery());
    QCOMPARE(f.queueRows(), QStringList{"321:40"});
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")).value(1), QStringLiteral("Servis çağrılamadı."));
    QVERIFY(f.console.texts(QStringLiteral("MEDOS")).value(2).startsWith(QStringLiteral("HATA: JSON okunamadı, 1. karakterde: ")));
}

void TstMedosContract::frameClosingFails()
{
    // The closing work is part of the record and is read before the call: when it fails,
    // nothing goes out and nothing is posted; the row keeps its request for the next run.
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("E1"), 7, QStringLiteral("eski"));
    f.queue(321, id, 40);
    f.reply(QStringLiteral(R"({"Durum":"Error","Aciklama":"Ret"})"));
    MedosOperation op = FrameFixture::statusQuery();
    // The hook throws a DovrekError of class EInOutError. Its message appears after "HATA: ", and
    // even the start text is not printed.
    op.closing = [](Dataset &, AcceptedOutcome &) {
        throw DovrekError(QStringLiteral("EInOutError"), QStringLiteral("dosya silinemedi"));
    };
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    frame.run(op);
    // Zero requests proves the closing hook runs before anything is sent.
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.certificate(id), (QPair<int, QString>{7, QStringLiteral("eski")}));
    QCOMPARE(f.queueRows(), QStringList{"321:40"});
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")), (QStringList{"Servis çağrılamadı.", "HATA: dosya silinemedi"}));
}

void TstMedosContract::frameFailureBeforeMark()
{
    // An error in the family's success columns: nothing is posted, the row keeps its request.
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("F1"), 7, QStringLiteral("eski"));
    f.queue(321, id, 40);
    // Veri "{bozuk" is not valid JSON, so the parse inside successColumns throws before the
    // certificate is marked.
    f.reply(QStringLiteral(R"({"Durum":"Success","Aciklama":"tamam"})"), QStringLiteral("{bozuk"));
    MedosOperation op = FrameFixture::statusQuery();
    // The setter is never called; the parse alone produces the failure.
    op.successColumns = [](const MedosResponse &a, const Dataset &, const MedosOperation::ColumnSetter &) {
        MEDOS_BelgeBilgi321_Veri_Type v;
        MEDOS_BelgeBilgi321_Veri(a.Veri, v);
    };
    MedosFrame frame(*f.dm, f.console);
    f.openQueue();
    frame.run(op);
    QCOMPARE(f.certificate(id), (QPair<int, QString>{7, QStringLiteral("eski")}));
    QCOMPARE(f.queueRows(), QStringList{"321:40"});
    QCOMPARE(f.console.texts(QStringLiteral("MEDOS")).value(1), QStringLiteral("Servis çağrılamadı."));
}

// runOperation with an unregistered name does nothing: no output, no request, and the row stays.
// MEDOSTabloGuncelle throws until setTabloGuncelle installs a handler. Once registered, the same
// name runs the frame: Statu 41, queue emptied.
void TstMedosContract::dispatcher()
{
    FrameFixture f;
    const int id = f.addCertificate(QStringLiteral("G1"));
    f.queue(321, id, 40);
    MedosDispatcher d(*f.dm, f.console);
    f.openQueue();
    d.runOperation(QStringLiteral("ATR_BelgeDurumGetir")); // nothing registered yet
    QVERIFY(f.console.lines.isEmpty());
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.queueRows(), QStringList{"321:40"});
    QVERIFY_THROWS_EXCEPTION(DovrekError, d.MEDOSTabloGuncelle());

    d.registerOperation(QStringLiteral("ATR_BelgeDurumGetir"), FrameFixture::statusQuery());
    QVERIFY(d.hasOperation(QStringLiteral("ATR_BelgeDurumGetir")));
    f.reply(QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})"));
    f.openQueue();
    d.runOperation(QStringLiteral("ATR_BelgeDurumGetir"));
    QCOMPARE(f.certificate(id).first, 41);
    QVERIFY(f.queueRows().isEmpty());

    int refreshed = 0;
    // The handler receives the frame; the count proves one MEDOSTabloGuncelle call invokes it
    // once.
    d.setTabloGuncelle([&](MedosFrame &) { ++refreshed; });
    d.MEDOSTabloGuncelle();
    QCOMPARE(refreshed, 1);
}

void TstMedosContract::runDispatch()
{
    // The send/receive run's certificate step hands the head row to the dispatcher.
    RunFixture r;
    DovrekSettings s = r.dm->settings();
    s.MEDOSAdres = r.server.url(QString::fromLatin1(service20200427::EndpointPath));
    r.dm->setSettings(s);
    // The certificate is inserted by plain SQL, with no LOGINNAME column given.
    r.exec(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (DOSYAID, BelgeSeri, BelgeSira, BelgeNo) VALUES (1, 'A', 1, 'R55')"));
    const int id = r.scalar(QStringLiteral("SELECT MAX(ATRID) FROM MEDOS_ATRBelgesi")).toInt();
    // MessageType 10 ends up served by the registered ATR_BelgeDurumGetir operation, as the
    // asserts after execute show: BelgeBilgi321 is sent and the certificate reaches 41.
    r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                          " VALUES (10, :ID, 40, '111', 'p')"),
           {{QStringLiteral("ID"), id}});
    MedosDispatcher d(*r.dm, r.console);
    d.registerOperation(QStringLiteral("ATR_BelgeDurumGetir"), FrameFixture::statusQuery());
    // The run only holds a pointer to d, so d must stay alive for both execute calls; it lives
    // until the slot returns.
    r.run->hooks().certificates = &d;
    r.server.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("BelgeBilgi321"),
                                                     QStringLiteral(R"({"Durum":"Success","Aciklama":"ok"})"), "{}")));
    r.run->execute();
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 0);
    QCOMPARE(r.scalar(QStringLiteral("SELECT Statu FROM MEDOS_ATRBelgesi WHERE ATRID = :ID"), {{QStringLiteral("ID"), id}}).toInt(), 41);
    QCOMPARE(sentCall(r.server.lastRequest()).operation, QStringLiteral("BelgeBilgi321"));
    QCOMPARE(r.console.texts(QStringLiteral("MEDOS")).value(1), QStringLiteral("Belge durumu alındı : R55"));

    // An operation not built yet leaves its row queued.
    r.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu) VALUES (322, :ID, 40)"),
           {{QStringLiteral("ID"), id}});
    const int before = r.server.requestCount();
    r.run->execute();
    QCOMPARE(r.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 1);
    QCOMPARE(r.server.requestCount(), before);
}

// Creates a QCoreApplication with no GUI and runs the class. The moc include is needed because a
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstMedosContract)
#include "tst_medoscontract.moc"
