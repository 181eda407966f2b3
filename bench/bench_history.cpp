// Idle poll ticks and start-up of the real program on a database with years of history,
// against the same database without it, in one run. Both databases hold a current schema and
// 10 queued rows in each of IGHB, FAZLAMESAI and GLOBALHESAPBASVURU; the history copy also
// holds N finished rows (default 1,000,000) in each of the three tables and N rows in the
// GUID list.
//
// Per database the program is started offscreen several times: the first start is shown on
// its own (on the history it creates the missing read indexes), the
// others give the start-up time, from the process start to the listener's port in DOVREK,
// as wall time and as CPU time of the main thread. The last start then registers as a
// console client ("SET"), so that every counter refresh sends a "CNT:" datagram, and the
// CPU time of the main thread from one poll tick's datagram to the next is the idle tick's
// cost (ticks come every 15 s, so each measured tick takes that long).
//
//   bench_history [path/to/dovrek] [history rows] [starts] [ticks]
//
// It binds 127.0.0.1:44444 and the program binds the UDP ports 40410-40412: run it in a
// network namespace of its own, unshare -m -n sh -c 'ip link set lo up && exec bench_history'.
// The history takes some 700 MB in the temporary folder while it runs.
#include "PublishedPort.h"
#include "support/FixtureDb.h"

#include "data/SchemaTables.h"

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "util/Kripto.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void sql(Database &db, const QString &text, const QVariantMap &params = {})
{
    QSqlQuery q(db.qt());
    if (!q.prepare(text))
        throw DatabaseError(q.lastError().text());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!q.exec())
        throw DatabaseError(text.left(60) + QStringLiteral(": ") + q.lastError().text());
}

Database *openDb(Database &db, const QString &file)
{
    db.setConnection(Database::Engine::SQLite, file);
    db.open(Database::OpenMode::ExistingOnly);
    return &db;
}

// 10 rows waiting to be sent in each application table (none is sent: no run is requested).
void queueRows(const QString &file)
{
    Database db;
    openDb(db, file);
    for (int i = 1; i <= 10; ++i) {
        const QVariantMap p{{QStringLiteral("REF"), QStringLiteral("Q-%1").arg(i)}};
        sql(db, QStringLiteral("INSERT INTO IGHB (REFID, GUMRUKKODU, STATU) VALUES (:REF, '340100', 1)"), p);
        sql(db, QStringLiteral("INSERT INTO FAZLAMESAI (REFID, GUMRUKKODU, STATU) VALUES (:REF, '340100', 1)"), p);
        sql(db, QStringLiteral("INSERT INTO GLOBALHESAPBASVURU (REFID, GUMRUKKODU, STATU) VALUES (:REF, '340100', 1)"), p);
    }
}

