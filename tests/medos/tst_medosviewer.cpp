// The MEDOS queue viewer on the offscreen platform, and the MEDOS tab of the main window
// that opens it and hands the run's certificate rows to the MEDOS operations.
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "app/ConsolePane.h"
#include "app/Program.h"
#include "data/DataModule1.h"
#include "forms/SnapshotModel.h"
#include "medos/MEDOSFrame.h"
#include "medos/formMEDOSMesajGoster.h"
#include "platform/db/Dataset.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace {

struct ViewerFixture
{
    TempAppDir dir{TempAppDir::Contents::CurrentSchema};
    // dm is initialised from dir, which works because dir is declared first and members are
    // constructed in declaration order.
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    // The prompt texts are recorded in the order they are shown. "reported" collects what the
    // viewer passes to its report callback. "answer" is what the confirmation prompt returns.
    QStringList asked, informed, failed, reported;
    bool answer = true;

    void exec(const QString &sql)
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("q"), {sql});
        q.execSql();
    }
    int count()
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("c"), {QStringLiteral("SELECT COUNT(*) AS N FROM MEDOS_MessageQue")});
        q.open();
        return q.asInteger(QStringLiteral("N"));
    }
    void addRows()
    {
        // Inserted out of key order: the grid orders by QUEID.
        exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, GonderimZamani, LOGINNAME, PASSWORD)"
                            " VALUES (12, 322, 8, 20, '2026-03-07 10:05:00', 'u', 'gizli'),"
                            " (3, 0, 0, 0, NULL, 'u', 'gizli'), (7, 321, 5, 99, '2026-03-08 00:00:00', 'u', 'gizli')"));
    }
    std::unique_ptr<TfrmMEDOSMesajGoster> viewer()
    {
        TfrmMEDOSMesajGoster::Prompts p;
        // The lambdas capture the fixture, so each test declares the fixture before the viewer;
        // the viewer is then destroyed first.
        p.confirm = [this](QWidget *, const QString &q) { asked << q; return answer; };
        p.inform = [this](QWidget *, const QString &t) { informed << t; };
        p.error = [this](QWidget *, const QString &t) { failed << t; };
        return std::make_unique<TfrmMEDOSMesajGoster>(*dm, nullptr, [this](const QString &t) { reported << t; }, p);
    }
};

QStringList column(const SnapshotModel *m, int col)
{
    QStringList out;
    // The strings are read as the model displays them, not as raw values.
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->displayText(r, col);
    return out;
}

} // namespace

class TstMedosViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layoutAndRows();
    void snapshotSurvivesReconnect();
    void removeRow_data();
    void removeRow();
    void removeFails();
    void mainWindowWiring();
};

