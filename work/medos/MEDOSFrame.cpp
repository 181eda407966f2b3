#include "medos/MEDOSFrame.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GuardedCall.h"
#include "transfer/OutcomePost.h"

namespace {

constexpr int SonucAciklamaWidth = 255;

MedosFamily family(int success, int error, MedosHataFormat format)
{
    MedosFamily f;
    f.successStatu = success;
    f.errorStatu = error;
    f.format = format;
    return f;
}

} // namespace

namespace MedosFamilies {
using namespace MedosCertificateStatu;
MedosFamily ReferansaGonderIYO() { return family(ReferansaGonderSuccess, ReferansaGonderError, MedosHataFormat::F1); }
MedosFamily ReferansaGonderIYS() { return family(ReferansaGonderSuccess, ReferansaGonderError, MedosHataFormat::F1); }
// A refused endorsement request carries the same code as a refused send.
MedosFamily VizeIste() { return family(VizeIsteSuccess, ReferansaGonderError, MedosHataFormat::F2); }
MedosFamily BelgeNoDegistir() { return family(BelgeNoDegistirSuccess, BelgeNoDegistirError, MedosHataFormat::F1); }
MedosFamily BelgeDurumGetir() { return family(BelgeDurumGetirSuccess, BelgeDurumGetirError, MedosHataFormat::F2); }
MedosFamily BelgeYazdir() { return family(BelgeYazdirSuccess, BelgeYazdirError, MedosHataFormat::F2); }
} // namespace MedosFamilies

MedosFrame::MedosFrame(TDM1 &dm, ConsoleSink &console, PortFactory factory)
    : m_dm(dm), m_console(console), m_factory(std::move(factory))
{
}

std::unique_ptr<service20200427::TobbMedosPortType> MedosFrame::port() const
{
    if (m_factory)
        return m_factory();
    return service20200427::GetTobbMedosPortType(service20200427::MedosTransport::fromDataModule(m_dm));
}

std::unique_ptr<soap::SoapObject> MedosFrame::loginRequest(const QString &operation) const
{
    const Dataset &mq = m_dm.DsMEDOS_MessageQue;
    std::unique_ptr<soap::SoapObject> request = service20200427::newRequest(operation);
    request->set(QStringLiteral("TcKimlikNo"), mq.asString(QStringLiteral("LOGINNAME")));
    request->set(QStringLiteral("Sifre"), mq.asString(QStringLiteral("PASSWORD")));
    return request;
}

QString MedosFrame::cut(const QString &text, int width)
{
    return text.size() > width ? text.left(width) : text;
}

QString MedosFrame::errorExplanation(const QString &aciklama, const MEDOS_Hata_Array_Type &errors,
                                     MedosHataFormat format)
{
    QString value = cut(aciklama + QLatin1Char(' '), SonucAciklamaWidth);
    for (const MEDOS_Hata_Type &h : errors) {
        const QString item = format == MedosHataFormat::F1
            ? QLatin1Char(' ') + QString::number(h.HataKodu) + QStringLiteral(" - ") + h.HataAciklama
            : QLatin1Char('[') + QString::number(h.HataKodu) + QStringLiteral(" - ") + h.HataAciklama
                + QStringLiteral("] ");
        value = cut(value + item, SonucAciklamaWidth);
    }
    return value;
}

