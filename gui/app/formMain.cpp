/*
 * Builds the main window's widgets, menus, tray icon and timers, and serves as host for the run
 * entry, the poll scheduler and the UDP command channel, which are handed in through the setters
 * before FormCreate runs. FormCreate loads the settings into the widgets, fills the counters,
 * binds the UDP listener, publishes it and starts the one-second hide timer. Buttons, menu items,
 * tray actions, timers and channel commands all meet in the same handlers, and each wraps its work
 * in ErrorReport::guarded. Every way out (closeEvent, k1Click, endWhenIdle, endNow,
 * TimerCloseTimer) ends in endProgram, which sets m_ending, stops the timers and emits
 * endRequested.
 */
#include "app/formMain.h"

#include "app/AutoClose.h"
#include "app/ConsolePane.h"
#include "app/Display.h"
#include "app/PollScheduler.h"
#include "app/UdpBinding.h"
#include "data/DataModule1.h"
#include "platform/StopRequest.h"
#include "forms/ErrorReport.h"
#include "forms/frmGeciciSil.h"
#include "forms/frmMesajGoster.h"
#include "medos/MEDOSFrame.h"
#include "medos/formMEDOSMesajGoster.h"
#include "transfer/Handshake.h"
#include "transfer/IptalVeGeciciSil.h"
#include "transfer/RunEntry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace {

// The program's icon and the pictures of the left strip: drawn, no files needed.
QPixmap drawBadge(int size, const QColor &fill, const QString &letter)
{
    // The pixmap starts transparent so that only the rounded square shows. The square is inset one
    // pixel, and its corner radius is a fifth of the size: for 56 px that is 11.2 px.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    // The letter's pixel height is 60 percent of the badge: 56 px gives 33 px, and 16 px gives 9
    // px.
    f.setPixelSize(int(size * 0.6));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return pm;
}

QIcon programIcon()
{
    // Five sizes let the platform pick the nearest one for the title bar, the task bar and the
    // tray.
    QIcon icon;
    for (int s : {16, 22, 32, 48, 64})
        icon.addPixmap(drawBadge(s, QColor(0x1F, 0x4E, 0x8C), QStringLiteral("D")));
    return icon;
}

// These are the right-aligned, read-only counter fields. The default width is 60 px, and the
// counters and the MEDOS count pass 50.
QLineEdit *readOnlyEdit(const QString &name, int width = 60)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignRight);
    return e;
}

QTextEdit *consoleEdit(const QString &name)
{
    auto *t = new QTextEdit;
    t->setObjectName(name);
    t->setReadOnly(true);
    // Log lines are only ever appended or cleared, so no undo history is kept for them.
    t->setUndoRedoEnabled(false);
    t->setAcceptRichText(false);
    // Long lines stay on one row, and the horizontal scroll bar, which is always shown, reaches
    // them.
    t->setLineWrapMode(QTextEdit::NoWrap);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Tahoma"), 8);
    f.setBold(true);
    t->setFont(f);
    // Keep the selection visible while the pane has no focus.
    QPalette pal = t->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    t->setPalette(pal);
    return t;
}

QPushButton *button(const QString &name, const QString &text, const QString &hint = QString())
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // With autoDefault off, a button never becomes the default button that Enter presses.
    b->setAutoDefault(false);
    return b;
}

QPushButton *clearButton(const QString &name, QStyle *style)
{
    QPushButton *b = button(name, QString(), QStringLiteral("Log panelini temizler"));
    b->setIcon(style->standardIcon(QStyle::SP_DialogResetButton));
    // This fallback is for styles that have no reset icon: the button then shows a text label
    // instead.
    if (b->icon().isNull())
        b->setText(QStringLiteral("Temizle"));
    return b;
}

void setPanelColour(QFrame *panel, const QColor &c)
{
    // Only the Window role changes. The panel shows the colour only because strip and Panel6 set
    // autoFillBackground.
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, c);
    panel->setPalette(pal);
}

} // namespace

// Delegates to the full constructor with default Options: the tray is decided automatically, and
// the default UDP ports are used.
TfrmMain::TfrmMain(TDM1 &dm, QWidget *parent) : TfrmMain(dm, Options{}, parent) {}

