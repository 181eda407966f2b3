/*
 * Shows MEDOS_MessageQue ordered by QUEID in a QueueModel copy, loaded each time the program shows
 * the dialog and at each "&Tazele", and lets the operator delete the current row from the grid's
 * context menu. A deletion asks for confirmation through the Prompts callbacks, runs its own
 * DELETE by the row's QUEID, reports the outcome and then loads the rows again. Empty Prompts
 * members are filled with window-modal message boxes, so a caller can supply only the ones it
 * wants to replace. Closing goes through done, which closes the query, and showModal clears
 * frmMEDOSMesajGoster even when exec is left by an exception.
 */
#include "medos/formMEDOSMesajGoster.h"

#include "data/DataModule1.h"
#include "data/ProgramInfo.h"
#include "forms/SnapshotModel.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

TfrmMEDOSMesajGoster *frmMEDOSMesajGoster = nullptr;

namespace {

const QString kSoru = QStringLiteral("Mesaj kuyruktan çıkartılsın mı?");
const QString kTamam = QStringLiteral("İşlem tamamlandı.");
const QString kSilinemedi =
    QStringLiteral("HATA: Silme işlemi gerçekleştirilemedi. Lütfen daha sonra tekrar deneyiniz.");

// The queue number and the status stand centred in their columns.
class QueueModel : public SnapshotModel
{
public:
    using SnapshotModel::SnapshotModel;
    // Only the alignment role of the QUEID and Statu columns is changed; every other role and
    // column falls through to SnapshotModel.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::TextAlignmentRole && index.isValid()) {
            const QString field = columns().value(index.column()).field;
            if (field == QLatin1String("QUEID") || field == QLatin1String("Statu"))
                return int(Qt::AlignCenter);
        }
        return SnapshotModel::data(index, role);
    }
};

// A box modal to the viewer only, like the viewer to the main window: the tray menu stays alive.
QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault)
{
    // The title is ProgramInfo::Adi and the result is the button that closed the box; the caller
    // chooses which button Enter presses.
    QMessageBox box(icon, ProgramInfo::Adi, text, buttons, parent);
    box.setDefaultButton(byDefault);
    box.setWindowModality(Qt::WindowModal);
    return QMessageBox::StandardButton(box.exec());
}

// Fills only the members that are empty, so a caller may replace one prompt and keep the other
// two; the default confirmation has No as its default button, so Enter declines.
TfrmMEDOSMesajGoster::Prompts withDefaults(TfrmMEDOSMesajGoster::Prompts p)
{
    if (!p.confirm)
        p.confirm = [](QWidget *parent, const QString &q) {
            return ask(parent, QMessageBox::Question, q, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes;
        };
    if (!p.inform)
        p.inform = [](QWidget *parent, const QString &t) {
            ask(parent, QMessageBox::Information, t, QMessageBox::Ok, QMessageBox::Ok);
        };
    if (!p.error)
        p.error = [](QWidget *parent, const QString &t) {
            ask(parent, QMessageBox::Critical, t, QMessageBox::Ok, QMessageBox::Ok);
        };
    return p;
}

} // namespace

