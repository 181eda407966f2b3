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
