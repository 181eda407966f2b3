#pragma once
#include "app/UdpCommandChannel.h"
#include "platform/ConsoleSink.h"
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class ConsolePane;
class PollScheduler;
class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTextEdit;
class QTimer;
class QUdpSocket;
class QWidget;
class MedosDispatcher;
class RunEntry;
class TDM1;

// The main window: it owns the widgets, the tray icon, the timers and the UDP socket, and
// keeps the program's named handlers as thin methods over the widget-free work (handshake
// rows, counters, poll tick, run), which Program builds and hands to it. It is also the
// console sink of the work.
class TfrmMain : public QMainWindow, public ConsoleSink, public SchedulerHost, public UdpCommandHost
{
    Q_OBJECT
public:
    struct Options
    {
        enum class Tray { Auto, On, Off };
        Tray tray = Tray::Auto;                        // Auto: when the desktop has a tray
        // Auto only: whether the desktop has a tray now, instead of asking the platform (tests).
        std::function<bool()> trayCheck;
        QList<quint16> udpPorts; // empty: 40410, 40411, 40412; then any free port
    };

    explicit TfrmMain(TDM1 &dm, const Options &options, QWidget *parent = nullptr);
    explicit TfrmMain(TDM1 &dm, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TDM1 &dm() const { return m_dm; }

    // ConsoleSink: one line on the customs or the MEDOS console.
    void KonsolaYaz(const QString &Mesaj, const QString &Renk) override;
    void MEDOSKonsolaYaz(const QString &Mesaj, const QString &Renk) override;

    // SchedulerHost.
    void refreshCounters() override;      // BitBtn3Click without the error report
    void refreshMedosCounter() override;  // BitBtn6Click without the error report
    RunChoices choices() const override;
    void setProgressMax(int max) override;
    void setProgress(int pos) override;
    void setRunLamp(bool running) override;
    QString replyCheckPeriodText() const override;
    void runEntry() override;             // BitBtn2Click without the error report

    // The program's objects the window works with, built over the same data module and
    // handed over before the start-up (Program): the run that BitBtn2Click starts, the
    // certificate operations it dispatches to, the poll tick's work and the command channel
    // (a child of the window).
    void setRunEntry(std::unique_ptr<RunEntry> run);
    void setMedos(std::unique_ptr<MedosDispatcher> medos);
    void setScheduler(std::unique_ptr<PollScheduler> scheduler);
    void setUdpChannel(UdpCommandChannel *channel);

    // UdpCommandHost (BitBtn2Click, BitBtn3Click, BitBtn5Click, lemdeKalmGeiciTescilNoSil1Click
    // are the handlers below).
    void SetRemoteGeciciTescil(const QString &REMOTE_GeciciEDIKodu, const QString &REMOTE_GeciciEDISifre,
                               const QString &REMOTE_GeciciTescilNo) override;
    bool RunExecuting() const override { return m_runDepth > 0; }
    QString EditGidecekSayisiText() const override;
    QString EditGUIDAlinacakText() const override;
    QString EditCevapAlinacakText() const override;
    QString EditPortText() const override;
    QString MemoServisAdresleriText() const override;
    QString Konsol1Text() const override;
    // A console client has registered over UDP and gets the status datagrams.
    bool ConsoleRunning() const { return m_channel->ConsoleRunning(); }
    UdpCommandChannel *udpChannel() const { return m_channel; }

    // Start-up and the methods it uses (each lets its errors through).
    void FormCreate();
    void Alanlar(bool AcKapa);
    void SetActiveSettings();
    void SetAppInUse(const QString &ProgramAdi, int AppInUse);
    void ReadProxySettings();
    void SetProxySettings();
    void OpenTarvoDB();
    void SabitDegerleriOku();
    void SetServiceUserAndPassword();

    // Every step of the start-up ran; without a display the program ends when one failed.
    bool startupComplete() const { return m_startupComplete; }
    bool trayAvailable() const { return m_trayAvailable; }
    // The window can hide into a tray now: there is a tray icon and the desktop still has a
    // tray (it may go away while the program runs).
    bool trayInUse() const;
    bool hiddenOnce() const { return m_hiddenOnce; }
    quint16 udpPort() const { return m_udpPort; }
    ConsolePane *gumrukPane() const { return m_gumrukPane; }
    ConsolePane *medosPane() const { return m_medosPane; }
    PollScheduler &scheduler() const { return *m_scheduler; }
    MedosDispatcher &medos() const { return *m_medos; }

    // Fields of the window.
    RunState runState;
    QString REMOTE_GeciciTescilNo, REMOTE_GeciciEDIKodu, REMOTE_GeciciEDISifre;
    ServiceAddresses addresses;
    QString &KontrolHizmetiWSAdres = addresses.KontrolHizmetiWSAdres;
    QString &TescilHizmetiWSAdres = addresses.TescilHizmetiWSAdres;
    QString &BeyannameSorgulamaWSAdres = addresses.BeyannameSorgulamaWSAdres;
    QString &HatBildirWSAdres = addresses.HatBildirWSAdres;
    QString &GumrukIdareleriNotlariWSAdres = addresses.GumrukIdareleriNotlariWSAdres;
    QString &IGHBWSAdres = addresses.IGHBWSAdres;
    QString &FazlaMesaiWSAdres = addresses.FazlaMesaiWSAdres;

    // Components (object names as the program has always named them).
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetIslem = nullptr, *TabSheetMEDOS = nullptr, *TabSheetAyarlar = nullptr,
            *TabSheetServisAdresleri = nullptr, *TabSheetProgramHakkinda = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QButtonGroup *RadioGroup1Items = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr, *BitBtn5 = nullptr,
                *BitBtn6 = nullptr, *BitBtn7 = nullptr, *BitBtn8 = nullptr, *BitBtn10 = nullptr, *BitBtn13 = nullptr;
    QLineEdit *EditGidecekSayisi = nullptr, *EditGUIDAlinacak = nullptr, *EditCevapAlinacak = nullptr,
              *EditMEDOSMesajSayisi = nullptr, *EditCevapKontrolSure = nullptr, *EditProxyIP = nullptr,
              *EditProxyPort = nullptr, *EditIP = nullptr, *EditPort = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QFrame *Panel6 = nullptr;
    QTextEdit *Konsol1 = nullptr, *KonsolMEDOS = nullptr;
    QCheckBox *CheckBoxCiftTirnak = nullptr, *CheckBox1 = nullptr, *CheckBoxFazlaMesaiLOG = nullptr,
              *CheckBoxGumrukServisDebug = nullptr;
    QPlainTextEdit *MemoServisAdresleri = nullptr;
    QLabel *Label9 = nullptr, *Label17 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr; // none without a tray
    QTimer *Timer1 = nullptr, *TimerGonderAl = nullptr, *TimerClose = nullptr;
    QUdpSocket *IdUDPServer1 = nullptr; // read by the command channel, which also sends the status datagrams

public Q_SLOTS:
    // Handlers: each reports an error that leaves it (ErrorReport) and lets nothing through.
    void BitBtn1Click();
    void BitBtn2Click() override;
    void BitBtn3Click() override;
    void BitBtn4Click();
    void BitBtn5Click() override;
    void BitBtn6Click();
    void BitBtn8Click();
    void BitBtn10Click();
    void BitBtn13Click();
    void Timer1Timer();
    void TimerGonderAlTimer();
    void TimerCloseTimer();
    void TrayIcon1DblClick();
    void lemler2Click();
    void Ayarlar1Click();
    void k1Click();
    void lemdeKalmGeiciTescilNoSil1Click() override;
    void Konsol1Change();
    // A second start asked this one to come forward.
    bool RestoreWindow(); // true when the window was showing and was brought forward
    // A termination signal, or k1Click while a modal form is open: ends the program as
    // k1Click does, once no run or command is executing (a modal form still open is closed
    // first).
    void endWhenIdle();

Q_SIGNALS:
    // The program is to end (the main routine quits the event loop).
    void endRequested();
    // A line was written to, or a clearing emptied, either console pane.
    void consoleChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    QWidget *buildGtbTab();
    QWidget *buildMedosTab();
    QWidget *buildAyarlarTab();
    QWidget *buildServisTab();
    QWidget *buildHakkindaTab();
    void buildMenus();
    void buildTray();
    void showOnTab(QWidget *tab);
    // Shown, out of the task bar, on top and active.
    void bringForward();
    void startUdpListener();
    void fillServiceAddresses();
    void endNow();
    void endProgram();
    void watchTray();
    // Whether the desktop has a tray now (Options::trayCheck in tests).
    bool desktopHasTray() const;

    TDM1 &m_dm;
    Options m_options;
    bool m_trayAvailable = false;
    bool m_hiddenOnce = false;
    bool m_ending = false;
    bool m_startupComplete = false;
    int m_runDepth = 0; // runs executing on the stack
    quint16 m_udpPort = 0;
    ConsolePane *m_gumrukPane = nullptr;
    ConsolePane *m_medosPane = nullptr;
    // The certificate operations the run dispatches to; it outlives the run that points to it.
    std::unique_ptr<MedosDispatcher> m_medos;
    std::unique_ptr<RunEntry> m_run;
    std::unique_ptr<PollScheduler> m_scheduler;
    UdpCommandChannel *m_channel = nullptr;
    QTimer *m_trayWatch = nullptr; // brings the hidden window back when the tray goes away
};
