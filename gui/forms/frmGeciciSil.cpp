/*
 * A dialog that takes a temporary registration number, a user code and a password, and leaves them
 * in the data module's Gecici fields. Tamam stores all three, with the password MD5-hashed when
 * the box is checked. Vazgeç and Escape only empty the number. The user grid is a snapshot of
 * DsKullanici. The arrow button copies the current grid row's WSKULLANICI and WSSIFRE into the
 * code and password fields. Every way of closing the dialog passes through done, which closes
 * DsKullanici. Dataset errors go to the caller's reporter through runGuarded.
 */
#include "forms/frmGeciciSil.h"

#include "data/DataModule1.h"
#include "forms/SnapshotModel.h"
#include "util/MD_5.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

TfrmGeciciSil *frmGeciciSil = nullptr;

// Only ASCII a to z are raised by 32, so "p" becomes "P" and "i" becomes "I". Other letters, such
// as Turkish ones, pass through unchanged.
void TescilNoLineEdit::keyPressEvent(QKeyEvent *event)
{
    // A typed key (compressed key events may carry several characters); paste arrives as a
    // shortcut or through the clipboard, never as typed text.
    QString text = event->text();
    bool changed = false;
    for (QChar &c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - ('a' - 'A'));
            changed = true;
        }
    // A key event with no lowercase letter goes through untouched, so navigation keys and
    // shortcuts behave as usual.
    if (!changed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The copy keeps the key, modifiers, native codes, auto-repeat flag and count; only the text
    // is uppercased.
    QKeyEvent upper(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                    event->nativeVirtualKey(), event->nativeModifiers(), text,
                    event->isAutoRepeat(), quint16(event->count()));
    QLineEdit::keyPressEvent(&upper);
    // The copy's accepted state is written back, so the caller sees whether the line edit used the
    // key.
    event->setAccepted(upper.isAccepted());
}

