#pragma once
#include "transfer/CustomsOperations.h"
#include "transfer/PendingOutcomes.h"
#include "transfer/RunContext.h"
#include "transfer/RunEntry.h"
#include "transfer/RunOptions.h"
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"

#include <QString>
#include <array>
#include <functional>

class ConsoleSink;
class Dataset;
class TDM1;

using PhaseHandler = std::function<void(RunContext &)>;

// The MEDOS side of the run's certificate dispatch.
class CertificateDispatcher
{
public:
    virtual ~CertificateDispatcher() = default;
    // Refreshes the six reference lists with the current queue row's credentials.
    virtual void MEDOSTabloGuncelle() = 0;
    // Calls the certificate operation of that name (TransferRun::certificateOperationName)
    // on the current DsMEDOS_MessageQue row.
    virtual void runOperation(const QString &operationName) = 0;
};

// The steps of the run besides the queue walk (the command pass, the passes over IGHB,
// FAZLAMESAI and GLOBALHESAPBASVURU, the declaration query over DOSYASORGU), run in the order
// of RunStep. An empty hook does nothing.
struct RunHooks
{
    // The hook of a step; null for the queue walk, whose phases are the run's own.
    std::function<void(RunContext &)> *of(RunStep step);
    // Without a dispatcher the certificate queue is left as it is.
    CertificateDispatcher *certificates = nullptr;

private:
    std::array<std::function<void(RunContext &)>, size_t(RunStep::Count)> m_steps;
};

// The counter texts of the window as the refreshes wrote them (whole numbers).
struct CounterTexts
{
    QString gidecek; // EditGidecekSayisi
    QString guid;    // EditGUIDAlinacak
    QString cevap;   // EditCevapAlinacak
    QString medos;   // EditMEDOSMesajSayisi
};

// The send/receive run (the window's BitBtn2Click): the entry and busy guard, the start
// marks, the command pass, the walk over WSMESAJQUE with its phase table, the application
// loops, the declaration query, the certificate dispatch and the clean-up that always runs.
//
// Every post commits as it is made: nothing holds the database while a phase waits on a
// service, and what a phase recorded of a call that went out stays recorded. An error inside
// a phase that the row's data causes (a number that does not convert, an unguarded call that
// fails, a malformed reply, a constraint) drops only the edit not yet posted, writes "HATA: "
// and the error in red, and ends that row's pass only; the walk goes on with the next row.
// A database that refuses work (a lost connection, a lock past its time-out, a full disk)
// ends the run, so no row is sent while nothing can be recorded.
class TransferRun : public GuardedRun
{
public:
    using CounterSource = std::function<CounterTexts()>;
    TransferRun(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state,
                const ServiceAddresses &addresses, CounterSource counters);

    // The phase table's handlers; all seven are built in (tests replace them). The phases and
    // the hooks get their work from the steps the customs operations name.
    void setPhase(RunPhase phase, PhaseHandler handler);
    const PhaseHandler &phase(RunPhase phase) const;
    RunHooks &hooks() { return m_hooks; }
    // The outcomes of accepted calls until they are in; the certificate operations keep theirs here too.
    PendingOutcomes &pending() { return m_pending; }

    // At the program's start, before anything can be sent: reads what accepted calls left
    // kept in the journal and posts it.
    void startUp();
    // At every poll tick: posts what is kept (sends nothing); a database that still refuses
    // leaves it for the next try.
    void postKept();

    // Which modes run a phase (RadioGroup1.ItemIndex 0 to 4).
    static bool phaseRunsInMode(RunPhase phase, int runMode);
    // The phase's entry condition on the current queue row, as the earlier phases left it.
    static bool phaseEntry(RunPhase phase, const Dataset &queueRow);
    // The certificate table: the operation for a queue row's MessageType and Statu, or empty.
    static QString certificateOperationName(int messageType, int statu);

protected:
    void work(const RunChoices &choices) override;

private:
    void doWork(const RunOptions &options, const CounterTexts &counters);
    void doSteps(const RunOptions &options, const CounterTexts &counters);
    void queueWalk(RunContext &ctx);
    // The hooks of the steps in [from, to) that run on the counters (or do not), in their order.
    void runSteps(RunStep from, RunStep to, bool onCounters, RunContext &ctx);
    bool runPhaseGuarded(RunPhase phase, RunContext &ctx);
    void certificateDispatch();

    const ServiceAddresses &m_addresses;
    CounterSource m_counters;
    std::array<PhaseHandler, size_t(RunPhase::Count)> m_phases;
    RunHooks m_hooks;
    // Outcomes of accepted calls that the database refused, with their journal beside the
    // executable: posted at start-up, at every tick and first by every run.
    PendingOutcomes m_pending;
};

// Whole-number value of a counter field; a text that is not a whole number is an error
// (ConvertError).
int counterValue(const QString &text);
