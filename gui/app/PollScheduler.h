#pragma once
#include "transfer/RunState.h"

#include <functional>

class TDM1;

// The poll timer's tick: keeps the connection up, records what accepted calls left kept
// (postKept: it sends nothing), resets a run whose clean-up failed (the watchdog), and turns
// the peer's run request into a run or else refreshes the counters. Errors leave the tick to
// its caller.
class PollScheduler
{
public:
    PollScheduler(TDM1 &dm, SchedulerHost &host, RunState &state, std::function<void()> postKept = {});
    void tick();

private:
    TDM1 &m_dm;
    SchedulerHost &m_host;
    RunState &m_state;
    std::function<void()> m_postKept;
};
