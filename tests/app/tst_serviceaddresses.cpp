// The customs service addresses as the main window holds, shows and sends them: the secure
// defaults whatever EGEHost says, and an address's user information kept for the call but
// never shown in the memo, sent in a status datagram or written to the console.
#include "app/Program.h"
#include "data/DataModule1.h"
#include "forms/ErrorReport.h"
#include "platform/AnsiCodec.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "util/Kripto.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

namespace {

const char *const Paths[7] = {
    "/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS",     "/EXT/Gumruk/EGE/Provider/TescilWS",
    "/EXT/Gumruk/EGE/Provider/GumrukWS",             "/EXT/Gumruk/EGE/Provider/HatBildirWS",
    "/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS", "/EXT/Gumruk/EGE/Provider/IGHB",
    "/EXT/Gumruk/EGE/Provider/FazlaMesaiWS",
};

TfrmMain::Options trayOff()
{
    TfrmMain::Options o;
    o.tray = TfrmMain::Options::Tray::Off;
    return o;
}

// The address lines of a memo text (every second line of each three-line block).
QStringList addressLines(const QString &memo)
{
    const QStringList lines = memo.split(QRegularExpression(QStringLiteral("\r?\n")));
    QStringList out;
    for (qsizetype i = 1; i < lines.size(); i += 3)
        out << lines.at(i);
    return out;
}

// Registers as a console client on the window's listener and collects the status datagrams.
class ConsoleClient
{
public:
    ConsoleClient()
    {
        m_ok = m_status.bind(QHostAddress(QHostAddress::LocalHost), UdpCommandChannel::StatusPort,
                             QAbstractSocket::DontShareAddress);
    }
    bool bound() const { return m_ok; }

    // "SET" to the window; the datagram that begins with `prefix` among the answers.
    QByteArray registerAndTake(const TfrmMain &w, const TDM1 &dm, const QByteArray &prefix)
    {
        const QByteArray set = Ansi::fromUnicode(Scrypt(QStringLiteral("SET"), dm.Anahtar, true, KriptoParams::defaults()));
        QUdpSocket peer;
        peer.writeDatagram(set, QHostAddress(QHostAddress::LocalHost), w.udpPort());
        QByteArray found;
        const bool done = QTest::qWaitFor([&] {
            while (m_status.hasPendingDatagrams()) {
                QByteArray buf(int(m_status.pendingDatagramSize()), Qt::Uninitialized);
                const qint64 n = m_status.readDatagram(buf.data(), buf.size());
                if (n >= 0)
                    all.append(buf.left(n));
            }
            for (const QByteArray &d : all)
                if (d.startsWith(prefix))
                    found = d;
            return !found.isEmpty() && all.size() >= 4;
        }, 5000);
        if (!done)
            qWarning("%d status datagrams, none beginning with %s", int(all.size()), prefix.constData());
        return found;
    }

    QList<QByteArray> all;

private:
    QUdpSocket m_status;
    bool m_ok = false;
};

} // namespace

