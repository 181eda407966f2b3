#pragma once
#include "transfer/RunOptions.h"

class ConsoleSink;
class PendingOutcomes;
class TDM1;

// What a phase of the queue walk works with: the data module (its current DsWsMesajQue row
// is the row of the pass), the customs console, the operator's choices and the pass's flag.
struct RunContext
{
    TDM1 &dm;
    ConsoleSink &console;
    const RunOptions &options;
    // KayitiKuyruktanCikart: set by a phase that has finished with the row; the walk deletes
    // the queue row at the end of the pass.
    bool KayitiKuyruktanCikart = false;
    // Where an accepted call's outcome that the database refused is kept for the next run.
    PendingOutcomes *pending = nullptr;
};
