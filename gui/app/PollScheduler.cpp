#include "app/PollScheduler.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "transfer/Handshake.h"

PollScheduler::PollScheduler(TDM1 &dm, SchedulerHost &host, ConsoleSink &console, RunState &state,
                             std::function<void()> postKept)
    : m_dm(dm), m_host(host), m_console(console), m_state(state), m_postKept(std::move(postKept))
{
}

void PollScheduler::tick()
{
    const int q = WatchdogLimit(m_host.replyCheckPeriodText());
    m_host.setProgressMax(q);

    // Before any work: a connection to a file that the path no longer names (another file
    // moved over it, the file removed) goes, and the reopen below takes the lock on what the
    // path names now.
    m_dm.TarvoDB.closeWhenFileReplaced();

    // A connection found down is reopened here; a failure ends the tick.
    if (!m_dm.TarvoDB.connected()) {
        m_dm.TarvoDB.close();
        if (m_dm.global_connectionstring.isEmpty()) // SQLite would open an empty in-memory database
            throw DatabaseError(QStringLiteral("Veritabanı bağlantısı ayarlanmamış."));
        m_dm.TarvoDB.setConnection(m_dm.TarvoDB.engine(), m_dm.global_connectionstring);
        m_dm.reloadLockWait(nullptr);
        try {
            m_dm.openDatabase(Database::OpenMode::ExistingOnly);
        } catch (const DatabaseInUseError &e) {
            // No queue is worked until a later tick takes the lock.
            m_console.KonsolaYaz(errorText(e), KIRMIZI);
            return;
        }
    }
    // Only the session that holds the work lock works the queue (SQL Server); one that lost
    // it is closed, and a later tick's reopen takes the lock again.
    if (const QString lost = m_dm.TarvoDB.confirmWorkLock(); !lost.isEmpty()) {
        m_console.KonsolaYaz(lost, KIRMIZI);
        return;
    }

    // Before the watchdog: a database that takes writes again gets what an accepted call left
    // kept at every tick, also when no run is asked for.
    if (m_postKept)
        m_postKept();

    // ">=": runs started by hand or over UDP between two ticks can carry the count past the limit.
    if (m_state.UygulamaIslemdeCount >= q) {
        Handshake::SetAppInUse(m_dm, ProgramInfo::Adi, 0);
        m_state.UygulamaIslemde = false;
        m_state.UygulamaIslemdeCount = 0;
        m_host.setProgress(0);
        Handshake::SetRunRequest(m_dm, 0);
        m_host.setRunLamp(false);
    }

    if (Handshake::ReadRunRequest(m_dm) == 1)
        m_host.runEntry();
    else
        m_host.refreshCounters();
}
