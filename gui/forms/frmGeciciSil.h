#pragma once
#include "forms/FormErrors.h"

#include <QDialog>
#include <QLineEdit>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolButton;
class SnapshotModel;
class TDM1;

// Number field of the dialog: a typed letter a-z becomes its capital (ASCII only, so "i"
// gives "I" and "ı" stays); every other character, and pasted text, stays as it is.
class TescilNoLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Asks for the provisional registration number to delete and the service credentials, and
// leaves them in the data module's GeciciTescilNo, GeciciEDIKodu and GeciciSifre.
//   "&Tamam"   stores the three values (the password as its MD5 digest when the box is ticked);
//   "&Vazgeç"  (also Escape) empties GeciciTescilNo, so the deletion does nothing;
//   close box  stores nothing and empties nothing.
// The user grid shows a copy of DsKullanici taken when the dialog opens.
class TfrmGeciciSil : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGeciciSil(TDM1 &dm, QWidget *owner = nullptr, ErrorReporter report = {});
    ~TfrmGeciciSil() override;

    // Creates the dialog owned by `owner` into frmGeciciSil, shows it modally and frees it.
    static void showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report = {});

    QLabel *PanelUyari = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr; // provisional registration number
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr; // EDI user code
    QLabel *Label3 = nullptr;
    QLineEdit *Edit3 = nullptr; // password
    QCheckBox *CheckBox1 = nullptr;
    QToolButton *BitBtn3 = nullptr; // copy the selected user's code and password
    QTableView *DBGrid1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "&Tamam"
    QPushButton *BitBtn2 = nullptr; // "&Vazgeç"
    QStatusBar *StatusBar1 = nullptr;

    SnapshotModel *kullaniciModel() const { return m_kullanici; }

public Q_SLOTS:
    void BitBtn3Click();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int r) override; // every way of closing ends here

private:
    void FormCreate();
    void FormClose();

    TDM1 &m_dm;
    ErrorReporter m_report;
    SnapshotModel *m_kullanici = nullptr;
};

extern TfrmGeciciSil *frmGeciciSil;
