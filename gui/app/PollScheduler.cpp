#include "app/PollScheduler.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/StopRequest.h"
#include "transfer/Handshake.h"
#include "transfer/RunEnded.h"
#include "transfer/RunEntry.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// An error that the step which met it has said on the console already.
struct AlreadySaid
{
    std::exception_ptr error;
};

} // namespace

PollScheduler::PollScheduler(TDM1 &dm, SchedulerHost &host, ConsoleSink &console, RunState &state,
                             std::function<void()> postKept)
    : m_dm(dm), m_host(host), m_console(console), m_state(state), m_postKept(std::move(postKept))
{
}

void PollScheduler::tick()
{
    // The program is ending: no reconnect, no run.
    if (stop::requested())
        return;
    // What the tick's own steps find wrong with the database goes to the console in red once
    // for each new cause, and leaves the tick to its caller (the HATA| line). The run, the
    // record of an accepted call and the end of a run say what they meet themselves.
    bool runAsked = false;
    try {
        runAsked = steps();
    } catch (const AlreadySaid &said) {
        std::rethrow_exception(said.error);
    } catch (const RunEndedError &) {
        throw;
    } catch (const DatabaseError &e) {
        m_dm.reportDatabaseProblem(m_console, errorText(e));
        throw;
    }
    if (runAsked) {
        m_host.runEntry();
        return;
    }
    // The database answered every step: a problem met later is said again.
    if (m_dm.TarvoDB.connected())
        m_dm.clearDatabaseProblem();
}

bool PollScheduler::steps()
{
    const int q = WatchdogLimit(m_host.replyCheckPeriodText());
    m_host.setProgressMax(q);

    // Before any work: a connection to a file that the path no longer names (another file
    // moved over it, the file removed) goes, and the reopen below takes the lock on what the
    // path names now.
    if (m_dm.TarvoDB.closeWhenFileReplaced() && QFileInfo(m_dm.TarvoDB.connectionString()).isFile())
        m_dm.reportDatabaseProblem(
            m_console, QStringLiteral("Veritabanı dosyasının yerine başka bir dosya kondu: %1. Bağlantı o dosyaya geçiyor.")
                           .arg(QDir::toNativeSeparators(m_dm.TarvoDB.connectionString())));

    // A connection found down is reopened here; a failure ends the tick.
    if (!m_dm.TarvoDB.connected()) {
        try {
            m_dm.reconnect(m_console);
        } catch (const DatabaseInUseError &e) {
            // No queue is worked until a later tick takes the lock.
            m_dm.reportDatabaseProblem(m_console, errorText(e));
            return false;
        }
    }
    // Only the session that holds the work lock works the queue (SQL Server); one that lost
    // it is closed, and a later tick's reopen takes the lock again.
    if (const QString lost = m_dm.TarvoDB.confirmWorkLock(); !lost.isEmpty()) {
        m_console.KonsolaYaz(lost, KIRMIZI);
        return false;
    }

    // Before the watchdog: a database that takes writes again gets what an accepted call left
    // kept at every tick, also when no run is asked for.
    if (m_postKept)
        m_postKept();

    // A run whose clean-up a passing lock refused ends here, once the database takes writes;
    // while it still refuses, that is said once and the tick ends.
    try {
        FinishOwedCleanUp(m_dm, m_console, m_host, m_state);
    } catch (const DatabaseError &) {
        throw AlreadySaid{std::current_exception()};
    }

    // ">=": runs started by hand or over UDP between two ticks can carry the count past the limit.
    if (m_state.UygulamaIslemdeCount >= q) {
        Handshake::SetAppInUse(m_dm, ProgramInfo::Adi, 0);
        m_state.UygulamaIslemde = false;
        m_state.UygulamaIslemdeCount = 0;
        m_state.cleanUpOwed = false;
        m_host.setProgress(0);
        Handshake::SetRunRequest(m_dm, 0);
        m_host.setRunLamp(false);
    }

    if (Handshake::ReadRunRequest(m_dm) == 1)
        return true;
    m_host.refreshCounters();
    return false;
}
