// The main window on the offscreen platform: its start state, the handshake rows its
// start-up writes, the listener's port, closing versus hiding, and the error box.
#include "ConsoleDocument.h"
#include "app/ConsolePane.h"
#include "app/Program.h"
#include "platform/StopRequest.h"
#include "data/DataModule1.h"
#include "forms/ErrorReport.h"
#include "forms/frmMesajGoster.h"
#include "platform/AnsiCodec.h"
#include "platform/ConsoleStream.h"
#include "platform/db/Dataset.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"
#include "util/Kripto.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs the query on the data module's shared TVQuery dataset and returns the first column of the
// first row as an integer. Closing first drops whatever query the dataset held before, and closing
// again at the end leaves it free for the next helper. Because the dataset is shared, this must
// not be called while other code iterates TVQuery.
int scalar(TDM1 &dm, const QString &sql)
{
    Dataset &q = dm.TVQuery;
    q.close();
    q.setSql(sql);
    q.open();
    // -1 marks "no row", as opposed to a value of 0. A COUNT(*) query always yields one row, so it
    // never gives -1. "SELECT DOVREKIPPORT FROM DOVREK" on an empty DOVREK table would give -1.
    const int v = q.isEmpty() ? -1 : q.asInteger(q.fieldNames().first());
    q.close();
    return v;
}

QString text(TDM1 &dm, const QString &sql)
{
    Dataset &q = dm.TVQuery;
    q.close();
    q.setSql(sql);
    q.open();
    const QString v = q.isEmpty() ? QStringLiteral("<none>") : q.asString(q.fieldNames().first());
    q.close();
    return v;
}

// Separators are turned into "-", so comparing a menu against a list also checks where its
// separators sit, not only the entry texts.
QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Returns the foreground colour of the last character of the zero-based block `line`. A cursor's
// charFormat is that of the character before it, so moving to the end of the block reads the
// line's own text format rather than the block's.
QColor lineColour(QTextEdit &edit, int line)
{
    QTextCursor c(edit.document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
}

// Forces the tray off, so the program never creates a tray icon and never hides its window,
// whatever the desktop offers.
TfrmMain::Options trayOff()
{
    TfrmMain::Options o;
    o.tray = TfrmMain::Options::Tray::Off;
    return o;
}

// Forces the tray on, so the tray behaviour can be tested on the offscreen platform, where no real
// tray is detected.
TfrmMain::Options trayOn()
{
    TfrmMain::Options o;
    o.tray = TfrmMain::Options::Tray::On;
    return o;
}

// Standard error of this process, collected while the object lives.
class StderrCapture
{
public:
    // Flushing first keeps output buffered before the capture out of the temporary file.
    // Descriptor 2 is duplicated so it can be put back later, then pointed at an anonymous
    // temporary file.
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    // Restores the real standard error if text() was never called; restore() does nothing on a
    // second call.
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so output written afterwards goes to the real standard
    // error again. Calling it a second time reads the same file from its start.
    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buf[4096];
        size_t n;
        // Reads in 4096-byte chunks until fread returns 0, which covers output of any length.
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            all.append(buf, qsizetype(n));
        return QString::fromUtf8(all);
    }

private:
    // Flushes before descriptor 2 is swapped back, so text still in the C stdio buffer lands in
    // the temporary file rather than on the terminal. Setting m_saved to -1 makes later calls do
    // nothing.
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    // -1 while nothing is being captured; any other value is the duplicate of the original
    // standard error.
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

// The program on a desktop whose tray the test takes away and gives back.
struct WithTray
{
    // Members are built in declaration order, and that order is required. The folder comes before
    // the data module made from it, the data module before the Program that holds a reference to
    // it, and `tray` before the Program whose options read it.
    TempAppDir dir;
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    // Tests flip this to make the tray disappear and come back while the program runs.
    bool tray = true;
    Program program{*dm, options()};

    // trayCheck captures `this` rather than a copy of `tray`. Each time the program asks, it
    // therefore gets the value the test set last.
    TfrmMain::Options options()
    {
        TfrmMain::Options o;
        o.trayCheck = [this] { return tray; };
        return o;
    }
};

} // namespace

