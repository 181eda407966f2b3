#pragma once
// The real program beside the declaration application when a service has accepted a call: its
// folder with a short lock wait and two fakes (the sends, the query service), the queued rows
// of each kind, the calls a fake received, and the rows as a record compares them.
#include "ProgramFixture.h"

#include "support/FakeSoapServer.h"
#include "transfer/OutcomeJournal.h"

#include <QDeadlineTimer>

using namespace program;

namespace kept {

const QString kKontrolPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS");
const QString kTescilPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/TescilWS");
const QString kIghbPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/IGHB");
const QString kMesaiPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/FazlaMesaiWS");
const QString kGumrukPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS");
const QString kJournal = QStringLiteral("bekleyenkayitlar.jsonl");
constexpr int kLockWaitMs = 2000;

enum class Kind { Control, Overtime };

QString declaration(const QString &refId)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Gelen><RefID>%1</RefID><KullaniciAdi>m</KullaniciAdi>"
                          "<Sifre>s</Sifre><BeyannameBilgi><Beyanname_no>B</Beyanname_no><Kap_adedi>1</Kap_adedi>"
                          "</BeyannameBilgi></Gelen>")
        .arg(refId);
}

// The statements that queue a declaration (its message row and its queue row).
QStringList declarationRows(int id, const QString &refId, const QString &xmlRef = QString())
{
    return {QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                           " WSMESAJXML, WSYENISISTEMMESAJTIPI) VALUES (%1, 1, 0, '%2', 'E', 'P', 10, '%3', 0)")
                .arg(id)
                .arg(refId, declaration(xmlRef.isEmpty() ? refId : xmlRef)),
            QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                           " WSMQMESAJZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                           " WSMQGECICITESCILIPTAL) VALUES (%1, %1, '%2', '', 10, 0, '2024-03-06 09:00:00', 0, 0, 0)")
                .arg(id)
                .arg(refId)};
}

void queueDeclaration(const QString &db, int id, const QString &refId, const QString &xmlRef = QString())
{
    for (const QString &sql : declarationRows(id, refId, xmlRef))
        exec(db, sql);
}

void queueRegistration(const QString &db, int id, const QString &refId)
{
    exec(db, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                            " WSIMZALANMISXML, WSYENISISTEMMESAJTIPI) VALUES (%1, 1, 1, '%2', 'E', 'P', 12,"
                            " CAST('IMZALI-BEYANNAME-DOSYASI' AS BLOB), 0)")
                 .arg(id)
                 .arg(refId));
    exec(db, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                            " WSMQMESAJZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                            " WSMQGECICITESCILIPTAL) VALUES (%1, %1, '%2', '', 12, 1, '2024-03-06 09:00:00', 0, 0, 0)")
                 .arg(id)
                 .arg(refId));
}

void queueOvertime(const QString &db, int id, const QString &refId)
{
    exec(db, QStringLiteral("INSERT INTO FAZLAMESAI (FAZLAMESAIID, REFID, KULLANICIADI, SIFRE, STATU)"
                            " VALUES (%1, '%2', 'm', 's', 1)")
                 .arg(id)
                 .arg(refId));
}

void queueReadyNotification(const QString &db, int id, const QString &refId)
{
    exec(db, QStringLiteral("INSERT INTO IGHB (IGHBID, REFID, TESISKODU, PLAKABILGISI, STATU) VALUES (%1, '%2', 'T1', '34 AB 12', 1)")
                 .arg(id)
                 .arg(refId));
}

// Requests to `path` whose body names the reference.
int requestsFor(const FakeSoapServer &server, const QString &path, const QString &refId)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        if (r.target == path.toLatin1() && r.bodyText().contains(QStringLiteral(">%1<").arg(refId)))
            ++n;
    return n;
}

int requestsTo(const FakeSoapServer &server, const QString &path)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        n += r.target == path.toLatin1() ? 1 : 0;
    return n;
}

QString wrapped(const QString &path, const QString &root)
{
    const QString ns = QString::fromLatin1(FakeAnswers::AspNetNs);
    if (path == kKontrolPath)
        return FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"), root);
    if (path == kTescilPath)
        return FakeAnswers::rootAnswer(QStringLiteral("TescilResponse"), root);
    if (path == kIghbPath)
        return FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), root);
    return FakeAnswers::rootAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"), root, ns, ns);
}

QString acceptedAnswer(Kind kind, const QString &guid)
{
    return wrapped(kind == Kind::Control ? kKontrolPath : kMesaiPath, FakeAnswers::rootResponse(guid, QStringLiteral("Alındı")));
}

