// The customs service units: the factory steps and transport settings, golden requests of
// one operation of each port type, and the answers (raw Root, data sets, text results).
#include "GumrukWSDL/EGE_FAZLA_MESAI_WS_PROD.h"
#include "GumrukWSDL/EGE_GIN_PROD.h"
#include "GumrukWSDL/EGE_GUMRUK_WS_PROD.h"
#include "GumrukWSDL/EGE_HAT_BILDIR_WS_PROD.h"
#include "GumrukWSDL/EGE_IGHB_PROD.h"
#include "GumrukWSDL/EGE_KONTROL_WS_PROD.h"
#include "GumrukWSDL/EGE_TESCIL_WS_PROD.h"
#include "GumrukWSDL/GumrukNamespaces.h"
#include "GumrukWSDL/GumrukService.h"
#include "data/DataModule1.h"
#include "support/FakeSoapServer.h"

#include <QtTest>

using namespace soap;
using gumruk::TransportSettings;
using gumruk::Unit;

namespace {

// Message classes shaped like the services' own, kept here so the wire form is checked
// independently of the contract tables that other parts of the program fill.
extern const ClassDesc hatBilgi;
// The request element of the line-notice port: three unqualified optional texts, then the required
// hatBilgi object in the other namespace. hatBilgi is declared extern just above so this table can
// point at it before its definition. goldenHatBildir shows that unset optional members
// (KullaniciAdi, Sifre) are left off the wire while RefID and hatBilgi appear.
const ClassDesc HatGelen{.name = "Gelen",
                         .ns = gumruk::HatBildirGelenNamespace,
                         .props = {text("RefID", Optional | Unqualified), text("KullaniciAdi", Optional | Unqualified),
                                   text("Sifre", Optional | Unqualified),
                                   object("hatBilgi", &hatBilgi, Required, gumruk::AspNetNamespace)}};
// Holds every member of hatBilgi and names its XML type. All six members are optional texts, so
// only the ones a test assigns are written; an assigned empty value, like GuidOf in
// goldenHatBildir, still gives an empty element.
const ClassDesc hatBilgi2{.name = "hatBilgi2",
                          .xmlType = "hatBilgi",
                          .ns = gumruk::AspNetNamespace,
                          .props = {text("Gumruk_idaresi", Optional), text("Kullanici_kodu", Optional),
                                    text("Beyanname_no", Optional), text("GuidOf", Optional),
                                    text("EsyaGumrukSahasinda", Optional), text("MesaiUcretiIslemleriTamamlandi", Optional)}};
// The class newObject("hatBilgi") actually makes (goldenHatBildir checks its name). It declares no
// members of its own, so what it writes comes from its base hatBilgi2.
const ClassDesc hatBilgi{.name = "hatBilgi", .xmlType = "hatBilgi", .ns = gumruk::AspNetNamespace, .base = &hatBilgi2};

// Forward declaration so GinGelen can point at ginBilgi, which is defined after it.
extern const ClassDesc ginBilgi;
// Same shape as HatGelen, in the GIN namespace. Its object member is ginBilgi, which has no
// xmlType of its own, unlike hatBilgi.
const ClassDesc GinGelen{.name = "Gelen",
                         .ns = gumruk::GINGelenNamespace,
                         .props = {text("RefID", Optional | Unqualified), text("KullaniciAdi", Optional | Unqualified),
                                   text("Sifre", Optional | Unqualified),
                                   object("ginBilgi", &ginBilgi, Required, gumruk::AspNetNamespace)}};
// Mixes text with decimal and integer members. goldenGIN shows that a decimal never set (Muhur_no)
// is left out, while one given through setDecimal ("2") and an integer stored as 48 are written in
// declaration order.
const ClassDesc ginBilgi2{.name = "ginBilgi2",
                          .xmlType = "ginBilgi",
                          .ns = gumruk::AspNetNamespace,
                          .props = {text("Gumruk_idaresi", Optional), text("Kullanici_kodu", Optional),
                                    text("Beyanname_no", Optional), decimal("Muhur_no"), decimal("Muhur_sayisi"),
                                    integer("Cikis_suresi"), text("Asil_sorumlu_vergino", Optional),
                                    text("Aciklama", Optional)}};
// The derived class newObject("ginBilgi") yields. It has no properties, so the base's member list
// decides the element content and its order.
const ClassDesc ginBilgi{.name = "ginBilgi", .ns = gumruk::AspNetNamespace, .base = &ginBilgi2};

// Both classes are used before their definitions below: BeyannameBilgi by KontrolGelen, firma by
// two lists.
extern const ClassDesc BeyannameBilgi, firma;
// Unlike the other Gelen classes this one also has an unqualified IP text. goldenKontrol shows
// unqualified members written without a prefix; the unset IP is dropped and an empty-assigned
// KullaniciAdi becomes <KullaniciAdi/>.
const ClassDesc KontrolGelen{.name = "Gelen",
                             .ns = gumruk::KontrolGelenNamespace,
                             .props = {text("RefID", Optional | Unqualified), text("IP", Optional | Unqualified),
                                       text("KullaniciAdi", Optional | Unqualified), text("Sifre", Optional | Unqualified),
                                       object("BeyannameBilgi", &BeyannameBilgi, Required, gumruk::AspNetNamespace)}};
// Toplam_fatura is the one text here without Optional: goldenKontrol writes it as an empty element
// although the test never sets it. Both lists use class firma, with item element names "firma" and
// "Teminat". An empty list (Teminat) still writes its wrapper element, while the unset optional
// Beyanname_no and mail1 vanish.
const ClassDesc BeyannameBilgi{.name = "BeyannameBilgi",
                               .ns = gumruk::AspNetNamespace,
                               .props = {text("Beyanname_no", Optional), text("Rejim", Optional),
                                         integer("Yuk_belgeleri_sayisi"), text("Toplam_fatura"),
                                         list("Firma_bilgi", &firma, "firma"), list("Teminat", &firma, "Teminat"),
                                         text("mail1", Optional)}};
// List item class: two optional texts. Only Tip is set in goldenKontrol, so only Tip appears
// inside the item.
const ClassDesc firma{.name = "firma", .ns = gumruk::AspNetNamespace, .props = {text("Tip", Optional), text("No", Optional)}};

// Forward declarations for the three classes the IGHB wrapper chain refers to before defining
// them.
extern const ClassDesc IGHBGelen, IGHB2, TCGBBilgi;
// literal = true: goldenIGHB shows this wrapper itself becoming the body element, with no extra
// operation element around it. Its single member is a Ref to IGHBGelen.
const ClassDesc IGHBWrapper{.name = "IGHB",
                            .ns = gumruk::BizTalkIntegrationNamespace,
                            .props = {object("IGHBGelen", &IGHBGelen, Optional | Ref)},
                            .literal = true};
// Login-style request element of the permitted-sender port. Its inner object is named "IGHB" but
// uses class IGHB2, in the other namespace.
const ClassDesc IGHBGelen{.name = "IGHBGelen",
                          .ns = gumruk::IGHBGelenNamespace,
                          .props = {text("RefID", Optional | Unqualified), text("KullaniciAdi", Optional | Unqualified),
                                    text("Sifre", Optional | Unqualified),
                                    object("IGHB", &IGHB2, Required, gumruk::AspNetNamespace)}};
// Member class of the IGHB object. The TCGBBilgi list left empty in goldenIGHB is still written as
// <ns3:TCGBBilgiListesi/>.
const ClassDesc IGHB3{.name = "IGHB3",
                      .xmlType = "IGHB",
                      .ns = gumruk::AspNetNamespace,
                      .props = {text("TesisKodu", Optional), text("IzinliGondericiVergiNo", Optional),
                                text("GumrukKodu", Optional), text("PlakaBilgisi", Optional),
                                list("TCGBBilgiListesi", &TCGBBilgi, "TCGBBilgi")}};
// The derived class the inner "IGHB" member uses; all of its members come from IGHB3.
const ClassDesc IGHB2{.name = "IGHB2", .xmlType = "IGHB", .ns = gumruk::AspNetNamespace, .base = &IGHB3};
// Single optional text per list item.
const ClassDesc TCGBBilgi{.name = "TCGBBilgi", .ns = gumruk::AspNetNamespace, .props = {text("TCGBNumarasi", Optional)}};

// Declared ahead so MesaiBasvuru can point at it.
extern const ClassDesc GelenBasvuruBilgisi;
// Literal like IGHBWrapper, so this element is the body element. Its one member lives in its own
// namespace, given here as the fourth argument.
const ClassDesc MesaiBasvuru{.name = "MesaiBasvuru",
                             .ns = gumruk::AspNetNamespace,
                             .props = {object("GelenBasvuruBilgisi", &GelenBasvuruBilgisi, Optional, "http://MesaiBasvuru")},
                             .literal = true};
// Carries a dateTime and an integer next to optional texts. goldenFazlaMesai sets four members and
// gets them in declaration order (KullaniciAdi, BaslangicZamani, Uzaklik, GlobalHesaptanOdeme),
// not in the order they were set; the unset texts are dropped.
const ClassDesc MesaiBasvuru2{.name = "MesaiBasvuru2",
                              .xmlType = "MesaiBasvuru",
                              .ns = "http://MesaiBasvuru",
                              .props = {text("KullaniciAdi", Optional), text("Sifre", Optional), text("RefID", Optional),
                                        text("IP", Optional), dateTime("BaslangicZamani"), integer("Uzaklik"),
                                        text("GlobalHesaptanOdeme", Optional), text("GlobalHesapID", Optional),
                                        text("GumrukKodu", Optional)}};
// The derived class newObject("GelenBasvuruBilgisi") creates; it has no members of its own.
const ClassDesc GelenBasvuruBilgisi{.name = "GelenBasvuruBilgisi", .ns = "http://MesaiBasvuru", .base = &MesaiBasvuru2};

// Settings for a direct call: only the time-out is set (5000 ms), so every flag and credential
// keeps its default-constructed value.
TransportSettings direct()
{
    TransportSettings s;
    s.ServiceTimeOut = 5000;
    return s;
}

// Exact text that every golden body must start with. Bodies are compared as strings, so the
// declaration, the soap prefix and the absence of whitespace must match byte for byte.
const QString envelopeHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>");
// Closing counterpart of envelopeHead; nothing may follow the body element.
const QString envelopeTail = QStringLiteral("</soap:Body></soap:Envelope>");

} // namespace

