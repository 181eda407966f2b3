#include "transfer/TransferRun.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"
#include "platform/Errors.h"
#include "platform/StopRequest.h"
#include "platform/db/Dataset.h"
#include "transfer/BeyannameSorgu.h"
#include "transfer/CertificateTypes.h"
#include "transfer/CommandQueue.h"
#include "transfer/CustomsOperations.h"
#include "transfer/FazlaMesai.h"
#include "transfer/GlobalHesap.h"
#include "transfer/GonderimFazi.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/IGHBGonderim.h"
#include "transfer/IptalVeGeciciSil.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/OutcomePost.h"
#include "transfer/ResultPhase.h"
#include "transfer/TescilFazi.h"

#include <QDir>


namespace {

// The work of each phase and step that a customs operation names.
PhaseHandler phaseWork(RunPhase phase)
{
    switch (phase) {
    case RunPhase::Send: return [](RunContext &ctx) { GonderimFazi(ctx); };
    case RunPhase::SignedRegistration: return [](RunContext &ctx) { TescilFazi(ctx); };
    case RunPhase::Guid: return [](RunContext &ctx) { GuidPhase(ctx); };
    case RunPhase::Status: return [](RunContext &ctx) { StatusPhase(ctx); };
    case RunPhase::Result: return [](RunContext &ctx) { ResultPhase(ctx); };
    case RunPhase::Cancellation: return [](RunContext &ctx) { SonuclanmamisMesajIptalFazi(ctx); };
    case RunPhase::ProvisionalDeletion: return [](RunContext &ctx) { GeciciTescilSilFazi(ctx); };
    case RunPhase::Count: break;
    }
    return {};
}

PhaseHandler stepWork(RunStep step)
{
    switch (step) {
    case RunStep::CommandPass: return [](RunContext &ctx) { CommandPass(ctx); };
    case RunStep::ReadyNotifications: return [](RunContext &ctx) { IGHBGonderim(ctx); };
    case RunStep::Overtime: return [](RunContext &ctx) { FazlaMesaiIslemleri(ctx); };
    case RunStep::GlobalAccount: return [](RunContext &ctx) { GlobalHesapIslemleri(ctx); };
    case RunStep::DeclarationQuery: return [](RunContext &ctx) { GumrukDosyaSorgulamaYap(ctx); };
    case RunStep::QueueWalk:
    case RunStep::Count: break;
    }
    return {};
}

} // namespace

std::function<void(RunContext &)> *RunHooks::of(RunStep step)
{
    if (step == RunStep::QueueWalk || step == RunStep::Count)
        return nullptr;
    return &m_steps[size_t(step)];
}

int counterValue(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw ConvertError::notInteger(text);
    return v;
}

TransferRun::TransferRun(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state,
                         const ServiceAddresses &addresses, CounterSource counters)
    : GuardedRun(dm, console, host, state), m_addresses(addresses),
      m_counters(std::move(counters)), m_pending(QDir(dm.appDir()).filePath(kBekleyenKayitDosyasi))
{
    for (const CustomsOperation &op : customsOperations()) {
        if (op.step == RunStep::QueueWalk)
            m_phases[size_t(op.phase)] = phaseWork(op.phase);
        else if (std::function<void(RunContext &)> *hook = m_hooks.of(op.step))
            *hook = stepWork(op.step);
    }
}

void TransferRun::startUp()
{
    QString problem;
    m_pending.setInstallation(Installation::of(m_dm.appDir(), &problem));
    if (!problem.isEmpty()) {
        m_console.KonsolaYaz(QStringLiteral("HATA: ") + problem
                                 + QStringLiteral("; bu kurulum bilgisayarı ve klasörüyle tanınacak (klasör taşınırsa başka bir"
                                                  " kurulum sayılır)."),
                             KIRMIZI);
        writeErrorText(problem);
    }
    m_pending.load(m_console, m_dm.TarvoDB.identity());
    postKept();
    m_pending.reportOthers(m_dm, m_console);
}

