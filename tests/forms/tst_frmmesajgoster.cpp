/*
 * Tests the message viewer, which shows queue messages and a second table's notifications in two
 * read-only grids. It covers the static code-to-text mappings for message kind and status, and the
 * column titles and widths. It checks row order, filtering and formatting, and that the grids keep
 * their rows after the connection closes until "&Tazele" reloads them. It also covers every way of
 * closing, error reporting for each query, and the main-window command and modal helper, which
 * both go through the global `frmMesajGoster`. The custom `main` starts an offscreen platform with
 * a 1280×1024 screen before the application exists, so widths can be compared against a known
 * screen.
 */
#include "FormsFixture.h"

#include "forms/SnapshotModel.h"
#include "forms/frmMesajGoster.h"
#include "platform/ConsoleSink.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestFrmMesajGoster : public QObject
{
    Q_OBJECT

private:
    // REF-NULLTIME has no time, to test ordering. REF-C has NULL kind, status and user. REF-A has
    // codes 40 and 7, which have no text. Of the IGHB rows only STATU 1 and 10 reach the lower
    // grid.
    static void addRows(FormsFixture &f)
    {
        f.exec(QStringLiteral(
            "INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
            " WSMQGONDERENKULLANICI, WSMQMESAJZAMANI) VALUES"
            " (1, 11, 'REF-B', 'G1', 17, 1, 'ali', '2026-03-07 10:05:00'),"
            " (2, 12, 'REF-NULLTIME', NULL, 10, 0, 'veli', NULL),"
            " (3, 13, 'REF-A', NULL, 40, 7, 'can', '2026-03-06 09:00:00'),"
            " (4, 14, 'REF-C', NULL, NULL, NULL, NULL, '2026-03-08 00:00:00')"));
        f.exec(QStringLiteral(
            "INSERT INTO IGHB (IGHBID, REFID, GUMRUKKODU, TESISKODU, PLAKABILGISI, STATU, MESAJGONDERIMZAMANI,"
            " MESAJGUID) VALUES"
            " (1, 'I-1', '330100', 'T1', '34AB1', 1, NULL, NULL),"
            " (2, 'I-10', '330100', 'T2', '34AB2', 10, '2026-03-07 11:00:00', 'GUID-10'),"
            " (3, 'I-11', '330100', 'T3', '34AB3', 11, NULL, NULL),"
            " (4, 'I-90', '330100', 'T4', '34AB4', 90, NULL, NULL)"));
    }

    // Collects the display text of column `col` for every row, top to bottom.
    static QStringList column(const SnapshotModel *m, int col)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->displayText(r, col));
        return out;
    }