// Lets QTest::addColumn<Unit> and QFETCH store the enum in test rows.
Q_DECLARE_METATYPE(Unit)

class TestGumrukServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as a test; a slot ending in _data fills the rows for the slot
    // with the same name minus that suffix, which then runs once per row.
    void builtInAddresses_data();
    void builtInAddresses();
    void transportOptions_data();
    void transportOptions();
    void settingsFromDataModule();
    void emptyAddressUsesBuiltInOne();
    void settingsTakeEffectAtNextCall();

    void goldenKontrol();
    void goldenTescil();
    void goldenHatBildir();
    void goldenGumrukWSSoap();
    void goldenGIN();
    void goldenIGHB();
    void goldenFazlaMesai();
    void queryPortTypeRegistration();

    void rawRootAnswers_data();
    void rawRootAnswers();
    void tescilAnswerReadBack();
    void literalAnswers();
    void dataSetAnswers();
    void dataSetUnusable_data();
    void dataSetUnusable();
    void textResultAndOtherAnswerElement();
    void faultReachesCaller();
};

// ---- factory and settings ----------------------------------------------------------------

void TestGumrukServices::builtInAddresses_data()
{
    // One row per customs unit: the unit, and the address expected when no address is given and
    // EGEHost is the test host.
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("expected");
    // The first five units use https on port 8443, each with its own provider path.
    QTest::newRow("Kontrol") << Unit::EGE_KONTROL_WS_PROD << "https://h.test:8443/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS";
    QTest::newRow("Tescil") << Unit::EGE_TESCIL_WS_PROD << "https://h.test:8443/EXT/Gumruk/EGE/Provider/TescilWS";
    QTest::newRow("HatBildir") << Unit::EGE_HAT_BILDIR_WS_PROD << "https://h.test:8443/EXT/Gumruk/EGE/Provider/HatBildirWS";
    QTest::newRow("GumrukWS") << Unit::EGE_GUMRUK_WS_PROD << "https://h.test:8443/EXT/Gumruk/EGE/Provider/GumrukWS";
    QTest::newRow("GIN") << Unit::EGE_GIN_PROD << "https://h.test:8443/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS";
    // These two units differ in scheme and, for FazlaMesai, in port, so the scheme and port come
    // from the unit, not from shared settings.
    QTest::newRow("IGHB plain http") << Unit::EGE_IGHB_PROD << "http://h.test:8443/EXT/Gumruk/EGE/Provider/IGHB";
    QTest::newRow("FazlaMesai plain http 8080") << Unit::EGE_FAZLA_MESAI_WS_PROD
                                                << "http://h.test:8080/EXT/Gumruk/EGE/Provider/FazlaMesaiWS";
}

