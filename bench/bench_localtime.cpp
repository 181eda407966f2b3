// Local-time conversion with TZ unset (the C library looks at /etc/localtime again at every
// conversion) against TZ naming that file, as the program sets it at start: a dataset open
// over 10,000 queue rows with two datetime columns each, the counter refresh's read of a long
// queue. Alternates the two settings, 7 opens each; checks that both read the same times and
// that Qt names the same system zone.
//   bench_localtime [rows]
#include "support/FixtureDb.h"

#include "platform/Errors.h"
#include "platform/LocalTimeZone.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds for one open, and the sum of the times read (to compare the two settings).
double openOnce(Database &db, qint64 *sum)
{
    Dataset ds(&db, QStringLiteral("DsWsMesajQue"), {QStringLiteral("SELECT * FROM WSMESAJQUE")});
    QElapsedTimer t;
    t.start();
    ds.open();
    const double ms = t.nsecsElapsed() / 1e6;
    qint64 s = 0;
    for (ds.first(); !ds.eof(); ds.next())
        s += ds.asDateTime(QStringLiteral("WSMQMESAJZAMANI")).toSecsSinceEpoch()
             + ds.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")).toSecsSinceEpoch();
    *sum = s;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Measured from an unset TZ, whatever the caller's environment says.
    const QByteArray callerTz = qgetenv("TZ");
    qunsetenv("TZ");
    tzset();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;
    try {
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        Database db;
        db.setConnection(Database::Engine::SQLite, dir.dbPath());
        db.open(Database::OpenMode::ExistingOnly);
        db.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO WSMESAJQUE (WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI, WSMQMESAJZAMANI,"
            " WSMQMESAJGONDERIMZAMANI) SELECT i, 'REF-' || i, 'G-' || i, 20, 0,"
            " datetime('2023-01-01', '+' || (i * 37) || ' minutes'), datetime('2023-01-01', '+' || (i * 37 + 5) || ' minutes')"
            " FROM n").arg(rows));

        std::vector<double> unsetMs, setMs;
        qint64 unsetSum = 0, setSum = 0;
        QByteArray unsetZone, setZone;
        for (int i = 0; i < 7; ++i) {
            qunsetenv("TZ");
            tzset();
            unsetZone = QTimeZone::systemTimeZoneId();
            unsetMs.push_back(openOnce(db, &unsetSum));
            UseLocalTimeZoneFileOnce();
            setZone = QTimeZone::systemTimeZoneId();
            setMs.push_back(openOnce(db, &setSum));
        }
        const double a = median(unsetMs), b = median(setMs);
        std::printf("open of %d rows (2 datetime columns each): TZ unset median %.1f ms, TZ=%s median %.1f ms"
                    " (%.2fx); same times read: %s; Qt's system zone: \"%s\" / \"%s\"%s\n",
                    rows, a, qgetenv("TZ").constData(), b, a / b, unsetSum == setSum ? "yes" : "NO",
                    unsetZone.constData(), setZone.constData(), callerTz.isNull() ? "" : " (caller's TZ set aside)");
        return unsetSum == setSum && unsetZone == setZone ? 0 : 1;
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 2;
    }
}
