// The handshake rows, the counters and the poll tick with its watchdog, on a fixture
// database and a fake window.
#include "app/AutoClose.h"
#include "app/PollScheduler.h"
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"
#include "transfer/Handshake.h"
#include "transfer/RunEntry.h"
#include "transfer/ServiceAddresses.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// The window as the tick and the run see it.
class FakeWindow : public SchedulerHost
{
public:
    FakeWindow(TDM1 &dm, RunState &state) : m_dm(dm), run(dm, console, *this, state) {}

    void refreshCounters() override
    {
        ++counterRefreshes;
        m_dm.OpenTarvoDB(console);
        if (m_dm.TarvoDB.connected())
            counts = CountQueues(m_dm);
    }
    void refreshMedosCounter() override {}
    RunChoices choices() const override { return {}; }
    void setProgressMax(int max) override { progressMax = max; }
    void setProgress(int pos) override { progress = pos; }
    void setRunLamp(bool on) override
    {
        lamp = on;
        if (on)
            ++runsStarted;
    }
    QString replyCheckPeriodText() const override { return period; }
    void runEntry() override
    {
        ++runEntries;
        run.execute();
    }

    ConsoleCapture console;
    QueueCounts counts;
    QString period = QStringLiteral("15");
    int counterRefreshes = 0, runEntries = 0, runsStarted = 0;
    int progressMax = -1, progress = -1;
    bool lamp = false;

private:
    TDM1 &m_dm;

public:
    GuardedRun run;
};

int scalar(TDM1 &dm, const QString &sql)
{
    Dataset &q = dm.TVQuery;
    q.close();
    q.setSql(sql);
    q.open();
    const int v = q.isEmpty() ? -1 : q.asInteger(q.fieldNames().first());
    q.close();
    return v;
}