// Covers the three ways effectiveAddress chooses: built from EGEHost, taken verbatim from a given
// address, or the default host when EGEHost is empty.
void TestGumrukServices::builtInAddresses()
{
    QFETCH(Unit, unit);
    QFETCH(QString, expected);
    // Only EGEHost is set, which shows that neither proxy nor credential settings affect the
    // chosen address.
    TransportSettings s;
    s.EGEHost = QStringLiteral("h.test");
    // An empty address argument means "build one from the unit and the host".
    QCOMPARE(gumruk::effectiveAddress(unit, QString(), s), expected);
    // A given address is used unchanged, blanks and all.
    QCOMPARE(gumruk::effectiveAddress(unit, QStringLiteral(" http://x/y "), s), QStringLiteral(" http://x/y "));
    // Without the setting the provider's usual host.
    QVERIFY(gumruk::effectiveAddress(unit, QString(), TransportSettings())
                .contains(QStringLiteral("://") + QLatin1String(gumruk::DefaultEGEHost) + QLatin1Char(':')));
}

void TestGumrukServices::transportOptions_data()
{
    // security and proxyOn are the two switches; port is the proxy port text; basic and proxy are
    // the expected results.
    QTest::addColumn<bool>("security");
    QTest::addColumn<bool>("proxyOn");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("basic");
    QTest::addColumn<QString>("proxy"); // "" : no proxy
    // All values are filled in every row, so each row shows that the switches alone decide what is
    // used. The empty-port row shows the proxy text is host + ":" + port with nothing checked,
    // ending in a bare colon.
    QTest::newRow("all off, values set") << false << false << "8080" << false << "";
    QTest::newRow("credentials on") << true << false << "8080" << true << "";
    QTest::newRow("proxy on") << false << true << "8080" << false << "10.0.0.1:8080";
    QTest::newRow("proxy on, empty port") << false << true << "" << false << "10.0.0.1:";
}

// Builds settings with credentials, proxy host and time-out always filled, then checks the derived
// http::HttpOptions.
void TestGumrukServices::transportOptions()
{
    QFETCH(bool, security);
    QFETCH(bool, proxyOn);
    QFETCH(QString, port);
    QFETCH(bool, basic);
    QFETCH(QString, proxy);
    // Credentials reach the options only when WEBSERVICEGUVENLIKACIK is true (user "u", password
    // "p"); otherwise the name and password come out as null strings, not just empty ones.
    TransportSettings s;
    s.WEBSERVICEGUVENLIKACIK = security;
    s.RioUser = QStringLiteral("u");
    s.RioPassword = QStringLiteral("p");
    s.WSSPROXYKULLANILACAK = proxyOn;
    s.WSSPROXYIP = QStringLiteral("10.0.0.1");
    s.WSSPROXYPORT = port;
    // The time-out is passed through unchanged (4321 in, 4321 out) whatever the switches say.
    s.ServiceTimeOut = 4321;
    const http::HttpOptions o = s.httpOptions();
    QCOMPARE(o.basicAuth, basic);
    QCOMPARE(o.userName, basic ? QStringLiteral("u") : QString());
    QCOMPARE(o.password, basic ? QStringLiteral("p") : QString());
    QCOMPARE(o.useProxy, !proxy.isEmpty());
    QCOMPARE(o.proxy, proxy);
    QCOMPARE(o.timeoutMs, 4321);
}

// TDM1 needs a directory; the temp path keeps the test away from real program data.
void TestGumrukServices::settingsFromDataModule()
{
    TDM1 dm(QDir::tempPath());
    // EGEHost comes from the DovrekSettings handed to setSettings, while the other transport
    // values are plain fields of the data module.
    DovrekSettings ds;
    ds.EGEHost = QStringLiteral("ege.test");
    dm.setSettings(ds);
    dm.WEBSERVICEGUVENLIKACIK = true;
    dm.RioUser = QStringLiteral("ru");
    dm.RioPassword = QStringLiteral("rp");
    dm.WSSPROXYKULLANILACAK = true;
    dm.WSSPROXYIP = QStringLiteral("1.2.3.4");
    dm.WSSPROXYPORT = QStringLiteral("3128");
    dm.ServiceTimeOut = 777;
    // With no httpClient on the data module the options carry a null client. Once one is set,
    // fromDataModule hands on that same pointer, checked at 322.
    QCOMPARE(TransportSettings::fromDataModule(dm).httpOptions().client, nullptr);
    http::Client client;
    dm.httpClient = &client;
    const TransportSettings s = TransportSettings::fromDataModule(dm);
    QCOMPARE(s.httpOptions().client, &client);
    QVERIFY(s.WEBSERVICEGUVENLIKACIK);
    QCOMPARE(s.RioUser, QStringLiteral("ru"));
    QCOMPARE(s.RioPassword, QStringLiteral("rp"));
    // Both proxy parts are joined as ip + ":" + port, the same rule as in transportOptions.
    QCOMPARE(s.httpOptions().proxy, QStringLiteral("1.2.3.4:3128"));
    QCOMPARE(s.ServiceTimeOut, 777);
    // host() reports the EGEHost taken from the settings.
    QCOMPARE(s.host(), QStringLiteral("ege.test"));
}