private Q_SLOTS:
    void tipiTexts_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << QVariant(0) << "Kontrol";
        QTest::newRow("1") << QVariant(1) << QStringLiteral("Tescil/Geçici");
        QTest::newRow("2") << QVariant(2) << "Tescil Onay";
        QTest::newRow("3") << QVariant(3) << "Hat Sorgu";
        QTest::newRow("4") << QVariant(4) << "GIN Sorgu";
        QTest::newRow("5") << QVariant(5) << "";
        QTest::newRow("7") << QVariant(7) << "";
        QTest::newRow("-1") << QVariant(-1) << "";
        // A NULL kind is treated as 0 and spelled "Kontrol"; codes outside 0–4 give empty text.
        QTest::newRow("null counts as 0") << QVariant() << "Kontrol";
    }
    void tipiTexts()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, text);
        QCOMPARE(TfrmMesajGoster::WSMQTipiStr(code), text);
        // 13 is the length of the longest kind text, as `fieldWidthsAreFilled` confirms.
        QVERIFY(text.size() <= 13);
    }

    void statuTexts_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10") << QVariant(10) << "10-Kuyrukta(Kont/Tes/Hat)";
        QTest::newRow("11") << QVariant(11) << QStringLiteral("11-İmza için bekliyor");
        QTest::newRow("12") << QVariant(12) << QStringLiteral("12-İmzalandı Kuyrukta");
        QTest::newRow("15") << QVariant(15) << QStringLiteral("15-Mesaj Gönderiliyor");
        QTest::newRow("16") << QVariant(16) << QStringLiteral("16-Gönderildi");
        QTest::newRow("17") << QVariant(17) << QStringLiteral("17-İşlem Kodu alındı");
        QTest::newRow("18") << QVariant(18) << QStringLiteral("18-İşlem Kodu alındı");
        QTest::newRow("19") << QVariant(19) << QStringLiteral("19-İşlem hatalı");
        QTest::newRow("20") << QVariant(20) << "20-Sonuc geldi";
        QTest::newRow("21") << QVariant(21) << QStringLiteral("21-Hatalı mesaj gönderilemez");
        QTest::newRow("30") << QVariant(30) << QStringLiteral("30-İşlem iptal");
        QTest::newRow("118") << QVariant(118) << "118-Referanstan sorgu";
        // Status 40 maps to empty text, so REF-A shows an empty status in `grids`.
        QTest::newRow("40 deletion request") << QVariant(40) << "";
        QTest::newRow("0") << QVariant(0) << "";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("13") << QVariant(13) << "";
        QTest::newRow("99") << QVariant(99) << "";
    }
    void statuTexts()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, text);
        QCOMPARE(TfrmMesajGoster::WSMQStatuStr(code), text);
        // 28 is the length of the longest status text, code 21.
        QVERIFY(text.size() <= 28);
    }

    void fieldWidthsAreFilled()
    {
        // The longest text of each table exactly reaches the bound used in `tipiTexts` and
        // `statuTexts`.
        QCOMPARE(TfrmMesajGoster::WSMQTipiStr(1).size(), 13);
        QCOMPARE(TfrmMesajGoster::WSMQStatuStr(21).size(), 28);
    }

    void texts()
    {
        FormsFixture f;
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        QCOMPARE(d.windowTitle(), QStringLiteral("Mesaj Gösterimi"));
        QCOMPARE(d.Label1->text(), QStringLiteral("Mesajlar"));
        QVERIFY(d.Label1->font().bold());
        QCOMPARE(d.BitBtn2->text(), QStringLiteral("&Tazele"));
        QCOMPARE(d.BitBtn2->toolTip(), QStringLiteral("Ekrandaki bilgileri tazeler"));
        QCOMPARE(d.BitBtn3->text(), QStringLiteral("&Kapat"));
        QVERIFY(d.BitBtn3->isDefault());

        const QStringList titles1{QStringLiteral("Mesaj Zamanı"), QStringLiteral("Mesaj RefID"), QStringLiteral("Tipi"),
                                  QStringLiteral("Statüsü"), QStringLiteral("Mesaj GUID"), QStringLiteral("Kullanıcı")};
        // -1 marks a column whose width is not checked.
        const QList<int> widths1{110, 210, 77, 149, -1, 90};
        QCOMPARE(d.model1()->columnCount(), titles1.size());
        for (int i = 0; i < titles1.size(); ++i) {
            QCOMPARE(d.model1()->headerData(i, Qt::Horizontal).toString(), titles1.at(i));
            if (widths1.at(i) >= 0) // set widths, widened only where the font needs more room
                QVERIFY(d.DBGrid1->columnWidth(i) >= widths1.at(i));
        }
        QCOMPARE(d.DBGrid1->columnWidth(1), 210); // wide enough already: kept as set
        const QStringList titles2{QStringLiteral("Referans No"), QStringLiteral("Gümrük"), QStringLiteral("Tesis Kodu"),
                                  QStringLiteral("Plaka"), QStringLiteral("Gön.Zaman"), QStringLiteral("Statü"),
                                  QStringLiteral("GUID")};
        const QList<int> widths2{140, -1, 140, 100, -1, 32, 200};
        QCOMPARE(d.model2()->columnCount(), titles2.size());
        for (int i = 0; i < titles2.size(); ++i) {
            QCOMPARE(d.model2()->headerData(i, Qt::Horizontal).toString(), titles2.at(i));
            if (widths2.at(i) >= 0)
                QVERIFY(d.DBGrid2->columnWidth(i) >= widths2.at(i));
        }
        // Unlike the user grid of the delete dialog, both grids here show their headers and grid
        // lines.
        for (QTableView *g : {d.DBGrid1, d.DBGrid2}) {
            QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
            QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
            QVERIFY(g->showGrid());
            QVERIFY(!g->horizontalHeader()->isHidden());
        }
        QVERIFY(f.errors.isEmpty());
    }

    // Every queue row in time order (an empty time first), kind and status spelled out;
    // only ready notifications in states 1 and 10.
    void grids()
    {
        FormsFixture f;
        addRows(f);
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        QVERIFY(f.errors.isEmpty());
        const SnapshotModel *m = d.model1();
        // Ordered by message time with the NULL time first: REF-NULLTIME, then the three timed
        // rows in ascending order.
        QCOMPARE(column(m, 1), (QStringList{"REF-NULLTIME", "REF-A", "REF-B", "REF-C"}));
        // Times are shown as day.month.year with seconds; a time exactly at midnight shows only
        // the date.
        QCOMPARE(column(m, 0), (QStringList{"", "06.03.2026 09:00:00", "07.03.2026 10:05:00", "08.03.2026"}));
        // REF-C's NULL kind shows "Kontrol", while REF-A's kind 7 is empty.
        QCOMPARE(column(m, 2), (QStringList{"Kontrol", "", QStringLiteral("Tescil/Geçici"), "Kontrol"}));
        QCOMPARE(column(m, 3), (QStringList{"10-Kuyrukta(Kont/Tes/Hat)", "", QStringLiteral("17-İşlem Kodu alındı"), ""}));
        QCOMPARE(column(m, 4), (QStringList{"", "", "G1", ""}));
        QCOMPARE(column(m, 5), (QStringList{"veli", "can", "ali", ""}));
        // The view's own model returns the mapped status text, not the raw code.
        QCOMPARE(d.DBGrid1->model()->data(d.DBGrid1->model()->index(2, 3)).toString(),
                 QStringLiteral("17-İşlem Kodu alındı"));

        const SnapshotModel *m2 = d.model2();
        // Rows with STATU 11 and 90 are left out.
        QCOMPARE(column(m2, 0), (QStringList{"I-1", "I-10"}));
        QCOMPARE(column(m2, 5), (QStringList{"1", "10"}));
        QCOMPARE(column(m2, 6), (QStringList{"", "GUID-10"}));
        QCOMPARE(column(m2, 4), (QStringList{"", "07.03.2026 11:00:00"}));
    }

    // Both grids' columns fit the window, the GUIDs and status texts whole, also after
    // "&Tazele" brings longer texts (on a screen of 1280 pixels, see main()).
    void columnsFitTheWindow()
    {
        // Depends on the screen configured in `main`.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().width(), 1280);
        FormsFixture f;
        addRows(f);
        // Status 10 puts this long GUID into the lower grid.
        f.exec(QStringLiteral("INSERT INTO IGHB (IGHBID, REFID, GUMRUKKODU, TESISKODU, PLAKABILGISI, STATU, MESAJGUID)"
                              " VALUES (5, 'I-5', '330100', 'T5', '34AB5', 10, '5f1c9e2a-7b3d-4e8f-9a61-0c2d3e4f5a6b')"));
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // True when each grid's needed width fits inside the grid and no column is narrower than
        // its content's size hint, so no text is cut.
        auto fits = [&d] {
            for (QTableView *g : {d.DBGrid1, d.DBGrid2}) {
                if (SnapshotModel::neededWidth(g) > g->width())
                    return false;
                for (int c = 0; c < g->model()->columnCount(); ++c)
                    if (g->columnWidth(c) < static_cast<const QAbstractItemView *>(g)->sizeHintForColumn(c))
                        return false;
            }
            return true;
        };
        QVERIFY(fits());
        // Every queue row gets a longer GUID and reference and status 21, the longest status text.
        f.exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQGUID = '0c2d3e4f-5a6b-4e8f-9a61-5f1c9e2a7b3d',"
                              " WSMQREFID = '24TR00000000000000000001', WSMQSTATU = 21"));
        d.BitBtn2->click();
        QVERIFY(f.errors.isEmpty());
        // Still true after the refresh, so the columns are re-fitted when data reloads.
        QVERIFY(fits());
    }

    // The grids keep what they showed when the connection is closed under them; "&Tazele"
    // shows the tables as they are now.
    void snapshotAndTazele()
    {
        FormsFixture f;
        addRows(f);
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        d.show();
        // Both changes come after opening, so they show only after a reload.
        f.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQREFID, WSMQSTATU, WSMQTIPI, WSMQMESAJZAMANI)"
                              " VALUES (5, 'REF-NEW', 20, 4, '2026-03-09 08:00:00')"));
        f.exec(QStringLiteral("UPDATE IGHB SET STATU = 11 WHERE IGHBID = 1"));
        f.dm->TarvoDB.close();
        // With the connection closed the grids still hold the counts from opening: 4 and 2.
        QCOMPARE(d.DBGrid1->model()->rowCount(), 4);
        QCOMPARE(d.DBGrid2->model()->rowCount(), 2);

        f.dm->TarvoDB.open();
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
        QVERIFY(f.errors.isEmpty());
        // The new row has the latest time, so it sorts last.
        QCOMPARE(column(d.model1(), 1).last(), QStringLiteral("REF-NEW"));
        QCOMPARE(column(d.model1(), 2).last(), QStringLiteral("GIN Sorgu"));
        QCOMPARE(column(d.model1(), 3).last(), QStringLiteral("20-Sonuc geldi"));
        // IGHB row 1 moved to status 11, so only I-10 remains.
        QCOMPARE(column(d.model2(), 0), (QStringList{"I-10"}));
        QVERIFY(d.isVisible());
    }

    // "&Kapat", Enter and Escape close the window; any close closes both queries.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Kapat") << "button";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void closing()
    {
        QFETCH(QString, how);
        FormsFixture f;
        addRows(f);
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        d.show();
        QVERIFY(d.ADOQuery1.isActive());
        QVERIFY(d.ADOQuery2.isActive());
        d.DBGrid1->setFocus();
        if (how == QLatin1String("button"))
            QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(d.DBGrid1, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d.DBGrid1, Qt::Key_Escape);
        else
            d.close();
        QVERIFY(!d.isVisible());
        // Every way of closing also closes both queries.
        QVERIFY(!d.ADOQuery1.isActive());
        QVERIFY(!d.ADOQuery2.isActive());
    }

    // A failing first query is reported and leaves both grids empty; a failing second one
    // only the lower grid. The window opens all the same.
    void openFailures_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<int>("rows1");
        QTest::addColumn<bool>("active2");
        QTest::newRow("queue missing") << "WSMESAJQUE" << 0 << false;
        // Either missing table produces exactly one error. Without IGHB the upper grid still gets
        // its 4 rows.
        QTest::newRow("IGHB missing") << "IGHB" << 4 << false;
    }
    void openFailures()
    {
        QFETCH(QString, drop);
        QFETCH(int, rows1);
        QFETCH(bool, active2);
        FormsFixture f;
        addRows(f);
        f.exec(QStringLiteral("DROP TABLE ") + drop);
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(d.model1()->rowCount(), rows1);
        QCOMPARE(d.model2()->rowCount(), 0);
        QCOMPARE(d.ADOQuery2.isActive(), active2);
        // The window opens even though a query failed.
        d.show();
        QVERIFY(d.isVisible());
    }

    void missingColumnFailsTheQuery()
    {
        FormsFixture f;
        f.exec(QStringLiteral("DROP TABLE WSMESAJQUE"));
        // The table exists but lacks columns the query selects, so the query still fails.
        f.exec(QStringLiteral("CREATE TABLE WSMESAJQUE (WSMESAJQUEID INTEGER PRIMARY KEY, WSMQREFID varchar(50),"
                              " WSMQMESAJZAMANI datetime)"));
        f.exec(QStringLiteral("INSERT INTO WSMESAJQUE VALUES (1, 'R', NULL)"));
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(d.model1()->rowCount(), 0);
        QVERIFY(!d.ADOQuery1.isActive());
    }

    // An error during "&Tazele" stops at that query; the window stays open.
    void tazeleFailure()
    {
        FormsFixture f;
        addRows(f);
        TfrmMesajGoster d(*f.dm, nullptr, f.reporter());
        d.show();
        // Dropped after opening, so only the refresh meets the error.
        f.exec(QStringLiteral("DROP TABLE IGHB"));
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
        QCOMPARE(f.errors.size(), 1);
        // The upper grid is reloaded with its 4 rows before the second query fails and leaves the
        // lower grid empty.
        QCOMPARE(d.model1()->rowCount(), 4);
        QCOMPARE(d.model2()->rowCount(), 0);
        QVERIFY(d.isVisible());
    }

    // From the main window: a connection that cannot be restored shows nothing.
    void mainWindowCommandNeedsConnection()
    {
        FormsFixture f;
        // Records the text given to `KonsolaYaz` and discards the other output method.
        struct NullConsole : ConsoleSink
        {
            QStringList lines;
            void KonsolaYaz(const QString &t, const QString &) override { lines.append(t); }
            void MEDOSKonsolaYaz(const QString &, const QString &) override {}
        } console;
        f.dm->TarvoDB.close();
        // A path under a directory that does not exist, so reconnecting fails.
        f.dm->global_connectionstring = f.dir.filePath(QStringLiteral("no/such/dir/x.db"));
        bool shown = false;
        QWidget owner;
        // Fires only if the viewer's own loop runs; bound to `owner`, it cannot outlive this
        // test when the viewer stays shut.
        QTimer::singleShot(0, &owner, [&] {
            shown = frmMesajGoster != nullptr;
            if (frmMesajGoster)
                frmMesajGoster->BitBtn3->click();
        });
        // Tries to restore the connection, writes one console line on failure and does not create
        // the viewer.
        TfrmMesajGoster::openFromMainWindow(*f.dm, console, &owner, f.reporter());
        QVERIFY(!shown);
        QVERIFY(frmMesajGoster == nullptr);
        QCOMPARE(console.lines.size(), 1); // the reconnection's red line
    }

    void showModalHelper()
    {
        FormsFixture f;
        addRows(f);
        QWidget owner;
        int rows = -1;
        // Reads the row count from the open viewer, then closes it so `showModal` returns.
        QTimer::singleShot(0, &owner, [&] {
            if (frmMesajGoster) {
                rows = frmMesajGoster->model1()->rowCount();
                frmMesajGoster->BitBtn3->click();
            }
        });
        TfrmMesajGoster::showModal(*f.dm, &owner, f.reporter());
        // 4 rows proves that the callback ran while the viewer was open.
        QCOMPARE(rows, 4);
        QVERIFY(frmMesajGoster == nullptr);
        QVERIFY(owner.findChildren<TfrmMesajGoster *>().isEmpty());
    }
};

// On a desktop-sized screen: the viewer grows to its columns as far as the screen allows.
int main(int argc, char **argv)
{
    // The configuration file lives only as long as `main`.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // Writes a one-screen configuration for the offscreen platform; the tests cannot run without
    // it.
    if (!f.open(QIODevice::WriteOnly)
        || f.write(R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return 1;
    f.close();
    // The platform is chosen when `QApplication` is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestFrmMesajGoster test;
    // Records the source directory for finding test data, as `QTEST_MAIN` would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmmesajgoster.moc"