// N finished rows in each application table and N entries in the GUID list, as a broker's
// database holds them after some years: every row with its references, GUIDs, dates and
// status text (the XML columns left empty, which only makes a full scan cheaper). Without
// the read indexes, as an earlier version left the database: the first start creates them.
void addHistory(const QString &file, int rows)
{
    Database db;
    openDb(db, file);
    sql(db, QStringLiteral("PRAGMA synchronous = OFF"));
    for (const SchemaReadIndex &r : SchemaReadIndexes())
        sql(db, QStringLiteral("DROP INDEX IF EXISTS ") + r.index.name);
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) ");
    const QVariantMap p{{QStringLiteral("N"), rows}};
    db.qt().transaction();
    sql(db, numbers + QStringLiteral(
        "INSERT INTO IGHB (REFID, ACIKLAMA, TESISKODU, GUMRUKKODU, ADRESID, PLAKABILGISI, CEVAPSTR, STATU,"
        " MESAJGONDERIMZAMANI, MESAJIOLUSTURAN, MESAJIGONDEREN, MESAJGUID)"
        " SELECT printf('IGHB-%010d', i), 'Hazır bildirimi', 'TESIS-01', '340100', 1 + i % 500, '34 ABC 123',"
        " 'İşlem Sonuçlandı (11)', 11, datetime('2019-01-01', '+' || (i / 300) || ' hours'), 1, 1,"
        " lower(hex(randomblob(16))) FROM n"), p);
    sql(db, numbers + QStringLiteral(
        "INSERT INTO FAZLAMESAI (KAYITZAMANI, KULLANICIADI, SIFRE, REFID, ISLEMTIPI, BEYANNAMENO, DOSYAID,"
        " GUMRUKKODU, BASLANGICZAMANI, BITISZAMANI, MESAJGUID, MESAJDURUM, MESAIID, BASVURUZAMANI, STATU,"
        " MESAJIOLUSTURAN, MESAJIGONDEREN)"
        " SELECT datetime('2019-01-01', '+' || (i / 300) || ' hours'), 'EDI01', 'pw', printf('FM-%010d', i), 'Ithalat',"
        " printf('19340100IM%06d', i % 1000000), i, '340100', datetime('2019-01-01', '+' || (i / 300) || ' hours'),"
        " datetime('2019-01-01', '+' || (i / 300 + 2) || ' hours'), lower(hex(randomblob(16))), 'Onaylandı',"
        " printf('M%09d', i), datetime('2019-01-01', '+' || (i / 300) || ' hours'),"
        " CASE i % 4 WHEN 0 THEN 11 WHEN 1 THEN 12 WHEN 2 THEN 22 ELSE 23 END, 1, 1 FROM n"), p);
    sql(db, numbers + QStringLiteral(
        "INSERT INTO GLOBALHESAPBASVURU (HESAPID, KULLANICIADI, SIFRE, REFID, ODEMEYAPACAKFIRMAVERGINO, GUMRUKKODU,"
        " MIKTAR, STATU, MESAJGUID, MESAJDURUM, AKTIF, KAYITOLUSTURMAZAMANI, KAYITOLUSTURAN, GONDERIMZAMANI, GONDEREN)"
        " SELECT printf('GH%08d', i % 5000), 'EDI01', 'pw', printf('GH-%010d', i), '1234567890', '340100', 100.0,"
        " CASE i % 6 WHEN 0 THEN 11 WHEN 1 THEN 12 WHEN 2 THEN 22 WHEN 3 THEN 23 WHEN 4 THEN 32 ELSE 33 END,"
        " lower(hex(randomblob(16))), 'Başvuru sonuçlandı', 1, datetime('2019-01-01', '+' || (i / 300) || ' hours'), 1,"
        " datetime('2019-01-01', '+' || (i / 300) || ' hours'), 1 FROM n"), p);
    sql(db, numbers + QStringLiteral(
        "INSERT INTO WSMESAJGUIDLIST (DOSYAID, MESAJTURU, TESCILGUID, WSREFID, GUIDALIMZAMANI)"
        " SELECT i, 1, lower(hex(randomblob(16))), printf('REF-%010d', i),"
        " datetime('2019-01-01', '+' || (i / 300) || ' hours') FROM n"), p);
    db.qt().commit();
}

// CPU nanoseconds the thread with id tid (the main thread for tid == pid) has run; -1 when unknown.
double threadCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double ns = f.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? ns / 1e9 : -1;
}

void clearPort(const QString &dbFile)
{
    Database db;
    openDb(db, dbFile);
    sql(db, QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
}

void drain(QUdpSocket &s)
{
    while (s.hasPendingDatagrams()) {
        QByteArray d(int(s.pendingDatagramSize()), Qt::Uninitialized);
        s.readDatagram(d.data(), d.size());
    }
}

// Waits for the next "CNT:" datagram; false after timeoutMs.
bool nextCounters(QUdpSocket &s, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!s.hasPendingDatagrams() && !s.waitForReadyRead(200))
            continue;
        QByteArray d(int(s.pendingDatagramSize()), Qt::Uninitialized);
        s.readDatagram(d.data(), d.size());
        if (d.startsWith("CNT:"))
            return true;
    }
    return false;
}

struct Figures
{
    double firstWall = -1, firstCpu = -1;
    QList<double> wall, cpu, tick;
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

class Program
{
public:
    // Starts the program's copy in dir (its folder is the application folder).
    explicit Program(const QString &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), QStringLiteral("DOVREK_BENCH_") + QUuid::createUuid().toString(QUuid::Id128));
        m_p.setProcessEnvironment(env);
        m_p.setStandardOutputFile(QProcess::nullDevice()); // the console mirror, read by nobody
        m_p.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("stderr.txt")), QIODevice::Append);
        m_p.start(QDir(dir).filePath(QStringLiteral("dovrek")), {});
        m_p.waitForStarted();
    }
    ~Program()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(20000)) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }
    bool running() const { return m_p.state() == QProcess::Running; }
    qint64 pid() const { return m_p.processId(); }

private:
    QProcess m_p;
};

