/*
 * Builds a read-only viewer with two grids on the data module's connection: the message queue
 * ordered by message time above, and the IGHB rows whose STATU is 1 or 10 below. Each grid shows a
 * SnapshotModel that copies the rows of its Dataset, and reopen refreshes one pair by closing the
 * query, emptying the model, reopening, loading and then resizing columns and window. The
 * constructor loads both pairs through FormCreate, "&Tazele" loads them again, and closing goes
 * through done, which closes both queries. frmMesajGoster points at the viewer only while
 * showModal runs it.
 */
#include "forms/frmMesajGoster.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "forms/SnapshotModel.h"
#include "platform/ConsoleSink.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

TfrmMesajGoster *frmMesajGoster = nullptr;

// A null kind counts as 0 and so reads "Kontrol"; any number outside 0..4 gives an empty text,
// e.g. 7 yields "".
QString TfrmMesajGoster::WSMQTipiStr(const QVariant &wsmqTipi)
{
    switch (wsmqTipi.isNull() ? 0 : wsmqTipi.toInt()) {
    case 0: return QStringLiteral("Kontrol");
    case 1: return QStringLiteral("Tescil/Geçici");
    case 2: return QStringLiteral("Tescil Onay");
    case 3: return QStringLiteral("Hat Sorgu");
    case 4: return QStringLiteral("GIN Sorgu");
    default: return QString();
    }
}

// A null status goes through the switch as 0; any number that matches none of the listed
// MessageStatus values gives an empty text.
QString TfrmMesajGoster::WSMQStatuStr(const QVariant &wsmqStatu)
{
    switch (wsmqStatu.isNull() ? 0 : wsmqStatu.toInt()) {
    case MessageStatus::ToSend: return QStringLiteral("10-Kuyrukta(Kont/Tes/Hat)");
    case MessageStatus::AwaitingSignature: return QStringLiteral("11-İmza için bekliyor");
    case MessageStatus::SignedToSend: return QStringLiteral("12-İmzalandı Kuyrukta");
    case MessageStatus::BeingSent: return QStringLiteral("15-Mesaj Gönderiliyor");
    case MessageStatus::Sent: return QStringLiteral("16-Gönderildi");
    case MessageStatus::InProcess: return QStringLiteral("17-İşlem Kodu alındı");
    case MessageStatus::Correct: return QStringLiteral("18-İşlem Kodu alındı");
    case MessageStatus::Faulty: return QStringLiteral("19-İşlem hatalı");
    case MessageStatus::ReplyStored: return QStringLiteral("20-Sonuc geldi");
    case MessageStatus::Unsendable: return QStringLiteral("21-Hatalı mesaj gönderilemez");
    case MessageStatus::Cancelled: return QStringLiteral("30-İşlem iptal");
    case MessageStatus::ResultByReference: return QStringLiteral("118-Referanstan sorgu");
    default: return QString();
    }
}

// The two queries only get their statements here; FormCreate, at the end of this constructor,
// opens them for the first time.
TfrmMesajGoster::TfrmMesajGoster(TDM1 &dm, QWidget *owner, ErrorReporter report)
    : QDialog(owner),
      ADOQuery1(&dm.TarvoDB, QStringLiteral("ADOQuery1"),
                {QStringLiteral("SELECT * FROM WSMESAJQUE"), QStringLiteral("ORDER BY WSMQMESAJZAMANI")}),
      ADOQuery2(&dm.TarvoDB, QStringLiteral("ADOQuery2"),
                {QStringLiteral("SELECT * FROM IGHB"), QStringLiteral("WHERE STATU = 1 OR STATU = 10")}),
      m_dm(dm), m_report(std::move(report))
{
    setObjectName(QStringLiteral("frmMesajGoster"));
    setWindowTitle(QStringLiteral("Mesaj Gösterimi"));
    resize(940, 540);

    // Both lambdas read the raw column from the Dataset they are given, so WSMQTIPI and WSMQSTATU
    // must be in the result even though no grid column shows them.
    auto calcTipi = [](const Dataset &ds) { return WSMQTipiStr(ds.value(QStringLiteral("WSMQTIPI"))); };
    auto calcStatu = [](const Dataset &ds) { return WSMQStatuStr(ds.value(QStringLiteral("WSMQSTATU"))); };
    // The fields the queries bind but the grids do not show are kept too, so a missing
    // column fails the open as it would for a bound field.
    m_model1 = new SnapshotModel(
        {
            {QStringLiteral("WSMQMESAJZAMANI"), QStringLiteral("Mesaj Zamanı"), 110},
            {QStringLiteral("WSMQREFID"), QStringLiteral("Mesaj RefID"), 210},
            {QStringLiteral("WSMQTipiStr"), QStringLiteral("Tipi"), 77, calcTipi},
            {QStringLiteral("WSMQStatuStr"), QStringLiteral("Statüsü"), 149, calcStatu},
            {QStringLiteral("WSMQGUID"), QStringLiteral("Mesaj GUID"), -1},
            {QStringLiteral("WSMQGONDERENKULLANICI"), QStringLiteral("Kullanıcı"), 90},
        },
        {QStringLiteral("WSMESAJQUEID"), QStringLiteral("WSMQWSMESAJID"), QStringLiteral("WSMQSTATU"),
         QStringLiteral("WSMQTIPI")},
        this);
    m_model2 = new SnapshotModel(
        {
            {QStringLiteral("REFID"), QStringLiteral("Referans No"), 140},
            {QStringLiteral("GUMRUKKODU"), QStringLiteral("Gümrük"), -1},
            {QStringLiteral("TESISKODU"), QStringLiteral("Tesis Kodu"), 140},
            {QStringLiteral("PLAKABILGISI"), QStringLiteral("Plaka"), 100},
            {QStringLiteral("MESAJGONDERIMZAMANI"), QStringLiteral("Gön.Zaman"), -1},
            {QStringLiteral("STATU"), QStringLiteral("Statü"), 32},
            {QStringLiteral("MESAJGUID"), QStringLiteral("GUID"), 200},
        },
        {QStringLiteral("IGHBID"), QStringLiteral("ACIKLAMA"), QStringLiteral("CEVAPSTR")}, this);

    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    Label1 = new QLabel(QStringLiteral("Mesajlar"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    BitBtn2 = new QPushButton(QStringLiteral("&Tazele"), top);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("Ekrandaki bilgileri tazeler"));
    topLayout->addWidget(Label1);
    topLayout->addStretch(1);
    topLayout->addWidget(BitBtn2);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    DBGrid1 = new QTableView(Splitter1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_model1->setupView(DBGrid1);
    DBGrid2 = new QTableView(Splitter1);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    m_model2->setupView(DBGrid2);
    Splitter1->addWidget(DBGrid1);
    Splitter1->addWidget(DBGrid2);
    // With stretch factors 3 and 1, the queue grid takes three quarters of any extra height and
    // the IGHB grid one quarter.
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 1);

    auto *bottom = new QWidget(this);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 4, 6, 4);
    BitBtn3 = new QPushButton(QStringLiteral("&Kapat"), bottom);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setDefault(true); // Enter; Escape closes the dialog the same way
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn3);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(bottom);
    layout->addWidget(StatusBar1);

    connect(BitBtn2, &QPushButton::clicked, this, &TfrmMesajGoster::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmMesajGoster::BitBtn3Click);

    // The columns are fitted again after FormCreate, so the grids are sized even when a failed
    // load returned from reopen before its own fitting.
    FormCreate();
    m_model1->fitColumns(DBGrid1);
    m_model2->fitColumns(DBGrid2);
    SnapshotModel::widenToFit(this, {DBGrid1, DBGrid2});
}

