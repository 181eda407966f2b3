#pragma once
#include "forms/FormErrors.h"
#include "platform/db/Dataset.h"

#include <QDialog>
#include <QString>
#include <functional>

class ConsoleSink;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class SnapshotModel;
class TDM1;

// The MEDOS queue viewer: every row of MEDOS_MessageQue by QUEID, from which the operator can
// remove a row that the dispatch can never serve and that holds up the rows behind it.
//
// The grid shows a copy of the rows taken when the window is shown and at each "&Tazele", so
// a reconnection of the shared connection while the window is open does not empty it; a row
// is removed by its key.
class TfrmMEDOSMesajGoster : public QDialog
{
    Q_OBJECT
public:
    // The confirmation and the information box; the defaults are the platform's message boxes.
    struct Prompts
    {
        std::function<bool(QWidget *parent, const QString &question)> confirm; // true: Yes
        std::function<void(QWidget *parent, const QString &text)> inform;
        std::function<void(QWidget *parent, const QString &text)> error;
    };

    explicit TfrmMEDOSMesajGoster(TDM1 &dm, QWidget *owner = nullptr, ErrorReporter report = {},
                                  Prompts prompts = {});
    ~TfrmMEDOSMesajGoster() override;

    // Creates a viewer owned by `owner` into frmMEDOSMesajGoster, shows it modally and frees
    // it when it closes (also when an error leaves the modal loop).
    static void showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report = {});
    // The main window's "Mesajları &Göster": reconnects once when the connection is down and
    // does nothing more when it stays down; otherwise shows the viewer.
    static void openFromMainWindow(TDM1 &dm, ConsoleSink &console, QWidget *owner,
                                   const ErrorReporter &report = {});

    Dataset AQMEDOS_MessageQue;

    QLabel *Label1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // "&Tazele"
    QTableView *DBGrid1 = nullptr;
    QPushButton *BitBtn3 = nullptr; // "&Kapat"
    QMenu *PopupMenu1 = nullptr;
    QAction *KaytSil1 = nullptr;    // "Kayıt Sil"

    SnapshotModel *model() const { return m_model; }

public Q_SLOTS:
    void FormShow();
    void BitBtn2Click();
    void BitBtn3Click();
    void KaytSil1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override; // every way of closing ends here

private:
    void reopen();
    void FormClose();

    TDM1 &m_dm;
    ErrorReporter m_report;
    Prompts m_prompts;
    SnapshotModel *m_model = nullptr;
};

extern TfrmMEDOSMesajGoster *frmMEDOSMesajGoster;
