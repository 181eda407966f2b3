// TZ as the program sets it at start: only where it was unset, and the same local times as
// without it.
#include "platform/LocalTimeZone.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

class TestLocalTimeZone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // This runs after every test function and each of its data rows. It clears TZ and calls tzset
    // so the C library drops any zone it read, and the next row starts from an unset TZ.
    void cleanup()
    {
        qunsetenv("TZ");
        tzset();
    }

    void setOnlyWhenUnset_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // An unset TZ is given the colon-prefixed path form.
        QTest::newRow("unset") << false << QByteArray() << QByteArray(":/etc/localtime");
        QTest::newRow("a zone") << true << QByteArray("Europe/Istanbul") << QByteArray("Europe/Istanbul");
        // QByteArray("") is non-null while QByteArray() is null; after.isNull() below relies on
        // this to tell an empty TZ from an unset one. An empty TZ must be left empty, not
        // replaced.
        QTest::newRow("empty (UTC)") << true << QByteArray("") << QByteArray("");
    }
    void setOnlyWhenUnset()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (set)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        UseLocalTimeZoneFileOnce();
        // TZ must exist after the call when it was set before, or when the row expects a value.
        QVERIFY(qEnvironmentVariableIsSet("TZ") == (set || !after.isNull()));
        QCOMPARE(qgetenv("TZ"), after);
    }

    void sameLocalTimes()
    {
        // Dates on both sides of the daylight-saving changes of earlier years and a leap day.
        const QList<QDateTime> local = {
            QDateTime(QDate(2015, 3, 29), QTime(1, 30)), QDateTime(QDate(2015, 3, 29), QTime(3, 30)),
            QDateTime(QDate(2015, 10, 25), QTime(3, 30)), QDateTime(QDate(2016, 2, 29), QTime(23, 59, 59)),
            QDateTime(QDate(2024, 3, 7), QTime(10, 15)),  QDateTime(QDate(1999, 12, 31), QTime(12, 0)),
        };
        qunsetenv("TZ");
        tzset();
        QList<qint64> unset;
        for (const QDateTime &t : local)
            unset << QDateTime(t.date(), t.time()).toSecsSinceEpoch();
        // The zone id is captured before the call, so the check below can show that setting TZ
        // leaves the reported system zone unchanged.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        UseLocalTimeZoneFileOnce();
        QList<qint64> set;
        for (const QDateTime &t : local)
            set << QDateTime(t.date(), t.time()).toSecsSinceEpoch();
        QCOMPARE(set, unset);
        QCOMPARE(QTimeZone::systemTimeZoneId(), zone);
    }
};

QTEST_GUILESS_MAIN(TestLocalTimeZone)
#include "tst_localtimezone.moc"