TfrmMesajGoster::~TfrmMesajGoster() = default;

// The unique_ptr deletes the form when this function returns; the global points at it only for the
// duration of exec.
void TfrmMesajGoster::showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report)
{
    std::unique_ptr<TfrmMesajGoster> form(new TfrmMesajGoster(dm, owner, report));
    frmMesajGoster = form.get();
    // Modal to its owner only: the tray icon's own window stays alive, so the tray menu
    // works while the form is open.
    form->setWindowModality(Qt::WindowModal);
    form->exec();
    frmMesajGoster = nullptr;
}

// Exactly one reconnection is tried, through OpenTarvoDB with the given console; if the connection
// is still down, no viewer is shown.
void TfrmMesajGoster::openFromMainWindow(TDM1 &dm, ConsoleSink &console, QWidget *owner,
                                         const ErrorReporter &report)
{
    if (!dm.TarvoDB.connected()) {
        dm.OpenTarvoDB(console);
        if (!dm.TarvoDB.connected())
            return;
    }
    showModal(dm, owner, report);
}

// Opens a query and copies its rows; a query whose copy fails is left closed and its grid empty.
void TfrmMesajGoster::reopen(Dataset &ds, SnapshotModel *model)
{
    // Closing first makes open run the statement again, and clearing before open leaves the grid
    // empty if the open throws.
    ds.close();
    model->clear();
    ds.open();
    try {
        model->load(ds);
    } catch (...) {
        // A failed copy closes the query and rethrows, so the guard around the caller reports the
        // error.
        ds.close();
        throw;
    }
    // The model pointer picks its grid: m_model1 goes with DBGrid1, anything else with DBGrid2.
    model->fitColumns(model == m_model1 ? DBGrid1 : DBGrid2);
    // The window widens to the columns of its wider grid.
    SnapshotModel::widenToFit(this, {DBGrid1, DBGrid2});
}

void TfrmMesajGoster::FormCreate()
{
    // An error stops at the query that failed; the window opens all the same.
    runGuarded(this, m_report, [this] {
        reopen(ADOQuery1, m_model1);
        reopen(ADOQuery2, m_model2);
    });
}

// If the queue query fails here, the IGHB query is not reopened and its grid keeps the rows of the
// previous load, while the queue grid stays empty.
void TfrmMesajGoster::BitBtn2Click()
{
    runGuarded(this, m_report, [this] {
        reopen(ADOQuery1, m_model1);
        reopen(ADOQuery2, m_model2);
    });
}

void TfrmMesajGoster::BitBtn3Click()
{
    // close leads to done, so the queries are closed here too.
    close();
}

// Only the queries are closed; the models keep their copied rows until the dialog is destroyed.
void TfrmMesajGoster::FormClose()
{
    runGuarded(this, m_report, [this] {
        ADOQuery1.close();
        ADOQuery2.close();
    });
}

void TfrmMesajGoster::done(int r)
{
    // The queries are closed before QDialog finishes the dialog, whatever result code r carries.
    FormClose();
    QDialog::done(r);
}
