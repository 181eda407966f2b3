// The program's session on SQL Server, through FreeTDS against a loopback stand-in for the
// server: the poll tick and the run confirm that the working session still holds the work
// lock before anything else, a session that lost it is closed and works no queue, and a later
// tick's reconnect takes the lock again (or finds another program holding it).
#include "app/PollScheduler.h"
#include "data/DataModule1.h"
#include "platform/db/OdbcDriver.h"
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"
#include "support/TdsListener.h"
#include "support/TestOdbcInst.h"
#include "transfer/RunEntry.h"

#include <QFile>
#include <QTest>

namespace {

// The window as the tick and the run see it: counts what they ask of it.
class CountingHost : public SchedulerHost
{
public:
    void refreshCounters() override { ++counterRefreshes; }
    void refreshMedosCounter() override {}
    RunChoices choices() const override { return {}; }
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void setRunLamp(bool on) override { runsStarted += on ? 1 : 0; }
    QString replyCheckPeriodText() const override { return QStringLiteral("15"); }
    void runEntry() override { ++runEntries; }

    int counterRefreshes = 0, runEntries = 0, runsStarted = 0;
};

// The statements of the tick, the run and the reconnect, as the program's texts begin; the
// first is Qt's own on every new connection to SQL Server.
const QString kQt = QStringLiteral("SET QUOTED_IDENTIFIER ON");
const QString kSetup1 = QStringLiteral("SET TEXTSIZE 2147483647");
const QString kSetup2 = QStringLiteral("SET LOCK_TIMEOUT 30000");
const QString kTake = QStringLiteral("DECLARE @SONUC int; EXEC @SONUC = sp_getapplock");
const QString kOwnId = QStringLiteral("SELECT VERITABANIID FROM DOVREKVERITABANI");
const QString kNames = QStringLiteral("SELECT COALESCE(@@SERVERNAME");
const QString kConfirm = QStringLiteral("SELECT APPLOCK_MODE('public', @P1, 'Session') AS KIP");
const QString kRunRequest = QStringLiteral("SELECT\nDOVREKID,DOVREKPROC\nFROM DOVREK");

// Each statement shortened to the text it starts with (from the list above), in order; a
// statement that starts with none of them stays whole.
QStringList shapes(const QStringList &statements)
{
    QStringList out;
    for (const QString &s : statements) {
        QString shape = s;
        for (const QString &known : {kQt, kSetup1, kSetup2, kTake, kOwnId, kNames, kConfirm, kRunRequest})
            if (s.contains(known)) {
                shape = known;
                break;
            }
        out.append(shape);
    }
    return out;
}

} // namespace

class TestSqlServerSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString freeTds = TestOdbcInst::freeTdsLibrary();
        QVERIFY2(!freeTds.isEmpty(), "the FreeTDS driver is not registered: install tdsodbc (scripts/deps.sh)");
        QVERIFY(m_odbc.write({{QStringLiteral("SQL Server"), freeTds}}));
    }

    // The session as the data module's creation leaves it: FreeTDS under another name, the
    // work lock taken.
    void init()
    {
        m_server = std::make_unique<TdsListener>(TdsListener::Behaviour::Server);
        m_dir = std::make_unique<TempAppDir>(false);
        m_dm = m_dir->newDataModule();
        DovrekSettings s;
        s.Surucu = QStringLiteral("SQL Server");
        s.SunucuAdi = QStringLiteral("127.0.0.1,%1").arg(m_server->port());
        s.DatabaseAdi = QStringLiteral("TARVO");
        s.DatabaseKullanici = QStringLiteral("sa");
        s.DatabaseSifre = QStringLiteral("Gizli-Parola-42");
        m_dm->setSettings(s);
        QVERIFY(m_dm->usesFreeTds());
        m_dm->TarvoDB.setConnection(Database::Engine::SqlServer, m_dm->odbcConnectionString());
        m_dm->TarvoDB.setWorkLock(QStringLiteral("Dovrek"), QStringLiteral("TARVO (%1)").arg(s.SunucuAdi));
        m_dm->global_connectionstring = m_dm->TarvoDB.connectionString();
        m_dm->openDatabase(Database::OpenMode::ExistingOnly);
        QVERIFY(m_dm->TarvoDB.connected());
    }
    void cleanup()
    {
        m_dm.reset();
        m_server.reset();
        m_dir.reset();
    }

    // Every tick asks first; a session that holds the lock goes on to the run request. One that
    // lost it (a reconnect nobody saw) gets a red line, its connection closed, and not one more
    // statement, even with a run asked for; the next tick opens a new session, takes the lock,
    // asks again and runs.
    void tickConfirmsTheLock()
    {
        CountingHost host;
        ConsoleCapture console;
        RunState state;
        PollScheduler tick(*m_dm, host, console, state);
        tick.tick();
        QCOMPARE(console.lines.size(), 0);
        QCOMPARE(host.counterRefreshes, 1);
        QCOMPARE(shapes(m_server->statements().value(0)),
                 QStringList({kQt, kSetup1, kSetup2, kTake, kOwnId, kNames, kConfirm, kRunRequest}));

        m_server->setLockMode(QStringLiteral("NoLock"));
        m_server->setRunRequest(1);
        tick.tick();
        QVERIFY(!m_dm->TarvoDB.connected());
        QCOMPARE(host.runEntries, 0);
        QCOMPARE(host.counterRefreshes, 1);
        QCOMPARE(console.lines.size(), 1);
        QCOMPARE(console.lines.first().renk, KIRMIZI);
        QCOMPARE(console.lines.first().text,
                 QStringLiteral("Veritabanı oturumu Dovrek kilidini artık tutmuyor (TARVO (127.0.0.1,%1); kilit: NoLock): "
                                "sürücü bağlantıyı programın haberi olmadan yeniden kurmuş ya da sunucu oturumu kapatmış "
                                "olabilir. Bağlantı kapatıldı; Dovrek kilidi yeniden alınana kadar kuyruk işlenmez.")
                     .arg(m_server->port()));
        QCOMPARE(shapes(m_server->statements().value(0)),
                 QStringList({kQt, kSetup1, kSetup2, kTake, kOwnId, kNames, kConfirm, kRunRequest, kConfirm}));

        m_server->setLockMode(QStringLiteral("Exclusive"));
        tick.tick();
        QCOMPARE(host.runEntries, 1);
        QCOMPARE(console.lines.size(), 1);
        QCOMPARE(m_server->statements().size(), 2);
        QCOMPARE(shapes(m_server->statements().value(1)),
                 QStringList({kQt, kSetup1, kSetup2, kTake, kOwnId, kNames, kConfirm, kRunRequest}));
    }

    // A reconnect that finds the lock held (another installation took it while the session
    // was lost) works no queue either.
    void reconnectFindsTheLockHeld()
    {
        CountingHost host;
        ConsoleCapture console;
        RunState state;
        PollScheduler tick(*m_dm, host, console, state);
        m_server->setLockMode(QStringLiteral("NoLock"));
        m_server->setLockResult(-1);
        m_server->setRunRequest(1);
        tick.tick();
        tick.tick();
        QVERIFY(!m_dm->TarvoDB.connected());
        QCOMPARE(host.runEntries + host.counterRefreshes, 0);
        QCOMPARE(console.lines.size(), 2);
        QVERIFY2(console.lines.at(1).text.startsWith(QStringLiteral("Bu veritabanında başka bir Dovrek çalışıyor")),
                 qPrintable(console.lines.at(1).text));
        QCOMPARE(shapes(m_server->statements().value(1)), QStringList({kQt, kSetup1, kSetup2, kTake}));
    }

    // The run asks too, after its counters and before anything it writes or sends: a session
    // without the lock does not even mark the run as started.
    void runConfirmsTheLock()
    {
        CountingHost host;
        ConsoleCapture console;
        RunState state;
        GuardedRun run(*m_dm, console, host, state);
        m_server->setLockMode(QStringLiteral("NoLock"));
        run.execute();
        QVERIFY(!m_dm->TarvoDB.connected());
        QCOMPARE(host.runsStarted, 0);
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QCOMPARE(console.lines.size(), 1);
        QCOMPARE(console.lines.first().renk, KIRMIZI);
        QVERIFY(console.lines.first().text.startsWith(QStringLiteral("Veritabanı oturumu Dovrek kilidini artık tutmuyor")));
        QCOMPARE(shapes(m_server->statements().value(0)), QStringList({kQt, kSetup1, kSetup2, kTake, kOwnId, kNames, kConfirm}));
    }

private:
    TestOdbcInst m_odbc;
    std::unique_ptr<TdsListener> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<TDM1> m_dm;
};

QTEST_GUILESS_MAIN(TestSqlServerSession)
#include "tst_sqlserversession.moc"