TfrmMain::TfrmMain(TDM1 &dm, const Options &options, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_options(options)
{
    setObjectName(QStringLiteral("frmMain"));
    // The tray decision is made once, here. Auto asks desktopHasTray a single time, and buildTray
    // creates the icon only when the answer was yes.
    switch (m_options.tray) {
    case Options::Tray::On: m_trayAvailable = true; break;
    case Options::Tray::Off: m_trayAvailable = false; break;
    case Options::Tray::Auto:
        m_trayAvailable = desktopHasTray();
        break;
    }

    // The order matters. buildMenus needs the window icon that buildUi sets for the popup's title
    // item, and buildTray attaches PopupMenu1, which buildMenus creates.
    buildUi();
    buildMenus();
    buildTray();

    // Started at the end of FormCreate; its handler stops it on the first timeout and hides the
    // window into the tray. So the window is seen for about a second after start-up.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);

    TimerGonderAl = new QTimer(this);
    TimerGonderAl->setObjectName(QStringLiteral("TimerGonderAl"));
    // This interval is only a placeholder: SetActiveSettings sets 15 seconds and starts the timer,
    // and each timeout drives one scheduler tick.
    TimerGonderAl->setInterval(10000);
    connect(TimerGonderAl, &QTimer::timeout, this, &TfrmMain::TimerGonderAlTimer);

    TimerClose = new QTimer(this);
    TimerClose->setObjectName(QStringLiteral("TimerClose"));
    TimerClose->setInterval(45000);
    connect(TimerClose, &QTimer::timeout, this, &TfrmMain::TimerCloseTimer);
    // The only timer started in the constructor, so the daily closing check runs even before
    // FormCreate, or when start-up has failed.
    TimerClose->start();

    // Created here unbound. startUdpListener binds it and hands it to the channel; the window
    // keeps ownership, and the channel only reads from it.
    IdUDPServer1 = new QUdpSocket(this);
    IdUDPServer1->setObjectName(QStringLiteral("IdUDPServer1"));
}

TfrmMain::~TfrmMain() = default;

// ---------------------------------------------------------------- layout

void TfrmMain::buildUi()
{
    setWindowTitle(QStringLiteral("Dovrek (Gümrük Mesaj Entegrasyon Modülü)"));
    setWindowIcon(programIcon());
    // Tahoma 8 is the base font for every child widget that sets none of its own.
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto *central = new QWidget;
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(4);

    // Left strip: pictures and the product and declaration-application names.
    auto *strip = new QFrame;
    strip->setObjectName(QStringLiteral("PanelSol"));
    strip->setFrameShape(QFrame::StyledPanel);
    // A fixed width keeps the strip from growing when the window is resized; the tabs take the
    // extra space through stretch factor 1.
    strip->setFixedWidth(104);
    strip->setAutoFillBackground(true);
    setPanelColour(strip, QColor(0xE8, 0xEE, 0xF6));
    auto *stripLay = new QVBoxLayout(strip);
    stripLay->setContentsMargins(6, 12, 6, 12);
    auto bigLabel = [](const QString &name, const QString &text, const QColor &c) {
        auto *l = new QLabel(text);
        l->setObjectName(name);
        QFont f(QStringLiteral("Tahoma"), 16);
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
        return l;
    };
    auto *img1 = new QLabel;
    img1->setObjectName(QStringLiteral("Image1"));
    img1->setPixmap(drawBadge(56, QColor(0x1F, 0x4E, 0x8C), QStringLiteral("D")));
    img1->setAlignment(Qt::AlignCenter);
    auto *img2 = new QLabel;
    img2->setObjectName(QStringLiteral("Image2"));
    img2->setPixmap(drawBadge(56, QColor(0xB0, 0x3A, 0x2E), QStringLiteral("T")));
    img2->setAlignment(Qt::AlignCenter);
    stripLay->addWidget(img1);
    stripLay->addWidget(bigLabel(QStringLiteral("LabelDovrek"), ProgramInfo::Adi, QColor(0x1F, 0x4E, 0x8C)));
    stripLay->addStretch(1);
    stripLay->addWidget(img2);
    stripLay->addWidget(bigLabel(QStringLiteral("LabelTarvo"), QStringLiteral("Tarvo"), QColor(0xB0, 0x3A, 0x2E)));
    middle->addWidget(strip);

    // The tab order here is the order in which the tabs appear. showOnTab and FormCreate select
    // tabs by widget, not by index.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetIslem = buildGtbTab();
    TabSheetMEDOS = buildMedosTab();
    TabSheetAyarlar = buildAyarlarTab();
    TabSheetServisAdresleri = buildServisTab();
    TabSheetProgramHakkinda = buildHakkindaTab();
    PageControl1->addTab(TabSheetIslem, QStringLiteral("GTB"));
    PageControl1->addTab(TabSheetMEDOS, QStringLiteral("MEDOS"));
    PageControl1->addTab(TabSheetAyarlar, QStringLiteral("Ayarlar"));
    PageControl1->addTab(TabSheetServisAdresleri, QStringLiteral("Servis Adresleri"));
    PageControl1->addTab(TabSheetProgramHakkinda, QStringLiteral("Program Hakkında"));
    PageControl1->setCurrentWidget(TabSheetIslem);
    middle->addWidget(PageControl1, 1);
    outer->addLayout(middle, 1);

    // Bottom bar.
    auto *bottom = new QFrame;
    bottom->setObjectName(QStringLiteral("PanelAlt"));
    bottom->setFrameShape(QFrame::StyledPanel);
    auto *bottomLay = new QHBoxLayout(bottom);
    bottomLay->setContentsMargins(8, 3, 8, 3);
    auto *title = new QLabel(QStringLiteral("Dovrek Mesaj Transfer"));
    title->setObjectName(QStringLiteral("LabelMesajTransfer"));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    Label9 = new QLabel;
    Label9->setObjectName(QStringLiteral("Label9"));
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("&Kapat"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmMain::BitBtn1Click);
    bottomLay->addWidget(title);
    bottomLay->addStretch(1);
    bottomLay->addWidget(Label9);
    bottomLay->addSpacing(12);
    bottomLay->addWidget(BitBtn1);
    outer->addWidget(bottom);

    setCentralWidget(central);
    // The central area is at least 600 by 415. The resize adds the menu bar's height so that the
    // central area gets all of its 415 px.
    central->setMinimumSize(600, 415);
    resize(600, 415 + menuBar()->sizeHint().height());
    // The window is centred on the primary screen's available area. Without a primary screen it
    // stays where the platform put it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

QWidget *TfrmMain::buildGtbTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetIslem"));
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);

    auto *top = new QHBoxLayout;
    RadioGroup1 = new QGroupBox(QStringLiteral(" İşlem Tipi  "));
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1Items = new QButtonGroup(this);
    auto *rgLay = new QVBoxLayout(RadioGroup1);
    rgLay->setContentsMargins(6, 2, 6, 2);
    rgLay->setSpacing(0);
    // A doubled ampersand shows as one literal "&" rather than marking a shortcut.
    const QStringList modes = {
        QStringLiteral("Tarvo Gönder && Al (Tarvo Uzerinden)"),
        QStringLiteral("Mesaj Gönder && GUID Getir && Cevap Al (Manuel)"),
        QStringLiteral("Sadece Mesaj Gönder (Manuel)"),
        QStringLiteral("Sadece GUID Getir (Manuel)"),
        QStringLiteral("Sadece Cevap Al (Manuel)"),
    };
    for (int i = 0; i < modes.size(); ++i) {
        auto *rb = new QRadioButton(modes[i]);
        rb->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        // A button's id is its index in the list, and choices() sends checkedId() to the run as
        // runMode. Reordering this list therefore changes the meaning of every mode.
        RadioGroup1Items->addButton(rb, i);
        rgLay->addWidget(rb);
    }
    // Checking the first mode ensures that checkedId() returns a mode from the start, never -1.
    RadioGroup1Items->button(0)->setChecked(true);
    top->addWidget(RadioGroup1, 1);

    auto *runCol = new QVBoxLayout;
    runCol->setSpacing(4);
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("&Uygula (Manuel)"),
                     QStringLiteral("Manuel seçenekler seçildiğinde işlemler <Uygula> butonuna basılarak yapılır"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    BitBtn2->setMinimumHeight(36);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmMain::BitBtn2Click);
    // Panel6 is the run lamp: setRunLamp paints it green while a run executes and back to the
    // button colour afterwards.
    Panel6 = new QFrame;
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Sunken);
    Panel6->setAutoFillBackground(true);
    Panel6->setFixedHeight(12);
    setPanelColour(Panel6, palette().color(QPalette::Button));
    BitBtn3 = button(QStringLiteral("BitBtn3"), QStringLiteral("&Tazele"));
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    BitBtn4 = button(QStringLiteral("BitBtn4"), QStringLiteral("Mesajları &Göster"));
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmMain::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TfrmMain::BitBtn4Click);
    runCol->addWidget(BitBtn2);
    runCol->addWidget(Panel6);
    runCol->addWidget(BitBtn3);
    runCol->addWidget(BitBtn4);
    runCol->addStretch(1);
    top->addLayout(runCol);
    lay->addLayout(top);

    auto *counters = new QHBoxLayout;
    counters->setSpacing(4);
    EditGidecekSayisi = readOnlyEdit(QStringLiteral("EditGidecekSayisi"), 50);
    EditGUIDAlinacak = readOnlyEdit(QStringLiteral("EditGUIDAlinacak"), 50);
    EditCevapAlinacak = readOnlyEdit(QStringLiteral("EditCevapAlinacak"), 50);
    // The counters start at "0", so a console client that registers before the first successful
    // refresh receives zeros.
    for (QLineEdit *e : {EditGidecekSayisi, EditGUIDAlinacak, EditCevapAlinacak})
        e->setText(QStringLiteral("0"));
    counters->addWidget(new QLabel(QStringLiteral("Gidecek")));
    counters->addWidget(EditGidecekSayisi);
    counters->addSpacing(8);
    counters->addWidget(new QLabel(QStringLiteral("GUID Al...")));
    counters->addWidget(EditGUIDAlinacak);
    counters->addSpacing(8);
    counters->addWidget(new QLabel(QStringLiteral("Cevap Al...")));
    counters->addWidget(EditCevapAlinacak);
    counters->addStretch(1);
    BitBtn5 = clearButton(QStringLiteral("BitBtn5"), style());
    connect(BitBtn5, &QPushButton::clicked, this, &TfrmMain::BitBtn5Click);
    counters->addWidget(BitBtn5);
    lay->addLayout(counters);

    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(12);
    lay->addWidget(ProgressBar1);

    Konsol1 = consoleEdit(QStringLiteral("Konsol1"));
    lay->addWidget(Konsol1, 1);
    // The pane owns the writing and clearing of Konsol1. Its changed signal drives Konsol1Change,
    // which forwards the new text to the console client.
    m_gumrukPane = new ConsolePane(Konsol1, QStringLiteral("GUMRUK"), this);
    connect(m_gumrukPane, &ConsolePane::changed, this, &TfrmMain::Konsol1Change);
    return tab;
}

