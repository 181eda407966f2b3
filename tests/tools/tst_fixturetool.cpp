// dovrek-fixture, the tool the run command uses on a new embedded database: it answers
// --help with its usage, refuses an option it does not know (and never takes one for a file
// name), gives a new file the declaration application's tables, readable by its user only, and
// an existing one those it lacks.
#include "tools/PeerTables.h"

#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
struct Result
{
    int code = -1;
    QByteArray out, err;
};

Result runTool(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(DOVREK_FIXTURE_EXE), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
} // namespace

class TestFixtureTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What is not a file name is answered, and no file is created in the folder.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("usageOnStdout");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << true;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << true;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--tablolar")} << 2 << false;
        QTest::newRow("no argument") << QStringList{} << 2 << false;
        QTest::newRow("two files") << QStringList{QStringLiteral("a.db"), QStringLiteral("b.db")} << 2 << false;
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(bool, usageOnStdout);
        QTemporaryDir dir;
        const Result r = runTool(dir.path(), args);
        QCOMPARE(r.code, code);
        QVERIFY((usageOnStdout ? r.out : r.err).contains("dovrek-fixture <"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A new file gets every table of the script; a second run changes nothing.
    void createsTheTables()
    {
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("tarvo.db"));
        for (int i = 0; i < 2; ++i) {
            const Result r = runTool(dir.path(), {file});
            QCOMPARE(r.code, 0);
        }
        Database db;
        db.setConnection(Database::Engine::SQLite, file);
        db.open();
        for (const QString &t : PeerTables::tableNames())
            QVERIFY2(db.tableInfo(t).exists, qPrintable(t));
        // It holds the users' service passwords: its user's alone.
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // A file that has some of the tables, or none (a start made it), gets the missing ones;
    // what is there stays as it is.
    void addsWhatIsMissing()
    {
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("tarvo.db"));
        {
            Database db;
            db.setConnection(Database::Engine::SQLite, file);
            db.open();
            db.exec(QStringLiteral("CREATE TABLE KULLANICI (KULLANICIID INTEGER PRIMARY KEY, LOGONADI varchar(12), OZEL int)"));
            db.exec(QStringLiteral("INSERT INTO KULLANICI (KULLANICIID, LOGONADI, OZEL) VALUES (7, 'ayse', 3)"));
            db.exec(QStringLiteral("CREATE TABLE BASKA (X int)"));
            db.close();
        }
        const Result r = runTool(dir.path(), {file});
        QCOMPARE(r.code, 0);
        Database db;
        db.setConnection(Database::Engine::SQLite, file);
        db.open();
        for (const QString &t : PeerTables::tableNames())
            QVERIFY2(db.tableInfo(t).exists, qPrintable(t));
        QVERIFY(db.tableInfo(QStringLiteral("BASKA")).exists);
        QVERIFY(db.tableInfo(QStringLiteral("KULLANICI")).column(QStringLiteral("OZEL")));
        Dataset q(&db, QStringLiteral("q"), {QStringLiteral("SELECT LOGONADI FROM KULLANICI WHERE KULLANICIID = 7")});
        q.open();
        QCOMPARE(q.asString(QStringLiteral("LOGONADI")), QStringLiteral("ayse"));
    }
};

QTEST_GUILESS_MAIN(TestFixtureTool)
#include "tst_fixturetool.moc"
