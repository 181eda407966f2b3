// Which service gets which credentials in a run, on the wire: with web-service security on,
// every customs call (the command pass's included) carries the configured user and password
// as HTTP Basic; MEDOS never gets them, with a proxy they are the proxy's; an address's own
// user information is used for its call and never shown.
#include "RunFixture.h"

#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/service20200427.h"

namespace {

const QByteArray kConfiguredBasic = "Basic " + QByteArray("TESTKULLANICI:testsifre").toBase64();

QByteArray basic(const char *userAndPassword)
{
    return "Basic " + QByteArray(userAndPassword).toBase64();
}

void securityOn(RunFixture &f, bool on = true)
{
    f.exec(QStringLiteral("DELETE FROM SABITLER"));
    f.exec(QStringLiteral("INSERT INTO SABITLER (SABITID, WEBSERVICEGUVENLIKACIK) VALUES (1, :V)"), {{QStringLiteral("V"), on}});
}

void commandRow(RunFixture &f)
{
    f.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE, PARAMETER1, PARAMETER2, PARAMETER3, KULLANICIID)"
                          " VALUES ('İŞLEM SORGULA', 'E77', 'P77', '2024-3-7', 7)"));
}

QString medosAnswer(const QString &operation)
{
    return QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>{\"Durum\":\"Success\",\"Aciklama\":\"ok\"}</Sonuc>"
                          "<Veri>{}</Veri></%1Response>")
        .arg(operation);
}

} // namespace

class TestServiceCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A run whose only work is a command-queue row: the four daily queries carry the
    // configured credentials with security on, none with it off.
    void commandPassCarriesConfiguredCredentials_data()
    {
        QTest::addColumn<bool>("security");
        QTest::newRow("security on") << true;
        QTest::newRow("security off") << false;
    }
    void commandPassCarriesConfiguredCredentials()
    {
        QFETCH(bool, security);
        RunFixture f;
        securityOn(f, security);
        f.dm->RioUser.clear();
        f.dm->RioPassword.clear();
        commandRow(f);
        for (int s = 0; s < 4; ++s)
            f.answer(QStringLiteral("IslemSorgula"), {RunFixture::li(QStringLiteral("R%1").arg(s), QStringLiteral("G%1").arg(s),
                                                                     QString::number(s))});
        f.execute();

        QCOMPARE(f.host->texts.gidecek, QStringLiteral("0")); // no customs work in this run
        const QList<RecordedRequest> requests = f.server.requests();
        QCOMPARE(requests.size(), 4);
        for (const RecordedRequest &r : requests) {
            QCOMPARE(sentCall(r).operation, QStringLiteral("IslemSorgula"));
            QCOMPARE(r.header("Authorization"), security ? kConfiguredBasic : QByteArray());
        }
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MESAJISLEM WHERE KULLANICIID = 7")).toInt(), 4);
    }

    // Security on, one MEDOS row, with and without customs work and a proxy: the customs
    // request carries the configured Basic credentials, the MEDOS request no Authorization;
    // through a proxy the proxy gets the credentials (its own when its address holds them)
    // and the MEDOS host none.
    void medosGetsNoCustomsCredentials_data()
    {
        QTest::addColumn<bool>("customsWork");
        QTest::addColumn<QString>("proxyIp"); // empty: no proxy
        QTest::addColumn<QByteArray>("medosProxyAuthorization");
        QTest::newRow("customs and MEDOS") << true << QString() << QByteArray();
        QTest::newRow("MEDOS only") << false << QString() << QByteArray();
        QTest::newRow("through a proxy") << true << "127.0.0.1" << kConfiguredBasic;
        QTest::newRow("MEDOS only, through a proxy") << false << "127.0.0.1" << kConfiguredBasic;
        QTest::newRow("proxy with its own credentials") << true << "vekil:VekilSifre@127.0.0.1" << basic("vekil:VekilSifre");
    }
    void medosGetsNoCustomsCredentials()
    {
        QFETCH(bool, customsWork);
        QFETCH(QString, proxyIp);
        QFETCH(QByteArray, medosProxyAuthorization);
        RunFixture f;
        securityOn(f);
        f.dm->RioUser.clear();
        f.dm->RioPassword.clear();
        const bool proxy = !proxyIp.isEmpty();
        // Through the proxy the hosts are never resolved: the fake proxy answers for both.
        FakeSoapServer medos;
        FakeSoapServer &medosSide = proxy ? f.server : medos;
        DovrekSettings s = f.dm->settings();
        s.MEDOSAdres = proxy ? QStringLiteral("http://medos.invalid/services/service20200427.php")
                             : medos.url(QStringLiteral("/services/service20200427.php"));
        f.dm->setSettings(s);
        if (proxy) {
            f.addresses.BeyannameSorgulamaWSAdres = QStringLiteral("http://gumruk.invalid:8443/EXT/Gumruk/EGE/Provider/GumrukWS");
            f.host->runChoices.proxy = {true, proxyIp, QString::number(f.server.port())};
        }

        if (customsWork) {
            f.add({}); // at 17: one status query, still in process
            f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("0"))});
        }
        f.exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID, TESCILNO) VALUES (3, 'T-3')"));
        f.exec(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (DOSYAID, BelgeSeri, BelgeSira, BelgeNo) VALUES (3, 'A', 1, 'Q1')"));
        f.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                              " VALUES (321, (SELECT MAX(ATRID) FROM MEDOS_ATRBelgesi), 40, '11111111111', 'medos-sifre')"));
        medosSide.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("BelgeBilgi321"))));
        MedosDispatcher d(*f.dm, f.console);
        RegisterBelgeIslemleri(d);
        f.run->hooks().certificates = &d;
        f.execute();

        QList<RecordedRequest> customs, medosRequests;
        for (const RecordedRequest &r : f.server.requests() + medos.requests())
            (r.header("SOAPAction").startsWith("urn:TobbMedos") ? medosRequests : customs).append(r);
        QCOMPARE(customs.size(), customsWork ? 1 : 0);
        for (const RecordedRequest &r : customs)
            QCOMPARE(r.header("Authorization"), kConfiguredBasic);
        QCOMPARE(medosRequests.size(), 1);
        const RecordedRequest &m = medosRequests.first();
        QVERIFY2(!m.hasHeader("Authorization"), m.header("Authorization").constData());
        QCOMPARE(m.header("Proxy-Authorization"), medosProxyAuthorization);
        if (proxy)
            QCOMPARE(m.target, QByteArray("http://medos.invalid/services/service20200427.php"));
        // MEDOS's own login travels in the body.
        QCOMPARE(sentCall(m).values.mid(0, 2), (QStringList{"11111111111", "medos-sifre"}));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 0);
    }

    // An address with user information: its call uses it (without the security flag, as the
    // address's own Basic credentials), and no console line shows the password, neither the
    // failure lines of a refused answer nor those of an unreachable host.
    void addressUserInformationOnlyForTheCall()
    {
        RunFixture f;
        securityOn(f, false);
        const QString path = QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS");
        f.addresses.BeyannameSorgulamaWSAdres = QStringLiteral("http://kullanici:Gizli-Sifre9@")
            + f.server.url(path).mid(7);
        commandRow(f);
        f.answer(QStringLiteral("IslemSorgula"), {RunFixture::li(QStringLiteral("R1"), QStringLiteral("G1"), QStringLiteral("0"))});
        f.server.enqueue(FakeReply::httpStatus(404));
        f.server.enqueue(FakeReply::fault(QStringLiteral("Sunucu hatası")));
        f.server.enqueue(FakeReply::httpStatus(503));
        f.execute();
        QCOMPARE(f.server.requestCount(), 4);
        for (const RecordedRequest &r : f.server.requests())
            QCOMPARE(r.header("Authorization"), basic("kullanici:Gizli-Sifre9"));

        // Unreachable: the transport error names the address.
        const QString closed = FakeSoapServer::closedPortUrl(path);
        f.addresses.BeyannameSorgulamaWSAdres = QStringLiteral("http://kullanici:Gizli-Sifre9@") + closed.mid(7);
        commandRow(f);
        f.execute();

        const QString console = f.console.texts().join(QLatin1Char('\n'));
        QVERIFY2(console.contains(f.server.url(path)), qPrintable(console));
        QVERIFY2(console.contains(closed), qPrintable(console));
        QVERIFY2(!console.contains(QStringLiteral("Gizli-Sifre9")), qPrintable(console));
        QVERIFY2(!console.contains(QStringLiteral("kullanici")), qPrintable(console));
    }
};

QTEST_GUILESS_MAIN(TestServiceCredentials)
#include "tst_servicecredentials.moc"
