// The program as an administrator of a Debian workstation meets it: installed into a folder of
// its own and started from there, its service unit verified; every file it and its fixture tool
// make readable by its user only; and the run command on a database that a start made without
// the declaration application's tables, which that start names.
#include "KeptFixture.h"
#include "support/LockingPeer.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/stat.h>

using namespace kept;

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The permission bits of a file as the system has them (not Qt's view of the user's rights).
QString mode(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<none>");
    return QString::number(st.st_mode & 07777, 8);
}

struct Result
{
    int code = -1;
    QByteArray out, err;
};

Result run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
           int ms = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms))
        p.kill();
    p.waitForFinished(5000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// The program's environment without a display, and an instance name of the test's own.
QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), uniqueName());
    return env;
}

void startChild(QProcess &p, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(program, args);
    QVERIFY(p.waitForStarted());
}

QString missingTables(const QString &file, bool created)
{
    return QStringLiteral("HATA|Veritabanında Tarvo'nun tabloları yok: DOSYALAR, ADRES, KULLANICI, SABITLER, PROGRAMSTATUS, "
                          "FAALIYETRAPOREK (%1%2). Gömülü veritabanına eksik tabloları dovrek-fixture aracı ekler "
                          "(\"dovrek-fixture <dosya>\"; bash scripts/run.sh bunu her başlatmada yapar).\n")
        .arg(file, created ? QStringLiteral("; dosya şimdi oluşturuldu, DatabaseAdi yanlış yazılmış olabilir") : QString());
}

} // namespace