QWidget *TfrmMain::buildMedosTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetMEDOS"));
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);

    auto *row1 = new QHBoxLayout;
    auto *label3 = new QLabel(QStringLiteral("Kuyruktaki Mesaj Sayısı"));
    label3->setObjectName(QStringLiteral("Label3"));
    row1->addWidget(label3);
    EditMEDOSMesajSayisi = readOnlyEdit(QStringLiteral("EditMEDOSMesajSayisi"), 50);
    EditMEDOSMesajSayisi->setText(QStringLiteral("0"));
    // The MEDOS queue count is shown without a frame and takes no focus.
    EditMEDOSMesajSayisi->setFrame(false);
    EditMEDOSMesajSayisi->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(EditMEDOSMesajSayisi);
    BitBtn6 = button(QStringLiteral("BitBtn6"), QStringLiteral("&Tazele"));
    BitBtn6->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    BitBtn8 = clearButton(QStringLiteral("BitBtn8"), style());
    row1->addWidget(BitBtn6);
    row1->addWidget(BitBtn8);
    row1->addStretch(1);
    lay->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    BitBtn7 = button(QStringLiteral("BitBtn7"), QStringLiteral("&Uygula (Manuel)"),
                     QStringLiteral("Manuel seçenekler seçildiğinde işlemler <Uygula> butonuna basılarak yapılır"));
    BitBtn7->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    CheckBoxCiftTirnak = new QCheckBox(QStringLiteral("SignedMime alanında \" olacak"));
    CheckBoxCiftTirnak->setObjectName(QStringLiteral("CheckBoxCiftTirnak"));
    // Checked by default. choices() passes its state to the run as ciftTirnak.
    CheckBoxCiftTirnak->setChecked(true);
    CheckBoxCiftTirnak->setFocusPolicy(Qt::NoFocus);
    BitBtn13 = button(QStringLiteral("BitBtn13"), QStringLiteral("Mesajları &Göster"));
    row2->addWidget(BitBtn7);
    row2->addWidget(CheckBoxCiftTirnak);
    row2->addStretch(1);
    row2->addWidget(BitBtn13);
    lay->addLayout(row2);

    connect(BitBtn6, &QPushButton::clicked, this, &TfrmMain::BitBtn6Click);
    connect(BitBtn8, &QPushButton::clicked, this, &TfrmMain::BitBtn8Click);
    // The MEDOS tab's Uygula shares the single run handler with BitBtn2. What the run does is
    // decided by choices() and the run entry, not by which button was pressed.
    connect(BitBtn7, &QPushButton::clicked, this, &TfrmMain::BitBtn2Click);
    connect(BitBtn13, &QPushButton::clicked, this, &TfrmMain::BitBtn13Click);

    KonsolMEDOS = consoleEdit(QStringLiteral("KonsolMEDOS"));
    lay->addWidget(KonsolMEDOS, 1);
    m_medosPane = new ConsolePane(KonsolMEDOS, QStringLiteral("MEDOS"), this);
    // Changes in the MEDOS pane also trigger the PRT, SER and KON status datagrams. Their KON text
    // is Konsol1Text, which is the GUMRUK pane only.
    connect(m_medosPane, &ConsolePane::changed, this, &TfrmMain::Konsol1Change);
    return tab;
}