class TestServiceAddresses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ErrorReport::closeBox(); }

    // A dovrek.ini without a usable EGEHost: every address is the secure one on the provider's
    // default host, in the fields, the memo and the "SER:" datagram.
    void secureDefaults_data()
    {
        QTest::addColumn<QString>("iniTail");
        QTest::addColumn<QString>("host");
        QTest::newRow("EGEHost missing") << QString() << "ws.gtb.gov.tr";
        QTest::newRow("EGEHost empty") << "EGEHost=\n" << "ws.gtb.gov.tr";
        QTest::newRow("EGEHost blanks") << "EGEHost=   \n" << "ws.gtb.gov.tr";
        QTest::newRow("EGEHost set") << "EGEHost=ege.example\n" << "ege.example";
    }
    void secureDefaults()
    {
        QFETCH(QString, iniTail);
        QFETCH(QString, host);
        ConsoleClient client;
        QVERIFY2(client.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        dir.writeIni(TempAppDir::defaultIni() + iniTail);
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;

        const QString *fields[7] = {&w.KontrolHizmetiWSAdres, &w.TescilHizmetiWSAdres, &w.BeyannameSorgulamaWSAdres,
                                    &w.HatBildirWSAdres,      &w.GumrukIdareleriNotlariWSAdres, &w.IGHBWSAdres,
                                    &w.FazlaMesaiWSAdres};
        const QStringList memo = addressLines(w.MemoServisAdresleri->toPlainText());
        const QByteArray ser = client.registerAndTake(w, *dm, "SER:");
        QVERIFY(!ser.isEmpty());
        const QStringList sent = addressLines(Ansi::toUnicode(ser.mid(4)));
        QCOMPARE(memo.size(), 7);
        QCOMPARE(sent, memo);
        for (int i = 0; i < 7; ++i) {
            const QString expected = QStringLiteral("https://") + host + QStringLiteral(":8443") + QLatin1String(Paths[i]);
            QCOMPARE(*fields[i], expected);
            QVERIFY2(memo.at(i).startsWith(QLatin1String("https://")), qPrintable(memo.at(i)));
            QVERIFY2(memo.at(i).endsWith(QStringLiteral(":8443") + QLatin1String(Paths[i])), qPrintable(memo.at(i)));
            QCOMPARE(memo.at(i), expected);
        }
    }

    // Addresses with user information in "ServisAdresleri.ini": the fields keep them for the
    // calls; the memo, every status datagram and the console show them without it, also when
    // a call to such an address fails and its error is written.
    void userInformationNeverShown()
    {
        ConsoleClient client;
        QVERIFY2(client.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        // Nothing listens there: the command pass's calls fail at once with the address in the error.
        const QString closed = FakeSoapServer::closedPortUrl(QString()).mid(7);
        QFile f(QDir(dir.path()).filePath(QStringLiteral("ServisAdresleri.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Adresler]\n"
                "KontrolHizmetiWSAdres=https://kullanici:Gizli1Sifre@kontrol.example:8443/K\n"
                "TescilHizmetiWSAdres=https://kullanici:Gizli2/Sifre@tescil.example/T\n"
                "BeyannameSorgulamaWSAdres=http://sorgu:Gizli3Sifre@" + closed.toLatin1() + "/EXT/Gumruk/EGE/Provider/GumrukWS\n"
                "HatBildirWSAdres=hat:Gizli4Sifre@hat.example/H\n"
                "GumrukIdareleriNotlariWSAdres=https://gin.example/G?x=a@b\n"
                "IGHBWSAdres=https://ighb:Gizli5@Sifre@ighb.example/I\n"
                "FazlaMesaiWSAdres=https://mesai:Gizli6Sifre@mesai.example/F\n");
        f.close();
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE, PARAMETER1, PARAMETER2, PARAMETER3, KULLANICIID)"
                                        " VALUES ('İŞLEM SORGULA', 'E1', 'P1', '2024-3-7', 7)"));
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;

        // The calls get the addresses whole.
        QCOMPARE(w.KontrolHizmetiWSAdres, QStringLiteral("https://kullanici:Gizli1Sifre@kontrol.example:8443/K"));
        QCOMPARE(w.IGHBWSAdres, QStringLiteral("https://ighb:Gizli5@Sifre@ighb.example/I"));

        QCOMPARE(addressLines(w.MemoServisAdresleri->toPlainText()),
                 (QStringList{"https://kontrol.example:8443/K", "https://tescil.example/T",
                              QStringLiteral("http://") + closed + QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS"),
                              "hat.example/H", "https://gin.example/G?x=a@b", "https://ighb.example/I",
                              "https://mesai.example/F"}));

        w.runEntry();
        const QString console = w.Konsol1Text();
        QVERIFY2(console.contains(QStringLiteral("HATA: ")), qPrintable(console));
        QVERIFY2(console.contains(QStringLiteral("http://") + closed), qPrintable(console));

        client.registerAndTake(w, *dm, "KON:");
        QVERIFY(client.all.size() >= 4);
        QByteArray everything = w.MemoServisAdresleri->toPlainText().toUtf8() + console.toUtf8();
        for (const QByteArray &d : client.all)
            everything += d;
        for (const char *secret : {"Gizli1", "Gizli2", "Gizli3", "Gizli4", "Gizli5", "Sifre@", "kullanici", "sorgu:"})
            QVERIFY2(!everything.contains(secret), secret);
        QVERIFY(client.all.first().startsWith("CNT:"));
    }
};

QTEST_MAIN(TestServiceAddresses)
#include "tst_serviceaddresses.moc"
