#pragma once
// The frame every certificate operation runs in: load the certificate of the current queue
// row, build the request, call MEDOS, store the outcome in MEDOS_ATRBelgesi, finish and
// delete the queue row, and turn an error into two red console lines. An operation is a
// MedosOperation (its family's codes and texts plus three small steps of its own).
//
// What MEDOS answered is one record: the certificate's columns, the closing work, the queue
// row's 99 and its deletion, posted together. For an operation that changes something at
// MEDOS it is an accepted call's outcome (transfer/AcceptedOutcome): in the journal before
// its post can wait, kept when the database refuses it, and never sent again.
#include "medos/MEDOS_Fonksiyonlar.h"
#include "medos/service20200427.h"
#include "transfer/PendingOutcomes.h"
#include "transfer/TransferRun.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class ConsoleSink;
class Dataset;
class TDM1;

// How the items of the error list are appended to SonucAciklama.
enum class MedosHataFormat {
    F1, // " " + code + " - " + text
    F2, // "[" + code + " - " + text + "] "
};

// The parameters of an operation family.
struct MedosFamily
{
    int successStatu = 0;  // certificate Statu on "Success"
    int errorStatu = 0;    // on "Error"
    MedosHataFormat format = MedosHataFormat::F1;
    QString startText;     // console texts; the certificate's BelgeNo follows each
    QString successText;
    QString errorText;
};

// The six families' codes and error-list formats (console texts are the operations' own).
namespace MedosFamilies {
MedosFamily ReferansaGonderIYO(); // 11 / 12, F1
MedosFamily ReferansaGonderIYS(); // 11 / 12, F1
MedosFamily VizeIste();           // 21 / 12, F2
MedosFamily BelgeNoDegistir();    // 31 / 32, F1
MedosFamily BelgeDurumGetir();    // 41 / 42, F2
MedosFamily BelgeYazdir();        // 51 / 52, F2
} // namespace MedosFamilies

// One certificate operation on the frame.
struct MedosOperation
{
    QString medosOperation; // the port type's operation ("IYO321", "BelgeBilgi322", ...)
    MedosFamily family;
    // The call changes something at MEDOS (the sends for reference, the endorsement request,
    // the number change): its answer is recorded as an accepted call's outcome. The others
    // are queries, asked again when their record cannot be posted.
    bool changesAtMedos = false;
    // What identifies the version the request carried, compared before a kept outcome is
    // posted: the certificate's columns and the CarriedRows sets of other rows; never the login.
    QStringList versionColumns;
    QStringList carried;
    // Fills the request after TcKimlikNo and Sifre are set: the other request members from the
    // certificate row (ADOQuery1, browse state) and any preparatory work.
    std::function<void(soap::SoapObject &request, Dataset &certificate)> fillRequest;
    // On "Success": the family's Veri reading and success columns, set into the record after
    // Statu and SonucAciklama.
    using ColumnSetter = std::function<void(const QString &field, const QVariant &value)>;
    std::function<void(const service20200427::MedosResponse &answer, const Dataset &certificate, const ColumnSetter &set)>
        successColumns;
    // Closing work of the record, whatever the answer will be: its rows and values, read
    // before the call.
    std::function<void(Dataset &certificate, AcceptedOutcome &record)> closing;
};

class MedosFrame
{
public:
    using PortFactory = std::function<std::unique_ptr<service20200427::TobbMedosPortType>()>;

    // Without a factory every call gets a fresh port from the data module's settings.
    MedosFrame(TDM1 &dm, ConsoleSink &console, PortFactory factory = PortFactory());

    // Runs `op` on the current row of the data module's DsMEDOS_MessageQue (open, not at its end).
    // Returns normally in every case it handles; an error of the certificate lookup leaves.
    void run(const MedosOperation &op);

    // Where the outcomes of the operations that change something at MEDOS are kept until they
    // are in (the run's); without one, a refused outcome is lost with the run.
    void setPending(PendingOutcomes *pending) { m_pending = pending; }

    // CheckBoxCiftTirnak of the MEDOS tab, asked when an operation that sends a signed MIME
    // text starts; without a source it counts as ticked (the box's design state).
    void setCiftTirnak(std::function<bool()> source) { m_ciftTirnak = std::move(source); }
    bool ciftTirnak() const { return m_ciftTirnak ? m_ciftTirnak() : true; }

    TDM1 &dataModule() { return m_dm; }
    ConsoleSink &console() { return m_console; }
    // A fresh port (also for work outside the frame, such as the reference lists).
    std::unique_ptr<service20200427::TobbMedosPortType> port() const;
    // A request of that operation with the login, which is always the current queue row's.
    std::unique_ptr<soap::SoapObject> loginRequest(const QString &operation) const;

    // SonucAciklama after an "Error" answer: Aciklama and a blank, then every item in the
    // format, each appended to the value as the 255-character column holds it.
    static QString errorExplanation(const QString &aciklama, const MEDOS_Hata_Array_Type &errors, MedosHataFormat format);
    // What a varchar column of that width keeps of a text.
    static QString cut(const QString &text, int width);

private:
    TDM1 &m_dm;
    ConsoleSink &m_console;
    PortFactory m_factory;
    std::function<bool()> m_ciftTirnak;
    PendingOutcomes *m_pending = nullptr;
};

// The run's certificate dispatcher: operations by the names TransferRun's certificate
// table gives. A name without a registered operation does nothing (the row stays queued).
class MedosDispatcher : public CertificateDispatcher
{
public:
    MedosDispatcher(TDM1 &dm, ConsoleSink &console, MedosFrame::PortFactory factory = MedosFrame::PortFactory());

    void MEDOSTabloGuncelle() override;
    void runOperation(const QString &operationName) override;

    MedosFrame &frame() { return m_frame; }
    // The operation called for that name (TfrmMain.ATR_BelgeDurumGetir -> "ATR_BelgeDurumGetir").
    void registerOperation(const QString &name, std::function<void(MedosFrame &)> operation);
    // A frame operation under that name.
    void registerOperation(const QString &name, const MedosOperation &operation);
    bool hasOperation(const QString &name) const { return m_operations.contains(name); }
    // The reference-list refresh. Until one is set MEDOSTabloGuncelle raises an error, so that
    // the run does not delete a refresh row that nothing has served.
    void setTabloGuncelle(std::function<void(MedosFrame &)> refresh) { m_refresh = std::move(refresh); }

private:
    MedosFrame m_frame;
    QHash<QString, std::function<void(MedosFrame &)>> m_operations;
    std::function<void(MedosFrame &)> m_refresh;
};