QWidget *TfrmMain::buildAyarlarTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetAyarlar"));
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(10, 10, 10, 10);
    lay->setSpacing(8);

    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Gönder & Al Komut Kontrol Süresi")));
    // "15" is the default text; replyCheckPeriodText hands it over as it is. FormCreate then
    // disables the field through Alanlar(false).
    EditCevapKontrolSure = new QLineEdit(QStringLiteral("15"));
    EditCevapKontrolSure->setObjectName(QStringLiteral("EditCevapKontrolSure"));
    EditCevapKontrolSure->setFixedWidth(40);
    EditCevapKontrolSure->setAlignment(Qt::AlignRight);
    period->addWidget(EditCevapKontrolSure);
    period->addWidget(new QLabel(QStringLiteral("sn.")));
    period->addStretch(1);
    lay->addLayout(period);

    auto *proxyBox = new QGroupBox(QStringLiteral("Proxy"));
    proxyBox->setObjectName(QStringLiteral("GroupBoxProxy"));
    auto *grid = new QGridLayout(proxyBox);
    CheckBox1 = new QCheckBox(QStringLiteral("Proxy kullanılacak"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    EditProxyIP = new QLineEdit;
    EditProxyIP->setObjectName(QStringLiteral("EditProxyIP"));
    EditProxyPort = new QLineEdit;
    EditProxyPort->setObjectName(QStringLiteral("EditProxyPort"));
    EditProxyPort->setFixedWidth(70);
    BitBtn10 = button(QStringLiteral("BitBtn10"), QStringLiteral("K&aydet"));
    BitBtn10->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Saving goes through choices().proxy, so what is stored is what the three proxy widgets show
    // at that moment.
    connect(BitBtn10, &QPushButton::clicked, this, &TfrmMain::BitBtn10Click);
    grid->addWidget(CheckBox1, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Proxy Adresi (IP)")), 1, 0);
    grid->addWidget(EditProxyIP, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Proxy Port")), 2, 0);
    grid->addWidget(EditProxyPort, 2, 1, Qt::AlignLeft);
    grid->addWidget(BitBtn10, 2, 2);
    grid->setColumnStretch(1, 1);
    lay->addWidget(proxyBox);

    CheckBoxFazlaMesaiLOG = new QCheckBox(QStringLiteral("Fazla Mesai Log (FMSLog.txt)"));
    CheckBoxFazlaMesaiLOG->setObjectName(QStringLiteral("CheckBoxFazlaMesaiLOG"));
    CheckBoxGumrukServisDebug = new QCheckBox(QStringLiteral("Gümrük Servis Debug"));
    CheckBoxGumrukServisDebug->setObjectName(QStringLiteral("CheckBoxGumrukServisDebug"));
    lay->addWidget(CheckBoxFazlaMesaiLOG);
    lay->addWidget(CheckBoxGumrukServisDebug);

    auto *udp = new QGridLayout;
    EditIP = new QLineEdit;
    EditIP->setObjectName(QStringLiteral("EditIP"));
    EditPort = new QLineEdit;
    EditPort->setObjectName(QStringLiteral("EditPort"));
    // EditIP and EditPort are display-only; FormCreate fills them with the local address and the
    // port that was actually bound.
    for (QLineEdit *e : {EditIP, EditPort}) {
        e->setReadOnly(true);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1)); // info-tip colour
        pal.setColor(QPalette::Text, Qt::black);
        e->setPalette(pal);
    }
    EditIP->setFixedWidth(120);
    EditPort->setFixedWidth(70);
    udp->addWidget(new QLabel(QStringLiteral("IP No")), 0, 0);
    udp->addWidget(EditIP, 0, 1, Qt::AlignLeft);
    udp->addWidget(new QLabel(QStringLiteral("IP Port (UDP)")), 1, 0);
    udp->addWidget(EditPort, 1, 1, Qt::AlignLeft);
    udp->setColumnStretch(2, 1);
    lay->addLayout(udp);
    lay->addStretch(1);
    return tab;
}

QWidget *TfrmMain::buildServisTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetServisAdresleri"));
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(6, 6, 6, 6);
    MemoServisAdresleri = new QPlainTextEdit;
    MemoServisAdresleri->setObjectName(QStringLiteral("MemoServisAdresleri"));
    // Filled by fillServiceAddresses. Its plain text is what the "SER:" status datagram carries.
    MemoServisAdresleri->setReadOnly(true);
    MemoServisAdresleri->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(MemoServisAdresleri);
    return tab;
}