void MedosFrame::run(const MedosOperation &op)
{
    Dataset &mq = m_dm.DsMEDOS_MessageQue;
    Dataset &cert = m_dm.ADOQuery1;

    // The certificate; the key is bound, so a NULL BelgeID simply finds nothing.
    cert.close();
    cert.setSql(QStringLiteral("SELECT * FROM MEDOS_ATRBelgesi WHERE ATRID = :ATRID"));
    cert.setParam(QStringLiteral("ATRID"), mq.value(QStringLiteral("BelgeID")));
    cert.open();
    if (cert.isEmpty()) {
        cert.close();
        return;
    }

    // From the request to the queue row's deletion, an error becomes two red console lines;
    // the edits it left are dropped first. An outcome the database refused ends the run.
    guardedCall(
        m_console, GuardedCallKind::Medos,
        [&] {
            // Request.
            std::unique_ptr<soap::SoapObject> request = loginRequest(op.medosOperation);
            if (op.fillRequest)
                op.fillRequest(*request, cert);
            const QString belgeNo = cert.asString(QStringLiteral("BelgeNo"));
            // The record's rows, the version the request carried and the closing work are read
            // with the request, before it goes out: nothing is read between the answer and its
            // record.
            AcceptedOutcome record(belgeNo);
            record.medos = true;
            record.addRow(cert, {QStringLiteral("Statu")}, op.versionColumns,
                          op.changesAtMedos ? carriedFacts(m_dm.TarvoDB, cert, op.carried) : VersionFacts());
            record.addRow(mq, {QStringLiteral("Statu")}, {QStringLiteral("BelgeID"), QStringLiteral("MessageType")});
            if (op.closing)
                op.closing(cert, record);
            record.remove(mq); // any answer removes the queue row

            // Start line.
            m_console.MEDOSKonsolaYaz(op.family.startText + belgeNo, SIYAH);

            // Call: known to the database before it leaves when it changes something at
            // MEDOS; the claim goes again unless its answer is recorded.
            const CallClaim claim(m_dm, m_console, op.changesAtMedos ? m_pending : nullptr, record);
            claimBeforeCall(m_pending, op.changesAtMedos);
            service20200427::MedosResponse answer;
            {
                std::unique_ptr<service20200427::TobbMedosPortType> ws = port();
                answer = ws->call(op.medosOperation, *request);
            }

            // Outcome: read whole from the answer before anything is posted.
            MEDOS_Sonuc_Type SonucBilgi;
            MEDOS_Hata_Array_Type VeriBilgiHata;
            MEDOS_Sonuc(answer.Sonuc, SonucBilgi);
            QString line, colour;
            if (SonucBilgi.Durum == QLatin1String("Success")) {
                record.set(cert, QStringLiteral("Statu"), op.family.successStatu, Part::Least);
                record.set(cert, QStringLiteral("SonucAciklama"), cut(SonucBilgi.Aciklama, SonucAciklamaWidth));
                if (op.successColumns)
                    op.successColumns(answer, cert,
                                      [&](const QString &field, const QVariant &value) { record.set(cert, field, value); });
                record.set(mq, QStringLiteral("Statu"), MedosQueueStatu::Finished);
                line = op.family.successText + belgeNo;
                colour = SIYAH;
            } else if (SonucBilgi.Durum == QLatin1String("Error")) {
                // The result and MEDOS's error list.
                if (MEDOS_HataVeriVar(answer.Veri))
                    MEDOS_Hata_Veri(answer.Veri, VeriBilgiHata);
                record.set(cert, QStringLiteral("Statu"), op.family.errorStatu, Part::Least);
                record.set(cert, QStringLiteral("SonucAciklama"),
                           errorExplanation(SonucBilgi.Aciklama, VeriBilgiHata, op.family.format));
                record.set(mq, QStringLiteral("Statu"), MedosQueueStatu::Finished);
                line = op.family.errorText + belgeNo;
                colour = KIRMIZI;
            }
            // Finish. The family's line follows the record, also when a later start posts it.
            VeriBilgiHata.clear();
            if (op.changesAtMedos) {
                record.doneLine = line;
                record.doneColour = colour;
                postOutcome(m_dm, m_console, m_pending, std::move(record), 0, RemovedRows::Delete);
            } else {
                postRecord(m_dm, record);
                if (!line.isEmpty())
                    m_console.MEDOSKonsolaYaz(line, colour);
            }
        },
        [&](const std::exception &e) {
            cert.cancel();
            mq.cancel();
            if (dynamic_cast<const RunEndedError *>(&e))
                throw;
            // Its red line is written: the row is held, or was deleted meanwhile.
            return dynamic_cast<const RowPassEnded *>(&e) != nullptr;
        });

    // Close.
    cert.close();
}

// ---- dispatcher -----------------------------------------------------------------------

MedosDispatcher::MedosDispatcher(TDM1 &dm, ConsoleSink &console, MedosFrame::PortFactory factory)
    : m_frame(dm, console, std::move(factory))
{
}

void MedosDispatcher::MEDOSTabloGuncelle()
{
    if (!m_refresh)
        throw DovrekError(QStringLiteral("EMedosError"),
                          QStringLiteral("MEDOS listelerinin güncellenmesi bu sürümde yok; kuyruk satırı bekletiliyor."));
    m_refresh(m_frame);
}

void MedosDispatcher::runOperation(const QString &operationName)
{
    const auto it = m_operations.constFind(operationName);
    if (it != m_operations.constEnd())
        it.value()(m_frame);
}

void MedosDispatcher::registerOperation(const QString &name, std::function<void(MedosFrame &)> operation)
{
    m_operations.insert(name, std::move(operation));
}

void MedosDispatcher::registerOperation(const QString &name, const MedosOperation &operation)
{
    m_operations.insert(name, [operation](MedosFrame &frame) { frame.run(operation); });
}
