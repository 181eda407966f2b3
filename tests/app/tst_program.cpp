// The real program without a display: it stays reachable over its command channel, a
// failed start-up ends it, termination signals end it cleanly after the run in progress,
// and a database file that went away is reported, never replaced by an empty one.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"

using namespace program;

namespace {

const QString kBosGeciciNo = QStringLiteral("Geçici tescil numarası gelmedi, silme yapılmadı.");

// One message at status 17 whose result the query service gives: the run asks its state,
// then fetches and stores its result (status 20) and removes its queue row.
void queueOneResult(const QString &db)
{
    exec(db, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSGUID,"
                            " WSSORGUSAYAC) VALUES (1, 0, 'REF-1', 'E', 'P', 17, 'G-1', 0)"));
    exec(db, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU,"
                            " WSMQTIPI, WSMQMESAJGONDERIMZAMANI) VALUES (1, 1, 'REF-1', 'G-1', 17, 0,"
                            " '2024-03-07 10:15:00')"));
}

void answerOneResult(FakeSoapServer &server, int firstDelayMs)
{
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
                                           QStringLiteral("IslemSorgula3"),
                                           {FakeAnswers::listItem(QStringLiteral("REF-1"), QStringLiteral("G-1"),
                                                                  QStringLiteral("1"), QStringLiteral("2024-03-07T10:20:00"))}))
                       .delayed(firstDelayMs));
    server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
        QStringLiteral("IslemSonucGetir"),
        {FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>B1</Beyanname_no></sonuc>"),
                                QStringLiteral("<g/>"))})));
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A "GCT:" without its number asks nobody: one red line, and the channel goes on.
    void gctWithoutNumber_data()
    {
        QTest::addColumn<QString>("komut");
        QTest::newRow("bare") << QStringLiteral("GCT:");
        QTest::newRow("number not closed") << QStringLiteral("GCT:EDI:PW:24P1");
        QTest::newRow("no number") << QStringLiteral("GCT:EDI:PW:");
    }
    void gctWithoutNumber()
    {
        QFETCH(QString, komut);
        StatusListener status;
        QVERIFY2(status.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());

        sendCommand(port, QStringLiteral("SET"));
        QVERIFY(status.waitFor([](const QByteArray &d) { return d.startsWith("KON:"); }, 5000));
        status.clear();

        sendCommand(port, komut);
        QElapsedTimer t;
        t.start();
        sendCommand(port, QStringLiteral("CLR"));
        QVERIFY(status.waitFor([](const QByteArray &d) { return d == "KON:"; }, 2000)); // the emptied console
        QVERIFY(t.elapsed() < 2000);

        QByteArray out;
        QVERIFY(waitForOutput(p, out, ("GUMRUK|KIRMIZI|> " + kBosGeciciNo).toUtf8()));

        status.clear();
        sendCommand(port, QStringLiteral("MSJ")); // a run: its counter refresh reports the counters
        QVERIFY(status.waitFor([](const QByteArray &d) { return d.startsWith("CNT:"); }, 5000));
        QCOMPARE(endBySignal(p), 0);
        out += p.readAllStandardOutput();
        QCOMPARE(out.count(kBosGeciciNo.toUtf8()), 1);
    }

    // A start-up that cannot write its handshake row leaves no half-started process behind.
    void startupWriteFailureEnds()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        exec(dir.db(), QStringLiteral("CREATE TRIGGER ps_upd BEFORE UPDATE ON PROGRAMSTATUS "
                                      "BEGIN SELECT RAISE(ABORT, 'PROGRAMSTATUS yazılamaz'); END"));
        exec(dir.db(), QStringLiteral("CREATE TRIGGER ps_ins BEFORE INSERT ON PROGRAMSTATUS "
                                      "BEGIN SELECT RAISE(ABORT, 'PROGRAMSTATUS yazılamaz'); END"));
        QProcess p;
        QElapsedTimer t;
        t.start();
        dir.start(p);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("HATA|PROGRAMSTATUS yazılamaz")), qPrintable(err));
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT COUNT(*) FROM DOVREK WHERE DOVREKIPPORT IS NOT NULL")), 0);

        // It held the instance lock only while it lived.
        exec(dir.db(), QStringLiteral("DROP TRIGGER ps_upd"));
        exec(dir.db(), QStringLiteral("DROP TRIGGER ps_ins"));
        startAndEndCleanly(dir);
    }

    // A termination signal ends the program like its exit command: the run in progress
    // finishes first and resets the handshake, nothing else is written, the next start works.
    void terminationSignal_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("SIGTERM idle") << int(SIGTERM) << false;
        QTest::newRow("SIGINT idle") << int(SIGINT) << false;
        QTest::newRow("SIGHUP idle") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM during a run") << int(SIGTERM) << true;
    }
    void terminationSignal()
    {
        QFETCH(int, signo);
        QFETCH(bool, duringRun);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        FakeSoapServer server;
        dir.writeFile(QStringLiteral("ServisAdresleri.ini"),
                      "[Adresler]\nBeyannameSorgulamaWSAdres="
                          + server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS")).toUtf8() + "\n");
        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());

        if (duringRun) {
            queueOneResult(dir.db());
            answerOneResult(server, 2000);
            sendCommand(port, QStringLiteral("MSJ"));
            QVERIFY(QTest::qWaitFor([&] { return server.requestCount() >= 1; }, 10000)); // the run waits on the fake
        } else {
            // A request of the peer that no tick has taken yet.
            exec(dir.db(), QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 1"));
        }
        QCOMPARE(endBySignal(p, signo), 0);
        QVERIFY(!QFile::exists(dir.serverPath()));

        if (duringRun) {
            QCOMPARE(server.requestCount(), 2);
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1")), 20);
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE")), 0);
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT DOVREKPROC FROM DOVREK")), 0);
        } else {
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT DOVREKPROC FROM DOVREK")), 1);
        }
        QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);

        exec(dir.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL, DOVREKPROC = 0"));
        startAndEndCleanly(dir);
    }

    // The database file removed under the running program: every reconnect says so in red,
    // and no empty database takes its place.
    void lostDatabaseFile()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());
        QVERIFY(QFile::remove(dir.db()));

        QByteArray out = p.readAllStandardOutput();
        const QByteArray red = "GUMRUK|KIRMIZI|> Veritabanı dosyası bulunamadı: ";
        sendCommand(port, QStringLiteral("REF")); // a counter refresh reconnects
        QVERIFY(waitForOutput(p, out, red, 1));
        sendCommand(port, QStringLiteral("REF"));
        QVERIFY(waitForOutput(p, out, red, 2));
        QVERIFY(!QFile::exists(dir.db()));
        QCOMPARE(endBySignal(p), 0);
        QVERIFY(!QFile::exists(dir.db()));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