QWidget *TfrmMain::buildHakkindaTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetProgramHakkinda"));
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(10, 10, 10, 10);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("PanelHakkinda"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *pl = new QVBoxLayout(panel);
    auto *caption = new QLabel(QStringLiteral("Web Service Mesaj Transfer Utility"));
    caption->setObjectName(QStringLiteral("LabelHakkinda"));
    QFont f = caption->font();
    f.setPointSize(12);
    f.setBold(true);
    caption->setFont(f);
    caption->setAlignment(Qt::AlignCenter);
    Label17 = new QLabel;
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setAlignment(Qt::AlignCenter);
    pl->addStretch(1);
    pl->addWidget(caption);
    pl->addWidget(Label17);
    pl->addStretch(1);
    lay->addWidget(panel);
    return tab;
}

void TfrmMain::buildMenus()
{
    QMenu *islemler = menuBar()->addMenu(QStringLiteral("İş&lemler"));
    islemler->setObjectName(QStringLiteral("lemler1"));
    // Each item's triggered signal goes straight to a parameterless member handler. The action is
    // returned so that callers can give it an icon.
    auto add = [this](QMenu *m, const QString &name, const QString &text, void (TfrmMain::*slot)()) {
        QAction *a = m->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The menu's Uygula, the popup's Gönder & Al, BitBtn2, BitBtn7 and the "MSJ" command all reach
    // the same BitBtn2Click.
    add(islemler, QStringLiteral("Uygula1"), QStringLiteral("&Uygula (Manuel)"), &TfrmMain::BitBtn2Click);
    islemler->addSeparator();
    add(islemler, QStringLiteral("Tazele1"), QStringLiteral("&Tazele"), &TfrmMain::BitBtn3Click);
    add(islemler, QStringLiteral("MesajlariGoster1"), QStringLiteral("&Mesajları Göster..."), &TfrmMain::BitBtn4Click);
    islemler->addSeparator();
    add(islemler, QStringLiteral("lemdeKalmGeiciTescilNoSil1"), QStringLiteral("İşlemde Kalmış Geçici Tescil No Sil..."),
        &TfrmMain::lemdeKalmGeiciTescilNoSil1Click);
    islemler->addSeparator();
    // Both the menu's k1 and the popup's k2 end the program through k1Click, which waits for a run
    // or command in progress.
    add(islemler, QStringLiteral("k1"), QStringLiteral("&Dovrek'ı sonlandır"), &TfrmMain::k1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The popup's title item has no handler connected, so choosing it does nothing.
    QAction *titleItem = PopupMenu1->addAction(windowIcon(), ProgramInfo::Adi);
    titleItem->setObjectName(QStringLiteral("Dovrek1"));
    PopupMenu1->addSeparator();
    add(PopupMenu1, QStringLiteral("GonderAl1"), QStringLiteral("&Gönder && Al"), &TfrmMain::BitBtn2Click)
        ->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    PopupMenu1->addSeparator();
    add(PopupMenu1, QStringLiteral("lemler2"), QStringLiteral("İş&lem Ekranı..."), &TfrmMain::lemler2Click)
        ->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    add(PopupMenu1, QStringLiteral("Ayarlar1"), QStringLiteral("&Ayarlar..."), &TfrmMain::Ayarlar1Click)
        ->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    PopupMenu1->addSeparator();
    add(PopupMenu1, QStringLiteral("k2"), QStringLiteral("&Programı Kapat"), &TfrmMain::k1Click)
        ->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
}

void TfrmMain::buildTray()
{
    if (!m_trayAvailable)
        return; // the window then never hides itself
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Dovrek (Gümrük Mesaj Entegrasyon Modülü)"));
    TrayIcon1->setContextMenu(PopupMenu1);
    // Only a double-click opens the window; a single click does nothing, and the context menu
    // comes from the platform.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            TrayIcon1DblClick();
    });
    TrayIcon1->show();
    // The watch runs only in Auto mode, checking every two seconds. With On or Off forced,
    // trayInUse cannot change, so there is nothing to watch.
    if (m_options.tray == Options::Tray::Auto) {
        m_trayWatch = new QTimer(this);
        m_trayWatch->setInterval(2000);
        connect(m_trayWatch, &QTimer::timeout, this, &TfrmMain::watchTray);
        m_trayWatch->start();
    }
}

bool TfrmMain::trayInUse() const
{
    // Without an icon, the tray is never used, whatever the option says.
    if (!TrayIcon1)
        return false;
    switch (m_options.tray) {
    case Options::Tray::On: return true;
    case Options::Tray::Off: return false;
    case Options::Tray::Auto: break;
    }
    // In Auto mode the desktop is asked on every call. A tray that vanishes after start-up
    // therefore counts as gone from then on.
    return desktopHasTray();
}

bool TfrmMain::desktopHasTray() const
{
    // A trayCheck supplied in the options replaces the real probe. Otherwise there must be both a
    // display and a system tray.
    return m_options.trayCheck ? m_options.trayCheck() : DisplayAvailable() && QSystemTrayIcon::isSystemTrayAvailable();
}

// A window hidden into a tray that has gone away would have no way back: it comes back
// minimised, in the task bar.
void TfrmMain::watchTray()
{
    // The window reappears only after it has hidden once, only while the program is not ending,
    // only if it is not visible, and only when the tray is no longer in use.
    if (m_hiddenOnce && !m_ending && !isVisible() && !trayInUse())
        showMinimized();
}

