// One running program per installation and per user: the locks and the bring-forward
// request in one process, then the real program started twice (also with different
// temporary folders, and as another installation of the same user), killed, and started
// again, over lock files of any content, each second start saying why it ends; a lock in the
// program's folder that cannot be taken ends the start with an error, and so does a database
// that cannot be reached, with its cause.
#include "ProgramFixture.h"

#include "platform/LockFile.h"

#include <QLibraryInfo>
#include <QLocalServer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

using namespace program;

namespace {

// A start that ends at once with an error: status 1, every line of standard error a
// "HATA|" line, nothing published.
void expectFailedStart(ProgramDir &dir, const QString &expected, const ProgramDir::Start &how = {})
{
    QProcess p;
    dir.start(p, how);
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(expected), qPrintable(err));
    for (const QString &line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QLatin1String("HATA|")), qPrintable(line));
    QCOMPARE(query(dir.db(), QStringLiteral("SELECT COUNT(*) FROM DOVREK WHERE DOVREKIPPORT IS NOT NULL")), 0);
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
        // The first, on this very thread, cannot answer while the second waits: a first busy
        // with a run. The request reaches it all the same once its event loop turns.
        QCOMPARE(second.askFirstToRestore(500), SingleInstance::Restore::NoAnswer);
        QTRY_COMPARE(restore.count(), 1);

        first.reset(); // the first ends: the next start is first again
        SingleInstance third(name);
        QVERIFY(third.tryBecomeFirst());
    }

    void noFirstToAsk()
    {
        SingleInstance lone(uniqueName());
        QCOMPARE(lone.askFirstToRestore(300), SingleInstance::Restore::Unreachable);
    }

    // A lock file is held by one holder at a time, in this process as in others, and stays
    // behind when it is let go; something else in its place is a failure with its reason.
    void lockFileInOneProcess()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("dovrek.lock"));
        auto first = std::make_unique<LockFile>(path);
        QCOMPARE(first->acquire(), LockFile::State::Held);
        LockFile second(path);
        QCOMPARE(second.acquire(), LockFile::State::Busy);
        first.reset();
        QVERIFY(QFile::exists(path));
        QCOMPARE(second.acquire(), LockFile::State::Held);

        LockFile folderInPlace(folder.path());
        QCOMPARE(folderInPlace.acquire(), LockFile::State::Failed);
        QCOMPARE(folderInPlace.reason(), QStringLiteral("bir klasör, dosya değil"));
    }

    // A service with a private temporary folder and a start from a shell use one database:
    // the second start ends, and the first keeps its handshake row.
    void oneInstancePerFolderWhateverTheTemporaryFolder()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QTemporaryDir tmpA, tmpB;
        ProgramDir::Start inA, inB;
        inA.env.insert(QStringLiteral("TMPDIR"), tmpA.path());
        inB.env.insert(QStringLiteral("TMPDIR"), tmpB.path());
        QProcess first;
        dir.start(first, inA);
        const int port = waitForPublishedPort(dir.db(), first);
        QVERIFY2(port, first.readAllStandardError().constData());

        exec(dir.db(), QStringLiteral("UPDATE PROGRAMSTATUS SET APPINUSE = 7 WHERE NAME = 'Dovrek'"));
        QProcess second;
        dir.start(second, inB);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT COUNT(*) FROM DOVREK")), 1);
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")), port);
        QCOMPARE(query(dir.db(), QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 7);
        QCOMPARE(endBySignal(first), 0);
    }

    // Something else where the installation's lock file belongs, which anyone who can write
    // the folder can put there: the start ends with the reason instead of running unguarded.
    void installationLockNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("symlink to a file") << "symlink";
        QTest::newRow("socket") << "socket";
    }
    void installationLockNotAFile()
    {
        QFETCH(QString, kind);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        const QString lock = QDir(dir.path()).filePath(QStringLiteral("dovrek.lock"));
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("hedef"));
        QLocalServer socket;
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(lock));
        } else if (kind == QLatin1String("symlink")) {
            QFile t(target);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write("baskasinin");
            t.close();
            QVERIFY(QFile::link(target, lock));
        } else {
            QVERIFY(socket.listen(lock));
        }
        expectFailedStart(dir, QStringLiteral("HATA|Kurulum kilidi alınamadı (%1): ").arg(lock));
        if (kind == QLatin1String("symlink")) {
            QFile t(target);
            QVERIFY(t.open(QIODevice::ReadOnly));
            QCOMPARE(t.readAll(), QByteArray("baskasinin"));
        }
    }

    // A lock file the starting user may not open.
    void installationLockWithoutPermission()
    {
        const std::optional<QStringList> prefix = withoutRootRights();
        if (!prefix)
            QSKIP("neither an ordinary user nor root without its capabilities is at hand");
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        const QString lock = QDir(dir.path()).filePath(QStringLiteral("dovrek.lock"));
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        ProgramDir::Start how;
        how.prefix = *prefix;
        how.env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // the system's reason in English
        // ... unless Qt's Turkish translation, which the program loads, has the reason.
        const bool turkish = QFile::exists(
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_tr.qm")));
        expectFailedStart(dir,
                          QStringLiteral("HATA|Kurulum kilidi alınamadı (%1): %2")
                              .arg(lock, turkish ? QStringLiteral("İzin reddedildi") : QStringLiteral("Permission denied")),
                          how);
    }

    // A lock file of the user's that cannot be opened at all guards nothing: the installation's
    // lock does, and the program starts.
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
        QCOMPARE(second.readAllStandardError(), QByteArray());
        // The first runs without a display: it has no window to bring forward, says so, and
        // writes no complaint of Qt's about it.
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("GUMRUK|SIYAH|> Bu kurulumda (%1) Dovrek zaten çalışıyor: bir kurulumda bir Dovrek çalışır. O "
                                "ekransız çalışıyor, öne getirilecek bir penceresi yok; bu başlatma sona eriyor.\n")
                     .arg(dir.path()));
        QTest::qWait(300);
        QCOMPARE(first.readAllStandardError(), QByteArray());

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

    // Another installation of the same user (another folder, another database) meets the
    // first's lock of the user: it brings the first forward and ends, and says so.
    void oneProgramPerUser()
    {
        ProgramDir a(TempAppDir::Contents::CurrentSchema), b(TempAppDir::Contents::CurrentSchema);
        QProcess first;
        a.start(first);
        QVERIFY2(waitForPublishedPort(a.db(), first), first.readAllStandardError().constData());
        QProcess second;
        ProgramDir::Start sameUser;
        sameUser.env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), a.instanceName());
        b.start(second, sameUser);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("GUMRUK|SIYAH|> Bu kullanıcının bir Dovrek'i bu makinede zaten çalışıyor (başka bir kurulumunki "
                                "de olabilir): bir kullanıcıya bir Dovrek çalışır (kilit: %1). O ekransız çalışıyor, öne getirilecek "
                                "bir penceresi yok; bu başlatma sona eriyor.\n")
                     .arg(a.lockPath()));
        QCOMPARE(query(b.db(), QStringLiteral("SELECT COUNT(*) FROM DOVREK WHERE DOVREKIPPORT IS NOT NULL")), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(endBySignal(first), 0);
    }

    // A failed connection to SQL Server: the start's line, the cause with the settings that
    // decide it, and an invalid certificate setting, which the start reports although it never
    // came to use it.
    void sqlServerStartFailureSaysWhy()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=FreeTDS\nSunucuAdi=127.0.0.1,%1\nDatabaseAdi=TARVO\n"
                                          "DatabaseKullanici=sa\nDatabaseSifre=Gizli-Parola-42\nSunucuSertifikasinaGuven=evet\n")
                               .arg(port));
        QProcess p;
        dir.start(p);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral(
                     "HATA|Veritabanı bağlantısı kurulamadı! Lütfen bağlantı ayarlarınızı kontrol ediniz...\n"
                     "HATA|Veritabanına bağlanılamadı: 127.0.0.1 makinesinde %1 kapısını dinleyen yok ya da makineye "
                     "ulaşılamıyor (SQL Server çalışıyor mu, TCP/IP açık mı, güvenlik duvarı geçiriyor mu?). Surucu "
                     "\"FreeTDS\" (FreeTDS, ")
                                      .arg(port)),
                 qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("HATA|dovrek.ini: SunucuSertifikasinaGuven \"evet\" geçersiz (0 veya 1 olmalı); 0 "
                                             "alınıyor: sunucunun sertifikası doğrulanır.\n"
                                             "HATA|Dovrek durdu: başlatılamadı (çıkış durumu 1).\n")),
                 qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("Gizli-Parola-42")));
    }

    void startFailureEndsWithTheMessage()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=SQLITE\nDatabaseAdi=yok/tarvo.db\n"));
        expectFailedStart(dir, QStringLiteral("HATA|Veritabanı bağlantısı kurulamadı! Lütfen bağlantı "
                                              "ayarlarınızı kontrol ediniz...\nHATA|"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