void TestGumrukServices::emptyAddressUsesBuiltInOne()
{
    // Through a proxy on 127.0.0.1 the built-in address shows without leaving the machine:
    // a plain-http service gets the whole address, an https one a CONNECT to host:port.
    FakeSoapServer proxy;
    // Two replies in the order the calls happen: a normal root answer for the plain-http IGHB
    // call, then a 403 for the tunnel request of the https call.
    proxy.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), FakeAnswers::rootResponse("g", "d"))));
    proxy.enqueue(FakeReply::httpStatus(403, "no tunnels here", "text/plain"));
    TransportSettings s = direct();
    s.EGEHost = QStringLiteral("ege.test");
    s.WSSPROXYKULLANILACAK = true;
    // The fake server's "host:port" text is split so it can serve as the proxy IP and port
    // settings.
    const QStringList hp = proxy.hostPort().split(QLatin1Char(':'));
    s.WSSPROXYIP = hp.at(0);
    s.WSSPROXYPORT = hp.at(1);

    SoapObject ighb(IGHBWrapper);
    // An empty address makes the port use the built-in address with EGEHost; the proxy records the
    // full target.
    EGE_IGHB_PROD::GetGumruk_Biztalk_IGHB(QString(), s)->IzinliGondericiHazirBildirimiYap(ighb);
    QCOMPARE(proxy.lastRequest().target, QByteArray("http://ege.test:8443/EXT/Gumruk/EGE/Provider/IGHB"));

    // The https port asks the proxy for a tunnel; the 403 answer surfaces as DovrekError, after
    // which the recorded method and target show where the call was going.
    QVERIFY_THROWS_EXCEPTION(DovrekError, EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(QString(), s)->IslemSonucGetir("g", "u", "p"));
    QCOMPARE(proxy.lastRequest().method, QByteArray("CONNECT"));
    QCOMPARE(proxy.lastRequest().target, QByteArray("ege.test:8443"));
}

void TestGumrukServices::settingsTakeEffectAtNextCall()
{
    // The service answers direct calls; the proxy answers the proxied call itself, so it never
    // forwards to the service.
    FakeSoapServer service;
    FakeSoapServer proxy;
    const QString answer = FakeAnswers::queryAnswer(QStringLiteral("SonuclanmamisIslemdekiMesajiIptalet"), QStringLiteral("ok"));
    // Three answers are queued at the service, but only the direct calls (/a and /c) reach it.
    for (int i = 0; i < 3; ++i)
        service.enqueue(FakeReply::envelope(answer));
    proxy.enqueue(FakeReply::envelope(answer));

    http::Client client;
    TransportSettings s = direct();
    // A kept session: every port made from s uses this client, and client.calls() counts the calls
    // at the end.
    s.client = &client;
    s.RioUser = QStringLiteral("user");
    s.RioPassword = QStringLiteral("pw");
    // s is captured by reference and a new port is made each time, so any change to s applies at
    // the very next call.
    auto call = [&](const QString &address) {
        return EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(address, s)->SonuclanmamisIslemdekiMesajiIptalet("u", "p", "g");
    };
    // The security flag is still off, so no Authorization header is sent although user and
    // password are filled in.
    QCOMPARE(call(service.url(QStringLiteral("/a"))), QStringLiteral("ok"));
    QVERIFY(!service.lastRequest().hasHeader("Authorization"));

    // Credentials and proxy switched on: the next call has both.
    s.WEBSERVICEGUVENLIKACIK = true;
    s.WSSPROXYKULLANILACAK = true;
    s.WSSPROXYIP = QStringLiteral("127.0.0.1");
    // Points the proxy at the second fake server, using only its port number.
    s.WSSPROXYPORT = QString::number(proxy.port());
    QCOMPARE(call(service.url(QStringLiteral("/b"))), QStringLiteral("ok"));
    QCOMPARE(proxy.requestCount(), 1);
    // Through a proxy a plain-http call sends the whole address as its target. The service count
    // stays 1 because the proxy answered in its place.
    QCOMPARE(proxy.lastRequest().target, service.url(QStringLiteral("/b")).toUtf8());
    // With the security flag on, the Basic header is base64 of RioUser + ":" + RioPassword, here
    // "user:pw", and it arrives at the proxy.
    QCOMPARE(proxy.lastRequest().header("Authorization"), "Basic " + QByteArray("user:pw").toBase64());
    QCOMPARE(service.requestCount(), 1);

    // Switched off again: nothing of the proxy or the credentials stays; a new address applies.
    s.WEBSERVICEGUVENLIKACIK = false;
    s.WSSPROXYKULLANILACAK = false;
    // Both flags off: the call goes straight to the service again, with only the path "/c" as
    // target and no credentials.
    QCOMPARE(call(service.url(QStringLiteral("/c"))), QStringLiteral("ok"));
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(service.requestCount(), 2);
    QCOMPARE(service.lastRequest().target, QByteArray("/c"));
    QVERIFY(!service.lastRequest().hasHeader("Authorization"));
    // Every call went through the kept session.
    QCOMPARE(client.calls(), 3);
}

// ---- golden requests ---------------------------------------------------------------------

void TestGumrukServices::goldenKontrol()
{
    // An answer must be queued so Kontrol completes; its content is not checked here.
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"), FakeAnswers::rootResponse("g", "d"))));
    SoapObject g(KontrolGelen);
    g.set(QStringLiteral("RefID"), QStringLiteral("R1"));
    // Setting a member to an empty string counts as set (written as an empty element), unlike a
    // member never touched.
    g.set(QStringLiteral("KullaniciAdi"), QString()); // assigned empty: written empty
    g.set(QStringLiteral("Sifre"), QStringLiteral("s"));
    SoapObject &b = g.newObject(QStringLiteral("BeyannameBilgi"));
    b.set(QStringLiteral("Rejim"), QStringLiteral("1000"));
    // storeInt keeps an integer member; it is written as decimal text (2).
    b.storeInt(QStringLiteral("Yuk_belgeleri_sayisi"), 2);
    // appendItem adds one firma item to the Firma_bilgi list and returns it for filling.
    b.appendItem(QStringLiteral("Firma_bilgi")).set(QStringLiteral("Tip"), QStringLiteral("1"));
    EGE_KONTROL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(server.url(QStringLiteral("/k")), direct())
        ->Kontrol(g);
    const RecordedRequest r = server.lastRequest();
    // The SOAPAction header is sent wrapped in double quotes.
    QCOMPARE(r.header("SOAPAction"),
             QByteArray("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPort/Kontrol\""));
    // Shows the prefix rule: each new namespace gets the next nsN prefix, declared on the first
    // element that uses it. Unqualified members carry no prefix, and the members of BeyannameBilgi
    // follow their declaration order.
    QCOMPARE(r.bodyText(),
             envelopeHead
                 + "<ns1:Kontrol xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                   "<ns2:Gelen xmlns:ns2=\"http://LoginKontrol.KontrolGelen\"><RefID>R1</RefID><KullaniciAdi/><Sifre>s</Sifre>"
                   "<ns3:BeyannameBilgi xmlns:ns3=\"http://tempuri.org/\"><ns3:Rejim>1000</ns3:Rejim>"
                   "<ns3:Yuk_belgeleri_sayisi>2</ns3:Yuk_belgeleri_sayisi><ns3:Toplam_fatura/>"
                   "<ns3:Firma_bilgi><ns3:firma><ns3:Tip>1</ns3:Tip></ns3:firma></ns3:Firma_bilgi><ns3:Teminat/>"
                   "</ns3:BeyannameBilgi></ns2:Gelen></ns1:Kontrol>"
                 + envelopeTail);
}

