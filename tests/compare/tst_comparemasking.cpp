// The masking of the side-by-side comparison: what is bound to differ between two runs goes,
// and nothing else, so that a real difference (a time the fixtures wrote, a number, another
// text) still shows.
#include "Masking.h"

#include <QtTest>

// Qt Test class: QtTest runs masks once per row that masks_data adds, and runs newSession once.
// Each test builds its own Masking, so no literal or UUID numbering carries from one row to the
// next.
class TestCompareMasking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs an input text with what apply must return for a session whose first and last
    // day are both 2031-05-09. Digits of a masked time become '#' one for one and separators stay,
    // so the width and shape of the text survive.
    void masks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // The run's days are 2031-05-09 and the day before and after.
        QTest::newRow("stored time") << "WSMQMESAJGONDERIMZAMANI='2031-05-09 10:15:03'"
                                     << "WSMQMESAJGONDERIMZAMANI='####-##-## ##:##:##'";
        QTest::newRow("ISO with fraction and zone") << "<t>2031-05-10T23:59:58.123+03:00</t>" << "<t>####-##-##T##:##:##.###+##:##</t>";
        // Unpadded month and day keep their digit count: "2031-5-8" has one-digit month and day,
        // so it becomes "####-#-#". The 8th is the day before the run.
        QTest::newRow("query day, unpadded") << "<BasIslemGunu>2031-5-8</BasIslemGunu>" << "<BasIslemGunu>####-#-#</BasIslemGunu>";
        QTest::newRow("Turkish date-time") << "Gönderim: 09.05.2031 10:15" << "Gönderim: ##.##.#### ##:##";
        QTest::newRow("folder of the day") << "GumrukServisDebug/2031.05.09/Kontrol_R-1.xml"
                                           << "GumrukServisDebug/####.##.##/Kontrol_R-1.xml";
        // The compact form yyyyMMdd-hhmmss after "bozuk-" counts as a time of the run, although
        // the bare "20310509" in the "not a date" row is kept.
        QTest::newRow("file stamp") << "bekleyenkayitlar.jsonl.bozuk-20310509-101503" << "bekleyenkayitlar.jsonl.bozuk-########-######";
        // Times of other days are the fixtures' own and are compared.
        QTest::newRow("fixture time") << "WSMQMESAJZAMANI='2024-03-06 09:00:00'" << "WSMQMESAJZAMANI='2024-03-06 09:00:00'";
        // The 11th and the 7th are two days away from the 9th, outside the day-either-side window,
        // so both stay as written.
        QTest::newRow("two days off") << "2031-05-11 10:00:00 2031-05-07" << "2031-05-11 10:00:00 2031-05-07";
        // Month 13 is no date, eight digits alone are no stamp, and a fifth year digit (12031)
        // stops the match, so all three are compared.
        QTest::newRow("not a date") << "2031-13-09 and 20310509 and 12031-05-09" << "2031-13-09 and 20310509 and 12031-05-09";
        QTest::newRow("a year alone") << "Uyarlama 4.0 Derleme 130, 2031" << "Uyarlama 4.0 Derleme 130, 2031";
        // Numbering goes by first appearance and ignores letter case and braces. The upper-case
        // copy of the first UUID is seen again at the end, so it gets <uuid-1> again. The braces
        // stay in the text.
        QTest::newRow("UUIDs by their first appearance")
            << "KAYITID='{0f8fad5b-d9cb-469f-a165-70867728950e}' id 7C9E6679-7425-40DE-944B-E07FC1F90AE7,"
               " removed 0F8FAD5B-D9CB-469F-A165-70867728950E"
            << "KAYITID='{<uuid-1>}' id <uuid-2>, removed <uuid-1>";
        // The 32-hex-digit sum and the device and inode numbers of a "sqlite-dosya" key differ
        // between runs, so they are replaced by fixed names and not by '#'.
        QTest::newRow("journal line") << R"({"sum":"9a0364b9e99bb480dd25e1f0284c8555","kayit":{"keys":["sqlite-dosya:2049:1835011"]}})"
                                      << R"({"sum":"<sum>","kayit":{"keys":["sqlite-dosya:<dev>:<inode>"]}})";
        QTest::newRow("new journal's name") << "bekleyenkayitlar.jsonl.yeni-0123456789ab" << "bekleyenkayitlar.jsonl.yeni-<id>";
        QTest::newRow("elapsed time of a time-out") << "Operation timed out after 1501 milliseconds with 0 bytes received"
                                                    << "Operation timed out after <ms> milliseconds with 0 bytes received";
        // The port 41234 and the folder are masked only because masks() registers them as
        // literals. The line break inside the text does not stop the match.
        QTest::newRow("session texts") << "SER:KontrolHizmetiWSAdres\r\nhttp://127.0.0.1:41234/EXT in /tmp/cmp-AbC/tarvo.db"
                                       << "SER:KontrolHizmetiWSAdres\r\nhttp://127.0.0.1:<kontrol>/EXT in <folder>/tarvo.db";
        // 41235 is one more than the registered port, so it stays. Only whole registered literals
        // are replaced, not any number that looks like a port.
        QTest::newRow("other numbers stay") << "WSMESAJID=41 | STATU=17 | 127.0.0.1:41235" << "WSMESAJID=41 | STATU=17 | 127.0.0.1:41235";
    }
    void masks()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        // Both days are the same date, so the run covers one day. The data's rule masks times from
        // the day before it to the day after it.
        Masking m(QDate(2031, 5, 9), QDate(2031, 5, 9));
        // Literals name per-session values, each with its replacement text. apply rewrites every
        // occurrence of a literal.
        m.addLiteral(QStringLiteral("/tmp/cmp-AbC"), QStringLiteral("<folder>"));
        m.addLiteral(QStringLiteral("127.0.0.1:41234"), QStringLiteral("127.0.0.1:<kontrol>"));
        QCOMPARE(m.apply(text), masked);
    }

    // A session's literals and ids do not stay for the next: another session's value is
    // compared, and its ids are numbered from 1 again.
    void newSession()
    {
        Masking m(QDate(2031, 5, 9), QDate(2031, 5, 9));
        m.addLiteral(QStringLiteral("/tmp/one"), QStringLiteral("<folder>"));
        // This literal is registered after /tmp/one and starts with it. The expected "<sub>/x"
        // shows that the longer literal wins where both match.
        m.addLiteral(QStringLiteral("/tmp/one/sub"), QStringLiteral("<sub>"));
        QCOMPARE(m.apply(QStringLiteral("/tmp/one/sub/x /tmp/one/y 0f8fad5b-d9cb-469f-a165-70867728950e")),
                 QStringLiteral("<sub>/x <folder>/y <uuid-1>"));
        // Numbering carries across apply calls within one session, so this second distinct UUID
        // gets 2.
        QCOMPARE(m.apply(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")), QStringLiteral("<uuid-2>"));
        // newSession forgets the literals and restarts the UUID count. The run's days stay,
        // because they are passed to the constructor.
        m.newSession();
        // /tmp/one is no longer a literal, so it is compared. The UUID that was <uuid-2> before is
        // the first one seen in the new session and becomes <uuid-1>.
        QCOMPARE(m.apply(QStringLiteral("/tmp/one/y 7c9e6679-7425-40de-944b-e07fc1f90ae7")),
                 QStringLiteral("/tmp/one/y <uuid-1>"));
    }
};

// The test runs without a GUI application object. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCompareMasking)
#include "tst_comparemasking.moc"
