// The real program and the claims of its calls in the database: a record kept by one
// installation holds its row for every other installation on the database, and for this one
// whatever way it reaches the database or reads its journal; a copy of its folder is another
// installation, and its folder without its file or on a renamed host sends no row of its own
// claims twice; a copy of the database is another database, whose rows stay held and into
// which nothing is posted.
#include "support/JournalFiles.h"
#include "KeptFixture.h"

#include "support/LockingPeer.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/Installation.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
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
void keepFirstRow(Prog &a, const std::function<void()> &beforeTheCall = {})
{
    queueDeclaration(a.db(), 1, QStringLiteral("R-1"));
    QVERIFY2(startLife(a), a.all().constData());
    if (beforeTheCall)
        beforeTheCall();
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

enum class Loss { ClaimDeleted, ClaimTableDropped, BackupFromBeforeTheCall, RestoredAtNewInode, MovedToAnotherFileSystem,
                  EarlierEntryFolderRenamed };

// The journal's entries as the version before wrote them: the database named by its path alone.
void asEarlierEntries(const QString &journal, const QString &db)
{
    QFile f(journal);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<journal::Entry> entries = journal::parseFiles({f.readAll()}).entries;
    f.close();
    QVERIFY(!entries.isEmpty());
    QByteArray lines;
    for (journal::Entry e : entries) {
        e.database = DatabaseIdentity::fromLegacy(QStringLiteral("sqlite:") + QFileInfo(db).canonicalFilePath());
        lines += journal::entryLine(e) + '\n';
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(lines), lines.size());
}

// A consistent copy of a database that a program has open (SQLite's own, through its log).
void backUp(const QString &db, const QString &to)
{
    QFile::remove(to);
    exec(db, QStringLiteral("VACUUM INTO '%1'").arg(to));
}

// The file put back at its path as a new file (another inode), without its log.
void replaceWith(const QString &db, const QString &from)
{
    QFile::remove(db + QStringLiteral("-wal"));
    QFile::remove(db + QStringLiteral("-shm"));
    QFile::remove(db);
    QVERIFY(QFile::copy(from, db));
}

enum class Way { UnreadableJournal, HardLink, FileBindMount, FolderBindMount, CopyOfTheFile };

// The program started on a host of another name (a UTS namespace of its own); empty when this
// machine allows none.
QStringList otherHostPrefix(const QString &hostName)
{
    for (const QStringList &opts : {QStringList{QStringLiteral("-u")}, QStringList{QStringLiteral("-r"), QStringLiteral("-u")}}) {
        if (QProcess::execute(QStringLiteral("unshare"), opts + QStringList{QStringLiteral("hostname"), hostName}) == 0)
            return QStringList{QStringLiteral("unshare")} + opts
                + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("hostname \"$0\" && exec \"$1\""), hostName};
    }
    return {};
}

// The installation's id as its file holds it.
QString installationId(const QString &folder)
{
    QFile f(QDir(folder).filePath(kKurulumDosyasi));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readLine()).trimmed();
}

// R-1 queued and sent; the program is killed while the call is on the wire (the service has
// it, no answer has come), its claim standing and nothing kept.
void killOnTheWire(Prog &a)
{
    queueDeclaration(a.db(), 1, QStringLiteral("R-1"));
    QVERIFY2(startLife(a), a.all().constData());
    a.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(20000));
    sendCommand(quint16(a.port), QStringLiteral("MSJ"));
    QVERIFY2(QTest::qWaitFor([&] { return a.sends.requestCount() == 1; }, 30000), a.all().constData());
    QCOMPARE(endBySignal(a.p, SIGKILL), -1);
    QCOMPARE(settledQuery(a.db(), kClaims), 1);
    QVERIFY(a.journalEntries() <= 0);
}

// A line names another installation, at a sentence's start or within it.
bool namesAnotherInstallation(const QByteArray &out)
{
    return QString::fromUtf8(out).contains(QStringLiteral("başka bir Dovrek kurulumu"), Qt::CaseInsensitive);
}

// A run that has passed R-1: R-2, queued now, is sent and recorded in it, and the run is over.
void runPastFirstRow(Prog &p)
{
    const QString secondRecorded = QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 2 AND WSSTATU = 17 AND WSGUID = 'G-2'");
    queueDeclaration(p.db(), 2, QStringLiteral("R-2"));
    p.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-2"))));
    sendCommand(quint16(p.port), QStringLiteral("MSJ"));
    QVERIFY2(p.waitFor(secondRecorded, 1), p.all().constData());
    QVERIFY2(p.waitIdle(), p.all().constData());
}

