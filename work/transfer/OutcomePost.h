#pragma once
// The post of an accepted call's outcome in the run, and the guard of a row's steps. Its
// outcome is in the journal before its post can wait on anybody; a database that refuses the
// record ends the run, and the outcome is kept (PendingOutcomes).
#include "transfer/AcceptedOutcome.h"
#include "transfer/OutcomeWrite.h"
#include "transfer/PendingOutcomes.h"
#include "transfer/RunEnded.h"

#include <QtGlobal>
#include <functional>

class ConsoleSink;
class Dataset;
class TDM1;
struct RunContext;

// Posts an accepted call's outcome through the datasets that hold its rows, its posts
// together, after putting it into the journal. An error that the row's data causes is
// answered by posting the least record alone, once, which is then what the rest of the pass
// reads. A refusal (or a second failure) drops the unposted edits, keeps the whole outcome,
// writes one red line naming the reference and the GUID, and ends the run (RunEndedError
// with the line's text). `replaces`: the mark of an outcome held back for it
// (PendingOutcomes::holdBack).
void postOutcome(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, AcceptedOutcome outcome,
                 quint64 replaces = 0, RemovedRows removed = RemovedRows::Leave);
// The record of a call that may simply be asked again (a query): its posts together, its
// removed rows taken out with it, nothing kept; throws DatabaseError when refused.
void postRecord(TDM1 &dm, const AcceptedOutcome &record);
// The same in the queue walk: a recorded removal of the pass's queue row sets
// ctx.KayitiKuyruktanCikart.
void postAccepted(RunContext &ctx, AcceptedOutcome outcome, quint64 replaces = 0);

// Runs one row's steps (a pass of the queue walk, a row of the application loops); a row
// that a kept outcome or a claim holds is passed over with a red line (mayWork). An error
// that the row's data causes (a text that does not convert, a malformed answer, a constraint
// the row breaks) drops the unposted edits, writes "HATA: " and the error in red, and ends
// only that row: false. A database that refuses work, or a lost connection, ends the run:
// the same red line (none when the outcome's own line is written), and the error goes on
// (as RunEndedError when the database refused). After a stop no row starts, and a stop met
// inside the steps goes on up (StopRequested) without a line.
bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps);
