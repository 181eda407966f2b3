#pragma once
// A call that a service can accept leaves only under its claim. Which calls those are, the
// operations' table says (needsClaim; for MEDOS, MedosOperation::changesAtMedos); the pass
// asks here just before its call goes out, so a pass that lost its claim sends nothing.
#include "transfer/CustomsOperations.h"

class PendingOutcomes;
struct RunContext;

// Throws DovrekError when `op`'s call needs a claim and none is under way while the run
// claims calls (its installation is known): the row's pass ends with a red line, nothing is
// sent and the row stays as it was.
void claimBeforeCall(const RunContext &ctx, CustomsOp op);
// The same for a call whose claim `needed` says, kept by `pending`.
void claimBeforeCall(const PendingOutcomes *pending, bool needed);