class TestWorkstation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "cmake --install" into a folder of its own: the program, its tool and the service unit
    // for that folder; from there the tool gives a new database the declaration application's
    // tables and the program starts on it, its files its user's alone, and ends on SIGTERM.
    void installedIntoAFolderOfItsOwn()
    {
        QTemporaryDir tmp;
        const QString prefix = QDir(tmp.path()).filePath(QStringLiteral("dovrek kurulum"));
        const Result install = run(QStringLiteral(DOVREK_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(DOVREK_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY2(install.code == 0, (install.out + install.err).constData());
        const QDir folder(prefix);
        QCOMPARE(folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({QStringLiteral("dovrek"), QStringLiteral("dovrek-fixture"), QStringLiteral("dovrek.service")}));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek"))), QStringLiteral("755"));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek-fixture"))), QStringLiteral("755"));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek.service"))), QStringLiteral("644"));

        QFile unitFile(folder.filePath(QStringLiteral("dovrek.service")));
        QVERIFY(unitFile.open(QIODevice::ReadOnly));
        const QByteArray unit = unitFile.readAll();
        for (const QByteArray &line : {QByteArray("ExecStart=\"") + prefix.toUtf8() + "/dovrek\"",
                                       QByteArray("WorkingDirectory=") + prefix.toUtf8(), QByteArray("User=dovrek"),
                                       QByteArray("Environment=QT_QPA_PLATFORM=offscreen"), QByteArray("Restart=always"),
                                       QByteArray("RestartSec=10"), QByteArray("StartLimitIntervalSec=0"),
                                       QByteArray("StandardOutput=journal"), QByteArray("StandardError=journal")})
            QVERIFY2(unit.split('\n').contains(line), line.constData());

        // An installation over this one keeps what the program keeps there.
        const QString db = folder.filePath(QStringLiteral("tarvo.db"));
        const Result fixture = run(folder.filePath(QStringLiteral("dovrek-fixture")), {db});
        QVERIFY2(fixture.code == 0, fixture.err.constData());
        QCOMPARE(mode(db), QStringLiteral("600"));
        QProcess p;
        startChild(p, folder.filePath(QStringLiteral("dovrek")), {}, headless());
        QVERIFY2(waitForPublishedPort(db, p), p.readAllStandardError().constData());
        for (const char *name : {"tarvo.db", "tarvo.db-wal", "tarvo.db-shm", "dovrek.lock"})
            QCOMPARE(mode(folder.filePath(QLatin1String(name))), QStringLiteral("600"));
        QCOMPARE(endBySignal(p), 0);
        const Result again = run(QStringLiteral(DOVREK_CMAKE),
                                 {QStringLiteral("--install"), QStringLiteral(DOVREK_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QCOMPARE(again.code, 0);
        QVERIFY(QFileInfo(db).size() > 0);
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("dovrek.lock"))));

        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed here: the unit was not verified");
        // Warnings (an unknown key, a value it cannot read) leave the status 0: nothing may be said.
        const Result verify = run(analyze, {QStringLiteral("verify"), folder.filePath(QStringLiteral("dovrek.service"))});
        QVERIFY2(verify.code == 0 && verify.err.isEmpty() && verify.out.isEmpty(), (verify.out + verify.err).constData());
    }

    // What an accepted call leaves in the folder while its post waits for the declaration
    // application's lock, and after: the journal and the working files are the user's alone,
    // like the database's side files.
    void journalAndWorkingFiles()
    {
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("R-1"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(1000));
        QVERIFY2(prog.start(), prog.all().constData());
        {
            LockingPeer peer(prog.db(), prog.sends);
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(prog.journal()); }, 20000), prog.all().constData());
            QCOMPARE(mode(prog.journal()), QStringLiteral("600"));
            QVERIFY(peer.locked());
            peer.release();
        }
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1"), 17), prog.all().constData());
        QVERIFY(prog.waitIdle());
        const QDir folder(prog.dir.path());
        for (const char *name : {"tempgidecek.xml", "sonuc.xml", "tarvo.db-wal", "tarvo.db-shm"})
            QCOMPARE(mode(folder.filePath(QLatin1String(name))), QStringLiteral("600"));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // A start before the run command (or with a mistyped DatabaseAdi) makes an empty database
    // and says which tables it lacks, in which file; it creates none of its own there. The run
    // command then gives that file the declaration application's tables, and the program
    // starts. The run command's build step stands aside: the program and the tool are copies.
    void runCommandOnADatabaseWithoutTheTables()
    {
        QTemporaryDir tree;
        const QDir root(tree.path());
        QVERIFY(root.mkpath(QStringLiteral("scripts")) && root.mkpath(QStringLiteral("build/tools")));
        QVERIFY(QFile::copy(QStringLiteral(DOVREK_SOURCE_DIR "/scripts/run.sh"), root.filePath(QStringLiteral("scripts/run.sh"))));
        QFile build(root.filePath(QStringLiteral("scripts/build.sh")));
        QVERIFY(build.open(QIODevice::WriteOnly));
        build.write("#!/usr/bin/env bash\nexit 0\n");
        build.close();
        for (const auto &[from, to] : {std::pair{QStringLiteral(DOVREK_EXE), QStringLiteral("build/dovrek")},
                                       std::pair{QStringLiteral(DOVREK_FIXTURE_EXE), QStringLiteral("build/tools/dovrek-fixture")}}) {
            QVERIFY(QFile::copy(from, root.filePath(to)));
            QVERIFY(QFile::setPermissions(root.filePath(to), QFile::permissions(from)));
        }
        const QString db = root.filePath(QStringLiteral("build/tarvo.db"));
        const QProcessEnvironment env = headless();

        for (const bool created : {true, false}) {
            const Result start = run(root.filePath(QStringLiteral("build/dovrek")), {}, env, 30000);
            QCOMPARE(start.code, 1);
            QVERIFY2(start.err.contains(missingTables(db, created).toUtf8()), start.err.constData());
        }
        QCOMPARE(mode(db), QStringLiteral("600"));
        {
            Database check;
            check.setConnection(Database::Engine::SQLite, db);
            check.open(Database::OpenMode::ExistingOnly);
            QVERIFY(!check.tableInfo(QStringLiteral("WSMESAJ")).exists);
        }

        QProcess p;
        startChild(p, QStringLiteral("bash"), {root.filePath(QStringLiteral("scripts/run.sh"))}, env);
        QVERIFY2(waitForPublishedPort(db, p), p.readAllStandardError().constData());
        QCOMPARE(endBySignal(p), 0);
        QCOMPARE(mode(db), QStringLiteral("600"));
    }
};

QTEST_GUILESS_MAIN(TestWorkstation)
#include "tst_workstation.moc"