void TestGumrukServices::goldenTescil()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("TescilResponse"), FakeAnswers::rootResponse("g", "d"))));
    // The raw request document; Tescil embeds it unchanged inside a Root element of a separate
    // namespace.
    XmlData root = XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>"));
    EGE_TESCIL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(server.url(), direct())->Tescil(root);
    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"),
             QByteArray("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Tescil_PortTescil/Tescil\""));
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:Tescil xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                 "<ns2:Root xmlns:ns2=\"http://schemas.microsoft.com/BizTalk/2003/Any\"><Root>QUJD</Root></ns2:Root>"
                                 "</ns1:Tescil>"
                               + envelopeTail);
}

void TestGumrukServices::goldenHatBildir()
{
    FakeSoapServer server;
    // An Error root answer still lets HatBildir finish; the test checks only the request.
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("HatBildirResponse"), FakeAnswers::rootError("x"))));
    SoapObject g(HatGelen);
    g.set(QStringLiteral("RefID"), QStringLiteral("R"));
    SoapObject &h = g.newObject(QStringLiteral("hatBilgi"));
    // newObject picks the member's class, the derived hatBilgi, not its base hatBilgi2.
    QCOMPARE(h.classDesc().name, QStringLiteral("hatBilgi"));
    h.set(QStringLiteral("Gumruk_idaresi"), QStringLiteral("340100"));
    // GuidOf assigned empty is written as <ns3:GuidOf/>; the other unset members are dropped.
    h.set(QStringLiteral("GuidOf"), QString());
    EGE_HAT_BILDIR_WS_PROD::GetGumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap(server.url(), direct())->HatBildir(g);
    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"),
             QByteArray("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPort/HatBildir\""));
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:HatBildir xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                 "<ns2:Gelen xmlns:ns2=\"http://LoginKontrol.HatBildirGelen\"><RefID>R</RefID>"
                                 "<ns3:hatBilgi xmlns:ns3=\"http://tempuri.org/\"><ns3:Gumruk_idaresi>340100</ns3:Gumruk_idaresi>"
                                 "<ns3:GuidOf/></ns3:hatBilgi></ns2:Gelen></ns1:HatBildir>"
                               + envelopeTail);
}

// The query port takes plain positional texts; each becomes a qualified member of the operation
// element.
void TestGumrukServices::goldenGumrukWSSoap()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(QStringLiteral("IslemSorgula"), {})));
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(QStringLiteral("TescilSorgula"), {})));
    // The fourth argument is empty and still appears, as <ns1:IslemSonucu/>.
    EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->IslemSorgula("EDI", "pw", "1", "", "2024-3-7");
    RecordedRequest r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://tempuri.org/IslemSorgula\""));
    // Every parameter always written, in order, qualified; an empty text as an empty element.
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:IslemSorgula xmlns:ns1=\"http://tempuri.org/\"><ns1:KullaniciAdi>EDI</ns1:KullaniciAdi>"
                                 "<ns1:KullaniciSifre>pw</ns1:KullaniciSifre><ns1:IslemTipi>1</ns1:IslemTipi>"
                                 "<ns1:IslemSonucu/><ns1:BasIslemGunu>2024-3-7</ns1:BasIslemGunu></ns1:IslemSorgula>"
                               + envelopeTail);

    EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->TescilSorgula("EDI", "pw", "G", "340100", "REF");
    r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://tempuri.org/TescilSorgula\""));
    // Only the tail is compared: a member name with a non-ASCII letter is written unchanged. The
    // message prints the body when the check fails.
    QVERIFY2(r.bodyText().contains(QStringLiteral("<ns1:Gumruk>340100</ns1:Gumruk><ns1:Müsavir_referansi>REF</ns1:Müsavir_referansi>"
                                                  "</ns1:TescilSorgula>")),
             qPrintable(r.bodyText()));
}

void TestGumrukServices::goldenGIN()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("GINServiceReqResResponse"), FakeAnswers::rootResponse("g", "d"))));
    SoapObject g(GinGelen);
    g.set(QStringLiteral("KullaniciAdi"), QStringLiteral("k"));
    SoapObject &b = g.newObject(QStringLiteral("ginBilgi"));
    b.set(QStringLiteral("Beyanname_no"), QStringLiteral("B1"));
    // A decimal member is given as text; only decimals set this way are written.
    b.setDecimal(QStringLiteral("Muhur_sayisi"), QStringLiteral("2"));
    b.storeInt(QStringLiteral("Cikis_suresi"), 48);
    EGE_GIN_PROD::GetGumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap(server.url(), direct())->GINServiceReqRes(g);
    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"),
             QByteArray("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlari/GINServiceReqRes\""));
    // The unset seal number (a decimal object never made) is left out.
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:GINServiceReqRes xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                 "<ns2:Gelen xmlns:ns2=\"http://LoginKontrol.GINGelen\"><KullaniciAdi>k</KullaniciAdi>"
                                 "<ns3:ginBilgi xmlns:ns3=\"http://tempuri.org/\"><ns3:Beyanname_no>B1</ns3:Beyanname_no>"
                                 "<ns3:Muhur_sayisi>2</ns3:Muhur_sayisi><ns3:Cikis_suresi>48</ns3:Cikis_suresi>"
                                 "</ns3:ginBilgi></ns2:Gelen></ns1:GINServiceReqRes>"
                               + envelopeTail);
}

