#pragma once
#include "transfer/RunState.h"

class TDM1;

// The poll timer's tick: keeps the connection up, resets a run whose clean-up failed
// (the watchdog), and turns the peer's run request into a run or else refreshes the
// counters. Errors leave the tick to its caller.
class PollScheduler
{
public:
    PollScheduler(TDM1 &dm, SchedulerHost &host, RunState &state);
    void tick();

private:
    TDM1 &m_dm;
    SchedulerHost &m_host;
    RunState &m_state;
};