// ---------------------------------------------------------------- start-up

void TfrmMain::FormCreate()
{
    // The run's busy flag and its count start cleared.
    runState.UygulamaIslemde = false;
    runState.UygulamaIslemdeCount = 0;
    const QString version = QStringLiteral("Uyarlama ") + m_dm.Uyarlama + QStringLiteral(" Derleme ") + m_dm.Derleme;
    Label9->setText(version);
    Label17->setText(version);
    PageControl1->setCurrentWidget(TabSheetIslem);
    SetAppInUse(ProgramInfo::Adi, 0);
    // The stored proxy values are first put into the widgets, and SetProxySettings then applies
    // them from the widgets through choices(), so the two calls must stay in this order.
    ReadProxySettings();
    SetProxySettings();
    Alanlar(false);
    refreshCounters();
    EditIP->setText(m_dm.MyLocalIpAdress);
    // EditIP is set first because SetActiveSettings publishes its text together with the bound
    // port. When no port at all can be bound, the DovrekError leaves FormCreate here, and the
    // steps below, including the hide timer, do not run.
    startUdpListener();
    SetActiveSettings();
    Handshake::WriteBuildNumber(m_dm, m_dm.Derleme);
    fillServiceAddresses();
    Timer1->start();
    // Set only when every step above returned without an exception.
    m_startupComplete = true;
}

void TfrmMain::Alanlar(bool AcKapa)
{
    // AcKapa only enables or disables the reply-check period field; false makes it read-only for
    // the user.
    EditCevapKontrolSure->setEnabled(AcKapa);
}

void TfrmMain::startUdpListener()
{
    // Empty udpPorts in the options means the default ports 40410, 40411, 40412. If none of them
    // is free, any free port is used, so m_udpPort may lie outside that list.
    m_udpPort = m_options.udpPorts.isEmpty() ? bindUdpListener(*IdUDPServer1)
                                             : bindUdpListener(*IdUDPServer1, m_options.udpPorts);
    // m_channel must already have been set through setUdpChannel; from here on, datagrams reach
    // the channel.
    m_channel->setListener(IdUDPServer1);
    EditPort->setText(QString::number(m_udpPort));
}

void TfrmMain::SetActiveSettings()
{
    TimerGonderAl->setInterval(15000);
    TimerGonderAl->start();
    // Needs both the IP shown in EditIP and m_udpPort, so this must come after startUdpListener.
    Handshake::PublishListener(m_dm, EditIP->text(), m_udpPort);
}

void TfrmMain::fillServiceAddresses()
{
    // Starts from the defaults derived from the EGEHost setting, then lets ServisAdresleri.ini in
    // the program folder change them. The memo shows the resulting lines joined by "\n".
    addresses = ServiceAddresses::defaults(m_dm.settings().EGEHost);
    addresses.applyIni(QDir(m_dm.appDir()).filePath(QStringLiteral("ServisAdresleri.ini")));
    MemoServisAdresleri->clear();
    MemoServisAdresleri->setPlainText(addresses.memoLines().join(QLatin1Char('\n')));
}

void TfrmMain::SetAppInUse(const QString &ProgramAdi, int AppInUse) { Handshake::SetAppInUse(m_dm, ProgramAdi, AppInUse); }

void TfrmMain::ReadProxySettings()
{
    // Only copies the stored values into the three proxy widgets; SetProxySettings applies them.
    const TDM1::ProxySettings p = m_dm.ReadProxySettings();
    CheckBox1->setChecked(p.use);
    EditProxyIP->setText(p.ip);
    EditProxyPort->setText(p.port);
}

void TfrmMain::SetProxySettings() { m_dm.SetProxySettings(choices().proxy); }

// The window is passed as host, so the data module can report to it while it connects.
void TfrmMain::OpenTarvoDB() { m_dm.OpenTarvoDB(*this); }

void TfrmMain::SabitDegerleriOku() { m_dm.SabitDegerleriOku(); }

void TfrmMain::SetServiceUserAndPassword() { m_dm.SetServiceUserAndPassword(); }

// ---------------------------------------------------------------- consoles

void TfrmMain::KonsolaYaz(const QString &Mesaj, const QString &Renk) { m_gumrukPane->write(Mesaj, Renk); }

void TfrmMain::MEDOSKonsolaYaz(const QString &Mesaj, const QString &Renk) { m_medosPane->write(Mesaj, Renk); }

// Also reached through the "CLR" command. A failure is reported by ErrorReport rather than thrown
// into the channel.
void TfrmMain::BitBtn5Click() { ErrorReport::guarded([this] { m_gumrukPane->clear(); }); }

void TfrmMain::BitBtn8Click() { ErrorReport::guarded([this] { m_medosPane->clear(); }); }

void TfrmMain::Konsol1Change()
{
    // Listeners of consoleChanged are told first, then the channel sends the console's status. The
    // channel sends nothing unless a console client has registered with "SET".
    Q_EMIT consoleChanged();
    m_channel->Konsol1Change();
}

// ---------------------------------------------------------------- command channel host

void TfrmMain::SetRemoteGeciciTescil(const QString &edi, const QString &sifre, const QString &tescilNo)
{
    // Holds the credentials of a "GCT:" command only while the deletion runs; the channel sets all
    // three back to empty afterwards.
    REMOTE_GeciciEDIKodu = edi;
    REMOTE_GeciciEDISifre = sifre;
    REMOTE_GeciciTescilNo = tescilNo;
}