void TransferRun::postKept()
{
    if (!m_pending.isEmpty())
        m_pending.postAll(m_dm, m_console, PendingOutcomes::Refusal::Waits);
}

void TransferRun::setPhase(RunPhase phase, PhaseHandler handler)
{
    m_phases[size_t(phase)] = std::move(handler);
}

const PhaseHandler &TransferRun::phase(RunPhase phase) const
{
    return m_phases[size_t(phase)];
}

bool TransferRun::phaseRunsInMode(RunPhase phase, int m)
{
    switch (phase) {
    case RunPhase::Send:
    case RunPhase::SignedRegistration:
        return m == 0 || m == 1 || m == 2;
    case RunPhase::Guid:
    case RunPhase::Status:
        return m == 0 || m == 1 || m == 3;
    case RunPhase::Result:
        return m == 0 || m == 1 || m == 4;
    case RunPhase::Cancellation:
    case RunPhase::ProvisionalDeletion:
        return m == 0 || m == 1 || m == 3 || m == 4;
    case RunPhase::Count:
        break;
    }
    return false;
}

bool TransferRun::phaseEntry(RunPhase phase, const Dataset &q)
{
    const int st = q.asInteger(QStringLiteral("WSMQSTATU"));
    switch (phase) {
    case RunPhase::Send:
        return st == MessageStatus::ToSend;
    case RunPhase::SignedRegistration:
        return st == MessageStatus::SignedToSend;
    case RunPhase::Guid:
        return st == MessageStatus::Sent && q.asString(QStringLiteral("WSMQGUID")).isEmpty();
    case RunPhase::Status:
        return st == MessageStatus::Sent || st == MessageStatus::InProcess;
    case RunPhase::Result:
        return st == MessageStatus::Correct || st == MessageStatus::ResultByReference || st == MessageStatus::Faulty
            || (st == MessageStatus::InProcess && q.asBoolean(QStringLiteral("WSMQTESCILSORGULA")));
    case RunPhase::Cancellation:
        return st == MessageStatus::InProcess && q.asBoolean(QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
    case RunPhase::ProvisionalDeletion:
        return st == MessageStatus::DeleteProvisional && q.asBoolean(QStringLiteral("WSMQGECICITESCILIPTAL"));
    case RunPhase::Count:
        break;
    }
    return false;
}

QString TransferRun::certificateOperationName(int type, int statu)
{
    const CertificateType *f = findCertificateType(certificateType(type));
    if (!f)
        return QString();
    const QString p = QString::fromLatin1(f->prefix);
    const QString c = QString::number(f->type);
    switch (statu) {
    case MedosQueueStatu::ReferansaGonderIYO: return p + QStringLiteral("ReferansaGonder_IYO") + c;
    case MedosQueueStatu::ReferansaGonderIYS: return p + QStringLiteral("ReferansaGonder_IYS") + c;
    case MedosQueueStatu::VizeIste: return f->endorse ? p + QStringLiteral("VizeIste") : QString();
    case MedosQueueStatu::BelgeNoDegistir: return f->endorse ? p + QStringLiteral("BelgeNoDegistir") : QString();
    case MedosQueueStatu::BelgeDurumGetir: return p + QStringLiteral("BelgeDurumGetir");
    // The A.TR print carries no prefix.
    case MedosQueueStatu::BelgeYazdir:
        return f->type == MedosMessageType::ATR ? QStringLiteral("BelgeYazdir321") : p + QStringLiteral("BelgeYazdir") + c;
    default: return QString();
    }
}

void TransferRun::work(const RunChoices &choices)
{
    // The counters as the first refresh left them.
    const CounterTexts counters = m_counters ? m_counters()
                                              : CounterTexts{QStringLiteral("0"), QStringLiteral("0"),
                                                             QStringLiteral("0"), QStringLiteral("0")};
    doWork(RunOptions::from(choices, m_addresses), counters);
}

void TransferRun::doWork(const RunOptions &options, const CounterTexts &counters)
{
    try {
        doSteps(options, counters);
    } catch (const RunEndedError &) {
        throw;
    } catch (const DatabaseError &e) {
        // A statement outside the guarded passes: one red line for it too.
        m_console.KonsolaYaz(QStringLiteral("HATA: ") + e.message(), KIRMIZI);
        throw;
    }
}

void TransferRun::doSteps(const RunOptions &options, const CounterTexts &counters)
{
    // What an earlier run could not record of an accepted call goes in before anything is
    // sent; while the database still refuses it, nothing is. What belongs to another database
    // waits for it, and says so.
    m_pending.postAll(m_dm, m_console, PendingOutcomes::Refusal::EndsRun);
    m_pending.reportOthers(m_dm, m_console);

    m_dm.SabitDegerleriOku();
    m_dm.SetProxySettings(options.proxy);

    RunContext ctx{m_dm, m_console, options};
    ctx.pending = &m_pending;

    // The configured credentials before any customs call, the command pass's included.
    // MEDOS never gets them as its own (it authenticates in the body); with a proxy they are
    // the proxy's, so they are set in every run.
    m_dm.SetServiceUserAndPassword();

    // Command queue, in every mode.
    runSteps(RunStep(0), RunStep::QueueWalk, false, ctx);

    // Customs work only when a counter says there is some; the first above 0 decides.
    const bool customsWork = counterValue(counters.gidecek) > 0 || counterValue(counters.guid) > 0
        || counterValue(counters.cevap) > 0;
    if (customsWork) {
        Dataset &q = m_dm.DsWsMesajQue;
        q.close();
        q.open();
        m_dm.SabitDegerleriOku();
        queueWalk(ctx);
        q.close();

        // The ready-notification, overtime and global-account passes.
        runSteps(RunStep::QueueWalk, RunStep::Count, true, ctx);

        m_host.refreshCounters();
    }

    // The declaration query, in every run.
    runSteps(RunStep::QueueWalk, RunStep::Count, false, ctx);

    if (counterValue(counters.medos) >= 1) {
        certificateDispatch();
    }
}

void TransferRun::runSteps(RunStep from, RunStep to, bool onCounters, RunContext &ctx)
{
    for (int i = int(from); i < int(to); ++i) {
        const RunStep step = RunStep(i);
        if (runsOnCounters(step) != onCounters)
            continue;
        stop::throwIfRequested(); // no step starts after a stop
        if (std::function<void(RunContext &)> *hook = m_hooks.of(step); hook && *hook)
            (*hook)(ctx);
    }
}

void TransferRun::queueWalk(RunContext &ctx)
{
    Dataset &q = m_dm.DsWsMesajQue;
    if (!q.isEmpty())
        q.first();
    while (!q.eof()) {
        ctx.KayitiKuyruktanCikart = false;
        bool passGoesOn = true;
        for (size_t i = 0; i < size_t(RunPhase::Count) && passGoesOn; ++i) {
            const RunPhase ph = RunPhase(i);
            if (!m_phases[i] || !phaseRunsInMode(ph, ctx.options.runMode))
                continue;
            bool enters = false;
            try {
                enters = phaseEntry(ph, q);
            } catch (const ConvertError &e) {
                // a queue row whose status does not read as a number holds up no other row
                m_console.KonsolaYaz(QStringLiteral("HATA: ") + e.message(), KIRMIZI);
                break;
            }
            if (!enters)
                continue;
            const bool removeBefore = ctx.KayitiKuyruktanCikart;
            try {
                passGoesOn = runPhaseGuarded(ph, ctx);
            } catch (const StopRequested &) {
                // The pass ends here as after a failed phase: what the phases before finished,
                // the row's removal from the queue among it, is done as the pass's end would.
                m_dm.DSWsMesaj.close();
                if (removeBefore)
                    q.deleteRecord();
                throw;
            }
        }
        if (ctx.KayitiKuyruktanCikart)
            q.deleteRecord();
        else
            q.next();
    }
}

bool TransferRun::runPhaseGuarded(RunPhase phase, RunContext &ctx)
{
    // What the phase posted stays; its removal of the row from the queue goes with its error.
    const bool removeBefore = ctx.KayitiKuyruktanCikart;
    const bool done = rowGuarded(ctx, m_dm.DsWsMesajQue, [&] { m_phases[size_t(phase)](ctx); });
    if (!done) {
        ctx.KayitiKuyruktanCikart = removeBefore;
        m_dm.DSWsMesaj.close();
    }
    return done;
}

void TransferRun::certificateDispatch()
{
    CertificateDispatcher *medos = m_hooks.certificates;
    if (!medos)
        return;
    Dataset &mq = m_dm.DsMEDOS_MessageQue;
    // A row that selects a certificate operation for a certificate that does not exist would
    // hold every row behind it for good, and nobody would be told why: it is passed over with
    // a red line, stays as it is (every later run tries it again), and the row behind it
    // becomes the current one.
    const auto passOverMissingCertificates = [&] {
        while (!mq.eof()) {
            if (certificateOperationName(mq.asInteger(QStringLiteral("MessageType")), mq.asInteger(QStringLiteral("Statu")))
                    .isEmpty())
                return;
            const QVariant belgeId = mq.value(QStringLiteral("BelgeID"));
            const QString belge = belgeId.isNull() ? QString() : belgeId.toString().trimmed();
            if (!belge.isEmpty()) {
                Dataset cert(&m_dm.TarvoDB, QStringLiteral("DispatchCertificate"),
                             {QStringLiteral("SELECT ATRID FROM MEDOS_ATRBelgesi WHERE ATRID = :ATRID")});
                cert.setParam(QStringLiteral("ATRID"), belgeId);
                cert.open();
                const bool found = !cert.isEmpty();
                cert.close();
                if (found)
                    return;
            }
            m_console.MEDOSKonsolaYaz(QStringLiteral("Kuyruk satırının belgesi bulunamadı, satır atlandı -> QUEID: ")
                                          + mq.asString(QStringLiteral("QUEID")) + QStringLiteral(", BelgeID: ")
                                          + (belge.isEmpty() ? QStringLiteral("boş") : belge),
                                      KIRMIZI);
            mq.next();
        }
    };
    mq.close();
    mq.open();
    if (!mq.isEmpty()) {
        mq.first();
        passOverMissingCertificates();
        if (!mq.eof() && mq.asInteger(QStringLiteral("Statu")) == MedosQueueStatu::Finished) {
            mq.deleteRecord();
        } else if (!mq.eof()) {
            if (mq.asInteger(QStringLiteral("MessageType")) == MedosMessageType::ReferenceLists
                && mq.asInteger(QStringLiteral("Statu")) == MedosQueueStatu::TabloGuncelle) {
                medos->MEDOSTabloGuncelle();
                mq.deleteRecord();
                passOverMissingCertificates();
            }
            // Each type is tested on the row current at that moment: an operation deletes its
            // row once MEDOS has answered, and the row behind it meets the later types. So one
            // pass serves at most one row per type, in type order; a row that stays (no
            // operation for it, or a failed one) holds up the rows behind it.
            for (const CertificateType &f : CertificateTypes) {
                if (mq.eof())
                    break;
                if (certificateType(mq.asInteger(QStringLiteral("MessageType"))) != f.type)
                    continue;
                const QString op = certificateOperationName(f.type, mq.asInteger(QStringLiteral("Statu")));
                // A row whose call MEDOS answered (its answer waits for the database), or that
                // another installation's call holds, is not sent again.
                if (!op.isEmpty() && m_pending.mayWork(m_dm, m_console, mq, true)) {
                    medos->runOperation(op);
                    passOverMissingCertificates();
                }
            }
        }
        m_host.refreshMedosCounter();
    }
    mq.close();
}