// A row of the program's database in full, read through a connection of the test's own.
QVariantMap dbRow(const QString &dbFile, const QString &table, const QString &key, int id)
{
    Database db;
    db.setConnection(Database::Engine::SQLite, dbFile);
    db.open(Database::OpenMode::ExistingOnly);
    return FixtureDb::row(db, table, key, id);
}

// Two rows of the same answer: equal but for their keys, references and the times they were stamped at.
QVariantMap comparable(QVariantMap m)
{
    for (const char *c : {"WSMESAJID", "WSMESAJQUEID", "WSMQWSMESAJID", "WSREFID", "WSMQREFID", "IGHBID", "FAZLAMESAIID", "REFID"})
        m.remove(QLatin1String(c));
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it.value().typeId() == QMetaType::QDateTime)
            it.value() = QStringLiteral("<time>");
    return m;
}

// The program in a folder of its own with a short lock wait and the service addresses of
// two fakes: one for the sends, one for the query service (it answers 500, so a follow-up
// query never takes a send's answer).
struct Prog
{
    const int lockWaitMs;
    ProgramDir dir{TempAppDir::Contents::CurrentSchema};
    FakeSoapServer sends;
    FakeSoapServer queries;
    QProcess p;
    QByteArray out, err;
    int port = 0;
    QString database;

    explicit Prog(int lockWait = kLockWaitMs) : lockWaitMs(lockWait)
    {
        dir.app().writeIni(TempAppDir::defaultIni().replace(
            QStringLiteral("DatabaseAdi=tarvo.db\n"), QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n").arg(lockWaitMs)));
        dir.writeFile(QStringLiteral("ServisAdresleri.ini"),
                      "[Adresler]\nKontrolHizmetiWSAdres=" + sends.url(kKontrolPath).toUtf8()
                          + "\nTescilHizmetiWSAdres=" + sends.url(kTescilPath).toUtf8()
                          + "\nBeyannameSorgulamaWSAdres=" + queries.url(kGumrukPath).toUtf8()
                          + "\nIGHBWSAdres=" + sends.url(kIghbPath).toUtf8()
                          + "\nFazlaMesaiWSAdres=" + sends.url(kMesaiPath).toUtf8() + "\n");
        exec(db(), QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
    }
    // The database the test reads: its own, or another's (useDatabase).
    QString db() const { return database.isEmpty() ? dir.db() : database; }
    // Its dovrek.ini names the database so (the test still reads db()).
    void nameDatabase(const QString &name)
    {
        dir.app().writeIni(TempAppDir::defaultIni().replace(
            QStringLiteral("DatabaseAdi=tarvo.db\n"),
            QStringLiteral("DatabaseAdi=%1\nKilitBeklemeSuresi=%2\n").arg(name.isEmpty() ? QStringLiteral("tarvo.db") : name).arg(lockWaitMs)));
    }
    // It works this database file (empty: its own).
    void useDatabase(const QString &path)
    {
        database = path;
        nameDatabase(path);
    }
    QString journal() const { return QDir(dir.path()).filePath(kJournal); }
    int journalEntries() const
    {
        QFile f(journal());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        return int(journal::parseFiles({f.readAll()}).entries.size());
    }
    bool start(const ProgramDir::Start &how = {})
    {
        out.clear();
        err.clear();
        dir.start(p, how);
        port = waitForPublishedPort(db(), p);
        return port > 0;
    }
    void read()
    {
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
    }
    bool waitOut(const QByteArray &needle, int count = 1, int ms = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return out.count(needle) >= count;
            },
            ms);
    }
    // `needle` on standard error, at or after `from`.
    bool waitErr(const QByteArray &needle, int ms = 10000, qsizetype from = 0)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return err.indexOf(needle, from) >= 0;
            },
            ms);
    }
    QByteArray all()
    {
        read();
        return out + "\n" + err;
    }
    int settled(const QString &sql) { return settledQuery(db(), sql); }
    bool waitFor(const QString &sql, int value, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return query(db(), sql) == value; }, ms);
    }
    // The run is over: its clean-up set APPINUSE back to 0, or, when the database refused the
    // clean-up too, the next poll tick that can write does (no run request needed).
    bool waitIdle()
    {
        const QString sql = QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'");
        return waitFor(sql, 0, 15000 + lockWaitMs * 3 + 5000);
    }
};

} // namespace kept
