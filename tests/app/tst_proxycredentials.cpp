// The real program through a proxy, with web-service security on and a service password
// that holds "@", ":", "/" and "%": the proxy gets the service user as its own credentials
// (or the ones its address holds), the MEDOS host gets no Authorization, and no console line,
// standard output or error line or status datagram ever holds a password, whatever form the
// proxy address was typed in.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"

#include <QScopeGuard>
#include <QUrl>

using namespace program;

namespace {

// The service user; in the rows that go out, it is expected on the customs call's Authorization
// and, when the proxy address holds no user information of its own, also as the proxy's Basic
// credentials.
const QString kUser = QStringLiteral("svc-kullanici");
// Holds "@", ":", "/" and "%", each of which has a meaning inside a URL's user information, so it
// only survives a trip through a proxy URL if it is percent-encoded there.
const QString kPassword = QStringLiteral("p@ss:w/rd%41");
// The proxy's own user information as typed into the address field, and its password.
const QString kProxyUserInfo = QStringLiteral("vekil:V%40k%3Al%2F%25");
// The password carried percent-encoded in kProxyUserInfo; the row with its own user information
// expects it, under the user "vekil", in Proxy-Authorization.
const QString kProxyPassword = QStringLiteral("V@k:l/%");
// Its host is under .invalid and is never resolved, so the call can only reach the fake through
// the proxy, which sees this full URL as its request target.
const QString kMedosAddress = QStringLiteral("http://medos.invalid/services/service20200427.php");

// The HTTP Basic value: "user:password" as UTF-8, base64-encoded, after "Basic ". A colon inside
// the password stays, since only the first one splits user from password.
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// A password in every form a text could carry it.
QStringList forms(const QString &password)
{
    // The raw text, its percent-encoded form, the same with lower-case hex digits, and the base64
    // of its UTF-8 bytes are each searched for on their own.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    return {password, encoded, encoded.toLower(), QString::fromLatin1(password.toUtf8().toBase64())};
}

} // namespace