void TestGumrukServices::goldenIGHB()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), FakeAnswers::rootResponse("g", "d"))));
    SoapObject w(IGHBWrapper);
    SoapObject &gelen = w.newObject(QStringLiteral("IGHBGelen"));
    gelen.set(QStringLiteral("RefID"), QStringLiteral("7"));
    SoapObject &ighb = gelen.newObject(QStringLiteral("IGHB"));
    ighb.set(QStringLiteral("TesisKodu"), QStringLiteral("T"));
    EGE_IGHB_PROD::GetGumruk_Biztalk_IGHB(server.url(), direct())->IzinliGondericiHazirBildirimiYap(w);
    const RecordedRequest r = server.lastRequest();
    // The action names a different operation name than the method, so this header comes from the
    // port's own table, not from the method name.
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://Gumruk.BizTalk.Integration/IzinliGondericiHazirBildirimi\""));
    // Literal: the wrapper is the body element; the empty list is its wrapper element.
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:IGHB xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                 "<ns2:IGHBGelen xmlns:ns2=\"http://LoginKontrol.IGHBGelen\"><RefID>7</RefID>"
                                 "<ns3:IGHB xmlns:ns3=\"http://tempuri.org/\"><ns3:TesisKodu>T</ns3:TesisKodu>"
                                 "<ns3:TCGBBilgiListesi/></ns3:IGHB></ns2:IGHBGelen></ns1:IGHB>"
                               + envelopeTail);
}

void TestGumrukServices::goldenFazlaMesai()
{
    FakeSoapServer server;
    // The answer element and its result are placed in the namespace this service answers in,
    // passed as the two extra arguments.
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"),
                                                               FakeAnswers::rootResponse("g", "d"), QLatin1String(gumruk::AspNetNamespace),
                                                               QLatin1String(gumruk::AspNetNamespace))));
    SoapObject w(MesaiBasvuru);
    SoapObject &p = w.newObject(QStringLiteral("GelenBasvuruBilgisi"));
    p.set(QStringLiteral("KullaniciAdi"), QStringLiteral("k"));
    p.set(QStringLiteral("GlobalHesaptanOdeme"), QStringLiteral("H"));
    // The expected text is made with formatXmlDateTime from the same value, so the check does not
    // hang on the local time zone.
    const QDateTime start(QDate(2024, 3, 7), QTime(10, 5));
    p.setDateTime(QStringLiteral("BaslangicZamani"), start);
    p.storeInt(QStringLiteral("Uzaklik"), 12);
    // FazlaMesaiBasvuruYap returns a pointer to the answer object, checked below for a Root whose
    // node is the Response element.
    auto resp = EGE_FAZLA_MESAI_WS_PROD::GetIMesaiHizmeti(server.url(), direct())->FazlaMesaiBasvuruYap(w);
    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://tempuri.org/IMesaiHizmeti/FazlaMesaiBasvuruYap\""));
    QCOMPARE(r.bodyText(), envelopeHead
                               + "<ns1:MesaiBasvuru xmlns:ns1=\"http://tempuri.org/\">"
                                 "<ns2:GelenBasvuruBilgisi xmlns:ns2=\"http://MesaiBasvuru\"><ns2:KullaniciAdi>k</ns2:KullaniciAdi>"
                                 "<ns2:BaslangicZamani>" + formatXmlDateTime(start) + "</ns2:BaslangicZamani>"
                                 "<ns2:Uzaklik>12</ns2:Uzaklik><ns2:GlobalHesaptanOdeme>H</ns2:GlobalHesaptanOdeme>"
                                 "</ns2:GelenBasvuruBilgisi></ns1:MesaiBasvuru>"
                               + envelopeTail);
    QVERIFY(resp);
    QCOMPARE(resp->rawValue(QStringLiteral("Root"))->node()->localName(), QStringLiteral("Response"));
}

void TestGumrukServices::queryPortTypeRegistration()
{
    // Reads the registered query port type: 23 operations, with their order fixed by the first and
    // last names.
    const PortTypeDesc &pt = EGE_GUMRUK_WS_PROD::portType();
    QCOMPARE(pt.name, QStringLiteral("GumrukWSSoap"));
    QCOMPARE(int(pt.operations.size()), 23);
    QCOMPARE(pt.operations.front().name, QStringLiteral("IslemSorgula"));
    QCOMPARE(pt.operations.back().name, QStringLiteral("TCGBMemurBilgisiSorgula"));
    // Every operation has request and response classes, an action of the namespace plus its name,
    // and a result named name + "Result".
    for (const OperationDesc &op : pt.operations) {
        QVERIFY(op.request && op.response);
        QCOMPARE(pt.actionFor(op.name), QStringLiteral("http://tempuri.org/") + op.name);
        QCOMPARE(op.returnName, op.name + QStringLiteral("Result"));
    }
    // IslemSonucGetir1 reuses the result class of IslemSonucGetir, as
    // textResultAndOtherAnswerElement also shows.
    QCOMPARE(pt.operation(QStringLiteral("IslemSonucGetir1"))->response->properties().front().cls->name,
             QStringLiteral("IslemSonucGetirResult"));
    const OperationDesc *mesai = pt.operation(QStringLiteral("MesaiBasvuruSorgula"));
    // The third request member of MesaiBasvuruSorgula is typed DateTime, not text.
    QCOMPARE(mesai->request->properties().at(2).kind, Kind::DateTime);
    int resultClasses = 0;
    // resultClass finds classes by result element name; all four must exist, and an operation name
    // alone (580) finds none.
    for (const char *n : {"IslemSorgulaResult", "IslemSonucGetir1Result", "TCGBMemurBilgisiSorgulaResult", "MesaiBasvuruSorgulaResult"})
        resultClasses += EGE_GUMRUK_WS_PROD::resultClass(QLatin1String(n)) != nullptr;
    QCOMPARE(resultClasses, 4);
    QVERIFY(!EGE_GUMRUK_WS_PROD::resultClass(QStringLiteral("IslemSorgula")));
}

// ---- answers -----------------------------------------------------------------------------

