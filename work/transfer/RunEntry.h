#pragma once
#include "transfer/RunState.h"

class TDM1;

// What BitBtn2Click starts. The window holds one; the send/receive run plugs in here.
class RunEntry
{
public:
    virtual ~RunEntry() = default;
    // The whole run; errors that end it leave after its clean-up has run.
    virtual void execute() = 0;
};

class ConsoleSink;

// A run whose clean-up the database refused (another program's lock held past the lock wait)
// is over all the same: its end (APPINUSE and DOVREKPROC 0, the busy flag cleared) is written
// here, at the next poll tick or run entry, so the peer sees it and a run asked for goes once
// the lock has passed, not only when the watchdog comes due. Nothing to do when no end is
// owed; a database that still refuses throws, after a red line once for each new cause.
void FinishOwedCleanUp(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state);

// The entry, busy guard, start marks and clean-up that every run has; work() is what the
// run does between them. With the empty work() here it is a run that works no queue, which
// the watchdog and the peer see just like a full one.
class GuardedRun : public RunEntry
{
public:
    GuardedRun(TDM1 &dm, ConsoleSink &console, SchedulerHost &host, RunState &state);
    void execute() override;

protected:
    // Runs between the start marks and the clean-up.
    virtual void work(const RunChoices &) {}
    void cleanUp();

    TDM1 &m_dm;
    ConsoleSink &m_console;
    SchedulerHost &m_host;
    RunState &m_state;
};