class TestProxyCredentials : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void throughTheProxy_data()
    {
        QTest::addColumn<QString>("proxyIp");                // the proxy address field as typed
        // An empty value marks a row whose proxy address the program must refuse; the test then
        // expects no request at all.
        QTest::addColumn<QByteArray>("medosProxyAuthorization"); // "" : the call cannot go out
        QTest::addColumn<QString>("error");                  // a part of the MEDOS error line
        const QByteArray service = basic(kUser, kPassword);
        const QByteArray own = basic(QStringLiteral("vekil"), kProxyPassword);
        QTest::newRow("address only") << "127.0.0.1" << service << "";
        QTest::newRow("with a scheme") << "http://127.0.0.1" << service << "";
        QTest::newRow("with blanks") << "  127.0.0.1 " << service << "";
        QTest::newRow("own user information and a blank") << " http://" + kProxyUserInfo + "@127.0.0.1" << own << "";
        // A blank inside the host; the error line is expected to name the refused part, here "pro
        // xy".
        QTest::newRow("syntax libcurl refuses") << "pro xy" << QByteArray() << "pro xy";
        QTest::newRow("own user information, syntax libcurl refuses")
            << kProxyUserInfo + "@pro xy " << QByteArray() << "pro xy";
        // A scheme other than http is refused as well, and the error line is expected to name it.
        QTest::newRow("another scheme") << "socks5://" + kProxyUserInfo + "@127.0.0.1" << QByteArray() << "socks5";
    }
    void throughTheProxy()
    {
        QFETCH(QString, proxyIp);
        QFETCH(QByteArray, medosProxyAuthorization);
        QFETCH(QString, error);
        const bool goesOut = !medosProxyAuthorization.isEmpty();
        StatusListener status;
        QVERIFY2(status.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        // Stands in for the proxy: both calls arrive here with full URLs as targets, and its two
        // queued replies are handed out in order.
        FakeSoapServer proxy; // answers for both hosts, which are never resolved
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=SQLITE\nDatabaseAdi=tarvo.db\n[Ayarlar]\n"
                                          "KullaniciAdi=%1\nSifre=%2\nMyLocalIpAdress=127.0.0.1\nAnahtar=12345\n"
                                          "MEDOSAdres=%3\n")
                               .arg(kUser, kPassword, kMedosAddress));
        dir.writeFile(QStringLiteral("ServisAdresleri.ini"),
                      "[Adresler]\nBeyannameSorgulamaWSAdres=http://gumruk.invalid:8443/EXT/Gumruk/EGE/Provider/GumrukWS\n");
        const QString db = dir.db();
        exec(db, QStringLiteral("DELETE FROM SABITLER"));
        // Web-service security on, which puts the service user's Authorization on the customs
        // call.
        exec(db, QStringLiteral("INSERT INTO SABITLER (SABITID, WEBSERVICEGUVENLIKACIK) VALUES (1, 1)"));
        exec(db, QStringLiteral("DELETE FROM WSSETTINGS"));
        // The address field is stored exactly as the row types it, blanks and scheme included,
        // with the fake's port.
        exec(db, QStringLiteral("INSERT INTO WSSETTINGS (WSSPROXYKULLANILACAK, WSSPROXYIP, WSSPROXYPORT) VALUES (1, '%1', %2)")
                     .arg(proxyIp, QString::number(proxy.port())));
        // Customs work (a status query at 17) and one MEDOS status query.
        exec(db, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSGUID,"
                                " WSSORGUSAYAC) VALUES (1, 0, 'REF-1', 'E', 'P', 17, 'G-1', 0)"));
        exec(db, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU,"
                                " WSMQTIPI, WSMQMESAJGONDERIMZAMANI) VALUES (1, 1, 'REF-1', 'G-1', 17, 0,"
                                " '2024-03-07 10:15:00')"));
        exec(db, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (3)"));
        exec(db, QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo)"
                                " VALUES (5, 3, 'A', 1, 'Q1')"));
        // Message type 321 at Statu 40 for document 5, whose BelgeNo Q1 is what the success line
        // names.
        exec(db, QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                                " VALUES (321, 5, 40, '11111111111', 'medos-sifre')"));
        // The first reply answers the customs state query and the second the MEDOS query, matching
        // the request order checked below.
        proxy.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
            QStringLiteral("IslemSorgula3"),
            {FakeAnswers::listItem(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("0"),
                                   QStringLiteral("2024-03-07T10:20:00"))})));
        proxy.enqueue(FakeReply::envelope(QStringLiteral(
            "<BelgeBilgi321Response xmlns=\"urn:TobbMedos\"><Sonuc>{\"Durum\":\"Success\",\"Aciklama\":\"ok\"}</Sonuc>"
            "<Veri>{}</Veri></BelgeBilgi321Response>")));

        QProcess p;
        dir.start(p);
        // Kills the program if a failed check returns early.
        const auto stop = qScopeGuard([&p] { program::kill(p); });
        const int port = waitForPublishedPort(db, p);
        QVERIFY2(port, p.readAllStandardError().constData());
        sendCommand(port, QStringLiteral("SET")); // a console client: the status datagrams follow the console
        QVERIFY(status.waitFor([](const QByteArray &d) { return d.startsWith("KON:"); }, 5000));
        sendCommand(port, QStringLiteral("MSJ"));
        QByteArray out;
        const QByteArray medosDone = goesOut ? QByteArray("MEDOS|SIYAH|> Belge bilgileri alındı Q1")
                                             : QByteArray("MEDOS|KIRMIZI|> HATA: ");
        // Waits up to 20000 ms for the first MEDOS line, green-path or red.
        QVERIFY2(waitForOutput(p, out, medosDone, 1, 20000), out.constData());
        QCOMPARE(endBySignal(p), 0);
        out += p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();

        // Nothing anybody reads holds a password.
        QStringList seen{QString::fromUtf8(out), QString::fromUtf8(err)};
        // Datagrams are decoded with Ansi::toUnicode before they are searched.
        for (const QByteArray &d : status.received())
            seen << Ansi::toUnicode(d);
        for (const QString &text : std::as_const(seen))
            for (const QString &secret : forms(kPassword) + forms(kProxyPassword))
                QVERIFY2(!text.contains(secret), qPrintable(secret + QStringLiteral(" in:\n") + text));
        // The proxy's user name must not reach standard output either.
        QVERIFY2(!QString::fromUtf8(out).contains(QStringLiteral("vekil")), out.constData());

        if (!goesOut) {
            QCOMPARE(proxy.requestCount(), 0);
            // The text after the red MEDOS prefix, up to the end of that line.
            const QString medosError = QString::fromUtf8(out).section(QString::fromUtf8(medosDone), 1).section('\n', 0, 0);
            QVERIFY2(medosError.contains(error), qPrintable(medosError));
            // The customs call failed the same way, and its console reached the datagrams.
            QVERIFY2(out.contains("GUMRUK|KIRMIZI|> HATA: "), out.constData());
            QVERIFY(status.waitFor([&](const QByteArray &d) { return d.startsWith("KON:") && d.contains(error.toUtf8()); },
                                   1000));
            // A call that never went out leaves its queue row at 40 for a later run.
            QCOMPARE(settledQuery(db, QStringLiteral("SELECT Statu FROM MEDOS_MessageQue")), 40);
            return;
        }
        const QList<RecordedRequest> requests = proxy.requests();
        // Exactly two requests: the customs call first, then MEDOS.
        QCOMPARE(requests.size(), 2);
        const RecordedRequest &customs = requests.at(0);
        QCOMPARE(customs.target, QByteArray("http://gumruk.invalid:8443/EXT/Gumruk/EGE/Provider/GumrukWS"));
        QCOMPARE(customs.header("Authorization"), basic(kUser, kPassword));
        const RecordedRequest &medos = requests.at(1);
        QCOMPARE(medos.target, kMedosAddress.toUtf8());
        QVERIFY2(!medos.hasHeader("Authorization"), medos.header("Authorization").constData());
        // The row's expected credentials: the service user, or the user and password from the
        // address itself.
        QCOMPARE(medos.header("Proxy-Authorization"), medosProxyAuthorization);
        // The MEDOS answer taken, its queue row is removed.
        QCOMPARE(settledQuery(db, QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")), 0);
    }
};

QTEST_GUILESS_MAIN(TestProxyCredentials)
#include "tst_proxycredentials.moc"