void TstMedosViewer::layoutAndRows()
{
    ViewerFixture f;
    f.addRows();
    auto v = f.viewer();
    QCOMPARE(v->windowTitle(), QStringLiteral("MEDOS Mesajlar"));
    QCOMPARE(v->Label1->text(), QStringLiteral("MEDOS Mesajlar"));
    QVERIFY(v->Label1->font().bold());
    QCOMPARE(v->BitBtn2->text(), QStringLiteral("&Tazele"));
    QCOMPARE(v->BitBtn2->toolTip(), QStringLiteral("Ekrandaki bilgileri tazeler"));
    QCOMPARE(v->BitBtn3->text(), QStringLiteral("&Kapat"));
    QVERIFY(v->BitBtn3->isDefault());
    QCOMPARE(v->KaytSil1->text(), QStringLiteral("Kayıt Sil"));
    QCOMPARE(v->PopupMenu1->actions().size(), 1);
    QCOMPARE(v->AQMEDOS_MessageQue.sqlLines(),
             (QStringList{"SELECT QUEID,MessageType,BelgeID,Statu,GonderimZamani", "FROM MEDOS_MessageQue", "ORDER BY QUEID"}));
    // The query is read only when the viewer is shown, so the model is empty at first.
    QCOMPARE(v->model()->rowCount(), 0); // read when shown

    v->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    SnapshotModel *m = v->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"Kuyruk No(QUEID)", "Belge Tipi", "BelgeID", QStringLiteral("Statü"), QStringLiteral("Gönderim Zamanı")}));
    QCOMPARE(column(m, 0), (QStringList{"3", "7", "12"}));
    QCOMPARE(column(m, 1), (QStringList{"0", "321", "322"}));
    QCOMPARE(column(m, 3), (QStringList{"0", "99", "20"}));
    // A null time shows empty, a midnight time shows the date only, and any other time shows the
    // date with the time.
    QCOMPARE(column(m, 4), (QStringList{"", "08.03.2026", "07.03.2026 10:05:00"}));
    // The QUEID and Statü columns are centred; the others, such as the document type, are not.
    QCOMPARE(m->data(m->index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(m->data(m->index(0, 3), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QVERIFY(m->data(m->index(0, 1), Qt::TextAlignmentRole).toInt() != int(Qt::AlignCenter));
    QVERIFY(v->DBGrid1->columnWidth(4) >= 140);
    QVERIFY(v->DBGrid1->verticalHeader()->isVisible());
    // At its own size the columns fit the grid, titles and the send time whole, with room
    // for a vertical scroll bar.
    QCOMPARE(v->size(), QSize(502, 482));
    QTableView *g = v->DBGrid1;
    for (int c = 0; c < m->columnCount(); ++c) {
        // Each column must be at least as wide as both its header's size hint and its content's
        // size hint; the failure message names the column.
        QVERIFY2(g->columnWidth(c) >= g->horizontalHeader()->sectionSizeHint(c), qPrintable(m->headerData(c, Qt::Horizontal).toString()));
        QVERIFY(g->columnWidth(c) >= static_cast<const QAbstractItemView *>(g)->sizeHintForColumn(c));
    }
    QVERIFY2(SnapshotModel::neededWidth(g) <= g->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(SnapshotModel::neededWidth(g)).arg(g->width())));

    // "&Tazele" shows the present state; closing closes the query.
    f.exec(QStringLiteral("DELETE FROM MEDOS_MessageQue WHERE QUEID = 7"));
    v->BitBtn2->click();
    QCOMPARE(column(m, 0), (QStringList{"3", "12"}));
    QVERIFY(v->AQMEDOS_MessageQue.isActive());
    // Closing hides the viewer, closes its query and reports nothing.
    v->BitBtn3->click();
    QVERIFY(!v->isVisible());
    QVERIFY(!v->AQMEDOS_MessageQue.isActive());
    QVERIFY(f.reported.isEmpty());
}

void TstMedosViewer::snapshotSurvivesReconnect()
{
    ViewerFixture f;
    f.addRows();
    auto v = f.viewer();
    v->show();
    // The model keeps its snapshot after the dataset closes, so the grid still shows all three
    // rows.
    f.dm->TarvoDB.close(); // the poll tick's reconnect closes every dataset
    QVERIFY(!v->AQMEDOS_MessageQue.isActive());
    QCOMPARE(column(v->model(), 0), (QStringList{"3", "7", "12"}));
    f.dm->TarvoDB.open();
    // A row can still be removed by its key.
    v->DBGrid1->selectRow(1);
    v->KaytSil1->trigger();
    QCOMPARE(f.informed, QStringList{QStringLiteral("İşlem tamamlandı.")});
    QCOMPARE(column(v->model(), 0), (QStringList{"3", "12"}));
    QCOMPARE(f.count(), 2);
}

void TstMedosViewer::removeRow_data()
{
    QTest::addColumn<bool>("rows");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("left");
    // A selection of -1 selects nothing. In that case the removal takes the first row, QUEID 3,
    // unless the grid is empty, where no question is asked at all.
    QTest::newRow("empty grid: no question") << false << true << -1 << QStringList{};
    QTest::newRow("No keeps the row") << true << false << 2 << QStringList{"3", "7", "12"};
    QTest::newRow("Yes removes the current row") << true << true << 2 << QStringList{"3", "7"};
    QTest::newRow("first row when none chosen") << true << true << -1 << QStringList{"7", "12"};
}

void TstMedosViewer::removeRow()
{
    QFETCH(bool, rows);
    QFETCH(bool, answer);
    QFETCH(int, selected);
    QFETCH(QStringList, left);
    ViewerFixture f;
    if (rows)
        f.addRows();
    f.answer = answer;
    auto v = f.viewer();
    v->show();
    if (selected >= 0)
        v->DBGrid1->selectRow(selected);
    v->KaytSil1->trigger();
    QCOMPARE(f.asked, rows ? QStringList{QStringLiteral("Mesaj kuyruktan çıkartılsın mı?")} : QStringList{});
    QCOMPARE(f.informed, rows && answer ? QStringList{QStringLiteral("İşlem tamamlandı.")} : QStringList{});
    QVERIFY(f.failed.isEmpty());
    QCOMPARE(column(v->model(), 0), left);
    QCOMPARE(f.count(), int(left.size()));
}

void TstMedosViewer::removeFails()
{
    const QString message = QStringLiteral("HATA: Silme işlemi gerçekleştirilemedi. Lütfen daha sonra tekrar deneyiniz.");
    ViewerFixture f;
    f.addRows();
    auto v = f.viewer();
    v->show();
    // The connection is down: the message, the row stays in the grid.
    f.dm->TarvoDB.close();
    v->KaytSil1->trigger();
    QCOMPARE(f.failed, QStringList{message});
    QVERIFY(f.informed.isEmpty());
    QCOMPARE(column(v->model(), 0), (QStringList{"3", "7", "12"}));

    // The run removed the row meanwhile: not reported as done.
    f.dm->TarvoDB.open();
    // The grid still shows QUEID 3 and nothing is selected, so the removal targets that row. The
    // database no longer has it, and the viewer reports an error instead of success.
    f.exec(QStringLiteral("DELETE FROM MEDOS_MessageQue WHERE QUEID = 3"));
    f.failed.clear();
    v->KaytSil1->trigger();
    QCOMPARE(f.failed, QStringList{message});
    QVERIFY(f.informed.isEmpty());
    QCOMPARE(f.count(), 2);
}

void TstMedosViewer::mainWindowWiring()
{
    ViewerFixture f;
    f.addRows();
    TfrmMain::Options o;
    o.tray = TfrmMain::Options::Tray::Off;
    // The tray is off and a single UDP port is given, so the main window can be built in the test.
    o.udpPorts = {47311};
    Program program(*f.dm, o);
    TfrmMain &w = program.frmMain;

    // Every certificate operation of the run's table is registered, and the refresh too.
    MedosDispatcher &d = w.medos();
    for (const char *name : {"ATR_ReferansaGonder_IYO321", "TRBAEMENSE_ReferansaGonder_IYS2814", "ATR_BelgeDurumGetir", "EUR1_VizeIste", "TRBAEMENSE_BelgeNoDegistir", "FormA_BelgeYazdir325"})
        QVERIFY2(d.hasOperation(QString::fromLatin1(name)), name);
    // The operations read the MEDOS tab's check box (ticked at start) as they start.
    QVERIFY(w.CheckBoxCiftTirnak->isChecked());
    // The frame reads the check box live, so unticking it changes what the operations read.
    QVERIFY(d.frame().ciftTirnak());
    w.CheckBoxCiftTirnak->setChecked(false);
    QVERIFY(!d.frame().ciftTirnak());

    // The tab's components.
    auto *label3 = w.TabSheetMEDOS->findChild<QLabel *>(QStringLiteral("Label3"));
    QVERIFY(label3);
    QCOMPARE(label3->text(), QStringLiteral("Kuyruktaki Mesaj Sayısı"));
    QCOMPARE(w.BitBtn6->text(), QStringLiteral("&Tazele"));
    QCOMPARE(w.BitBtn8->toolTip(), QStringLiteral("Log panelini temizler"));
    QCOMPARE(w.BitBtn7->toolTip(), QStringLiteral("Manuel seçenekler seçildiğinde işlemler <Uygula> butonuna basılarak yapılır"));
    QCOMPARE(w.BitBtn13->text(), QStringLiteral("Mesajları &Göster"));
    QVERIFY(w.EditMEDOSMesajSayisi->isReadOnly());
    QCOMPARE(w.EditMEDOSMesajSayisi->focusPolicy(), Qt::NoFocus);
    QCOMPARE(w.CheckBoxCiftTirnak->focusPolicy(), Qt::NoFocus);

    // "&Tazele" counts the queue.
    w.BitBtn6->click();
    QCOMPARE(w.EditMEDOSMesajSayisi->text(), QStringLiteral("3"));
    // Counting opens the queue dataset only for that moment, and it is closed again afterwards.
    QVERIFY(!f.dm->DsMEDOS_MessageQue.isActive());

    // "Mesajları &Göster" opens a modal viewer of its own and frees it when it closes.
    QStringList seen;
    // The zero-delay timer fires inside the modal loop started by the click below. It records the
    // viewer's title and row count, checks the global form pointer and the parent, and then closes
    // the viewer so the click returns.
    QTimer::singleShot(0, &w, [&] {
        auto *v = qobject_cast<TfrmMEDOSMesajGoster *>(QApplication::activeModalWidget());
        if (!v)
            return;
        seen << v->windowTitle() << QString::number(v->model()->rowCount());
        QCOMPARE(frmMEDOSMesajGoster, v);
        QCOMPARE(v->parentWidget(), &w);
        v->BitBtn3->click();
    });
    w.BitBtn13->click();
    QCOMPARE(seen, (QStringList{"MEDOS Mesajlar", "3"}));
    // Once the viewer closes, the global pointer is cleared and no viewer is left among the
    // window's children.
    QCOMPARE(frmMEDOSMesajGoster, static_cast<TfrmMEDOSMesajGoster *>(nullptr));
    QVERIFY(w.findChildren<TfrmMEDOSMesajGoster *>().isEmpty());

    // The run hands the refresh row at the head of the queue to the reference-list refresh
    // (MEDOS unreachable here: six failed lists) and deletes it afterwards.
    DovrekSettings s = f.dm->settings();
    s.MEDOSAdres = FakeSoapServer::closedPortUrl(QStringLiteral("/services/service20200427.php"));
    f.dm->setSettings(s);
    f.dm->ServiceTimeOut = 3000;
    // QUEID 3, the refresh row, is handled and deleted, which leaves 2 rows. The pane prefixes
    // each MEDOS line with "> ".
    w.runEntry();
    QCOMPARE(f.count(), 2);
    QCOMPARE(w.medosPane()->text().count(QStringLiteral("> Servis çağrılamadı.")), 6);
    QVERIFY(w.medosPane()->text().contains(QStringLiteral("> EvrakTurListesi tablo güncellemesi yapılıyor")));
}

QTEST_MAIN(TstMedosViewer)
#include "tst_medosviewer.moc"
