// The real program and the claims of its calls in the database: a record kept by one
// installation holds its row for every other installation on the database, and for this one
// whatever way it reaches the database or reads its journal; a copy of the database is
// another database, whose rows stay held and into which nothing is posted.
#include "support/JournalFiles.h"
#include "KeptFixture.h"

#include "support/LockingPeer.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kept;

namespace {

const QByteArray kNotRecorded = "veritabanına yazılamadı; çalışma durduruldu, kayıt ";
constexpr int kShortLockWaitMs = 1000;
const QString kRecorded = QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1 AND WSSTATU = 17 AND WSGUID = 'G-1'");
const QString kClaims = QStringLiteral("SELECT COUNT(DISTINCT KAYITID) FROM DOVREKTALEP");

// A life of the program; the port a killed life left in the database does not count.
bool startLife(Prog &p, const ProgramDir::Start &how = {})
{
    exec(p.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
    return p.start(how);
}

// R-1 queued and sent; the service accepts it while the declaration application holds the
// database past the lock wait; the program is killed with the record kept, its claim standing.
void keepFirstRow(Prog &a)
{
    queueDeclaration(a.db(), 1, QStringLiteral("R-1"));
    QVERIFY2(startLife(a), a.all().constData());
    a.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(300));
    {
        LockingPeer peer(a.db(), a.sends, 1);
        sendCommand(quint16(a.port), QStringLiteral("MSJ"));
        QVERIFY2(a.waitOut(kNotRecorded), a.all().constData());
        QCOMPARE(endBySignal(a.p, SIGKILL), -1);
    }
    QCOMPARE(a.journalEntries(), 1);
    QCOMPARE(settledQuery(a.db(), kClaims), 1);
    QCOMPARE(a.sends.requestCount(), 1);
}

// The folder under another name for as long as it lives, then back where its owner removes it.
struct MovedFolder
{
    QString from, to;
    bool moved = false;
    MovedFolder(const QString &folder) : from(folder), to(folder + QStringLiteral("-tasindi"))
    {
        moved = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }
    ~MovedFolder()
    {
        if (moved)
            ::rename(QFile::encodeName(to).constData(), QFile::encodeName(from).constData());
    }
};

// The posted row, the call sent once in all, no claim left, nothing kept; a run sends nothing.
void postedOnce(Prog &a, const QString &journal)
{
    QVERIFY2(a.settled(kRecorded) == 1, a.all().constData());
    QCOMPARE(a.settled(kClaims), 0);
    QVERIFY(journalfiles::holdsNothing(journal));
    sendCommand(quint16(a.port), QStringLiteral("MSJ"));
    QVERIFY2(a.waitIdle(), a.all().constData());
    QCOMPARE(a.sends.requestCount(), 1);
    QCOMPARE(endBySignal(a.p), 0);
}

enum class Way { UnreadableJournal, HardLink, FileBindMount, FolderBindMount, CopyOfTheFile };

} // namespace

