// The real program without a display: it stays reachable over its command channel, a
// failed start-up ends it, termination signals end it cleanly after the call on the wire
// (signals inherited as ignored stay so), a database file that went away is reported, never
// replaced by an empty one, a reader of its standard output that stalls or goes away neither
// stops nor ends it, and a display variable without a server gives the offscreen platform.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// Every customs service of the program on the fake.
QByteArray allAddressesOn(const FakeSoapServer &server)
{
    QByteArray ini = "[Adresler]\n";
    const QList<QPair<const char *, const char *>> services = {
        {"KontrolHizmetiWSAdres", "KontrolHizmetiWS"}, {"TescilHizmetiWSAdres", "TescilWS"},
        {"BeyannameSorgulamaWSAdres", "GumrukWS"},     {"HatBildirWSAdres", "HatBildirWS"},
        {"GumrukIdareleriNotlariWSAdres", "GumrukIdareleriNotlariWS"}, {"IGHBWSAdres", "IGHB"},
        {"FazlaMesaiWSAdres", "FazlaMesaiWS"}};
    for (const auto &[key, path] : services)
        ini += QByteArray(key) + '=' + server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/") + QLatin1String(path)).toUtf8()
               + '\n';
    return ini;
}

// A declaration queued for its control (status 10).
void queueOneDeclaration(const QString &db)
{
    exec(db, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                            " WSGUID, WSMESAJXML, WSYENISISTEMMESAJTIPI) VALUES (1, 1, 0, 'REF-1', 'E', 'P', 10, '',"
                            " '<?xml version=\"1.0\" encoding=\"utf-8\"?><Gelen><RefID>R-1</RefID>"
                            "<BeyannameBilgi><Beyanname_no>B-1</Beyanname_no><Kap_adedi>3</Kap_adedi>"
                            "</BeyannameBilgi></Gelen>', 0)"));
    exec(db, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU,"
                            " WSMQTIPI, WSMQMESAJZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                            " WSMQGECICITESCILIPTAL) VALUES (1, 1, 'REF-1', '', 10, 0, '2024-03-06 09:00:00', 0, 0, 0)"));
}

// The program's standard output a pipe of the test's own, with the default SIGPIPE, as in a
// shell's pipeline; the test holds the reading end.
class StdoutPipe
{
public:
    explicit StdoutPipe(int size = 0)
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0)
            return;
        m_size = size > 0 ? ::fcntl(m_fds[1], F_SETPIPE_SZ, size) : ::fcntl(m_fds[1], F_GETPIPE_SZ);
    }
    ~StdoutPipe()
    {
        closeRead();
        closeWrite();
    }
    int size() const { return m_size; } // bytes it holds; -1 when there is no pipe
    int readEnd() const { return m_fds[0]; }
    void start(ProgramDir &dir, QProcess &p)
    {
        ProgramDir::Start how;
        how.inChild = [w = m_fds[1]] {
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(w, STDOUT_FILENO);
        };
        dir.start(p, how);
        closeWrite();
    }
    void closeRead() { closeEnd(0); }

private:
    void closeWrite() { closeEnd(1); }
    void closeEnd(int i)
    {
        if (m_fds[i] >= 0)
            ::close(m_fds[i]);
        m_fds[i] = -1;
    }
    int m_fds[2] = {-1, -1};
    int m_size = -1;
};

