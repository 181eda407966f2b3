// One send/receive run through the real program without a display: the program is started
// offscreen on a database holding N queue rows at status 17 (default 300) with the query
// service's address pointing at an instant loopback fake, asked for a run with "MSJ" and then
// for the counters with "SET", which it handles as soon as the run has returned. Prints the
// program's own time per row: the time from the "MSJ" to the counters datagram, minus the
// time the fake spent serving. Repeated three times on fresh databases.
//   bench_program [path/to/dovrek] [rows]
#include "InstantFake.h"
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
#include <cstdio>

namespace {

int publishedPort(const QString &dbFile)
{
    try {
        Database db;
        db.setConnection(Database::Engine::SQLite, dbFile);
        db.open(Database::OpenMode::ExistingOnly);
        Dataset ds(&db, QStringLiteral("p"), {QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")});
        ds.open();
        const int port = ds.isEmpty() || ds.isNull(QStringLiteral("DOVREKIPPORT")) ? 0 : ds.asInteger(QStringLiteral("DOVREKIPPORT"));
        ds.close();
        return port;
    } catch (const DovrekError &) {
        return 0;
    }
}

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

// Seconds of the program's own time for one run over `rows` rows; negative on failure.
double oneRun(const QString &exe, int rows)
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
        return -1;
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
        port = publishedPort(dir.dbPath());
    }
    if (!port) {
        std::fprintf(stderr, "the program did not start: %s\n", p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished();
        return -1;
    }

    QUdpSocket peer;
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
    p.kill();
    p.waitForFinished();
    if (total < 0)
        return -1;
    const int left = count(dir.dbPath(), QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJQUE"));
    const int done = count(dir.dbPath(), QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJ WHERE WSSTATU = 20"));
    const double own = total - fake.busySeconds();
    std::printf("rows: %d, requests: %d, results stored: %d, rows left: %d; run %.3f s, fake %.3f s, program %.3f s"
                " = %.2f ms per row\n",
                rows, fake.requests(), done, left, total, fake.busySeconds(), own, own * 1000.0 / rows);
    std::fflush(stdout);
    return own;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString exe = args.size() > 1 ? args.at(1) : QStringLiteral(DOVREK_EXE);
    const int rows = args.size() > 2 ? args.at(2).toInt() : 300;
    QList<double> perRow;
    for (int i = 0; i < 3; ++i) {
        const double own = oneRun(exe, rows);
        if (own < 0)
            return 1;
        perRow.append(own * 1000.0 / rows);
    }
    std::sort(perRow.begin(), perRow.end());
    std::printf("median program time per row: %.2f ms\n", perRow.at(1));
    return 0;
}
