// One running program per user: the lock and the bring-forward request in one process,
// then the real program started twice, killed, and started again, over lock files of any
// content.
#include "ProgramFixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace program;

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondInstanceAsksTheFirst()
    {
        const QString name = uniqueName();
        auto first = std::make_unique<SingleInstance>(name);
        QVERIFY(first->tryBecomeFirst());
        QSignalSpy restore(first.get(), &SingleInstance::restoreRequested);

        SingleInstance second(name);
        QVERIFY(!second.tryBecomeFirst());
        QVERIFY(second.askFirstToRestore(2000));
        QTRY_COMPARE(restore.count(), 1);

        first.reset(); // the first ends: the next start is first again
        SingleInstance third(name);
        QVERIFY(third.tryBecomeFirst());
    }

    void noFirstToAsk()
    {
        SingleInstance lone(uniqueName());
        QVERIFY(!lone.askFirstToRestore(300));
    }

    // A lock file that cannot be opened at all guards nothing: the program starts, as it
    // would when its semaphore could not be created.
    void unusableLockFileStillStarts()
    {
        SingleInstance first(uniqueName());
        QVERIFY(QDir().mkpath(first.lockPath())); // a folder where the file should be
        QVERIFY(first.tryBecomeFirst());
        QDir().rmdir(first.lockPath());
    }

    // Whatever a lock file holds, only a living owner blocks a start.
    void lockFileContents_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QByteArray noise(512, Qt::Uninitialized);
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("owner on another machine") << QByteArray("4242\ndovrek\nbaska-makine\n");
    }
    void lockFileContents()
    {
        QFETCH(QByteArray, content);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QFile lock(dir.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(content);
        lock.close();
        startAndEndCleanly(dir);
    }

    // Started at the same moment, one of two stays; the other asks it to come forward and ends.
    void twoStartsAtOnce()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QProcess a, b;
        dir.start(a);
        dir.start(b);
        QVERIFY(QTest::qWaitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
                                15000));
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &stays = &ended == &a ? b : a;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QVERIFY2(waitForPublishedPort(dir.db(), stays), stays.readAllStandardError().constData());
        QTest::qWait(500);
        QCOMPARE(stays.state(), QProcess::Running);
        QCOMPARE(endBySignal(stays), 0);
    }

    void twoProcesses()
    {
        ProgramDir dir;
        QProcess first;
        dir.start(first);
        QVERIFY2(waitForPublishedPort(dir.db(), first), first.readAllStandardError().constData());

        // A second start ends at once and does not touch the database.
        exec(dir.db(), QStringLiteral("UPDATE PROGRAMSTATUS SET APPINUSE = 7 WHERE NAME = 'Dovrek'"));
        QProcess second;
        QElapsedTimer t;
        t.start();
        dir.start(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 7);
        QCOMPARE(first.state(), QProcess::Running);

        // A crash leaves nothing behind that blocks the next start.
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        exec(dir.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        QProcess third;
        dir.start(third);
        QVERIFY2(waitForPublishedPort(dir.db(), third), third.readAllStandardError().constData());
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);
        kill(third);
    }

    void startFailureEndsWithTheMessage()
    {
        ProgramDir dir;
        dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=SQLITE\nDatabaseAdi=yok/tarvo.db\n"));
        QProcess p;
        dir.start(p);
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("HATA: Veritabanı bağlantısı kurulamadı! Lütfen bağlantı ayarlarınızı "
                                             "kontrol ediniz...")),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