// Unlike the other viewer, this constructor loads nothing: the first load happens when the dialog
// is shown.
TfrmMEDOSMesajGoster::TfrmMEDOSMesajGoster(TDM1 &dm, QWidget *owner, ErrorReporter report, Prompts prompts)
    : QDialog(owner),
      AQMEDOS_MessageQue(&dm.TarvoDB, QStringLiteral("AQMEDOS_MessageQue"),
                         {QStringLiteral("SELECT QUEID,MessageType,BelgeID,Statu,GonderimZamani"),
                          QStringLiteral("FROM MEDOS_MessageQue"), QStringLiteral("ORDER BY QUEID")}),
      m_dm(dm), m_report(std::move(report)), m_prompts(withDefaults(std::move(prompts)))
{
    setObjectName(QStringLiteral("frmMEDOSMesajGoster"));
    setWindowTitle(QStringLiteral("MEDOS Mesajlar"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(502, 482);

    m_model = new QueueModel(
        {
            {QStringLiteral("QUEID"), QStringLiteral("Kuyruk No(QUEID)")},
            {QStringLiteral("MessageType"), QStringLiteral("Belge Tipi")},
            {QStringLiteral("BelgeID"), QStringLiteral("BelgeID")},
            {QStringLiteral("Statu"), QStringLiteral("Statü")},
            {QStringLiteral("GonderimZamani"), QStringLiteral("Gönderim Zamanı"), 140},
        },
        {}, this);

    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    Label1 = new QLabel(QStringLiteral("MEDOS Mesajlar"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    BitBtn2 = new QPushButton(QStringLiteral("&Tazele"), top);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("Ekrandaki bilgileri tazeler"));
    // Without auto-default, a focused "&Tazele" does not take Enter from "&Kapat".
    BitBtn2->setAutoDefault(false);
    topLayout->addWidget(Label1);
    topLayout->addStretch(1);
    topLayout->addWidget(BitBtn2);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_model->setupView(DBGrid1);
    DBGrid1->verticalHeader()->setVisible(true); // the row indicator
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    KaytSil1 = PopupMenu1->addAction(QStringLiteral("Kayıt Sil"));
    KaytSil1->setObjectName(QStringLiteral("KaytSil1"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // customContextMenuRequested gives a table view's position in viewport coordinates, so the
    // viewport maps it to the screen.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });

    auto *bottom = new QWidget(this);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 4, 6, 4);
    BitBtn3 = new QPushButton(QStringLiteral("&Kapat"), bottom);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setDefault(true); // Enter; Escape closes the dialog the same way
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(bottom);

    connect(BitBtn2, &QPushButton::clicked, this, &TfrmMEDOSMesajGoster::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmMEDOSMesajGoster::BitBtn3Click);
    connect(KaytSil1, &QAction::triggered, this, &TfrmMEDOSMesajGoster::KaytSil1Click);
}

TfrmMEDOSMesajGoster::~TfrmMEDOSMesajGoster() = default;

void TfrmMEDOSMesajGoster::showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report)
{
    std::unique_ptr<TfrmMEDOSMesajGoster> form(new TfrmMEDOSMesajGoster(dm, owner, report));
    frmMEDOSMesajGoster = form.get();
    // Modal to its owner only: the tray icon's own window stays alive, so the tray menu
    // works while the form is open.
    form->setWindowModality(Qt::WindowModal);
    // Reset is declared after form and so is destroyed first: the global is cleared before the
    // form is deleted, on a normal return as well as when exec throws.
    struct Reset
    {
        ~Reset() { frmMEDOSMesajGoster = nullptr; }
    } reset;
    form->exec();
}

void TfrmMEDOSMesajGoster::openFromMainWindow(TDM1 &dm, ConsoleSink &console, QWidget *owner,
                                              const ErrorReporter &report)
{
    if (!dm.TarvoDB.connected()) {
        dm.OpenTarvoDB(console);
        if (!dm.TarvoDB.connected())
            return;
    }
    showModal(dm, owner, report);
}

// Same order as a load in the message viewer: close, clear, open, copy, and close again if the
// copy throws.
void TfrmMEDOSMesajGoster::reopen()
{
    AQMEDOS_MessageQue.close();
    m_model->clear();
    AQMEDOS_MessageQue.open();
    try {
        m_model->load(AQMEDOS_MessageQue);
    } catch (...) {
        AQMEDOS_MessageQue.close();
        throw;
    }
    m_model->fitColumns(DBGrid1);
    // The columns fit the window at its own size; a larger font widens the window to them.
    SnapshotModel::widenToFit(this, {DBGrid1});
    // Selecting the first row gives the grid a current row, which the deletion uses.
    if (m_model->rowCount() > 0)
        DBGrid1->selectRow(0);
}

void TfrmMEDOSMesajGoster::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Not when the window system only brings it back (restored from the task bar).
    if (!event->spontaneous())
        FormShow();
}

void TfrmMEDOSMesajGoster::FormShow()
{
    runGuarded(this, m_report, [this] { reopen(); });
}

void TfrmMEDOSMesajGoster::BitBtn2Click()
{
    runGuarded(this, m_report, [this] { reopen(); });
}

void TfrmMEDOSMesajGoster::BitBtn3Click() { close(); }

// With an empty grid nothing happens, and no question is asked.
void TfrmMEDOSMesajGoster::KaytSil1Click()
{
    if (m_model->rowCount() == 0)
        return;
    if (!m_prompts.confirm(this, kSoru))
        return;
    // Without a current index the first row is taken, e.g. row 0 when nothing is selected.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    const QVariant queId = m_model->value(row, QStringLiteral("QUEID"));
    bool deleted = false;
    try {
        // By the key of the row shown: the grid holds a copy, and the run may have removed or
        // changed rows since it was taken.
        Dataset del(&m_dm.TarvoDB, QStringLiteral("DelMEDOS_MessageQue"),
                    {QStringLiteral("DELETE FROM MEDOS_MessageQue WHERE QUEID = :QUEID")});
        del.setParam(QStringLiteral("QUEID"), queId);
        // No row deleted (it has gone meanwhile) is not reported as done.
        deleted = !queId.isNull() && del.execSql() > 0;
    } catch (const std::exception &) {
        deleted = false;
    }
    if (!deleted) {
        m_prompts.error(this, kSilinemedi);
        return;
    }
    // The success box comes before the reload, and a failing reload is reported through m_report,
    // not through the error prompt.
    m_prompts.inform(this, kTamam);
    // The row leaves the grid as well.
    runGuarded(this, m_report, [this] { reopen(); });
}

void TfrmMEDOSMesajGoster::FormClose()
{
    // Only the query is closed; the model keeps its copied rows until the dialog is destroyed.
    runGuarded(this, m_report, [this] { AQMEDOS_MessageQue.close(); });
}

void TfrmMEDOSMesajGoster::done(int r)
{
    // The query is closed before QDialog finishes the dialog, whatever result code r carries.
    FormClose();
    QDialog::done(r);
}
