// One running program per user: the lock and the bring-forward request in one process,
// then the real program started twice, killed, and started again.
#include "app/SingleInstance.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "support/FixtureDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

QString uniqueName() { return QStringLiteral("DOVREK_TEST_") + QUuid::createUuid().toString(QUuid::Id128); }

// Reads one integer from the program's database through a connection of the test's own.
int query(const QString &dbFile, const QString &sql, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    try {
        Database db;
        db.setConnection(Database::Engine::SQLite, dbFile);
        db.open();
        Dataset ds(&db, QStringLiteral("q"), {sql});
        ds.open();
        const int v = ds.isEmpty() || ds.isNull(ds.fieldNames().first()) ? -1 : ds.asInteger(ds.fieldNames().first());
        ds.close();
        db.close();
        if (ok)
            *ok = true;
        return v;
    } catch (const DovrekError &) {
        return -1; // busy while the program writes; the caller tries again
    }
}

void exec(const QString &dbFile, const QString &sql)
{
    for (int i = 0; i < 50; ++i) {
        try {
            Database db;
            db.setConnection(Database::Engine::SQLite, dbFile);
            db.open();
            db.exec(sql);
            db.close();
            return;
        } catch (const DovrekError &) {
            QTest::qWait(100);
        }
    }
    QFAIL("database stayed busy");
}

// The program publishes its listener port once its start-up has run.
bool waitForPublishedPort(const QString &dbFile, QProcess &p, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.state() == QProcess::NotRunning)
            return false;
        if (query(dbFile, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK ORDER BY DOVREKID LIMIT 1")) > 0)
            return true;
        QTest::qWait(100);
    }
    return false;
}

class ProgramDir
{
public:
    ProgramDir() : m_name(uniqueName())
    {
        m_exe = QDir(m_app.path()).filePath(QStringLiteral("dovrek"));
        QFile::copy(QStringLiteral(DOVREK_EXE), m_exe);
        QFile::setPermissions(m_exe, QFile::permissions(QStringLiteral(DOVREK_EXE)));
    }
    TempAppDir &app() { return m_app; }
    QString db() const { return m_app.dbPath(); }

    void start(QProcess &p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), m_name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_app.path());
        p.start(m_exe, {});
        QVERIFY(p.waitForStarted());
    }

private:
    TempAppDir m_app;
    QString m_name;
    QString m_exe;
};

void stop(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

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
        stop(third);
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
