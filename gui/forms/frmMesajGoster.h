#pragma once
#include "forms/FormErrors.h"
#include "platform/db/Dataset.h"

#include <QDialog>
#include <QString>
#include <QVariant>

class ConsoleSink;
class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class SnapshotModel;
class TDM1;

// The message viewer: every row of the customs queue with its kind and status spelled out,
// and the ready notifications still to send or to fetch. It only reads.
//
// The grids show a copy of the rows taken when the window opens and at each "&Tazele", so a
// reconnection of the shared connection while the window is open does not empty it.
class TfrmMesajGoster : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmMesajGoster(TDM1 &dm, QWidget *owner = nullptr, ErrorReporter report = {});
    ~TfrmMesajGoster() override;

    // Creates the viewer owned by `owner` into frmMesajGoster, shows it modally and frees it.
    static void showModal(TDM1 &dm, QWidget *owner, const ErrorReporter &report = {});

    // The main window's "Mesajları &Göster": reconnects once when the connection is down and
    // does nothing more when it stays down; otherwise shows the viewer.
    static void openFromMainWindow(TDM1 &dm, ConsoleSink &console, QWidget *owner,
                                   const ErrorReporter &report = {});

    // Calculated texts of a queue row (a null kind counts as 0, a null status as 0).
    static QString WSMQTipiStr(const QVariant &wsmqTipi);
    static QString WSMQStatuStr(const QVariant &wsmqStatu);

    // The form's queries on the data module's connection.
    Dataset ADOQuery1; // WSMESAJQUE
    Dataset ADOQuery2; // IGHB still to send or to fetch

    QLabel *Label1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // "&Tazele"
    QTableView *DBGrid1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTableView *DBGrid2 = nullptr;
    QPushButton *BitBtn3 = nullptr; // "&Kapat"
    QStatusBar *StatusBar1 = nullptr;

    SnapshotModel *model1() const { return m_model1; }
    SnapshotModel *model2() const { return m_model2; }

public Q_SLOTS:
    void BitBtn2Click(); // "&Tazele"
    void BitBtn3Click(); // "&Kapat"

protected:
    void done(int r) override; // every way of closing ends here

private:
    void FormCreate();
    void FormClose();
    void reopen(Dataset &ds, SnapshotModel *model);

    TDM1 &m_dm;
    ErrorReporter m_report;
    SnapshotModel *m_model1 = nullptr;
    SnapshotModel *m_model2 = nullptr;
};

extern TfrmMesajGoster *frmMesajGoster;