int kontrolCalls(const FakeSoapServer &server)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        if (r.target.endsWith("/KontrolHizmetiWS"))
            ++n;
    return n;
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

    // An index the start cannot create (its name taken by a table) is a red line on the
    // customs console; the program comes up and answers as always.
    void indexThatCannotBeCreated()
    {
        StatusListener status;
        QVERIFY2(status.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        exec(dir.db(), QStringLiteral("DROP INDEX IGHB_STATU_IDX"));
        exec(dir.db(), QStringLiteral("CREATE TABLE IGHB_STATU_IDX (X int)"));
        QProcess p;
        dir.start(p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());
        QByteArray out;
        QVERIFY(waitForOutput(p, out, QStringLiteral("GUMRUK|KIRMIZI|> HATA: IGHB tablosunun IGHB_STATU_IDX indeksi (STATU) "
                                                     "oluşturulamadı: ").toUtf8()));
        sendCommand(port, QStringLiteral("SET"));
        QVERIFY(status.waitFor([](const QByteArray &d) { return d.startsWith("CNT:"); }, 5000));
        QCOMPARE(endBySignal(p), 0);
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'FAZLAMESAI_STATU_IDX'")), 1);
    }

    // A termination signal ends the program like its exit command: the run in progress ends
    // after the call on the wire (its answer taken, the result it would fetch next not asked
    // for) and resets the handshake, nothing else is written, the next start works.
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
            QCOMPARE(server.requestCount(), 1);
            // The state query's answer is in (its result is to be fetched); the result is not.
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1")), 18);
            QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE")), 1);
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

    // The reader of standard output goes away while the control call waits for its answer:
    // the lines after it have nowhere to go, the program lives on, posts the answer, and the
    // next run does not send the declaration again.
    void stdoutReaderGoesAwayDuringACall()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        FakeSoapServer server;
        dir.writeFile(QStringLiteral("ServisAdresleri.ini"), allAddressesOn(server));
        queueOneDeclaration(dir.db());
        server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(
                                               QStringLiteral("KontrolResponse"),
                                               FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("tamam"))))
                           .delayed(1500));
        StdoutPipe out;
        QVERIFY(out.size() > 0);
        QProcess p;
        out.start(dir, p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());

        sendCommand(port, QStringLiteral("MSJ"));
        QVERIFY(QTest::qWaitFor([&] { return kontrolCalls(server) == 1; }, 10000));
        out.closeRead(); // the reader goes away

        // The queue row is posted first, the message row right after it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return query(dir.db(), QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = 1")) == 17
                       && query(dir.db(), QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1")) == 17;
            },
            10000));
        QCOMPARE(p.state(), QProcess::Running);

        // The second run asks for the state of what was sent, and sends nothing again.
        const int before = server.requestCount();
        sendCommand(port, QStringLiteral("MSJ"));
        QVERIFY(QTest::qWaitFor([&] { return server.requestCount() > before; }, 10000));
        QCOMPARE(endBySignal(p), 0);
        QCOMPARE(kontrolCalls(server), 1);
        QCOMPARE(settledQuery(dir.db(), QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1")), 17);
    }

    // Standard output a pipe that nobody reads, filled beyond what it holds: the commands are
    // served all the same, and the end does not wait for the reader.
    void stdoutNeverRead()
    {
        StatusListener status;
        QVERIFY2(status.bound(), "127.0.0.1:44444 must be free for the status datagrams");
        StdoutPipe out(4096);
        QVERIFY(out.size() > 0);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess p;
        out.start(dir, p);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());

        const QByteArray line = ("GUMRUK|KIRMIZI|> " + kBosGeciciNo + QLatin1Char('\n')).toUtf8();
        const int commands = 4 * out.size() / int(line.size());
        for (int i = 0; i < commands; ++i)
            sendCommand(port, QStringLiteral("GCT:"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                int queued = 0;
                return ::ioctl(out.readEnd(), FIONREAD, &queued) == 0 && queued > 0;
            },
            5000));

        QElapsedTimer t;
        t.start();
        sendCommand(port, QStringLiteral("SET"));
        QVERIFY(status.waitFor([](const QByteArray &d) { return d.startsWith("CNT:"); }, 2000));
        QVERIFY(t.elapsed() < 2000);

        t.restart();
        QCOMPARE(endBySignal(p), 0);
        QVERIFY(t.elapsed() < 5000);
    }

    // A display variable that names a display nobody serves: the program comes up on the
    // offscreen platform and says so once.
    void displayWithoutServer_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("DISPLAY") << "DISPLAY" << ":197";
        QTest::newRow("WAYLAND_DISPLAY") << "WAYLAND_DISPLAY" << "dovrek-yok-197";
    }
    void displayWithoutServer()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess p;
        ProgramDir::Start how;
        how.unset = QStringList{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                                QStringLiteral("WAYLAND_DISPLAY")};
        how.env.insert(variable, value);
        how.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // no wayland server there
        dir.start(p, how);
        const int port = waitForPublishedPort(dir.db(), p);
        QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(port, qPrintable(err));
        QCOMPARE(endBySignal(p), 0);
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("HATA|Ekran sunucusuna bağlanılamadı (") + variable + QLatin1Char('=') + value),
                 1);
    }

    // Started with SIGHUP or SIGINT ignored (nohup, a background job of a shell): that signal
    // leaves the program running; SIGTERM still ends it cleanly.
    void inheritedIgnoreStays_data()
    {
        QTest::addColumn<QStringList>("prefix");
        QTest::addColumn<int>("signo");
        QTest::newRow("nohup, SIGHUP") << QStringList{QStringLiteral("nohup")} << int(SIGHUP);
        QTest::newRow("trap '' INT, SIGINT")
            << QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\"")}
            << int(SIGINT);
    }
    void inheritedIgnoreStays()
    {
        QFETCH(QStringList, prefix);
        QFETCH(int, signo);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess p;
        ProgramDir::Start how;
        how.prefix = prefix;
        dir.start(p, how);
        const int port = waitForPublishedPort(dir.db(), p);
        QVERIFY2(port, p.readAllStandardError().constData());
        ::kill(pid_t(p.processId()), signo);
        QVERIFY(!p.waitForFinished(1500));
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(endBySignal(p), 0);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