void TestGumrukServices::rawRootAnswers_data()
{
    QTest::addColumn<QString>("body");
    // body is the whole SOAP Body content; node is the local name expected for the Root content,
    // or empty when no node is expected.
    QTest::addColumn<QString>("node"); // local name of the node; "" : none
    const QString w = QStringLiteral("KontrolResponse");
    // Root yields a node only when it holds exactly one child element: two children, an empty
    // Root, a missing Root or an empty Body all give none. Root placed directly in the Body, with
    // no answer element, still works.
    QTest::newRow("one Response") << FakeAnswers::rootAnswer(w, FakeAnswers::rootResponse("g", "d")) << "Response";
    QTest::newRow("one Error") << FakeAnswers::rootAnswer(w, FakeAnswers::rootError("m")) << "Error";
    QTest::newRow("two children") << FakeAnswers::rootAnswer(w, FakeAnswers::rootResponse("g", "d") + FakeAnswers::rootError("m"))
                                  << "";
    QTest::newRow("empty Root") << FakeAnswers::rootAnswer(w, QString()) << "";
    QTest::newRow("no Root") << QStringLiteral("<KontrolResponse xmlns=\"http://Gumruk.BizTalk.Integration\"/>") << "";
    QTest::newRow("empty body") << QString() << "";
    QTest::newRow("Root straight in the body") << FakeAnswers::rootAnswer(QString(), FakeAnswers::rootResponse("g", "d"))
                                               << "Response";
}

void TestGumrukServices::rawRootAnswers()
{
    QFETCH(QString, body);
    QFETCH(QString, node);
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(body));
    SoapObject g(KontrolGelen);
    // Kontrol returns the Root content as XmlData, with no error in any of the rows.
    const XmlData result =
        EGE_KONTROL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(server.url(), direct())->Kontrol(g);
    QCOMPARE(result.hasNode(), !node.isEmpty());
    if (!node.isEmpty()) {
        QCOMPARE(result.node()->localName(), node);
        // The XML text starts with the child element itself, so no wrapper element comes before
        // it.
        QVERIFY(result.xml().startsWith(QLatin1Char('<') + node));
    }
}

// Tescil takes its XmlData by reference and, when the answer has one inner element, replaces the
// request with it.
void TestGumrukServices::tescilAnswerReadBack()
{
    FakeSoapServer server;
    // One inner element with text: it is copied back with the prefix the server chose.
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("TescilResponse"),
                                                               QStringLiteral("<ns0:Root xmlns:ns0=\"urn:x\">Hata metni</ns0:Root>"))));
    // Two children in Root: nothing is copied, so the second call's document stays as it was sent.
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("TescilResponse"),
                                                               FakeAnswers::rootResponse("a", "b") + FakeAnswers::rootError("c"))));
    auto ws = [&] { return EGE_TESCIL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(server.url(), direct()); };
    XmlData root = XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>"));
    ws()->Tescil(root);
    // The answer's inner element, with the prefix the server gave it.
    QCOMPARE(root.node()->qualifiedName(), QStringLiteral("ns0:Root"));
    QCOMPARE(root.node()->textContent(), QStringLiteral("Hata metni"));
    // Two children: the element keeps the request.
    XmlData again = XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>"));
    ws()->Tescil(again);
    QCOMPARE(again.xml(), QStringLiteral("<Root>QUJD</Root>"));
}

void TestGumrukServices::literalAnswers()
{
    FakeSoapServer server;
    // Three answers: a normal Response, Root holding text beside an element, and an empty Body.
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), FakeAnswers::rootResponse("G-1", "OK"))));
    server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), QStringLiteral("x<a/>"))));
    server.enqueue(FakeReply::envelope(QString()));
    SoapObject w(IGHBWrapper);
    auto ws = [&] { return EGE_IGHB_PROD::GetGumruk_Biztalk_IGHB(server.url(), direct()); };
    auto r1 = ws()->IzinliGondericiHazirBildirimiYap(w);
    QVERIFY(r1);
    // First answer: a non-null result whose Root node has a Guid child with text "G-1".
    QCOMPARE(r1->rawValue(QStringLiteral("Root"))->node()->childText(QStringLiteral("Guid")), QStringLiteral("G-1"));
    auto r2 = ws()->IzinliGondericiHazirBildirimiYap(w);
    // Text mixed with the one element still gives an answer object, but its Root has no node.
    QVERIFY(r2 && !r2->rawValue(QStringLiteral("Root"))->hasNode());
    // An empty Body gives a null answer pointer, not an exception.
    QVERIFY(!ws()->IzinliGondericiHazirBildirimiYap(w));
}

void TestGumrukServices::dataSetAnswers()
{
    using FakeAnswers::Item;
    FakeSoapServer server;
    // Field names are compared case-sensitively: this item has "islem" and never matches "Islem".
    Item caseItem{QStringLiteral("Table"), {{QStringLiteral("islem"), QStringLiteral("lower")}}};
    // A row whose only field is GidenXML; item 5 shows that this does not make it a Reply item.
    Item onlyGiden{QStringLiteral("Table"), {{QStringLiteral("GidenXML"), QStringLiteral("<a/>")}}};
    // A row table named HATA, which makes isListError() true for the second answer.
    Item hata{QStringLiteral("HATA"), {{QStringLiteral("Hata"), QStringLiteral("Kayıt yok")}}};
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
        QStringLiteral("IslemSonucGetir"),
        {FakeAnswers::statusItem(QStringLiteral("Tescil edildi")), FakeAnswers::errorItem(QStringLiteral("Şifre hatalı")),
         FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><a>1 &amp; 2</a></sonuc>"), QStringLiteral("<Gelen/>")),
         FakeAnswers::listItem("R1", "G1", "2", "2024-03-07T10:05:00"), caseItem, onlyGiden})));
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(QStringLiteral("IslemSorgula3"), {hata})));

    gumruk::OperationResult r = EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->IslemSonucGetir("G", "u", "p");
    // Six rows go in and six items come out, in the order sent, each classified by its kind.
    QVERIFY(r.usable());
    QCOMPARE(r.itemCount(), 6);
    QCOMPARE(r.item(0).kind(), gumruk::ItemKind::Status);
    QCOMPARE(r.item(0).field(QStringLiteral("Islem")), QStringLiteral("Tescil edildi"));
    QCOMPARE(r.item(1).kind(), gumruk::ItemKind::Error);
    QCOMPARE(r.item(1).field(QStringLiteral("Hata")), QStringLiteral("Şifre hatalı"));
    QCOMPARE(r.item(2).kind(), gumruk::ItemKind::Reply);
    // The reply document arrives as escaped text and reads back as the XML text.
    QCOMPARE(r.item(2).field(QStringLiteral("GidenXML")),
             QStringLiteral("<?xml version=\"1.0\"?><sonuc><a>1 &amp; 2</a></sonuc>"));
    QCOMPARE(r.item(3).kind(), gumruk::ItemKind::List);
    QCOMPARE(r.item(3).field(QStringLiteral("GUID")), QStringLiteral("G1"));
    QCOMPARE(r.item(3).field(QStringLiteral("Optime")), QStringLiteral("2024-03-07T10:05:00"));
    // Letter case counts: "islem" is not "Islem"; a missing field reads empty.
    QCOMPARE(r.item(4).kind(), gumruk::ItemKind::List);
    QCOMPARE(r.item(4).field(QStringLiteral("Islem")), QString());
    QCOMPARE(r.item(3).field(QStringLiteral("Nothing")), QString());
    // A single GidenXML field is no reply item.
    QCOMPARE(r.item(5).kind(), gumruk::ItemKind::List);
    // No HATA item among the six, so this is not a list error.
    QVERIFY(!r.isListError());
    // An index past the end (6 of 6) yields a null item instead of throwing.
    QVERIFY(r.item(6).isNull());

    gumruk::OperationResult e = EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->IslemSorgula3("u", "p", "R", "2024-3-7");
    QVERIFY(e.usable());
    QVERIFY(e.isListError());
    QCOMPARE(e.item(0).name(), QStringLiteral("HATA"));
    // The data set, taken out of its answer, is written as the element stood there, with the
    // declarations of the prefixes its rows use.
    QCOMPARE(e.dataSetXml(),
             QStringLiteral("<NewDataSet xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" "
                            "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns=\"\">"
                            "<HATA diffgr:id=\"HATA1\" msdata:rowOrder=\"0\"><Hata>Kayıt yok</Hata></HATA></NewDataSet>"));
}

