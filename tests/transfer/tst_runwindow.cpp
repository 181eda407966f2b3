// The run as the main window starts it: BitBtn2Click with the send/receive run plugged into
// the window, its counters read from the window's own fields, against a fake query service.
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "app/Program.h"
#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "transfer/TransferRun.h"

#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

namespace {
// Opens the query and returns the first column of its current row, or a null QVariant when the
// query yields no rows.
QVariant scalar(TDM1 &dm, const QString &sql)
{
    Dataset q(&dm.TarvoDB, QStringLiteral("s"), {sql});
    q.open();
    return q.isEmpty() ? QVariant() : q.value(q.fieldNames().first());
}
// Runs a statement that returns no rows, such as the fixture's INSERT and UPDATE lines below.
void exec(TDM1 &dm, const QString &sql)
{
    Dataset q(&dm.TarvoDB, QStringLiteral("e"), {sql});
    q.execSql();
}
}

class TestRunWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bitBtn2ClickRunsTheTransfer()
    {
        // The temporary application folder holds the current schema, so the INSERTs below find the
        // WSMESAJ, WSMESAJQUE and DOVREK tables.
        TempAppDir app(TempAppDir::Contents::CurrentSchema);
        std::unique_ptr<TDM1> dm = app.createDataModule();
        FakeSoapServer server;
        TfrmMain::Options o;
        o.tray = TfrmMain::Options::Tray::Off;
        o.udpPorts = {};
        Program program(*dm, o);
        TfrmMain &frm = program.frmMain;
        // Points the status-query address at the fake server, so both queued answers below are
        // served from it in the order they were enqueued.
        frm.BeyannameSorgulamaWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS"));
        // The lambda reads the four counter edit boxes each time it is called, so the run sees the
        // window's values as they are at that moment, including after its own refreshes.
        frm.setRunEntry(std::make_unique<TransferRun>(*dm, frm, frm, frm.runState, frm.addresses, [&frm] {
            return CounterTexts{frm.EditGidecekSayisi->text(), frm.EditGUIDAlinacak->text(),
                                frm.EditCevapAlinacak->text(), frm.EditMEDOSMesajSayisi->text()};
        }));

        // The message (status 17) and its queue row share REF-1 and G-1, the reference and GUID
        // that the fake IslemSorgula3 answer reports.
        exec(*dm, QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSGUID,"
                                 " WSSORGUSAYAC) VALUES (1, 0, 'REF-1', 'E', 'P', 17, 'G-1', 0)"));
        exec(*dm, QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU,"
                                 " WSMQTIPI, WSMQMESAJGONDERIMZAMANI) VALUES (1, 1, 'REF-1', 'G-1', 17, 0, '2024-03-07 10:15:00')"));
        // Set to 1 here so that the check below can show the run cleared it back to 0.
        exec(*dm, QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 1"));
        server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
            QStringLiteral("IslemSorgula3"), {FakeAnswers::listItem(QStringLiteral("REF-1"), QStringLiteral("G-1"),
                                                                     QStringLiteral("1"), QStringLiteral("2024-03-07T10:20:00"))})));
        server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
            QStringLiteral("IslemSonucGetir"),
            {FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>B1</Beyanname_no></sonuc>"),
                                    QStringLiteral("<g/>"))})));

        // BitBtn2Click completes the whole run before returning, so the checks can follow at once.
        frm.BitBtn2Click();

        QCOMPARE(server.requestCount(), 2);
        // Status goes from 17 to 20, and B1 from the result XML becomes the registration number.
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT WSSTATU FROM WSMESAJ")).toInt(), 20);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT WSMCTESCILNO FROM WSMESAJ")).toString(), QStringLiteral("B1"));
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE")).toInt(), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")).toInt(), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKPROC FROM DOVREK")).toInt(), 0);
        QVERIFY(!frm.runState.UygulamaIslemde);
        QVERIFY(frm.Konsol1Text().contains(QStringLiteral("> GUID: G-1 sonuç getirildi")));
        QCOMPARE(frm.EditCevapAlinacak->text(), QStringLiteral("0")); // the run's second refresh
    }
};

// QTEST_MAIN is used here, not the GUI-less form, because the window's edit boxes need a widget
// application.
QTEST_MAIN(TestRunWindow)
#include "tst_runwindow.moc"
