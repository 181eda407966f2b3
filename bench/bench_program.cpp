// One send/receive run through the real program without a display: the program is started
// offscreen on a database holding N queue rows at status 17 (default 300) with the query
// service's address pointing at an instant loopback fake, asked for a run with "MSJ" and then
// for the counters with "SET", which it handles as soon as the run has returned. Prints the
// program's own time per row: the time from the "MSJ" to the counters datagram, minus the
// time the fake spent serving, and the CPU time the program spent in that span (user and
// system, from /proc). Repeated three times on fresh databases.
//   bench_program [path/to/dovrek] [rows]
#include "InstantFake.h"
#include "PublishedPort.h"
#include "support/FixtureDb.h"

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "util/Kripto.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <unistd.h>
#include <cstdio>

namespace {

int count(const QString &dbFile, const QString &sql)
{
    Database db;
    db.setConnection(Database::Engine::SQLite, dbFile);
    db.open(Database::OpenMode::ExistingOnly);
    Dataset ds(&db, QStringLiteral("c"), {sql});
    ds.open();
    return ds.asInteger(ds.fieldNames().first());
}

void send(QUdpSocket &peer, int port, const QString &komut)
{
    peer.writeDatagram(Ansi::fromUnicode(Scrypt(komut, QStringLiteral("12345"), true)), QHostAddress(QHostAddress::LocalHost),
                       quint16(port));
}

// CPU seconds (user and system, or user alone) a process has used so far; negative when unknown.
double cpuSeconds(qint64 pid, bool userOnly = false)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + (userOnly ? 0.0 : fields.at(12).toDouble())) / ticks;
}

struct RunTimes
{
    double own = -1; // wall time minus the fake's
    double cpu = -1;  // the program's CPU time over the run
    double user = -1; // of which in the program itself (the rest in the kernel, its syncs among it)
};

// The program's own time and CPU time for one run over `rows` rows; negative on failure.
RunTimes oneRun(const QString &exe, int rows)
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    {
        Database db;
        db.setConnection(Database::Engine::SQLite, dir.dbPath());
        db.open(Database::OpenMode::ExistingOnly);
        bench::queueRowsAtStatus17(db, rows);
    }
    bench::InstantFake fake;
    QFile ini(QDir(dir.path()).filePath(QStringLiteral("ServisAdresleri.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Adresler]\nBeyannameSorgulamaWSAdres=http://127.0.0.1:%1/EXT/Gumruk/EGE/Provider/GumrukWS\n")
                  .arg(fake.port())
                  .toUtf8());
    ini.close();
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("dovrek"));
    QFile::copy(exe, copy);
    QFile::setPermissions(copy, QFile::permissions(exe));

    QUdpSocket status;
    if (!status.bind(QHostAddress(QHostAddress::LocalHost), 44444, QAbstractSocket::DontShareAddress)) {
        std::fprintf(stderr, "127.0.0.1:44444 is taken\n");
        return {};
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), QStringLiteral("DOVREK_BENCH_") + QUuid::createUuid().toString(QUuid::Id128));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice()); // the console mirror, read by nobody
    p.start(copy, {});
    p.waitForStarted();

    int port = 0;
    for (int i = 0; i < 300 && !port && p.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        port = bench::publishedPort(dir.dbPath());
    }
    if (!port) {
        std::fprintf(stderr, "the program did not start: %s\n", p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished();
        return {};
    }

    QUdpSocket peer;
    const double cpuBefore = cpuSeconds(p.processId());
    const double userBefore = cpuSeconds(p.processId(), true);
    QElapsedTimer t;
    t.start();
    send(peer, port, QStringLiteral("MSJ"));
    send(peer, port, QStringLiteral("SET"));
    double total = -1;
    while (t.elapsed() < 600000) {
        if (!status.waitForReadyRead(1000))
            continue;
        QByteArray d(int(status.pendingDatagramSize()), Qt::Uninitialized);
        status.readDatagram(d.data(), d.size());
        if (d.startsWith("CNT:")) {
            total = t.nsecsElapsed() / 1e9;
            break;
        }
    }
    const double cpuAfter = cpuSeconds(p.processId());
    const double userAfter = cpuSeconds(p.processId(), true);
    p.kill();
    p.waitForFinished();
    if (total < 0)
        return {};
    const int left = count(dir.dbPath(), QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJQUE"));
    const int done = count(dir.dbPath(), QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJ WHERE WSSTATU = 20"));
    const double own = total - fake.busySeconds();
    const double cpu = cpuBefore >= 0 && cpuAfter >= 0 ? cpuAfter - cpuBefore : -1;
    const double user = userBefore >= 0 && userAfter >= 0 ? userAfter - userBefore : -1;
    std::printf("rows: %d, requests: %d, results stored: %d, rows left: %d; run %.3f s, fake %.3f s, program %.3f s"
                " = %.2f ms per row, CPU %.3f s = %.2f ms per row (user %.2f ms)\n",
                rows, fake.requests(), done, left, total, fake.busySeconds(), own, own * 1000.0 / rows, cpu,
                cpu * 1000.0 / rows, user * 1000.0 / rows);
    std::fflush(stdout);
    return {own, cpu, user};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString exe = args.size() > 1 ? args.at(1) : QStringLiteral(DOVREK_EXE);
    const int rows = args.size() > 2 ? args.at(2).toInt() : 300;
    QList<double> perRow, cpuPerRow, userPerRow;
    for (int i = 0; i < 3; ++i) {
        const RunTimes r = oneRun(exe, rows);
        if (r.own < 0)
            return 1;
        perRow.append(r.own * 1000.0 / rows);
        cpuPerRow.append(r.cpu * 1000.0 / rows);
        userPerRow.append(r.user * 1000.0 / rows);
    }
    std::sort(perRow.begin(), perRow.end());
    std::sort(cpuPerRow.begin(), cpuPerRow.end());
    std::sort(userPerRow.begin(), userPerRow.end());
    std::printf("median program time per row: %.2f ms, CPU per row: %.3f ms (user %.3f ms)\n", perRow.at(1),
                cpuPerRow.at(1), userPerRow.at(1));
    return 0;
}