// These getters return the widgets' current texts exactly as shown; the channel joins them into
// the status datagrams.
QString TfrmMain::EditGidecekSayisiText() const { return EditGidecekSayisi->text(); }
QString TfrmMain::EditGUIDAlinacakText() const { return EditGUIDAlinacak->text(); }
QString TfrmMain::EditCevapAlinacakText() const { return EditCevapAlinacak->text(); }
QString TfrmMain::EditPortText() const { return EditPort->text(); }
QString TfrmMain::MemoServisAdresleriText() const { return MemoServisAdresleri->toPlainText(); }
QString TfrmMain::Konsol1Text() const { return m_gumrukPane->text(); }

// ---------------------------------------------------------------- run host

void TfrmMain::refreshCounters()
{
    // Tries to connect on every refresh. While the database stays unreachable, the counters keep
    // their previous values and no "CNT:" is sent.
    OpenTarvoDB();
    if (!m_dm.TarvoDB.connected())
        return;
    const QueueCounts c = CountQueues(m_dm);
    EditGidecekSayisi->setText(QString::number(c.gidecek));
    EditGUIDAlinacak->setText(QString::number(c.guid));
    EditCevapAlinacak->setText(QString::number(c.cevap));
    // Each successful refresh ends by sending the counters to a registered console.
    m_channel->SendCounters();
}

void TfrmMain::refreshMedosCounter()
{
    // Unlike refreshCounters, this connects only when the database is down.
    if (!m_dm.TarvoDB.connected()) {
        OpenTarvoDB();
        if (!m_dm.TarvoDB.connected())
            return;
    }
    Dataset &ds = m_dm.DsMEDOS_MessageQue;
    // Reopening runs the queue query afresh. The dataset is closed again right after the count, so
    // it holds no result set between refreshes.
    ds.close();
    ds.open();
    EditMEDOSMesajSayisi->setText(QString::number(ds.recordCount()));
    ds.close();
}

RunChoices TfrmMain::choices() const
{
    RunChoices c;
    // This is the index of the checked mode in the list built by buildGtbTab, from 0 to 4.
    c.runMode = RadioGroup1Items->checkedId();
    c.ciftTirnak = CheckBoxCiftTirnak->isChecked();
    c.fazlaMesaiLog = CheckBoxFazlaMesaiLOG->isChecked();
    c.gumrukServisDebug = CheckBoxGumrukServisDebug->isChecked();
    c.proxy.use = CheckBox1->isChecked();
    c.proxy.ip = EditProxyIP->text();
    c.proxy.port = EditProxyPort->text();
    return c;
}

void TfrmMain::setProgressMax(int max) { ProgressBar1->setMaximum(max); }

void TfrmMain::setProgress(int pos)
{
    // A count past the limit (runs started by hand) still shows as a full bar.
    ProgressBar1->setValue(qBound(ProgressBar1->minimum(), pos, ProgressBar1->maximum()));
}

void TfrmMain::setRunLamp(bool running)
{
    setPanelColour(Panel6, running ? QColor(0x00, 0xFF, 0x00) : palette().color(QPalette::Button));
    // repaint() paints at once: during a run the event loop may not turn, so an update() would
    // show the lamp's colour only after the run.
    Panel6->repaint();
    repaint();
}

QString TfrmMain::replyCheckPeriodText() const { return EditCevapKontrolSure->text(); }