TfrmGeciciSil::TfrmGeciciSil(TDM1 &dm, QWidget *owner, ErrorReporter report)
    : QDialog(owner), m_dm(dm), m_report(std::move(report))
{
    setObjectName(QStringLiteral("frmGeciciSil"));
    setWindowTitle(QStringLiteral("Geçici Tescil No Sil"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    PanelUyari = new QLabel(
        QStringLiteral("UYARI: Bu bölümü yalnızca tescil gönderimi silinmiş beyannameler için kullanınız!"), this);
    PanelUyari->setObjectName(QStringLiteral("PanelUyari"));
    PanelUyari->setAlignment(Qt::AlignCenter);
    PanelUyari->setWordWrap(true);
    PanelUyari->setMargin(8);
    PanelUyari->setAutoFillBackground(true);
    PanelUyari->setStyleSheet(QStringLiteral("QLabel { background-color: #ff0000; color: #ffffff; }"));
    QFont bold = PanelUyari->font();
    bold.setBold(true);
    PanelUyari->setFont(bold);

    Label1 = new QLabel(QStringLiteral("İşlemde Kalmış Geçici Tescil No'yu giriniz (İçerisinde P olmalı)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new TescilNoLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setBuddy(Edit1);

    Label2 = new QLabel(QStringLiteral("Kullanıcı Kodu (EDI Kodu)"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Label2->setBuddy(Edit2);

    Label3 = new QLabel(QStringLiteral("Şifre"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    Label3->setBuddy(Edit3);

    CheckBox1 = new QCheckBox(QStringLiteral("Şifre MD5 kriptolu gidecek"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Checked by default, so the password is sent as its MD5 hash unless the user clears the box.
    CheckBox1->setChecked(true);

    BitBtn3 = new QToolButton(this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    BitBtn3->setToolTip(QStringLiteral("Kullanıcı Kodu Şifre Aktar"));
    BitBtn3->setFocusPolicy(Qt::ClickFocus); // outside the tab order

    // Only WSKULLANICI is a visible column. KULLANICIID, LOGONADI and WSSIFRE are stored without
    // being shown, so the password never appears in the grid yet BitBtn3 can still read it.
    m_kullanici = new SnapshotModel({{QStringLiteral("WSKULLANICI"), QStringLiteral("WS Kullanıcı"), 104}},
                                    {QStringLiteral("KULLANICIID"), QStringLiteral("LOGONADI"),
                                     QStringLiteral("WSSIFRE")},
                                    this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_kullanici->setupView(DBGrid1, false);
    DBGrid1->setFocusPolicy(Qt::ClickFocus); // outside the tab order
    // The grid's fixed width is the column's 104 pixels plus both frame edges plus a scroll bar.
    // There is no vertical header to count, because setupView hides it.
    DBGrid1->setFixedWidth(104 + 2 * DBGrid1->frameWidth() + DBGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    BitBtn1 = new QPushButton(QStringLiteral("&Tamam"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true); // Enter
    BitBtn2 = new QPushButton(QStringLiteral("&Vazgeç"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *fields = new QVBoxLayout;
    fields->addWidget(Label1);
    fields->addWidget(Edit1);
    fields->addWidget(Label2);
    fields->addWidget(Edit2);
    fields->addWidget(Label3);
    fields->addWidget(Edit3);
    fields->addWidget(CheckBox1);
    fields->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(8, 8, 8, 0);
    middle->addLayout(fields, 1);
    middle->addWidget(BitBtn3, 0, Qt::AlignVCenter);
    middle->addWidget(DBGrid1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelUyari);
    layout->addLayout(middle);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog frame

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, CheckBox1);
    setTabOrder(CheckBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn3, &QToolButton::clicked, this, &TfrmGeciciSil::BitBtn3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmGeciciSil::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmGeciciSil::BitBtn2Click);

    // FormCreate runs after every widget exists, because it fills Edit1 and the user grid.
    FormCreate();
    Edit1->setFocus();
}

TfrmGeciciSil::~TfrmGeciciSil() = default;

void TfrmGeciciSil::showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report)
{
    // The unique_ptr deletes the dialog when showModal returns. The global pointer is set only
    // while exec runs.
    std::unique_ptr<TfrmGeciciSil> form(new TfrmGeciciSil(dm, owner, report));
    frmGeciciSil = form.get();
    // Modal to its owner only: the tray icon's own window stays alive, so the tray menu
    // works while the form is open.
    form->setWindowModality(Qt::WindowModal);
    form->exec();
    frmGeciciSil = nullptr;
}

void TfrmGeciciSil::FormCreate()
{
    // The number kept from the previous use of the dialog is offered again.
    Edit1->setText(m_dm.GeciciTescilNo);
    // A failed open is reported; the dialog still opens, with an empty user grid.
    runGuarded(this, m_report, [this] {
        m_dm.DsKullanici.close();
        // Closing before opening makes the dataset read its rows again even when it was already
        // open.
        m_dm.DsKullanici.open();
        m_kullanici->load(m_dm.DsKullanici);
    });
    // After a failed load the model has no rows and no current index, and BitBtn3 then does
    // nothing.
    if (m_kullanici->rowCount() > 0)
        DBGrid1->setCurrentIndex(m_kullanici->index(0, 0)); // the first row is current, as after an open
}

void TfrmGeciciSil::BitBtn3Click()
{
    if (m_kullanici->rowCount() == 0)
        return;
    // With no current index the first row is used, so the arrow button still works before any
    // click on the grid.
    int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    Edit2->setText(m_kullanici->value(row, QStringLiteral("WSKULLANICI")).toString());
    Edit3->setText(m_kullanici->value(row, QStringLiteral("WSSIFRE")).toString());
}

void TfrmGeciciSil::BitBtn1Click()
{
    // The caller reads these fields after exec returns. GeciciSifre holds the MD5 of the typed
    // password when the box is checked, otherwise the plain text.
    m_dm.GeciciTescilNo = Edit1->text();
    m_dm.GeciciEDIKodu = Edit2->text();
    m_dm.GeciciSifre = CheckBox1->isChecked() ? MD5(Edit3->text()) : Edit3->text();
    accept();
}

void TfrmGeciciSil::BitBtn2Click()
{
    // Only the number is emptied. The code and password fields keep their earlier values in the
    // data module.
    m_dm.GeciciTescilNo.clear();
    reject();
}

void TfrmGeciciSil::keyPressEvent(QKeyEvent *event)
{
    // Escape is "&Vazgeç"; only the frame's close box closes without emptying the number.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() emits clicked, so BitBtn2Click runs: it empties the number and rejects.
        BitBtn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmGeciciSil::FormClose()
{
    // An error while closing the dataset is reported, and runGuarded does not rethrow it, so done
    // still ends the dialog.
    runGuarded(this, m_report, [this] { m_dm.DsKullanici.close(); });
}

// accept, reject and the frame's close box all end in done, so DsKullanici is closed on every path
// before the dialog finishes.
void TfrmGeciciSil::done(int r)
{
    FormClose();
    QDialog::done(r);
}