// Each slot builds its own temporary folder, data module and Program. State shared across tests
// lives in ErrorReport and the stop request, and cleanup() resets both.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function. Closing the box lets the next test's boxOpen() checks start
    // from false.
    void cleanup()
    {
        ErrorReport::closeBox();
        stop::clearForTests(); // an exit command of one test must not stop the next one's runs
    }

    // Checks the whole window right after the Program constructor, which runs the start-up without
    // any further call.
    void startState()
    {
        TempAppDir dir;
        dir.writeIni(TempAppDir::defaultIni() + QStringLiteral("EGEHost=ege.example\n"));
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO SABITLER (SABITID) VALUES (1)"));
        // Six queue rows with distinct statuses. The counters checked below (2, 1 and 2) are
        // counts over exactly these rows, so changing a status here changes them.
        for (int st : {10, 12, 16, 17, 118, 20})
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU) VALUES (%1)").arg(st));
        // These proxy values reappear in the proxy edits and in the data module's WSS fields
        // checked below.
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSSETTINGS (WSSPROXYKULLANILACAK, WSSPROXYIP, WSSPROXYPORT) "
                                        "VALUES (1, 'vekil.example', 3128)"));

        // The tray is off, which is why the final check expects TrayIcon1 to be null.
        Program program(*dm, trayOff());

        TfrmMain &w = program.frmMain;
        QCOMPARE(ErrorReport::boxOpen(), false);
        QCOMPARE(w.windowTitle(), QStringLiteral("Dovrek (Gümrük Mesaj Entegrasyon Modülü)"));

        // Tabs in their order, GTB first and active.
        QTabWidget *tabs = w.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        QVERIFY(tabs);
        QStringList tabTexts;
        for (int i = 0; i < tabs->count(); ++i)
            tabTexts << tabs->tabText(i);
        QCOMPARE(tabTexts, (QStringList{"GTB", "MEDOS", "Ayarlar", "Servis Adresleri", QStringLiteral("Program Hakkında")}));
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("TabSheetIslem"));

        // Object names that other parts of the program look up.
        for (const char *name : {"Konsol1", "KonsolMEDOS", "EditGidecekSayisi", "EditGUIDAlinacak", "EditCevapAlinacak",
                                 "EditMEDOSMesajSayisi", "EditCevapKontrolSure", "EditProxyIP", "EditProxyPort",
                                 "EditIP", "EditPort", "BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn6",
                                 "BitBtn7", "BitBtn8", "BitBtn10", "BitBtn13", "ProgressBar1", "Panel6", "RadioGroup1",
                                 "CheckBoxCiftTirnak", "CheckBox1", "CheckBoxFazlaMesaiLOG", "CheckBoxGumrukServisDebug",
                                 "MemoServisAdresleri", "Label9", "Label17", "TabSheetMEDOS", "TabSheetAyarlar",
                                 "TabSheetServisAdresleri", "TabSheetProgramHakkinda"})
            QVERIFY2(w.findChild<QWidget *>(QLatin1String(name)), name);

        // Counters from the queue.
        QCOMPARE(w.EditGidecekSayisi->text(), QStringLiteral("2"));
        QCOMPARE(w.EditGUIDAlinacak->text(), QStringLiteral("1"));
        QCOMPARE(w.EditCevapAlinacak->text(), QStringLiteral("2"));
        for (QLineEdit *e : {w.EditGidecekSayisi, w.EditGUIDAlinacak, w.EditCevapAlinacak, w.EditMEDOSMesajSayisi})
            QVERIFY(e->isReadOnly());

        // Run modes and the check boxes.
        QCOMPARE(w.RadioGroup1->title(), QStringLiteral(" İşlem Tipi  "));
        const QList<QRadioButton *> modes = w.RadioGroup1->findChildren<QRadioButton *>();
        QCOMPARE(modes.size(), 5);
        // Run mode 0 is the first of the five radio buttons, whose text is checked next.
        QCOMPARE(w.choices().runMode, 0);
        QCOMPARE(modes.first()->text(), QStringLiteral("Tarvo Gönder && Al (Tarvo Uzerinden)"));
        QVERIFY(w.CheckBoxCiftTirnak->isChecked());
        QCOMPARE(w.CheckBoxCiftTirnak->text(), QStringLiteral("SignedMime alanında \" olacak"));
        QVERIFY(!w.CheckBoxFazlaMesaiLOG->isChecked());
        QVERIFY(!w.CheckBoxGumrukServisDebug->isChecked());
        QCOMPARE(w.CheckBoxFazlaMesaiLOG->text(), QStringLiteral("Fazla Mesai Log (FMSLog.txt)"));
        QCOMPARE(w.CheckBoxGumrukServisDebug->text(), QStringLiteral("Gümrük Servis Debug"));

        // Proxy settings shown and copied into the data module.
        QVERIFY(w.CheckBox1->isChecked());
        QCOMPARE(w.EditProxyIP->text(), QStringLiteral("vekil.example"));
        QCOMPARE(w.EditProxyPort->text(), QStringLiteral("3128"));
        // The proxy settings are copied into the data module as well as shown, so other code
        // reading dm sees the same values.
        QVERIFY(dm->WSSPROXYKULLANILACAK);
        QCOMPARE(dm->WSSPROXYPORT, QStringLiteral("3128"));

        // The reply-check period stays disabled with "15".
        QVERIFY(!w.EditCevapKontrolSure->isEnabled());
        QCOMPARE(w.EditCevapKontrolSure->text(), QStringLiteral("15"));

        // Listener address and port, published in the DOVREK row.
        QCOMPARE(w.EditIP->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(w.EditIP->isReadOnly() && w.EditPort->isReadOnly());
        // 40410 is the first port the listener takes when it is free;
        // listenerFallsBackWhenPortsAreTaken covers the case where it is not.
        QCOMPARE(w.EditPort->text(), QStringLiteral("40410"));
        QCOMPARE(text(*dm, QStringLiteral("SELECT DOVREKIP FROM DOVREK")), QStringLiteral("127.0.0.1"));
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")), 40410);

        // Handshake rows and the build number.
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);
        // The SABITLER row inserted above receives the build number 130, the same number Label9
        // shows. The next test shows that a missing SABITLER row is not created.
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DVRVERSION FROM SABITLER")), 130);

        // Version labels.
        QCOMPARE(w.Label9->text(), QStringLiteral("Uyarlama 4.0 Derleme 130"));
        QCOMPARE(w.Label17->text(), w.Label9->text());

        // Service addresses from EGEHost, listed in the memo.
        QCOMPARE(w.KontrolHizmetiWSAdres, QStringLiteral("https://ege.example:8443/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"));
        const QStringList memo = w.MemoServisAdresleri->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(memo.size(), 20);
        QCOMPARE(memo.mid(0, 4), (QStringList{"KontrolHizmetiWSAdres", w.KontrolHizmetiWSAdres, "---------------------",
                                              "TescilHizmetiWSAdres"}));
        QCOMPARE(memo.last(), QStringLiteral("https://ege.example:8443/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"));
        QVERIFY(w.MemoServisAdresleri->isReadOnly());

        // Timers.
        QVERIFY(w.TimerGonderAl->isActive());
        QCOMPARE(w.TimerGonderAl->interval(), 15000);
        // Timer1 drives the one-time hiding into the tray after show. The tray tests wait on its
        // effect, and withoutTrayTheWindowStays waits for it to stop.
        QVERIFY(w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 1000);
        QVERIFY(w.TimerClose->isActive());
        QCOMPARE(w.TimerClose->interval(), 45000);

        // Menus with their separators.
        const QList<QAction *> top = w.menuBar()->actions();
        // Only one top-level menu exists. The tray's popup menu is checked separately.
        QCOMPARE(top.size(), 1);
        QCOMPARE(top.first()->text(), QStringLiteral("İş&lemler"));
        QCOMPARE(actionTexts(top.first()->menu()),
                 (QStringList{"&Uygula (Manuel)", "-", "&Tazele", QStringLiteral("&Mesajları Göster..."), "-",
                              QStringLiteral("İşlemde Kalmış Geçici Tescil No Sil..."), "-",
                              QStringLiteral("&Dovrek'ı sonlandır")}));
        QCOMPARE(actionTexts(w.PopupMenu1),
                 (QStringList{"Dovrek", "-", QStringLiteral("&Gönder && Al"), "-", QStringLiteral("İş&lem Ekranı..."),
                              "&Ayarlar...", "-", QStringLiteral("&Programı Kapat")}));
        QCOMPARE(w.BitBtn2->toolTip(), QStringLiteral("Manuel seçenekler seçildiğinde işlemler <Uygula> butonuna basılarak yapılır"));
        QCOMPARE(w.BitBtn5->toolTip(), QStringLiteral("Log panelini temizler"));
        QCOMPARE(w.BitBtn8->toolTip(), QStringLiteral("Log panelini temizler"));
        QVERIFY(w.Konsol1->isReadOnly() && w.KonsolMEDOS->isReadOnly());
        // With trayOff() no tray icon object is made at all.
        QVERIFY(!w.TrayIcon1);
    }

    // Start-up resets an existing PROGRAMSTATUS row rather than adding a second one, adds the
    // missing DOVREK row, and leaves SABITLER alone.
    void appendsTheHandshakeRowsWhenMissing()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO PROGRAMSTATUS (NAME, APPINUSE) VALUES ('Dovrek', 1)"));
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // Still one row: the row inserted with APPINUSE 1 was updated to 0, not duplicated.
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM PROGRAMSTATUS")), 1);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS")), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK")), 1);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM SABITLER")), 0); // not added
        // Without EGEHost the addresses take the provider's default host.
        QCOMPARE(w.KontrolHizmetiWSAdres, QStringLiteral("https://ws.gtb.gov.tr:8443/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"));
    }

    // A ServisAdresleri.ini in the program folder supplies addresses. Here it has only a Tescil
    // entry.
    void servisAdresleriIni()
    {
        TempAppDir dir;
        dir.writeIni(TempAppDir::defaultIni() + QStringLiteral("EGEHost=ege.example\n"));
        QFile f(QDir(dir.path()).filePath(QStringLiteral("ServisAdresleri.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Adresler]\nTescilHizmetiWSAdres=https://tescil.example/ws\n");
        f.close();
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // With the file present, the Kontrol address is empty even though EGEHost is set. The
        // FazlaMesai address, also absent from the file, still comes from EGEHost.
        QCOMPARE(w.KontrolHizmetiWSAdres, QString());
        QCOMPARE(w.TescilHizmetiWSAdres, QStringLiteral("https://tescil.example/ws"));
        QCOMPARE(w.FazlaMesaiWSAdres, QStringLiteral("https://ege.example:8443/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"));
        const QStringList memo = w.MemoServisAdresleri->toPlainText().split(QLatin1Char('\n'));
        // The memo keeps its layout with an empty address: the Kontrol address is the second line
        // and the Tescil address the fifth.
        QCOMPARE(memo.at(1), QString());
        QCOMPARE(memo.at(4), QStringLiteral("https://tescil.example/ws"));
    }

    // The listener tries ports from 40410 upwards and publishes whichever one it bound in DOVREK.
    void listenerFallsBackWhenPortsAreTaken()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        QUdpSocket other;
        // Held exclusively for the whole test, so neither Program below can have 40410.
        QVERIFY(other.bind(QHostAddress::AnyIPv4, 40410, QAbstractSocket::DontShareAddress));
        {
            // Scoped so that this Program, and its hold on 40411, is gone before `b` binds 40411
            // below.
            Program program(*dm, trayOff());
            TfrmMain &w = program.frmMain;
            QCOMPARE(w.EditPort->text(), QStringLiteral("40411"));
            QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")), 40411);
        }
        // With 40410, 40411 and 40412 all taken, the second Program must go beyond them.
        QUdpSocket b, c;
        QVERIFY(b.bind(QHostAddress::AnyIPv4, 40411, QAbstractSocket::DontShareAddress));
        QVERIFY(c.bind(QHostAddress::AnyIPv4, 40412, QAbstractSocket::DontShareAddress));
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        const int port = w.EditPort->text().toInt();
        // The exact port is not pinned, since it depends on what else is free on the machine. Only
        // "not one of the three taken" and "the same as the published one" are checked.
        QVERIFY(port > 0 && port != 40410 && port != 40411 && port != 40412);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")), port);
    }

    // Without a tray the window never hides itself; "&Kapat" and the close box minimise it
    // and the program goes on; only its exit command ends it.
    void withoutTrayTheWindowStays()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // Counts end requests. Only the exit command should produce one.
        QSignalSpy end(&w, &TfrmMain::endRequested);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Waiting until Timer1 has stopped means its one-time work is done. With no tray, the
        // window must still be visible afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->isActive(), 3000);
        QVERIFY(w.isVisible());
        QVERIFY(!w.hiddenOnce());
        w.close();
        QVERIFY(w.isVisible() && w.isMinimized());
        // Restored first, so the next check sees the minimise caused by "&Kapat" and not the one
        // left over from close().
        w.showNormal();
        w.BitBtn1->click(); // "&Kapat"
        QVERIFY(w.isVisible() && w.isMinimized());
        QCOMPARE(end.count(), 0);
        QVERIFY(w.TimerGonderAl->isActive()); // polling goes on
        // k1Click is the exit command, the only path in this test that emits endRequested.
        w.k1Click();
        QCOMPARE(end.count(), 1);
    }

    // A tray that goes away while the program runs: the window hidden into it comes back
    // minimised, and closing it minimises it again; with the tray back it hides again.
    void trayThatGoesAway()
    {
        WithTray t;
        bool &tray = t.tray;
        TfrmMain &w = t.program.frmMain;
        QVERIFY(w.TrayIcon1);
        QSignalSpy end(&w, &TfrmMain::endRequested);
        w.show();
        // Timer1 hides the window into the tray shortly after show.
        QTRY_VERIFY_WITH_TIMEOUT(w.hiddenOnce() && !w.isVisible(), 3000);
        // The next trayCheck sees no tray. Within five seconds, the window hidden into the gone
        // tray is shown again, minimised.
        tray = false;
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.isMinimized(), 5000);
        w.showNormal();
        // Without a tray, "&Kapat" minimises instead of hiding.
        w.BitBtn1Click();
        QVERIFY(w.isVisible() && w.isMinimized());
        w.showNormal();
        w.close();
        QVERIFY(w.isVisible() && w.isMinimized());
        // With the tray back, the same button hides the window again.
        tray = true;
        w.showNormal();
        w.BitBtn1Click();
        QVERIFY(!w.isVisible());
        // None of the steps above ends the program, and polling goes on.
        QCOMPARE(end.count(), 0);
        QVERIFY(w.TimerGonderAl->isActive());
    }

    // A tray that returns brings the window back, whether it went to the task bar while the
    // tray was gone or was hidden into the tray: the icon's double-click, "İş&lem Ekranı..."
    // and "&Ayarlar..." leave it shown, normal and active on their tab, another window of the
    // desktop having been active.
    void trayThatReturnsRestores_data()
    {
        // Three entries times two starting states give six rows. "lemler2" and "Ayarlar1" are
        // object names of popup menu actions, found with findChild.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("trayWentAway");
        for (const char *entry : {"double-click", "lemler2", "Ayarlar1"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, minimised while no tray").arg(QLatin1String(entry))))
                << QString::fromLatin1(entry) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, hidden into the tray").arg(QLatin1String(entry))))
                << QString::fromLatin1(entry) << false;
        }
    }
    void trayThatReturnsRestores()
    {
        QFETCH(QString, entry);
        QFETCH(bool, trayWentAway);
        WithTray t;
        bool &tray = t.tray;
        TfrmMain &w = t.program.frmMain;
        QVERIFY(w.TrayIcon1);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.hiddenOnce() && !w.isVisible(), 3000);
        // Reaches the task-bar state: the tray vanishes, the window comes back minimised, and then
        // the tray returns.
        if (trayWentAway) {
            tray = false;
            QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.isMinimized(), 5000);
            tray = true;
        }
        // Another window is made active first, so the later isActiveWindow check proves that the
        // entry activated the main window.
        QPushButton otherWindow(QStringLiteral("başka"));
        otherWindow.show();
        otherWindow.activateWindow();
        QTRY_VERIFY(otherWindow.isActiveWindow());
        // Starting on the MEDOS tab makes the tab switch visible. "Ayarlar1" must land on the
        // settings tab, the other two on TabSheetIslem.
        w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);

        // The icon's activated signal is emitted directly, because the offscreen platform delivers
        // no real tray clicks.
        if (entry == QLatin1String("double-click"))
            Q_EMIT w.TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        else
            w.PopupMenu1->findChild<QAction *>(entry)->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QTRY_VERIFY(w.isActiveWindow());
        QCOMPARE(w.PageControl1->currentWidget(),
                 entry == QLatin1String("Ayarlar1") ? w.TabSheetAyarlar : w.TabSheetIslem);

        // Minimised again by hand, with the tray there: the same entry brings it back again.
        otherWindow.activateWindow();
        QTRY_VERIFY(otherWindow.isActiveWindow());
        // A plain minimise while the tray is present is a third starting state, and the same entry
        // must restore it as well.
        w.showMinimized();
        QVERIFY(w.isMinimized());
        if (entry == QLatin1String("double-click"))
            Q_EMIT w.TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        else
            w.PopupMenu1->findChild<QAction *>(entry)->trigger();
        QVERIFY(w.isVisible() && !w.isMinimized());
        QTRY_VERIFY(w.isActiveWindow());
    }

    void withTrayCloseHidesAfterTheFirstHide()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOn());
        TfrmMain &w = program.frmMain;
        QSignalSpy end(&w, &TfrmMain::endRequested);
        w.show();
        // Waiting on visibility alone is enough here, because with the tray on, Timer1 hides the
        // window.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000); // Timer1 hid it
        QVERIFY(w.hiddenOnce());

        w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);
        // Shows the window and switches to TabSheetIslem, away from the MEDOS tab set just before.
        w.lemler2Click(); // "İş&lem Ekranı..."
        QVERIFY(w.isVisible());
        QCOMPARE(w.PageControl1->currentWidget(), w.TabSheetIslem);
        w.Ayarlar1Click(); // already showing: only the tab changes
        QCOMPARE(w.PageControl1->currentWidget(), w.TabSheetAyarlar);
        // With a tray and after the first hide, "&Kapat" hides the window instead of minimising or
        // ending.
        w.BitBtn1Click(); // "&Kapat"
        QVERIFY(!w.isVisible());
        QCOMPARE(end.count(), 0); // the program goes on in the tray

        w.TrayIcon1DblClick();
        QVERIFY(w.isVisible());
        // Closing after the first hide also only hides; the next test shows that a close before it
        // ends the program.
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(end.count(), 0);
    }

    // Closing before Timer1's first hide ends the program even with a tray: one end request.
    void withTrayCloseBeforeTheFirstHideEnds()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOn());
        TfrmMain &w = program.frmMain;
        QSignalSpy end(&w, &TfrmMain::endRequested);
        w.show();
        w.close();
        QCOMPARE(end.count(), 1);
    }

    void endProgramClosesConnectionAndListener()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOn());
        TfrmMain &w = program.frmMain;
        QSignalSpy end(&w, &TfrmMain::endRequested);
        w.show();
        // Waiting for the first hide puts the exit command in the state where close would only
        // hide, so the end comes from k1Click itself.
        QTRY_VERIFY_WITH_TIMEOUT(w.hiddenOnce(), 3000);
        w.lemler2Click();
        // The exit hides the window, disconnects the database, stops polling and frees the
        // listener's port.
        w.k1Click();
        QCOMPARE(end.count(), 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!dm->TarvoDB.connected());
        QVERIFY(!w.TimerGonderAl->isActive());
        QUdpSocket again;
        // Binding 40410 exclusively succeeds only if the listener has released it.
        QVERIFY(again.bind(QHostAddress::AnyIPv4, 40410, QAbstractSocket::DontShareAddress));
    }

    void autoCloseWithoutKeyEndsAtTheTick()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        QSignalSpy end(&w, &TfrmMain::endRequested);
        // The timer handler is called directly, rather than waiting 45 seconds for its tick.
        w.TimerCloseTimer(); // no file: nothing
        QCOMPARE(end.count(), 0);
        QFile f(QDir(dir.path()).filePath(QStringLiteral("dvautoclose.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only a section header with no keys, and that is enough to end the program at the tick
        // and stop the timer.
        f.write("[Main]\n");
        f.close();
        w.TimerCloseTimer();
        QCOMPARE(end.count(), 1);
        QVERIFY(!w.TimerClose->isActive());
    }

    // A console line wider than the pane, in both panes, the window on screen, the MEDOS tab
    // shown for the first time afterwards, and after the window was in the tray: every pane
    // shows the starts of its lines.
    void consoleViewsStayAtLineStarts()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        for (ConsolePane *pane : {w.gumrukPane(), w.medosPane()})
            pane->setDisplayAvailable(true); // the panes fill their boxes as on a desktop
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Four repetitions make the line wider than the pane, so a horizontal scroll range exists.
        const QString wide = QStringLiteral("R3 nolu mesaj için servis çağrılamadı, bağlantı zaman aşımına uğradı. ").repeated(4);
        // Requires maximum > 0 so the check fails when nothing overflows, since a value of 0 alone
        // would pass trivially.
        auto atStart = [](QTextEdit *edit) {
            QScrollBar *h = edit->horizontalScrollBar();
            return h->maximum() > 0 && h->value() == 0;
        };
        w.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), QStringLiteral("YESIL"));
        w.KonsolaYaz(wide, QStringLiteral("KIRMIZI"));
        w.MEDOSKonsolaYaz(wide, QStringLiteral("KIRMIZI"));
        QVERIFY(atStart(w.Konsol1));
        // The MEDOS pane is written before its tab is first shown. It must still open at the line
        // starts.
        w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);
        QVERIFY(atStart(w.KonsolMEDOS));

        // Lines written while hidden go to unseen panes. Bringing the window back must not scroll
        // them sideways.
        w.hide(); // into the tray
        w.KonsolaYaz(wide, QStringLiteral("KIRMIZI"));
        w.MEDOSKonsolaYaz(wide, QStringLiteral("KIRMIZI"));
        w.lemler2Click();
        QVERIFY(atStart(w.Konsol1));
        w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);
        QVERIFY(atStart(w.KonsolMEDOS));
        // Clearing the MEDOS pane leaves its scroll position at 0.
        w.BitBtn8->click();
        QCOMPARE(w.KonsolMEDOS->horizontalScrollBar()->value(), 0);
    }

    void consolesThroughTheWindow()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        QSignalSpy changed(&w, &TfrmMain::consoleChanged);
        w.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), QStringLiteral("YESIL"));
        w.MEDOSKonsolaYaz(QStringLiteral("Servis çağrılamadı."), QStringLiteral("KIRMIZI"));
        // Each write emits consoleChanged once, whichever pane it goes to.
        QCOMPARE(changed.count(), 2);
        // Lines are stored with a "> " prefix.
        QCOMPARE(w.gumrukPane()->text(), QStringLiteral("> Mesaj gönderildi"));
        QCOMPARE(w.medosPane()->text(), QStringLiteral("> Servis çağrılamadı."));
        QCOMPARE(w.Konsol1Text(), QStringLiteral("> Mesaj gönderildi"));
        // BitBtn5 clears only the customs pane and BitBtn8 only the MEDOS pane. Each clear also
        // emits consoleChanged: two writes plus two clears give 4.
        w.BitBtn5->click();
        QCOMPARE(w.gumrukPane()->text(), QString());
        QCOMPARE(w.medosPane()->text(), QStringLiteral("> Servis çağrılamadı."));
        w.BitBtn8->click();
        QCOMPARE(w.medosPane()->text(), QString());
        QCOMPARE(changed.count(), 4);
    }

    // The consoles written without a display, on screen, and behind the other tab or in the
    // tray: at every change the same customs console text (what the "KON:" datagram carries),
    // the same copy on standard output; an unseen pane's document untouched, and once each tab
    // is shown its document holds the pane's lines.
    void consolesSeenOrNot()
    {
        // The on-screen run is the reference, and the other two modes must give identical results.
        enum class Mode { NoDisplay, OnScreen, Away };
        struct Outcome
        {
            QStringList konsol1; // at each change
            QByteArray mirror;
            QStringList gumruk, medos;
        };
        auto runIn = [](Mode mode, Outcome &out) {
            TempAppDir dir;
            auto dm = dir.createDataModule();
            Program program(*dm, trayOff());
            TfrmMain &w = program.frmMain;
            // A temporary file receives the panes' mirror copy, which stands in for standard
            // output.
            QTemporaryFile file;
            QVERIFY(file.open());
            ConsoleStream stream(file.handle(), QStringLiteral("%1"));
            for (ConsolePane *pane : {w.gumrukPane(), w.medosPane()}) {
                pane->setMirror(&stream);
                // Without a display the panes keep their lines but never fill the text documents,
                // which is what the NoDisplay check below expects.
                pane->setDisplayAvailable(mode != Mode::NoDisplay);
            }
            if (mode != Mode::NoDisplay)
                w.show();
            // Snapshots Konsol1Text at every change, to compare the whole sequence between modes.
            connect(&w, &TfrmMain::consoleChanged, &w, [&] { out.konsol1 << w.Konsol1Text(); });
            const QTextDocument *doc = w.Konsol1->document();
            int revision = -1;
            // In 250 writes, every ninth is a two-line error with "\r\n", colours cycle with i %
            // 4, every fifth also writes to MEDOS, and the customs pane is cleared at i == 200.
            for (int i = 0; i < 250; ++i) {
                // From the 20th write the customs tab is behind the MEDOS tab. Its document
                // revision is saved, and the check below fails if any later write touches that
                // document.
                if (mode == Mode::Away && i == 20) {
                    w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);
                    QVERIFY(!w.gumrukPane()->seen() && w.medosPane()->seen());
                    revision = doc->revision();
                }
                // Once the window is hidden into the tray, the MEDOS pane is unseen too.
                if (mode == Mode::Away && i == 60) {
                    w.hide(); // into the tray
                    QVERIFY(!w.medosPane()->seen());
                }
                // Showing the window again fills the customs document from the pane's lines.
                // Setting revision to -1 ends the untouched check.
                if (mode == Mode::Away && i == 110) {
                    w.lemler2Click(); // "İş&lem Ekranı..." from the tray menu
                    QVERIFY(w.gumrukPane()->seen());
                    QCOMPARE(documentLines(*w.Konsol1), w.gumrukPane()->lines());
                    revision = -1;
                }
                const QString text = i % 9 == 0 ? QStringLiteral("HATA: %1\r\nServis çağrılamadı.").arg(i)
                                                : QStringLiteral("Mesaj %1 gönderildi").arg(i);
                w.KonsolaYaz(text, i % 4 == 0 ? QStringLiteral("KIRMIZI") : i % 4 == 1 ? QStringLiteral("mavi")
                                                                                    : QStringLiteral("YESIL"));
                if (i % 5 == 0)
                    w.MEDOSKonsolaYaz(QStringLiteral("Sertifika %1").arg(i), QStringLiteral("SIYAH"));
                if (i == 200)
                    w.BitBtn5->click();
                // Runs after every write while the customs pane is unseen, from the 20th write to
                // the 109th.
                if (revision >= 0)
                    QCOMPARE(doc->revision(), revision);
            }
            // With no display, neither document may have received any text at all.
            if (mode == Mode::NoDisplay) {
                QVERIFY(w.Konsol1->document()->isEmpty() && w.KonsolMEDOS->document()->isEmpty());
            } else {
                // Showing each tab must bring its document up to the pane's lines.
                w.PageControl1->setCurrentWidget(w.TabSheetIslem);
                QCOMPARE(documentLines(*w.Konsol1), w.gumrukPane()->lines());
                w.PageControl1->setCurrentWidget(w.TabSheetMEDOS);
                QCOMPARE(documentLines(*w.KonsolMEDOS), w.medosPane()->lines());
            }
            out.gumruk = w.gumrukPane()->lines();
            out.medos = w.medosPane()->lines();
            // The stream is flushed with a one-second deadline before the file is read back, so
            // the mirror comparison sees every write.
            QVERIFY(stream.flush(QDeadlineTimer(1000)));
            QFile back(file.fileName());
            QVERIFY(back.open(QIODevice::ReadOnly));
            out.mirror = back.readAll();
        };
        Outcome onScreen, none, away;
        runIn(Mode::OnScreen, onScreen);
        runIn(Mode::NoDisplay, none);
        runIn(Mode::Away, away);
        // There are 250 customs writes and 50 MEDOS writes (i % 5 == 0 for i in 0 to 249), which
        // already make 300 changes. The clearings push the count above 300.
        QVERIFY(onScreen.konsol1.size() > 300); // every line of both panes and the clearings
        QVERIFY(onScreen.konsol1.count(QString()) >= 3); // at the 102nd line, unseen too, and by hand
        for (const Outcome *o : {&none, &away}) {
            // The konsol1 sequence, the mirror bytes and both panes' lines must match the
            // on-screen run exactly.
            QCOMPARE(o->konsol1, onScreen.konsol1);
            QCOMPARE(o->mirror, onScreen.mirror);
            QCOMPARE(o->gumruk, onScreen.gumruk);
            QCOMPARE(o->medos, onScreen.medos);
        }
    }

    // The tray menu while the message viewer is open modally: its run command runs a run,
    // its exit closes the viewer first and ends the program, whose main loop then returns 0.
    // The viewer blocks the main window only: another window of the program (as the tray
    // icon's own) still takes a click.
    void trayMenuWhileTheViewerIsOpen()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        // The trigger logs every APPINUSE value written, so a run's start mark (1) and end mark
        // (0) become rows that can be read back.
        dm->TarvoDB.exec(QStringLiteral("CREATE TABLE RUNLOG (APPINUSE int)"));
        dm->TarvoDB.exec(QStringLiteral("CREATE TRIGGER runlog AFTER UPDATE OF APPINUSE ON PROGRAMSTATUS "
                                        "BEGIN INSERT INTO RUNLOG VALUES (NEW.APPINUSE); END"));
        Program program(*dm, trayOn());
        TfrmMain &w = program.frmMain;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Returns null for an unknown name. The check below verifies that both actions exist
        // before they are triggered.
        auto trayAction = [&w](const char *name) {
            QAction *a = w.PopupMenu1->findChild<QAction *>(QLatin1String(name));
            return a;
        };
        QVERIFY(trayAction("GonderAl1") && trayAction("k2"));
        QPushButton otherWindow(QStringLiteral("tepsi"));
        otherWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&otherWindow));
        QSignalSpy otherClicks(&otherWindow, &QPushButton::clicked);
        QSignalSpy mainClicks(w.BitBtn3, &QPushButton::clicked);
        // Clicks as the window system delivers them, where a modal window blocks them.
        auto click = [](QWidget *window, QWidget *target) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              target->mapTo(window, target->rect().center()));
        };

        // Stands in for the program's main loop: 0 means the end request quit it, and 1 means the
        // watchdog did.
        QEventLoop mainLoop; // the program's: its end request quits it
        // Queued, so the loop exits on its next pass and not inside the handler that emitted the
        // end request.
        connect(&w, &TfrmMain::endRequested, &mainLoop, [&mainLoop] { mainLoop.exit(0); }, Qt::QueuedConnection);
        // A watchdog that closes any modal window and exits with 1 after 20 seconds. A stuck
        // viewer then fails the test at the QCOMPARE instead of hanging it.
        QTimer::singleShot(20000, &mainLoop, [&mainLoop] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close(); // a viewer left open would hold the test
            mainLoop.exit(1);
        });
        QString modal;
        QList<int> runMarks;
        // The outer single-shot opens the modal viewer, whose own event loop blocks it. The inner
        // single-shot, queued just before, therefore runs inside that modal loop, while the viewer
        // is open.
        QTimer::singleShot(0, &w, [&] {
            QTimer::singleShot(0, &w, [&] {
                if (auto *viewer = qobject_cast<TfrmMesajGoster *>(QApplication::activeModalWidget()))
                    modal = viewer->windowTitle();
                // The first click must reach the other window. The second is aimed at the main
                // window's button, which the modal viewer blocks.
                click(&otherWindow, &otherWindow);
                click(&w, w.BitBtn3);
                // Emptying RUNLOG keeps only the marks of the run triggered next.
                dm->TarvoDB.exec(QStringLiteral("DELETE FROM RUNLOG"));
                trayAction("GonderAl1")->trigger(); // "&Gönder && Al"
                // A separate Dataset on the same connection reads the log, leaving the data
                // module's own datasets untouched.
                Dataset q(&dm->TarvoDB, QStringLiteral("log"), {QStringLiteral("SELECT APPINUSE FROM RUNLOG")});
                q.open();
                for (; !q.eof(); q.next())
                    runMarks << q.asInteger(QStringLiteral("APPINUSE"));
                q.close();
                // The exit closes the viewer, which ends the modal loop. The queued end request
                // then quits mainLoop with 0.
                trayAction("k2")->trigger(); // "&Programı Kapat"
            });
            w.BitBtn4Click(); // "Mesajları &Göster": modal until the exit closes it
        });
        QCOMPARE(mainLoop.exec(), 0);
        QCOMPARE(modal, QStringLiteral("Mesaj Gösterimi"));
        QCOMPARE(otherClicks.count(), 1);
        QCOMPARE(mainClicks.count(), 0);
        QCOMPARE(runMarks, (QList<int>{1, 0})); // a run marked its start and its end
        // The viewer's global pointer is reset and no viewer child is left behind.
        QVERIFY(frmMesajGoster == nullptr);
        QVERIFY(w.findChildren<TfrmMesajGoster *>().isEmpty());
        QVERIFY(!dm->TarvoDB.connected());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.TimerGonderAl->isActive());
    }

    // Settings of dovrek.ini that are not valid: a red line names each, the default is taken.
    void invalidSettingsGiveRedLines_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("lines");
        // Expected line when any KriptoM/R/X/W value is invalid. Here KriptoR=yirmi triggers it.
        const QString cipher = QStringLiteral("> Komut kanalı şifre ayarları (dovrek.ini, KriptoM/R/X/W) geçersiz.");
        // Builds the expected time-out line for a given raw value. The fallback is 120000 ms.
        auto timeout = [](const char *text) {
            return QStringLiteral("> Servis zaman aşımı ayarı (dovrek.ini, ServiceTimeOut) geçersiz: \"%1\"; 120000 ms "
                                  "kullanılıyor.")
                .arg(QLatin1String(text));
        };
        QTest::newRow("valid") << "ServiceTimeOut=60000\n" << QStringList{};
        // An empty value counts as unset, not invalid: no line is written.
        QTest::newRow("empty time-out") << "ServiceTimeOut=\n" << QStringList{};
        QTest::newRow("time-out not a number") << "ServiceTimeOut=abc\n" << QStringList{timeout("abc")};
        QTest::newRow("time-out zero") << "ServiceTimeOut=0\n" << QStringList{timeout("0")};
        // Both problems are reported, the cipher line first.
        QTest::newRow("cipher and time-out") << "KriptoR=yirmi\nServiceTimeOut=-1\n"
                                             << QStringList{cipher, timeout("-1")};
    }
    void invalidSettingsGiveRedLines()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, lines);
        TempAppDir dir;
        dir.writeIni(TempAppDir::defaultIni() + ini);
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // The lines are in the pane from start-up on, before the window is shown.
        QCOMPARE(w.gumrukPane()->lines(), lines);
        // Once the display is available and the window is shown, the document holds the lines, so
        // their colour can be read.
        w.gumrukPane()->setDisplayAvailable(true);
        w.show();
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lineColour(*w.Konsol1, i), QColor(0xFF, 0, 0));
        // Only the "valid" row's 60000 is kept. Every other row, including the empty one, ends up
        // with the default 120000.
        QCOMPARE(dm->ServiceTimeOut, ini.startsWith(QLatin1String("ServiceTimeOut=6")) ? 60000 : 120000);
    }

    // The README's picture, docs/mainwindow.png: the main window after a run that fetched
    // one message's GUID (green), could not reach the service for another (red) and wrote
    // its other steps in black, grabbed on the offscreen platform. The console shows all
    // three colours.
    void screenshotAfterARun()
    {
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        FakeSoapServer server;
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // The query service address is pointed at the fake server, whose replies are consumed in
        // request order.
        w.BeyannameSorgulamaWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS"));
        // Two messages with status 16 and no GUID, so the run asks the service about each.
        for (int id : {1, 2}) {
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                                            " WSGUID, WSSORGUSAYAC) VALUES (%1, 0, '24TR000%1', 'E', 'P', 16, '', 0)")
                                 .arg(id));
            dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID,"
                                            " WSMQSTATU, WSMQTIPI, WSMQMESAJGONDERIMZAMANI) VALUES (%1, %1, '24TR000%1', '',"
                                            " 16, 0, '2024-03-07 10:15:00')")
                                 .arg(id));
        }
        // The first reply gives message 24TR0001 a GUID, and the console shows it in green.
        server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(
            QStringLiteral("IslemSorgula3"),
            {FakeAnswers::listItem(QStringLiteral("24TR0001"), QStringLiteral("5f1c9e2a-7b3d-4e8f-9a61-0c2d3e4f5a6b"),
                                   QStringLiteral("0"), QStringLiteral("2024-03-07T10:20:00"))})));
        // The second request gets HTTP 503, which makes the red "could not be called" line.
        server.enqueue(FakeReply::httpStatus(503));
        for (ConsolePane *pane : {w.gumrukPane(), w.medosPane()})
            pane->setDisplayAvailable(true); // the panes fill their boxes as on a desktop
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The run is synchronous, so the console text can be checked right after the call.
        w.BitBtn2Click();
        QVERIFY(!ErrorReport::boxOpen());
        const QString text = w.gumrukPane()->text();
        QVERIFY2(text.contains(QStringLiteral("> GUID getirildi: 5f1c9e2a")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("> Servis çağrılamadı.")), qPrintable(text));

        const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed image is in device pixels, so the viewport's position and size are scaled by
        // devicePixelRatio to find the console area within it.
        const QRect console(w.Konsol1->viewport()->mapTo(&w, QPoint(0, 0)) * w.devicePixelRatio(),
                            w.Konsol1->viewport()->size() * w.devicePixelRatio());
        int red = 0, green = 0, black = 0;
        for (int y = console.top(); y <= console.bottom(); ++y)
            for (int x = console.left(); x <= console.right(); ++x) {
                // The alpha byte is masked off, so only the RGB value is compared.
                const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
                // Only exact pure colours count. Antialiased edge pixels do not, hence the
                // threshold of more than 20 of each.
                red += p == 0xFF0000;
                green += p == 0x008000;
                black += p == 0x000000;
            }
        QVERIFY2(red > 20 && green > 20 && black > 20,
                 qPrintable(QStringLiteral("red %1, green %2, black %3").arg(red).arg(green).arg(black)));
        // The image is written to the path given by DOVREK_SCREENSHOT.
        QVERIFY(shot.save(QStringLiteral(DOVREK_SCREENSHOT)));
    }

    // A database error in a handler: one box however often it repeats, each on standard error.
    void handlerErrorsShowOneBox()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // With the queue table gone, every handler that reads it fails with a database error.
        dm->TarvoDB.exec(QStringLiteral("DROP TABLE WSMESAJQUE"));
        // boxesShown() counts across the whole test run, so only the increase from this baseline
        // is checked.
        const int before = ErrorReport::boxesShown();
        StderrCapture err;
        // Three failing handlers give three "HATA|" lines on standard error, but only one box
        // while it stays open.
        w.BitBtn3Click();
        w.TimerGonderAlTimer();
        w.BitBtn3Click();
        const QString errText = err.text();
        QVERIFY(ErrorReport::boxOpen());
        QCOMPARE(ErrorReport::boxesShown(), before + 1);
        QCOMPARE(errText.count(QStringLiteral("HATA|")), 3);
        // Once the box is closed, the next failure opens a new one: before + 2.
        ErrorReport::closeBox();
        w.BitBtn3Click();
        QCOMPARE(ErrorReport::boxesShown(), before + 2);
    }

    // The start-up stops at its failing step; the window still comes up, the steps after it
    // do not run.
    void startupErrorStopsTheLaterSteps()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        // Without PROGRAMSTATUS, the start-up step that writes it fails inside the Program
        // constructor.
        dm->TarvoDB.exec(QStringLiteral("DROP TABLE PROGRAMSTATUS"));
        StderrCapture err;
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // Calling text() ends the capture, so the error was written while the Program was being
        // constructed.
        QVERIFY(err.text().startsWith(QStringLiteral("HATA|")));
        QVERIFY(ErrorReport::boxOpen());
        QCOMPARE(w.Label9->text(), QStringLiteral("Uyarlama 4.0 Derleme 130")); // before the failing step
        // The listener step comes after the failing one, so no port is shown and no DOVREK row is
        // written.
        QCOMPARE(w.EditPort->text(), QString());
        QVERIFY(!w.TimerGonderAl->isActive());
        QVERIFY(!w.Timer1->isActive());
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT COUNT(*) FROM DOVREK")), 0);
    }

    void restoreOnlyWhenVisible()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOn());
        TfrmMain &w = program.frmMain;
        // A hidden window stays hidden. Restoring only acts on a window that is visible.
        w.RestoreWindow();
        QVERIFY(!w.isVisible());
        // A minimised but visible window is brought back to its normal state.
        w.showMinimized();
        w.RestoreWindow();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }

    // The tick and a run started by hand go through the window's run entry.
    void manualRunMarksStartAndEnd()
    {
        TempAppDir dir;
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // Run-state flags are set to 0 beforehand, so the zeros checked after the run show that it
        // ended and wrote its end marks.
        dm->TarvoDB.exec(QStringLiteral("UPDATE DOVREK SET DOVREKPROC = 0"));
        w.BitBtn2->click();
        QVERIFY(!ErrorReport::boxOpen());
        QVERIFY(!w.runState.UygulamaIslemde);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKPROC FROM DOVREK")), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);

        // Forces the busy state with a count of 0. Both run entries then add to the count instead
        // of running, and the progress bar mirrors it: 2.
        w.runState = RunState{true, 0};
        w.BitBtn2Click();
        w.BitBtn7->click();
        QCOMPARE(w.runState.UygulamaIslemdeCount, 2);
        QCOMPARE(w.ProgressBar1->value(), 2);
    }

    // A run whose end the database refused leaves its end owed; the commands after it are
    // handled at once all the same, "MSJ" tries the end first (and meets the busy guard while
    // the database still refuses), and once it can write, the end goes in and the run goes.
    void commandsAfterAFailedCleanUpAreHandledAtOnce()
    {
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        Program program(*dm, trayOff());
        TfrmMain &w = program.frmMain;
        // The listener must be bound, since the commands below arrive as datagrams on this port.
        QVERIFY(w.udpPort() != 0);
        // The trigger aborts only writes of APPINUSE = 0. The run's start goes in, but its end is
        // refused.
        dm->TarvoDB.exec(QStringLiteral("CREATE TRIGGER refuse_idle BEFORE UPDATE OF APPINUSE ON PROGRAMSTATUS "
                                        "WHEN NEW.APPINUSE = 0 BEGIN SELECT RAISE(ABORT, 'yazma reddedildi'); END"));
        StderrCapture err;
        w.BitBtn2Click();
        QVERIFY(err.text().contains(QStringLiteral("yazma reddedildi")));
        // The refused end leaves the run marked as in progress, with its clean-up owed.
        QVERIFY(w.runState.UygulamaIslemde);
        QVERIFY(w.runState.cleanUpOwed);
        // Closed, so the final check that no box is open reflects only the later steps.
        ErrorReport::closeBox();

        // A line to clear, so the effect of the CLR command can be seen.
        w.KonsolaYaz(QStringLiteral("temizlenecek"), QStringLiteral("SIYAH"));
        QUdpSocket peer;
        // Each command is encrypted with the data module's key and the cipher settings, converted
        // to bytes with Ansi, and sent to the listener. The whole datagram must be written.
        auto send = [&](const QString &komut) {
            const QByteArray d = Ansi::fromUnicode(Scrypt(komut, dm->Anahtar, true, KriptoParams::fromSettings(dm->settings())));
            QCOMPARE(peer.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), w.udpPort()), qint64(d.size()));
        };
        send(QStringLiteral("CLR"));
        // CLR is handled at once despite the owed end.
        QTRY_VERIFY_WITH_TIMEOUT(w.gumrukPane()->text().isEmpty(), 1000);
        send(QStringLiteral("MSJ"));
        // MSJ first retries the owed end, which is still refused, so it meets the busy guard and
        // only raises the count to 1.
        QTRY_COMPARE_WITH_TIMEOUT(w.runState.UygulamaIslemdeCount, 1, 1000);
        QVERIFY(w.runState.UygulamaIslemde); // the end still refused, and said no more
        QVERIFY(w.gumrukPane()->text().isEmpty());
        ErrorReport::closeBox();

        // With the trigger gone, the next MSJ writes the owed end, reports it in the console and
        // clears both marks to 0.
        dm->TarvoDB.exec(QStringLiteral("DROP TRIGGER refuse_idle"));
        send(QStringLiteral("MSJ"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.runState.UygulamaIslemde, 2000);
        QVERIFY(!w.runState.cleanUpOwed);
        QVERIFY(w.gumrukPane()->text().contains(QStringLiteral("Önceki çalışmanın bitişi veritabanına yazıldı.")));
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);
        QCOMPARE(scalar(*dm, QStringLiteral("SELECT DOVREKPROC FROM DOVREK")), 0);
        QVERIFY(!ErrorReport::boxOpen());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