enum class Copy { ByAnotherUser, FirstRenamed };
enum class Own { FileDeletedKept, HostRenamedKept, FileDeletedOnTheWire };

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

    // A's folder copied to B while A is stopped; A then keeps R-1 and is killed. B, started
    // on A's database by a user who cannot read A's installation file, or after A's folder
    // was renamed, is another installation: it does not send R-1. A, started again (from its
    // new name), posts it. One call in all.
    void copiedFolder_data()
    {
        QTest::addColumn<Copy>("copy");
        QTest::newRow("the copy started by a user who cannot read A's file") << Copy::ByAnotherUser;
        QTest::newRow("A's folder renamed after the copy") << Copy::FirstRenamed;
    }
    void copiedFolder()
    {
        QFETCH(Copy, copy);
        Prog a(kShortLockWaitMs);
        QVERIFY2(startLife(a), a.all().constData());
        QCOMPARE(endBySignal(a.p), 0);
        const QString aFile = QDir(a.dir.path()).filePath(kKurulumDosyasi);
        const QString aId = installationId(a.dir.path());
        QVERIFY(!QUuid::fromString(aId).isNull());
        Prog b(kShortLockWaitMs);
        b.useDatabase(a.db());
        QVERIFY(QFile::copy(aFile, QDir(b.dir.path()).filePath(kKurulumDosyasi)));
        keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;

        ProgramDir::Start bHow, aHow;
        std::unique_ptr<MovedFolder> folder;
        QString journal = a.journal();
        if (copy == Copy::ByAnotherUser) {
            const std::optional<QStringList> prefix = withoutRootRights();
            if (!prefix)
                QSKIP("neither an ordinary user nor root without its capabilities is at hand");
            bHow.prefix = *prefix;
            // A's file is private to A's user (the program makes it so), here another user.
            QVERIFY(QFile::setPermissions(aFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            if (::geteuid() == 0)
                QCOMPARE(::chown(QFile::encodeName(aFile).constData(), 65534, 65534), 0);
            else
                QVERIFY(QFile::setPermissions(aFile, QFileDevice::Permissions()));
        } else {
            folder = std::make_unique<MovedFolder>(a.dir.path());
            QVERIFY(folder->moved);
            a.database = QDir(folder->to).filePath(QStringLiteral("tarvo.db"));
            b.useDatabase(a.database);
            aHow.from = folder->to;
            journal = QDir(folder->to).filePath(kJournal);
        }
        QVERIFY2(startLife(b, bHow), b.all().constData());
        runPastFirstRow(b);
        QCOMPARE(requestsFor(b.sends, kKontrolPath, QStringLiteral("R-1")), 0);
        QCOMPARE(b.sends.requestCount(), 1);
        QCOMPARE(b.settled(kClaims), 1);
        QCOMPARE(endBySignal(b.p), 0);
        const QString bId = installationId(b.dir.path());
        QVERIFY(!QUuid::fromString(bId).isNull());
        QVERIFY(bId != aId);

        if (copy == Copy::ByAnotherUser) {
            if (::geteuid() == 0)
                QCOMPARE(::chown(QFile::encodeName(aFile).constData(), 0, 0), 0);
            QVERIFY(QFile::setPermissions(aFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QVERIFY2(startLife(a, aHow), a.all().constData());
        postedOnce(a, journal);
        QVERIFY2(!namesAnotherInstallation(a.all()), a.all().constData());
        QCOMPARE(requestsFor(b.sends, kKontrolPath, QStringLiteral("R-1")), 0);
        QCOMPARE(installationId(aHow.from.isEmpty() ? a.dir.path() : aHow.from), aId);
    }

    // A's own claim of R-1 stands when A starts again without its installation file, or on
    // a host renamed since: R-1 is not sent twice and A does not take its own claim for
    // another installation's. A renamed host keeps A's id.
    void ownClaimAfterwards_data()
    {
        QTest::addColumn<Own>("own");
        QTest::newRow("file deleted, record kept") << Own::FileDeletedKept;
        QTest::newRow("host renamed, record kept") << Own::HostRenamedKept;
        QTest::newRow("file deleted, call on the wire") << Own::FileDeletedOnTheWire;
    }
    void ownClaimAfterwards()
    {
        QFETCH(Own, own);
        Prog a(kShortLockWaitMs);
        if (own == Own::FileDeletedOnTheWire)
            killOnTheWire(a);
        else
            keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;
        const QString id = installationId(a.dir.path());
        ProgramDir::Start how;
        if (own == Own::HostRenamedKept) {
            how.prefix = otherHostPrefix(QStringLiteral("yeni-istasyon"));
            if (how.prefix.isEmpty())
                QSKIP("no UTS namespace here (unshare -u refused): the host cannot be renamed for the program");
        } else {
            QVERIFY(QFile::remove(QDir(a.dir.path()).filePath(kKurulumDosyasi)));
        }
        QVERIFY2(startLife(a, how), a.all().constData());
        runPastFirstRow(a);
        QCOMPARE(requestsFor(a.sends, kKontrolPath, QStringLiteral("R-1")), 1);
        if (own == Own::FileDeletedOnTheWire) {
            // Held until the ministry says what became of the call.
            QCOMPARE(a.settled(kClaims), 1);
            QCOMPARE(a.settled(kRecorded), 0);
            // The claim names this folder: its line says so, not that another installation made it.
            QVERIFY2(!namesAnotherInstallation(a.all()), a.all().constData());
            QCOMPARE(endBySignal(a.p), 0);
            return;
        }
        QVERIFY2(!namesAnotherInstallation(a.all()), a.all().constData());
        QCOMPARE(a.settled(kRecorded), 1);
        QCOMPARE(a.settled(kClaims), 0);
        QVERIFY(journalfiles::holdsNothing(a.journal()));
        QCOMPARE(endBySignal(a.p), 0);
        QCOMPARE(installationId(a.dir.path()) == id, own == Own::HostRenamedKept);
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

    // A kept R-1 whose claim is gone or whose database came back another way: the record is
    // posted with the GUID of the one call, never taken for written because no claim names it.
    void keptRecordWithoutItsClaim_data()
    {
        QTest::addColumn<int>("loss");
        QTest::newRow("claim deleted by hand") << int(Loss::ClaimDeleted);
        QTest::newRow("claims' table dropped") << int(Loss::ClaimTableDropped);
        QTest::newRow("database a backup from before the call") << int(Loss::BackupFromBeforeTheCall);
        QTest::newRow("database restored at a new inode") << int(Loss::RestoredAtNewInode);
        QTest::newRow("folder moved to another file system") << int(Loss::MovedToAnotherFileSystem);
        QTest::newRow("an earlier version's entry, the folder renamed") << int(Loss::EarlierEntryFolderRenamed);
    }
    void keptRecordWithoutItsClaim()
    {
        QFETCH(int, loss);
        Prog a(kShortLockWaitMs);
        const QString backup = QDir(a.dir.path()).filePath(QStringLiteral("../yedek-%1.db").arg(::getpid()));
        if (Loss(loss) == Loss::BackupFromBeforeTheCall)
            keepFirstRow(a, [&] { backUp(a.db(), backup); });
        else
            keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;
        ProgramDir::Start how;
        QString journal = a.journal();
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/dovrek-tasima-XXXXXX"));
        std::unique_ptr<MovedFolder> renamed;
        switch (Loss(loss)) {
        case Loss::EarlierEntryFolderRenamed:
            asEarlierEntries(a.journal(), a.db());
            renamed = std::make_unique<MovedFolder>(a.dir.path());
            QVERIFY(renamed->moved);
            a.database = QDir(renamed->to).filePath(QStringLiteral("tarvo.db"));
            how.from = renamed->to;
            journal = QDir(renamed->to).filePath(kJournal);
            break;
        case Loss::ClaimDeleted:
            exec(a.db(), QStringLiteral("DELETE FROM DOVREKTALEP"));
            break;
        case Loss::ClaimTableDropped:
            exec(a.db(), QStringLiteral("DROP TABLE DOVREKTALEP"));
            break;
        case Loss::BackupFromBeforeTheCall:
            replaceWith(a.db(), backup);
            QFile::remove(backup);
            break;
        case Loss::RestoredAtNewInode:
            backUp(a.db(), backup);
            replaceWith(a.db(), backup);
            QFile::remove(backup);
            break;
        case Loss::MovedToAnotherFileSystem: {
            struct stat here{}, there{};
            if (!elsewhere.isValid() || ::stat(QFile::encodeName(a.dir.path()).constData(), &here) != 0
                || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
                QSKIP("no other file system to move the folder to");
            const QString to = QDir(elsewhere.path()).filePath(QStringLiteral("kurulum"));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), a.dir.path(), to}), 0);
            QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), a.dir.path()}), 0);
            QVERIFY(QDir().mkpath(a.dir.path()));
            how.from = to;
            a.database = QDir(to).filePath(QStringLiteral("tarvo.db"));
            journal = QDir(to).filePath(kJournal);
            break;
        }
        }
        QVERIFY2(startLife(a, how), a.all().constData());
        QVERIFY2(!a.out.contains("zaten yazılmış"), a.all().constData());
        QVERIFY2(!a.out.contains("başka bir veritabanının"), a.all().constData());
        postedOnce(a, journal);
    }

    // A new database file where the old one was (it may well get the old inode): nothing of the
    // old one's record is posted into it, and its own R-1, the same row as far as it can tell,
    // is held all the same, since the ministry has the call.
    void newDatabaseInTheOldOnesPlace()
    {
        Prog a(kShortLockWaitMs);
        keepFirstRow(a);
        if (QTest::currentTestFailed())
            return;
        const QString old = a.db() + QStringLiteral(".eski");
        QVERIFY(QFile::rename(a.db(), old));
        QFile::remove(a.db() + QStringLiteral("-wal"));
        QFile::remove(a.db() + QStringLiteral("-shm"));
        // The same tables and rows, made anew, with an id of their own.
        QVERIFY(QFile::copy(old, a.db()));
        exec(a.db(), QStringLiteral("DELETE FROM DOVREKVERITABANI"));
        exec(a.db(), QStringLiteral("DELETE FROM DOVREKTALEP"));
        QFile::remove(old);
        QVERIFY2(startLife(a), a.all().constData());
        QVERIFY2(a.waitOut("HATA: Bekleyen kayıt dosyasında başka bir veritabanının ("), a.all().constData());
        sendCommand(quint16(a.port), QStringLiteral("MSJ"));
        QVERIFY2(a.waitOut("kaydedilmeyi bekliyor; bu satır gönderilmeyecek."), a.all().constData());
        QVERIFY2(a.waitIdle(), a.all().constData());
        QCOMPARE(endBySignal(a.p), 0);
        QCOMPARE(a.sends.requestCount(), 1);
        QCOMPARE(a.settled(kRecorded), 0);
        QCOMPARE(a.journalEntries(), 1);
    }

    // The program killed while the call is on the wire leaves its claim alone. Read, it is this
    // installation's: the row goes again (the one window). Unreadable, it holds the row with a
    // line that names it.
    void claimOnTheWire_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::newRow("claim as written") << false;
        QTest::newRow("claim's text unreadable") << true;
    }
    void claimOnTheWire()
    {
        QFETCH(bool, garbled);
        Prog a(kShortLockWaitMs);
        queueDeclaration(a.db(), 1, QStringLiteral("R-1"));
        QVERIFY2(startLife(a), a.all().constData());
        a.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(3000));
        sendCommand(quint16(a.port), QStringLiteral("MSJ"));
        QTRY_COMPARE_WITH_TIMEOUT(a.sends.requestCount(), 1, 10000);
        QCOMPARE(endBySignal(a.p, SIGKILL), -1);
        // The fake answers nobody before its delay is over.
        QTest::qWait(3500);
        QCOMPARE(settledQuery(a.db(), kClaims), 1);
        if (garbled)
            exec(a.db(), QStringLiteral("UPDATE DOVREKTALEP SET SURUM = 'bozuk{'"));
        a.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-2"))));
        QVERIFY2(startLife(a), a.all().constData());
        sendCommand(quint16(a.port), QStringLiteral("MSJ"));
        if (garbled) {
            QVERIFY2(a.waitOut("okunamıyor; satır gönderilmeyecek"), a.all().constData());
            QVERIFY2(a.out.contains("(DOVREKTALEP, KAYITID '"), a.all().constData());
            QVERIFY2(a.waitIdle(), a.all().constData());
            QCOMPARE(a.sends.requestCount(), 1);
            QCOMPARE(a.settled(kClaims), 1);
        } else {
            QVERIFY2(a.waitOut("cevabı gelmeden program kapanmış; satır yeniden gönderilecek"), a.all().constData());
            QTRY_COMPARE_WITH_TIMEOUT(a.sends.requestCount(), 2, 15000);
            QVERIFY2(a.waitIdle(), a.all().constData());
        }
        QCOMPARE(endBySignal(a.p), 0);
    }
};

QTEST_GUILESS_MAIN(TestClaims)
#include "tst_claims.moc"