int appInUse(TDM1 &dm) { return scalar(dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")); }
int dovrekProc(TDM1 &dm)
{
    return scalar(dm, QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID LIMIT 1"));
}

} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void watchdogLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::newRow("empty") << "" << 5;
        QTest::newRow("15") << "15" << 4;
        QTest::newRow("7") << "7" << 8;
        QTest::newRow("1") << "1" << 60;
        QTest::newRow("59") << "59" << 1;
        QTest::newRow("60") << "60" << 1;
        QTest::newRow("600") << "600" << 1;
        QTest::newRow("not a number") << "abc" << 5;
        QTest::newRow("zero") << "0" << 5;
    }
    void watchdogLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QCOMPARE(WatchdogLimit(text), limit);
    }

    void setAppInUseAddsThenEditsTheRow()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        QCOMPARE(appInUse(*dm), -1);
        Handshake::SetAppInUse(*dm, QStringLiteral("Dovrek"), 0);
        QCOMPARE(appInUse(*dm), 0);
        Handshake::SetAppInUse(*dm, QStringLiteral("Dovrek"), 1);
        QCOMPARE(appInUse(*dm), 1);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM PROGRAMSTATUS")), 1);
        // Other programs' rows are left alone.
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO PROGRAMSTATUS (NAME, STATUS, APPINUSE) VALUES ('Tarvo', 3, 1)"));
        Handshake::SetAppInUse(*dm, QStringLiteral("Dovrek"), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Tarvo'")), 1);
        QVERIFY(!dm->DsProgramStatus.isActive());
    }

    void listenerIsPublishedInTheLowestDovrekRow()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Handshake::PublishListener(*dm, QStringLiteral("10.0.0.5"), 40411);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK")), 1);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")), 40411);

        // Rows whose natural order is not their key order: the lowest key is the first row.
        dm->TarvoDB.exec(QStringLiteral("DELETE FROM DOVREK"));
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKID, DOVREKPROC) VALUES (9, 0)"));
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKID, DOVREKPROC) VALUES (4, 1)"));
        Handshake::PublishListener(*dm, QStringLiteral("10.0.0.6"), 40412);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK WHERE DOVREKID = 4")), 40412);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK WHERE DOVREKIPPORT IS NOT NULL")), 1);
        QCOMPARE(Handshake::ReadRunRequest(*dm), 1);
    }

    void buildNumberGoesIntoSabitler()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Handshake::WriteBuildNumber(*dm, dm->Derleme); // no row: nothing
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM SABITLER")), 0);
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO SABITLER (SABITID) VALUES (1)"));
        Handshake::WriteBuildNumber(*dm, dm->Derleme);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DVRVERSION FROM SABITLER")), 130);
    }

    void runRequestRow()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        QCOMPARE(Handshake::ReadRunRequest(*dm), 0); // no row
        Handshake::MarkRunRequestTaken(*dm);         // an empty table stays empty
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK")), 0);
        Handshake::SetRunRequest(*dm, 0); // the clean-up adds a row holding only DOVREKPROC
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK WHERE DOVREKPROC = 0 AND DOVREKIP IS NULL")), 1);
        Handshake::MarkRunRequestTaken(*dm);
        QCOMPARE(dovrekProc(*dm), 1);
    }

    void countersOnAFixtureQueue()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        for (int st : {10, 12, 15, 16, 16, 17, 18, 19, 118, 11, 20, 21, 30, 40})
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (%1)").arg(st));
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (NULL)"));
        for (int st : {1, 10, 2, 20})
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO IGHB (STATU) VALUES (%1)").arg(st));
        for (int st : {1, 2, 20, 21, 11, 90})
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO FAZLAMESAI (STATU) VALUES (%1)").arg(st));
        for (int st : {1, 2, 20, 21, 30, 31, 90, 22})
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO GLOBALHESAPBASVURU (STATU) VALUES (%1)").arg(st));
        const QueueCounts c = CountQueues(*dm);
        QCOMPARE(c.gidecek, 3 + 2 + 4 + 6);
        QCOMPARE(c.guid, 2);
        QCOMPARE(c.cevap, 4);
        for (Dataset *ds : {&dm->DsWsMesajQue, &dm->DsIGHB, &dm->DsFazlaMesai, &dm->DsGlobalHesapBasvuru})
            QVERIFY(!ds->isActive());
    }

    void countersOneIghbRow()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO IGHB (STATU) VALUES (10)"));
        QCOMPARE(CountQueues(*dm), (QueueCounts{1, 0, 0}));
    }

    void tickWithoutRequestRefreshesCounters_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no DOVREK row") << QString();
        QTest::newRow("DOVREKPROC 0") << "INSERT INTO DOVREK (DOVREKPROC) VALUES (0)";
        QTest::newRow("DOVREKPROC 2") << "INSERT INTO DOVREK (DOVREKPROC) VALUES (2)";
        QTest::newRow("DOVREKPROC null") << "INSERT INTO DOVREK (DOVREKIP) VALUES ('x')";
    }
    void tickWithoutRequestRefreshesCounters()
    {
        QFETCH(QString, setup);
        TempAppDir dir;
        auto dm = dir.createDataModule();
        if (!setup.isEmpty())
            dm->TarvoDB.exec(setup);
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (10)"));
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        s.tick();
        QCOMPARE(w.progressMax, 4);
        QCOMPARE(w.runEntries, 0);
        QCOMPARE(w.counterRefreshes, 1);
        QCOMPARE(w.counts.gidecek, 1);
    }

    void tickStartsARunOnRequest()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        s.tick();
        QCOMPARE(w.runEntries, 1);
        QCOMPARE(w.runsStarted, 1);
        QVERIFY(!w.lamp);
        QVERIFY(!state.UygulamaIslemde);
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QCOMPARE(appInUse(*dm), 0);
        QCOMPARE(dovrekProc(*dm), 0); // the request counts as served
    }

    // A busy flag left set by a run whose end nobody wrote (no clean-up owed): each following
    // tick that reads the request enters the run once more, and the fifth resets flags and
    // request.
    void watchdogTimeline()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));
        Handshake::SetAppInUse(*dm, QStringLiteral("Dovrek"), 1);
        RunState state{true, 0};
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);

        for (int tick = 1; tick <= 4; ++tick) {
            s.tick();
            QCOMPARE(state.UygulamaIslemdeCount, tick);
            QCOMPARE(w.progress, tick);
            QCOMPARE(w.progressMax, 4);
            QVERIFY(state.UygulamaIslemde);
            QCOMPARE(appInUse(*dm), 1);
            QCOMPARE(dovrekProc(*dm), 1);
            QCOMPARE(w.runsStarted, 0); // entered, stopped at the busy test
        }
        const int refreshesBefore = w.counterRefreshes;
        const int entriesBefore = w.runEntries;
        s.tick(); // the fifth
        QVERIFY(!state.UygulamaIslemde);
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QCOMPARE(w.progress, 0);
        QVERIFY(!w.lamp);
        QCOMPARE(appInUse(*dm), 0);
        QCOMPARE(dovrekProc(*dm), 0);
        QCOMPARE(w.runEntries, entriesBefore); // that tick starts no run
        QCOMPARE(w.counterRefreshes, refreshesBefore + 1);

        // The peer asks again: a normal run.
        dm->TarvoDB.exec(QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 1"));
        s.tick();
        QCOMPARE(w.runsStarted, 1);
        QCOMPARE(dovrekProc(*dm), 0);
    }

    // A run whose end the database refuses (here a trigger; a peer's lock in the program) says
    // so once in red and leaves its end owed: every tick and run entry tries it, the first that
    // can write it clears the flags, and a run asked for then goes, long before the watchdog.
    void refusedCleanUpEndsAtTheNextWrite_data()
    {
        QTest::addColumn<bool>("byRunEntry"); // the end written by a run entry, else by a tick
        QTest::newRow("tick") << false;
        QTest::newRow("run entry") << true;
    }
    void refusedCleanUpEndsAtTheNextWrite()
    {
        QFETCH(bool, byRunEntry);
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));
        Handshake::SetAppInUse(*dm, QStringLiteral("Dovrek"), 0);
        dm->TarvoDB.exec(QStringLiteral("CREATE TRIGGER kilit BEFORE UPDATE ON PROGRAMSTATUS "
                                        "WHEN NEW.APPINUSE = 0 BEGIN SELECT RAISE(ABORT, 'kilitli'); END"));
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);

        QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick()); // the run, its end refused
        QVERIFY(state.UygulamaIslemde);
        QVERIFY(state.cleanUpOwed);
        QCOMPARE(appInUse(*dm), 1);
        QCOMPARE(dovrekProc(*dm), 1);
        QCOMPARE(w.runsStarted, 1);
        const QString waits = QStringLiteral("HATA: Çalışmanın bitişi veritabanına yazılamadı (APPINUSE, DOVREKPROC): ");
        QCOMPARE(w.console.lines.size(), 1);
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));
        QVERIFY2(w.console.lines.last().text.startsWith(waits + QStringLiteral("kilitli")),
                 qPrintable(w.console.lines.last().text));

        // While the database still refuses: tried at every tick and entry, said no more.
        QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick());
        QVERIFY_THROWS_EXCEPTION(DovrekError, w.run.execute());
        QCOMPARE(w.console.lines.size(), 1);
        QVERIFY(state.UygulamaIslemde);
        QCOMPARE(w.runsStarted, 1);

        dm->TarvoDB.exec(QStringLiteral("DROP TRIGGER kilit"));
        if (byRunEntry) {
            w.run.execute(); // the end written first, then a run of its own
            QCOMPARE(w.runsStarted, 2);
        } else {
            s.tick();
            QCOMPARE(w.runsStarted, 1); // the request went with the run's end
        }
        QVERIFY(!state.UygulamaIslemde);
        QVERIFY(!state.cleanUpOwed);
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QVERIFY(!w.lamp);
        QCOMPARE(appInUse(*dm), 0);
        QCOMPARE(dovrekProc(*dm), 0);
        QCOMPARE(w.console.lines.size(), 2);
        QCOMPARE(w.console.lines.last().text, QStringLiteral("Önceki çalışmanın bitişi veritabanına yazıldı."));
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("SIYAH"));

        // The peer asks again: a run goes at the next tick.
        dm->TarvoDB.exec(QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 1"));
        const int started = w.runsStarted;
        s.tick();
        QCOMPARE(w.runsStarted, started + 1);
        QCOMPARE(dovrekProc(*dm), 0);
        QCOMPARE(w.console.lines.size(), 2);
    }

    // Runs started by hand between ticks can carry the count past the limit.
    void watchdogFiresAboveTheLimit()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));
        RunState state{true, 7};
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        s.tick();
        QVERIFY(!state.UygulamaIslemde);
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QCOMPARE(dovrekProc(*dm), 0);
        QCOMPARE(w.runEntries, 0);
    }

    void tickReconnectsAndFailsWhenTheDatabaseStaysDown()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        RunState state{true, 2};
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);

        dm->TarvoDB.close();
        s.tick(); // found down, reopened
        QVERIFY(dm->TarvoDB.connected());

        dm->TarvoDB.close();
        dm->global_connectionstring = QDir(dir.path()).filePath(QStringLiteral("yok/tarvo.db"));
        QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick());
        // Neither the watchdog nor the request were looked at.
        QVERIFY(state.UygulamaIslemde);
        QCOMPARE(state.UygulamaIslemdeCount, 2);
        QCOMPARE(w.counterRefreshes, 1);
    }

    // A database file that has gone away is an error at every reconnect, never a new empty
    // database in its place; the open connection to the removed file is not worked on.
    void lostDatabaseFileIsNotRecreated()
    {
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        QVERIFY(QFile::remove(dir.dbPath()));

        QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick()); // found gone before any work: the reconnect fails
        QVERIFY(!dm->TarvoDB.connected());
        QCOMPARE(w.counterRefreshes, 0);
        QVERIFY(!QFile::exists(dir.dbPath()));
        const QString gone = QStringLiteral("Veritabanı dosyası bulunamadı: ") + dir.dbPath();
        QCOMPARE(w.console.lines.size(), 1);
        QCOMPARE(w.console.lines.last().text, gone);
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));

        QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick()); // found down: the reconnect fails, said once
        QVERIFY(!QFile::exists(dir.dbPath()));
        QCOMPARE(w.console.lines.size(), 1);
        w.run.execute(); // the run's counter refresh says it every time
        QCOMPARE(w.console.lines.size(), 2);
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));
        QCOMPARE(w.console.lines.last().text, gone);
        QVERIFY(!QFile::exists(dir.dbPath()));
        QCOMPARE(w.runsStarted, 0);
    }

    // Another database file moved over the path while the program runs: the next tick finds
    // it before any work. While another program holds that file the tick works no queue and
    // says so in red; once it is free, the next tick takes the lock on it and works it.
    void tickFollowsTheDatabaseFile()
    {
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        TempAppDir otherDir(TempAppDir::Contents::CurrentSchema);
        const QByteArray made = QFile::encodeName(otherDir.dbPath());
        const QByteArray held = made + "-bag.db";
        {
            Database db;
            db.setConnection(Database::Engine::SQLite, otherDir.dbPath());
            db.open(Database::OpenMode::ExistingOnly);
            db.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (10)"));
        }
        // The other program reaches the file by a name of its own, so its log stays its own.
        QCOMPARE(::link(made.constData(), held.constData()), 0);
        QCOMPARE(::rename(made.constData(), QFile::encodeName(dir.dbPath()).constData()), 0);
        auto other = std::make_unique<Database>();
        other->setConnection(Database::Engine::SQLite, QFile::decodeName(held));
        other->setWorkLock(QStringLiteral("Dovrek"), QFile::decodeName(held));
        other->open(Database::OpenMode::ExistingOnly);
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);

        s.tick();
        QVERIFY(!dm->TarvoDB.connected());
        QCOMPARE(w.counterRefreshes, 0);
        QCOMPARE(w.console.lines.size(), 2);
        QCOMPARE(w.console.lines.first().renk, QStringLiteral("KIRMIZI"));
        QCOMPARE(w.console.lines.first().text, QStringLiteral("Veritabanı dosyasının yerine başka bir dosya kondu: %1. "
                                                              "Bağlantı o dosyaya geçiyor.")
                                                   .arg(dir.dbPath()));
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));
        QVERIFY2(w.console.lines.last().text.startsWith(QStringLiteral("Bu veritabanında başka bir Dovrek çalışıyor: ")),
                 qPrintable(w.console.lines.last().text));
        s.tick(); // still held: said once
        QCOMPARE(w.console.lines.size(), 2);

        other.reset();
        s.tick();
        QVERIFY(dm->TarvoDB.connected());
        QCOMPARE(w.counterRefreshes, 1);
        QCOMPARE(w.counts.gidecek, 1);
        QCOMPARE(w.console.lines.size(), 2);
    }

    // What the tick finds wrong with the database: a red line that names it, once for each new
    // cause, the error for the tick's caller (its HATA| line) at every tick; once repaired the
    // queue is counted again, and the same fault later is said again.
    void tickSaysWhatIsWrongWithTheDatabase_data()
    {
        QTest::addColumn<QString>("fault"); // a statement, or what happens to the file
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("line");  // %1: the database file
        QTest::newRow("file renamed away") << "renamed" << "" << "Veritabanı dosyası bulunamadı: %1";
        QTest::newRow("a folder in its place") << "folder" << "" << "Veritabanı dosyasının yerinde bir klasör var: %1";
        QTest::newRow("queue table renamed")
            << "ALTER TABLE WSMESAJQUE RENAME TO WSMESAJQUE_ESKI" << "ALTER TABLE WSMESAJQUE_ESKI RENAME TO WSMESAJQUE"
            << "Veritabanında WSMESAJQUE tablosu yok: no such table: WSMESAJQUE : %1";
        QTest::newRow("ready-notification table renamed")
            << "ALTER TABLE IGHB RENAME TO IGHB_ESKI" << "ALTER TABLE IGHB_ESKI RENAME TO IGHB"
            << "Veritabanında IGHB tablosu yok: no such table: IGHB : %1";
        QTest::newRow("status column renamed")
            << "ALTER TABLE WSMESAJQUE RENAME COLUMN WSMQSTATU TO WSMQSTATU_ESKI"
            << "ALTER TABLE WSMESAJQUE RENAME COLUMN WSMQSTATU_ESKI TO WSMQSTATU"
            << "DsWsMesajQue: WSMQSTATU alanı bulunamadı (WSMESAJQUE tablosunda bu sütun yok)";
        QTest::newRow("handshake column renamed")
            << "ALTER TABLE DOVREK RENAME COLUMN DOVREKPROC TO DOVREKPROC_ESKI"
            << "ALTER TABLE DOVREK RENAME COLUMN DOVREKPROC_ESKI TO DOVREKPROC"
            << "Veritabanında DOVREKPROC sütunu yok: no such column: DOVREKPROC : %1";
    }
    void tickSaysWhatIsWrongWithTheDatabase()
    {
        QFETCH(QString, fault);
        QFETCH(QString, undo);
        QFETCH(QString, line);
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (10)"));
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        const QString file = dir.dbPath();
        const QString moved = file + QStringLiteral(".tasindi");
        const bool onTheFile = undo.isEmpty();
        const auto breakIt = [&] {
            if (onTheFile) {
                QVERIFY(QFile::rename(file, moved));
                if (fault == QLatin1String("folder"))
                    QVERIFY(QDir().mkdir(file));
            } else {
                dm->TarvoDB.exec(fault);
            }
        };
        const auto repair = [&] {
            if (onTheFile) {
                if (fault == QLatin1String("folder"))
                    QVERIFY(QDir().rmdir(file));
                QVERIFY(QFile::rename(moved, file));
            } else {
                dm->TarvoDB.exec(undo);
            }
        };

        for (int round = 1; round <= 2; ++round) {
            breakIt();
            QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick());
            QCOMPARE(w.console.lines.size(), round);
            QCOMPARE(w.console.lines.last().text, line.arg(file));
            QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));
            QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick());
            QCOMPARE(w.console.lines.size(), round);

            repair();
            w.counts = {};
            s.tick();
            QCOMPARE(w.counts.gidecek, 1);
            QCOMPARE(w.console.lines.size(), round);
        }
    }

    // The lock wait that the tick's reconnect reads again: an invalid value is a red line once
    // for each new text, also when the reconnect then fails and ends the tick, and not again
    // when the counter refresh reads it; once valid it is forgotten, so the same text later is
    // said again.
    void tickSaysAnInvalidLockWaitOnce()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        RunState state;
        FakeWindow w(*dm, state);
        PollScheduler s(*dm, w, w.console, state);
        const auto setLockWait = [&dir](const QString &value) {
            dir.writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                          QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n").arg(value)));
        };
        const auto invalid = [](const char *text) {
            return QStringLiteral("dovrek.ini: KilitBeklemeSuresi \"%1\" geçersiz (milisaniye, 0 veya üstü bir tam sayı olmalı); "
                                  "30000 ms bekleniyor.")
                .arg(QLatin1String(text));
        };
        const QString file = dm->global_connectionstring;
        const QString gone = QDir(dir.path()).filePath(QStringLiteral("yok/tarvo.db"));
        struct Tick
        {
            const char *lockWait;
            bool databaseThere;
            QStringList newLines;
        };
        const QList<Tick> ticks = {
            {"30 s", false, {invalid("30 s"), QStringLiteral("Veritabanı dosyası bulunamadı: ") + gone}},
            {"30 s", false, {}},
            {"30 s", true, {}},
            {"-1", false, {invalid("-1"), QStringLiteral("Veritabanı dosyası bulunamadı: ") + gone}},
            {"2500", true, {}},
            {"30 s", true, {invalid("30 s")}},
        };
        qsizetype seen = 0;
        for (const Tick &t : ticks) {
            setLockWait(QLatin1String(t.lockWait));
            dm->TarvoDB.close();
            dm->global_connectionstring = t.databaseThere ? file : gone;
            if (t.databaseThere)
                s.tick();
            else
                QVERIFY_THROWS_EXCEPTION(DovrekError, s.tick());
            QCOMPARE(dm->TarvoDB.connected(), t.databaseThere);
            QCOMPARE(w.console.texts().mid(seen), t.newLines);
            for (qsizetype i = seen; i < w.console.lines.size(); ++i)
                QCOMPARE(w.console.lines.at(i).renk, QStringLiteral("KIRMIZI"));
            seen = w.console.lines.size();
        }
        QCOMPARE(dm->TarvoDB.lockWait(), 30000);
    }

    void runEntryWithTheDatabaseDownCountsNothing()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        RunState state;
        FakeWindow w(*dm, state);
        dm->global_connectionstring = QDir(dir.path()).filePath(QStringLiteral("yok/tarvo.db"));
        w.run.execute(); // the counter refresh cannot reconnect
        QCOMPARE(state.UygulamaIslemdeCount, 0);
        QCOMPARE(w.runsStarted, 0);
        QVERIFY(!w.console.lines.isEmpty());
        QCOMPARE(w.console.lines.last().renk, QStringLiteral("KIRMIZI"));
    }

    void serviceAddresses()
    {
        const ServiceAddresses d = ServiceAddresses::defaults(QStringLiteral("ege.example"));
        QCOMPARE(d.KontrolHizmetiWSAdres, QStringLiteral("https://ege.example:8443/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"));
        QCOMPARE(d.FazlaMesaiWSAdres, QStringLiteral("https://ege.example:8443/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"));

        QTemporaryDir tmp;
        const QString ini = QDir(tmp.path()).filePath(QStringLiteral("ServisAdresleri.ini"));
        ServiceAddresses a = d;
        a.applyIni(ini); // no file: defaults stay
        QCOMPARE(a.TescilHizmetiWSAdres, d.TescilHizmetiWSAdres);

        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ADRESLER]\r\ntescilhizmetiwsadres=https://tescil.example/ws\r\nIGHBWSAdres=\r\n"
                "FazlaMesaiWSAdres=\r\n");
        f.close();
        a.applyIni(ini);
        QCOMPARE(a.TescilHizmetiWSAdres, QStringLiteral("https://tescil.example/ws"));
        QCOMPARE(a.KontrolHizmetiWSAdres, QString()); // missing key empties the address
        QCOMPARE(a.IGHBWSAdres, QString());
        QCOMPARE(a.FazlaMesaiWSAdres, d.FazlaMesaiWSAdres); // empty value keeps the default

        const QStringList memo = a.memoLines();
        QCOMPARE(memo.size(), 7 * 2 + 6);
        QCOMPARE(memo.at(0), QStringLiteral("KontrolHizmetiWSAdres"));
        QCOMPARE(memo.at(2), QStringLiteral("---------------------"));
        QCOMPARE(memo.at(3), QStringLiteral("TescilHizmetiWSAdres"));
        QCOMPARE(memo.last(), d.FazlaMesaiWSAdres);
    }

    void autoClose_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("due");
        QTest::newRow("no file") << QByteArray() << QTime(18, 30) << false;
        QTest::newRow("18:30 at 18:30:59") << QByteArray("[Main]\nAutoCloseTime=18:30\n") << QTime(18, 30, 59) << true;
        QTest::newRow("18:30 at 18:31") << QByteArray("[Main]\nAutoCloseTime=18:30\n") << QTime(18, 31, 0) << false;
        QTest::newRow("seconds ignored") << QByteArray("[main]\nautoclosetime=18:30:45\n") << QTime(18, 30, 1) << true;
        QTest::newRow("missing key") << QByteArray("[Main]\n") << QTime(9, 12) << true;
        QTest::newRow("not a time") << QByteArray("[Main]\nAutoCloseTime=akşam\n") << QTime(9, 12) << true;
    }
    void autoClose()
    {
        QFETCH(QByteArray, content);
        QFETCH(QTime, now);
        QFETCH(bool, due);
        QTemporaryDir tmp;
        const QString ini = QDir(tmp.path()).filePath(QStringLiteral("dvautoclose.ini"));
        if (!content.isEmpty()) {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QCOMPARE(AutoClose::dueAt(ini, now), due);
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