void TfrmMain::runEntry()
{
    // Counts the runs on the stack. The count drops again even when execute throws, and a run
    // started from a modal box inside another run counts twice. k1Click and endWhenIdle wait for
    // it to reach zero.
    struct Depth
    {
        int &n;
        explicit Depth(int &d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(m_runDepth);
    // Requires a run entry handed in through setRunEntry.
    m_run->execute();
}

void TfrmMain::setRunEntry(std::unique_ptr<RunEntry> run)
{
    // A null entry is ignored, so the entry already set stays in place.
    if (run)
        m_run = std::move(run);
}

void TfrmMain::setMedos(std::unique_ptr<MedosDispatcher> medos)
{
    m_medos = std::move(medos);
}

void TfrmMain::setScheduler(std::unique_ptr<PollScheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
}

void TfrmMain::setUdpChannel(UdpCommandChannel *channel)
{
    // The channel is not owned, and it must be set before FormCreate, since start-up, the consoles
    // and the counters all call it.
    m_channel = channel;
}

// ---------------------------------------------------------------- handlers

void TfrmMain::BitBtn2Click() { ErrorReport::guarded([this] { runEntry(); }); }

void TfrmMain::BitBtn3Click() { ErrorReport::guarded([this] { refreshCounters(); }); }

void TfrmMain::BitBtn6Click() { ErrorReport::guarded([this] { refreshMedosCounter(); }); }

// Requires a scheduler through setScheduler before SetActiveSettings starts this timer.
void TfrmMain::TimerGonderAlTimer() { ErrorReport::guarded([this] { m_scheduler->tick(); }); }

void TfrmMain::BitBtn4Click()
{
    // Reconnects once when the connection is down and opens nothing while it stays down.
    ErrorReport::guarded([this] { TfrmMesajGoster::openFromMainWindow(m_dm, *this, this); });
}

void TfrmMain::BitBtn13Click()
{
    ErrorReport::guarded([this] {
        // Connects once when the database is down, and opens nothing if it stays down.
        if (!m_dm.TarvoDB.connected()) {
            OpenTarvoDB();
            if (!m_dm.TarvoDB.connected())
                return;
        }
        TfrmMEDOSMesajGoster::showModal(m_dm, this);
    });
}

void TfrmMain::lemdeKalmGeiciTescilNoSil1Click()
{
    ErrorReport::guarded([this] {
        // The fields are ordered as tescil number, EDI code, password, unlike
        // SetRemoteGeciciTescil's parameters. From the menu all three are empty, unless a "GCT:"
        // command set them.
        const GeciciTescilUzakIstek remote{REMOTE_GeciciTescilNo, REMOTE_GeciciEDIKodu, REMOTE_GeciciEDISifre};
        // The last argument is what the deletion calls when it must ask for the number: the
        // TfrmGeciciSil dialog, or, without a display, a red console line.
        lemdeKalmGeiciTescilNoSil(m_dm, *this, BeyannameSorgulamaWSAdres, remote, [this] {
            if (!DisplayAvailable()) {
                // Nobody could answer the dialog, and every later command would wait behind it.
                m_dm.GeciciTescilNo.clear();
                KonsolaYaz(QStringLiteral("Geçici tescil numarası gelmedi, silme yapılmadı."), KIRMIZI);
                return;
            }
            TfrmGeciciSil::showModal(m_dm, this);
        });
    });
}

void TfrmMain::BitBtn10Click()
{
    ErrorReport::guarded([this] {
        m_dm.SaveProxySettings(choices().proxy);
        // A modeless box that deletes itself on close: the handler returns at once, and no nested
        // event loop holds the command channel.
        auto *box = new QMessageBox(QMessageBox::Information, ProgramInfo::Adi,
                                    QStringLiteral("Proxy ayarları kaydedildi."), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
}

void TfrmMain::Timer1Timer()
{
    // Stopped first, so the hide happens at most once, one second after start-up.
    Timer1->stop();
    if (!trayInUse())
        return; // hiding would leave no way back to the window
    hide();
    // From here on, closing the window only hides it, and watchTray may bring it back.
    m_hiddenOnce = true;
}

void TfrmMain::showOnTab(QWidget *tab)
{
    // The tab is switched even when the window is already showing.
    PageControl1->setCurrentWidget(tab);
    // Hidden into the tray, or minimised while there was none (the tray may be back since):
    // either way the window is not showing.
    if (!isVisible() || isMinimized())
        bringForward();
}

void TfrmMain::bringForward()
{
    // The minimised bit is cleared before show(), so a window minimised for lack of a tray comes
    // back at its normal size.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // A platform without a screen cannot raise a window, and says so as a warning.
    if (DisplayAvailable())
        raise();
    activateWindow();
}

void TfrmMain::TrayIcon1DblClick() { showOnTab(TabSheetIslem); }

void TfrmMain::lemler2Click() { showOnTab(TabSheetIslem); }

void TfrmMain::Ayarlar1Click() { showOnTab(TabSheetAyarlar); }

void TfrmMain::BitBtn1Click() { close(); }

bool TfrmMain::RestoreWindow()
{
    // Returns false without showing anything while the window is hidden in the tray. A visible
    // window, even a minimised one, is brought forward, and the call returns true.
    if (!isVisible())
        return false;
    bringForward();
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Once ending, every close is accepted; endNow relies on this when it calls close().
    if (m_ending) {
        event->accept();
        return;
    }
    if (!trayInUse()) {
        // Without a tray the window could not come back once hidden, and only the program's
        // exit commands end it: it goes to the task bar.
        event->ignore();
        showMinimized();
        return;
    }
    event->accept(); // hides; the program goes on in the tray
    // For example, closing within the first second, before Timer1 has hidden the window, ends the
    // program instead of sending it to the tray.
    if (!m_hiddenOnce) {
        // before it first hid, closing the window ends the program
        stop::request(QStringLiteral("pencere kapatıldı"));
        endProgram();
    }
}

void TfrmMain::k1Click()
{
    // No new service call from here on, also while a command in progress finishes.
    stop::request(QStringLiteral("Programı Kapat komutu"));
    // From the tray menu while a modal form is open (or while the command that opened it
    // waits for it): the form closes first, and the program ends once that command is done.
    if (QApplication::activeModalWidget() || m_runDepth > 0 || m_channel->handling()) {
        endWhenIdle();
        return;
    }
    endNow();
}

void TfrmMain::endNow()
{
    ErrorReport::guarded([this] {
        // The steps run in this order: disconnect the database, stop the listener and the status
        // sender, set m_ending so that closeEvent accepts, close the window, and emit endRequested
        // through endProgram.
        m_dm.TarvoDB.close();
        m_channel->Close();
        m_ending = true;
        close();
        endProgram();
    });
}

void TfrmMain::endWhenIdle()
{
    // Another path has already ended the program, so any retry still pending stops here.
    if (m_ending)
        return;
    // A dialog left open would hold its command, and so the end, for good.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    if (m_runDepth > 0 || m_channel->handling() || QApplication::activeModalWidget()) {
        // Checks again every 100 ms until no run, no command and no modal form is left, then ends
        // through endNow.
        QTimer::singleShot(100, this, &TfrmMain::endWhenIdle);
        return;
    }
    endNow();
}

void TfrmMain::TimerCloseTimer()
{
    ErrorReport::guarded([this] {
        const QString ini = QDir(m_dm.appDir()).filePath(QStringLiteral("dvautoclose.ini"));
        // dvautoclose.ini in the program folder says whether the current time is the daily closing
        // time.
        if (AutoClose::dueAt(ini, QTime::currentTime())) {
            // Stopped so the end is requested only once. This goes straight to endProgram, without
            // endNow's database and channel steps.
            TimerClose->stop();
            stop::request(QStringLiteral("dvautoclose.ini günlük kapanış saati"));
            endProgram();
        }
    });
}

void TfrmMain::endProgram()
{
    // m_ending comes first, so a close arriving during the end is accepted and watchTray shows
    // nothing. The program itself ends with whoever receives endRequested.
    m_ending = true;
    Timer1->stop();
    TimerGonderAl->stop();
    if (m_trayWatch)
        m_trayWatch->stop();
    if (TrayIcon1)
        TrayIcon1->hide();
    Q_EMIT endRequested();
}
