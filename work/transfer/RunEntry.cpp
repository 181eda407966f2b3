#include "transfer/RunEntry.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/StopRequest.h"
#include "transfer/Handshake.h"

namespace {

// The handshake rows and the busy flag of a run's end; a refusal leaves the end owed.
void writeRunEnd(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state)
{
    state.cleanUpOwed = true;
    try {
        Handshake::SetAppInUse(dm, ProgramInfo::Adi, 0);
        state.UygulamaIslemde = false;
        Handshake::SetRunRequest(dm, 0);
    } catch (const DatabaseError &e) {
        dm.reportDatabaseProblem(console, QStringLiteral("HATA: Çalışmanın bitişi veritabanına yazılamadı (APPINUSE, "
                                                         "DOVREKPROC): %1. Veritabanı yazılabilir olunca yazılacak.")
                                              .arg(e.message()));
        throw;
    }
    state.cleanUpOwed = false;
    host.setRunLamp(false);
}

} // namespace

void FinishOwedCleanUp(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state)
{
    if (!state.cleanUpOwed)
        return;
    writeRunEnd(dm, console, host, state);
    state.UygulamaIslemdeCount = 0;
    host.setProgress(0);
    console.KonsolaYaz(QStringLiteral("Önceki çalışmanın bitişi veritabanına yazıldı."), SIYAH);
}

GuardedRun::GuardedRun(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state)
    : m_dm(dm), m_console(console), m_host(host), m_state(state)
{
}

void GuardedRun::execute()
{
    // A run asked for after a stop (a tick or a command before the end) does not start.
    if (stop::requested())
        return;
    // Counters of both tabs; a disconnected database ends the entry unseen.
    try {
        m_host.refreshCounters();
        m_host.refreshMedosCounter();
    } catch (const DatabaseError &e) {
        m_dm.reportDatabaseProblem(m_console, errorText(e));
        throw;
    }
    if (!m_dm.TarvoDB.connected())
        return;
    // Before the first call: a session that lost the work lock works no queue (its
    // connection is closed, and a reopen takes the lock again).
    if (const QString lost = m_dm.TarvoDB.confirmWorkLock(); !lost.isEmpty()) {
        m_console.KonsolaYaz(lost, KIRMIZI);
        return;
    }
    // Every entry that finds the database counts; a run whose clean-up failed leaves the
    // busy flag for the poll timer's watchdog.
    ++m_state.UygulamaIslemdeCount;
    m_host.setProgress(m_state.UygulamaIslemdeCount);
    if (m_state.UygulamaIslemde) {
        // The run before ended and only its end was refused: written now, this one goes.
        if (!m_state.cleanUpOwed)
            return;
        FinishOwedCleanUp(m_dm, m_console, m_host, m_state);
    }

    try {
        Handshake::SetAppInUse(m_dm, ProgramInfo::Adi, 1);
        m_state.UygulamaIslemde = true;
        m_state.UygulamaIslemdeCount = 0;
        m_host.setProgress(0);
        Handshake::MarkRunRequestTaken(m_dm);
        m_host.setRunLamp(true);
        work(m_host.choices());
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

void GuardedRun::cleanUp()
{
    // After a lost connection the handshake rows still have to say that the run is over.
    bool up = m_dm.TarvoDB.connected();
    if (up) {
        try {
            m_dm.TarvoDB.serverTime();
        } catch (...) {
            up = false;
        }
    }
    if (!up)
        m_dm.OpenTarvoDB(m_console);
    m_dm.DsMEDOS_MessageQue.close();
    m_dm.DsWsMesajQue.close();
    writeRunEnd(m_dm, m_console, m_host, m_state);
    // Between runs the embedded database's file alone holds every record (a backup by file
    // copy, a move): the run's log goes into it now, not when SQLite gets round to it.
    try {
        m_dm.TarvoDB.checkpointLog();
    } catch (const std::exception &e) {
        m_console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
    }
}