class TestClaims : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Two installations on one database: A keeps R-1 and is killed; B, started on A's
    // database, does not send it and names A's folder and workstation at its start and at its
    // run; A, started again (from its folder, or after the folder was moved with its journal
    // and database), posts it. One call in all.
    void anotherInstallation_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("A as it was") << false;
        QTest::newRow("A's folder moved") << true;
    }
    void anotherInstallation()
    {
        QFETCH(bool, moved);
        Prog a(kShortLockWaitMs);
        keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;

        Prog b(kShortLockWaitMs);
        b.useDatabase(a.db());
        QVERIFY2(startLife(b), b.all().constData());
        // One line for the other installation, naming its id, workstation and last folder,
        // where its answer may wait and what deleting the claim does.
        const QByteArray names = QStringLiteral("bilgisayar %1, son klasörü %2) 1 satırın çağrısını yaptı")
                                     .arg(QSysInfo::machineHostName(), a.dir.path())
                                     .toUtf8();
        QVERIFY2(b.waitOut(names), b.all().constData());
        QVERIFY(b.out.contains("Başka bir Dovrek kurulumu (kimlik "));
        QVERIFY(b.out.contains("KAYITID '"));
        QVERIFY(b.out.contains("bekleyenkayitlar.jsonl dosyasında olabilir"));
        QVERIFY(b.out.contains("satırı yeniden gönderir"));
        QCOMPARE(b.out.count(names), 1);
        sendCommand(quint16(b.port), QStringLiteral("MSJ"));
        QVERIFY2(b.waitOut(names, 2), b.all().constData());
        QVERIFY2(b.waitIdle(), b.all().constData());
        QCOMPARE(b.sends.requestCount(), 0);
        QCOMPARE(b.settled(kClaims), 1);
        QCOMPARE(endBySignal(b.p), 0);

        std::unique_ptr<MovedFolder> folder;
        ProgramDir::Start how;
        QString journal = a.journal();
        if (moved) {
            folder = std::make_unique<MovedFolder>(a.dir.path());
            QVERIFY(folder->moved);
            a.database = QDir(folder->to).filePath(QStringLiteral("tarvo.db"));
            how.from = folder->to;
            journal = QDir(folder->to).filePath(kJournal);
        }
        QVERIFY2(startLife(a, how), a.all().constData());
        QVERIFY(!a.out.contains("başka bir"));
        postedOnce(a, journal);
        QCOMPARE(b.sends.requestCount(), 0);
    }

    // A kept R-1, and the next life reaches what it needs another way: a journal it may not
    // read (then once it can), the database through a hard link, a bind mount of the file or
    // of its folder. R-1 is posted once and never sent again. A copy of the database made
    // after the claim, worked for one life: R-1 is not sent there and nothing is posted into
    // it; back on the first database R-1 is posted there.
    void reachedAnotherWay_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("journal unreadable") << int(Way::UnreadableJournal);
        QTest::newRow("hard link") << int(Way::HardLink);
        QTest::newRow("bind mount of the file") << int(Way::FileBindMount);
        QTest::newRow("bind mount of the folder") << int(Way::FolderBindMount);
        QTest::newRow("copy of the file") << int(Way::CopyOfTheFile);
    }
    void reachedAnotherWay()
    {
        QFETCH(int, way);
        Prog a(kShortLockWaitMs);
        keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;
        const QString db = a.db();
        QTemporaryDir elsewhere;
        const QString there = elsewhere.filePath(QStringLiteral("tarvo.db"));
        ProgramDir::Start how;
        switch (Way(way)) {
        case Way::UnreadableJournal: {
            const std::optional<QStringList> prefix = withoutRootRights();
            if (!prefix)
                QSKIP("neither an ordinary user nor root without its capabilities is at hand");
            how.prefix = *prefix;
            QVERIFY(QFile::setPermissions(a.journal(), QFileDevice::Permissions()));
            QVERIFY2(startLife(a, how), a.all().constData());
            QVERIFY2(a.waitOut("HATA: Bekleyen kayıt dosyası okunamadı ("), a.all().constData());
            sendCommand(quint16(a.port), QStringLiteral("MSJ"));
            QVERIFY2(a.waitOut("dosya okunamıyor; satır gönderilmeyecek."), a.all().constData());
            QVERIFY2(a.waitIdle(), a.all().constData());
            QCOMPARE(a.sends.requestCount(), 1);
            QCOMPARE(a.settled(kRecorded), 0);
            // Readable again: the next run reads it and posts what it keeps.
            QVERIFY(QFile::setPermissions(a.journal(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            sendCommand(quint16(a.port), QStringLiteral("MSJ"));
            QVERIFY2(a.waitOut("artık okunuyor."), a.all().constData());
            QVERIFY2(a.waitFor(kRecorded, 1), a.all().constData());
            postedOnce(a, a.journal());
            return;
        }
        case Way::HardLink:
            QCOMPARE(::link(QFile::encodeName(db).constData(), QFile::encodeName(there).constData()), 0);
            a.nameDatabase(there);
            break;
        case Way::FileBindMount: {
            QFile empty(there);
            QVERIFY(empty.open(QIODevice::WriteOnly));
            empty.close();
            how.prefix = bindMountPrefix(db, there);
            a.nameDatabase(there);
            break;
        }
        case Way::FolderBindMount:
            how.prefix = bindMountPrefix(a.dir.path(), elsewhere.path());
            a.nameDatabase(there);
            break;
        case Way::CopyOfTheFile: {
            QVERIFY(QFile::copy(db, there));
            a.useDatabase(there);
            QVERIFY2(startLife(a), a.all().constData());
            QVERIFY2(a.waitOut("HATA: Bekleyen kayıt dosyasında başka bir veritabanının ("), a.all().constData());
            sendCommand(quint16(a.port), QStringLiteral("MSJ"));
            QVERIFY2(a.waitOut("kaydedilmeyi bekliyor; bu satır gönderilmeyecek."), a.all().constData());
            QVERIFY2(a.waitIdle(), a.all().constData());
            QCOMPARE(endBySignal(a.p), 0);
            QCOMPARE(a.sends.requestCount(), 1);
            QCOMPARE(settledQuery(there, kRecorded), 0);
            QCOMPARE(settledQuery(there, QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = 1")), 10);
            QCOMPARE(settledQuery(there, kClaims), 1);
            QCOMPARE(a.journalEntries(), 1);
            a.useDatabase(QString());
            break;
        }
        }
        if ((Way(way) == Way::FileBindMount || Way(way) == Way::FolderBindMount) && how.prefix.isEmpty())
            QSKIP("no mount namespace here (unshare -r -m or unshare -m refused): the bind mount is not tried");
        QVERIFY2(startLife(a, how), a.all().constData());
        QVERIFY2(!a.out.contains("başka bir veritabanının"), a.all().constData());
        postedOnce(a, a.journal());
    }
};

QTEST_GUILESS_MAIN(TestClaims)
#include "tst_claims.moc"