void TestGumrukServices::dataSetUnusable_data()
{
    QTest::addColumn<QString>("body");
    const QString op = QStringLiteral("IslemSonucGetir");
    // Each row is an answer with no readable data set: empty diffgram, missing result, schema
    // only, a diffgr:before block, or an empty Body.
    QTest::newRow("empty diffgram") << FakeAnswers::queryAnswer(op, FakeAnswers::emptyDataSet());
    QTest::newRow("no result element") << QStringLiteral("<IslemSonucGetirResponse xmlns=\"http://tempuri.org/\"/>");
    QTest::newRow("no diffgram") << FakeAnswers::queryAnswer(op, QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"));
    // The data set here has a real status row, yet a diffgr:before beside it still makes the whole
    // answer unusable.
    QTest::newRow("diffgr:before beside the data set")
        << FakeAnswers::queryAnswer(op, FakeAnswers::dataSet({FakeAnswers::statusItem("x")},
                                                             QStringLiteral("<diffgr:before><Table diffgr:id=\"Table1\"/></diffgr:before>")));
    QTest::newRow("empty body") << QString();
}

void TestGumrukServices::dataSetUnusable()
{
    QFETCH(QString, body);
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(body));
    // None of these answers throws; each yields an OperationResult that reports itself unusable.
    const gumruk::OperationResult r = EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->IslemSonucGetir("G", "u", "p");
    QVERIFY(!r.usable());
    // Unusable means no items, a null item at index 0, and no list error.
    QCOMPARE(r.itemCount(), 0);
    QVERIFY(r.item(0).isNull());
    QVERIFY(!r.isListError());
}

void TestGumrukServices::textResultAndOtherAnswerElement()
{
    FakeSoapServer server;
    // Three answers: a text result, an answer element with no result, and a data set under
    // IslemSonucGetir1.
    server.enqueue(FakeReply::envelope(FakeAnswers::queryAnswer(QStringLiteral("IslemdeKalmisGeciciNumaraSil"), QStringLiteral("Silindi"))));
    server.enqueue(FakeReply::envelope(QStringLiteral("<IslemdeKalmisGeciciNumaraSilResponse xmlns=\"http://tempuri.org/\"/>")));
    // IslemSonucGetir1 answers in "IslemSonucGetir1Result" (read like IslemSonucGetir's result).
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(QStringLiteral("IslemSonucGetir1"), {FakeAnswers::statusItem("s")})));
    auto ws = [&] { return EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct()); };
    QCOMPARE(ws()->IslemdeKalmisGeciciNumaraSil("u", "p", "34XX", ""), QStringLiteral("Silindi"));
    // An empty GUID argument is still written, as <ns1:GUID/>.
    QVERIFY(server.lastRequest().bodyText().contains(QStringLiteral("<ns1:Beyanname_No>34XX</ns1:Beyanname_No><ns1:GUID/>")));
    // An answer with no result element returns an empty QString rather than an error.
    QCOMPARE(ws()->IslemdeKalmisGeciciNumaraSil("u", "p", "34XX", "g"), QString());
    const gumruk::OperationResult r = ws()->IslemSonucGetir1("R", "u", "p");
    QVERIFY(r.usable());
    // The result object of IslemSonucGetir1 has the class IslemSonucGetirResult, yet fields read
    // the same way.
    QCOMPARE(r.result()->classDesc().name, QStringLiteral("IslemSonucGetirResult"));
    QCOMPARE(r.item(0).field(QStringLiteral("Islem")), QStringLiteral("s"));
    // The generic form of an operation nobody calls, with the parameter count checked.
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(QStringLiteral("mesajSorgula"), {})));
    // callDataSet takes the operation name and its texts in wire order; four texts fit
    // mesajSorgula.
    QVERIFY(ws()->callDataSet(QStringLiteral("mesajSorgula"), {"u", "p", "g", "t"}).usable());
    // A single text for a four-member operation throws DovrekError.
    QVERIFY_THROWS_EXCEPTION(DovrekError, ws()->callDataSet(QStringLiteral("mesajSorgula"), {"u"}));
}

void TestGumrukServices::faultReachesCaller()
{
    FakeSoapServer server;
    // The fault's text is the string the caller must see unchanged.
    server.enqueue(FakeReply::fault(QStringLiteral("Server was unable to process request.")));
    try {
        EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(server.url(), direct())->IslemSonucGetir4("u", "p", "g");
        // Reached only if the call returned normally, which here counts as a failure.
        QFAIL("no error");
    } catch (const DovrekError &e) {
        // The fault string arrives as DovrekError::message() with nothing added.
        QCOMPARE(e.message(), QStringLiteral("Server was unable to process request."));
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestGumrukServices)
#include "tst_gumrukservices.moc"
