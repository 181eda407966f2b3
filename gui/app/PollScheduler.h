#pragma once
#include "transfer/RunState.h"

#include <functional>

class ConsoleSink;
class TDM1;

// The poll timer's tick: keeps the connection up and on the file its path names, records what
// accepted calls left kept (postKept: it sends nothing), writes the end of a run whose clean-up
// the database refused, resets a run whose clean-up failed (the watchdog), and turns the peer's
// run request into a run or else refreshes the counters. A database that another program
// holds, or a session that no longer holds the work lock, ends the tick with a red line on the
// console; what else the tick finds wrong with the database (gone, a folder or another file in
// its place, a table or column missing) gets a red line too, once for each new cause, and
// leaves the tick to its caller. The reconnect is the data module's, which says an invalid
// lock wait once for each new text.
class PollScheduler
{
public:
    PollScheduler(TDM1 &dm, SchedulerHost &host, ConsoleSink &console, RunState &state,
                  std::function<void()> postKept = {});
    void tick();

private:
    // The tick up to the run: true when the peer asks for one.
    bool steps();

    TDM1 &m_dm;
    SchedulerHost &m_host;
    ConsoleSink &m_console;
    RunState &m_state;
    std::function<void()> m_postKept;
};
