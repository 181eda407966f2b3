/*
 * Enters a run. It refreshes the counters, stops when the database is not connected, counts each
 * entry, and returns at once while a run is in progress. Otherwise it sets the start marks, calls
 * work, and always runs cleanUp, rethrowing any exception after it.
 */
#include "app/RunEntry.h"

#include "app/Handshake.h"
#include "data/DataModule1.h"

namespace {
const QString kProgramAdi = QStringLiteral("Dovrek");
}

GuardOnlyRun::GuardOnlyRun(TDM1 &dm, SchedulerHost &host, RunState &state) : m_dm(dm), m_host(host), m_state(state) {}

void GuardOnlyRun::execute()
{
    m_host.refreshCounters();
    m_host.refreshMedosCounter();
    if (!m_dm.TarvoDB.connected())
        return;

    ++m_state.UygulamaIslemdeCount;
    m_host.setProgress(m_state.UygulamaIslemdeCount);
    if (m_state.UygulamaIslemde)
        return;

    // If SetAppInUse or any later step throws, cleanUp still runs and clears the marks again.
    try {
        Handshake::SetAppInUse(m_dm, kProgramAdi, 1);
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

void GuardOnlyRun::cleanUp()
{
    m_dm.DsMEDOS_MessageQue.close();
    m_dm.DsWsMesajQue.close();
    Handshake::SetAppInUse(m_dm, kProgramAdi, 0);
    m_state.UygulamaIslemde = false;
    Handshake::SetRunRequest(m_dm, 0);
    m_host.setRunLamp(false);
}
