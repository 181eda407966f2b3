#pragma once
#include "app/RunState.h"

class TDM1;

// What BitBtn2Click starts. The window holds one; the send/receive run plugs in here.
class RunEntry
{
public:
    virtual ~RunEntry() = default;
    // The whole run; errors that end it leave after its clean-up has run.
    virtual void execute() = 0;
};

// A run that only enters, marks itself started and cleans up: the busy guard, the entry
// count, APPINUSE and DOVREKPROC behave as in a full run, which the watchdog and the peer
// rely on, while no queue is worked.
class GuardOnlyRun : public RunEntry
{
public:
    GuardOnlyRun(TDM1 &dm, SchedulerHost &host, RunState &state);
    void execute() override;

protected:
    // Runs between the start marks and the clean-up.
    virtual void work(const RunChoices &) {}
    virtual void cleanUp();

    TDM1 &m_dm;
    SchedulerHost &m_host;
    RunState &m_state;
};