// One start: wall and main-thread CPU seconds until the port is published; with ticks, the
// main thread's CPU over each of that many idle ticks after it.
bool oneStart(const QString &dir, QUdpSocket &status, int ticks, double *wall, double *cpu,
              QList<double> *tickCpu)
{
    const QString db = QDir(dir).filePath(QStringLiteral("tarvo.db"));
    clearPort(db);
    QElapsedTimer t;
    t.start();
    Program p(dir);
    int port = 0;
    while (!port && p.running() && t.elapsed() < 120000) {
        QThread::msleep(5);
        port = bench::publishedPort(db);
    }
    *wall = t.nsecsElapsed() / 1e9;
    *cpu = threadCpuSeconds(p.pid());
    if (!port) {
        std::fprintf(stderr, "the program did not start (see %s/stderr.txt)\n", qPrintable(dir));
        return false;
    }
    if (ticks <= 0)
        return true;
    drain(status);
    QUdpSocket peer;
    peer.writeDatagram(Ansi::fromUnicode(Scrypt(QStringLiteral("SET"), QStringLiteral("12345"), true)),
                       QHostAddress(QHostAddress::LocalHost), quint16(port));
    if (!nextCounters(status, 30000)) {
        std::fprintf(stderr, "no counters after SET\n");
        return false;
    }
    double before = threadCpuSeconds(p.pid());
    for (int i = 0; i < ticks; ++i) {
        if (!nextCounters(status, 40000)) {
            std::fprintf(stderr, "no poll tick\n");
            return false;
        }
        const double after = threadCpuSeconds(p.pid());
        tickCpu->append(after - before);
        before = after;
    }
    return true;
}

bool measure(const QString &dir, QUdpSocket &status, int starts, int ticks, Figures &f)
{
    for (int i = 0; i < starts; ++i) {
        double wall = -1, cpu = -1;
        const bool last = i == starts - 1;
        if (!oneStart(dir, status, last ? ticks : 0, &wall, &cpu, &f.tick))
            return false;
        if (i == 0) {
            f.firstWall = wall;
            f.firstCpu = cpu;
        } else {
            f.wall.append(wall);
            f.cpu.append(cpu);
        }
    }
    return true;
}

void copyProgram(const QString &exe, const QString &dir)
{
    const QString copy = QDir(dir).filePath(QStringLiteral("dovrek"));
    QFile::copy(exe, copy);
    QFile::setPermissions(copy, QFile::permissions(exe));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString exe = args.size() > 1 && !args.at(1).isEmpty() ? args.at(1) : QStringLiteral(DOVREK_EXE);
    const int rows = args.size() > 2 ? args.at(2).toInt() : 1000000;
    const int starts = std::max(2, args.size() > 3 ? args.at(3).toInt() : 4);
    const int ticks = std::max(1, args.size() > 4 ? args.at(4).toInt() : 2);

    QUdpSocket status;
    if (!status.bind(QHostAddress(QHostAddress::LocalHost), 44444, QAbstractSocket::DontShareAddress)) {
        std::fprintf(stderr, "127.0.0.1:44444 is taken\n");
        return 2;
    }
    try {
        TempAppDir fresh(TempAppDir::Contents::CurrentSchema);
        TempAppDir history(TempAppDir::Contents::Nothing);
        queueRows(fresh.dbPath());
        if (!QFile::copy(fresh.dbPath(), history.dbPath()))
            throw DovrekError(QStringLiteral("EInOutError"), QStringLiteral("copy of the database failed"));
        QElapsedTimer t;
        t.start();
        addHistory(history.dbPath(), rows);
        std::printf("history of %d rows in each of IGHB, FAZLAMESAI, GLOBALHESAPBASVURU, WSMESAJGUIDLIST: %.1f s to write,"
                    " database %.0f MB (without: %.1f MB)\n",
                    rows, t.nsecsElapsed() / 1e9, QFileInfo(history.dbPath()).size() / 1e6,
                    QFileInfo(fresh.dbPath()).size() / 1e6);
        std::fflush(stdout);
        copyProgram(exe, fresh.path());
        copyProgram(exe, history.path());

        Figures without, with;
        if (!measure(fresh.path(), status, starts, ticks, without) || !measure(history.path(), status, starts, ticks, with))
            return 2;

        auto line = [](const char *what, const Figures &f) {
            std::printf("%-16s first start %.3f s (main thread CPU %.3f s); later starts median %.3f s (CPU %.3f s);"
                        " idle tick CPU median %.1f ms (%lld ticks)\n",
                        what, f.firstWall, f.firstCpu, median(f.wall), median(f.cpu), median(f.tick) * 1000.0,
                        static_cast<long long>(f.tick.size()));
        };
        line("without history:", without);
        line("with history:", with);
        const double tickRatio = median(with.tick) / median(without.tick);
        const double startRatio = median(with.wall) / median(without.wall);
        const double startCpuRatio = median(with.cpu) / median(without.cpu);
        const bool met = tickRatio < 2.0 && startRatio < 2.0 && startCpuRatio < 2.0;
        std::printf("ratio with/without: idle tick CPU %.2f, start-up %.2f (CPU %.2f); target under 2 -> %s\n", tickRatio,
                    startRatio, startCpuRatio, met ? "met" : "NOT met");
        return met ? 0 : 1;
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 2;
    }
}
