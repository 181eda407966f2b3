#pragma once
#include "transfer/RunContext.h"

// The result phase of the queue walk on the current DsWsMesajQue row (statuses 18, 118, 19,
// and 17 with the registration-query flag; the driver tests the entry and the mode): fetches
// the provider's answer, stores the reply in the message row, parses it by message kind and
// sets status 20 with the reply kind in WSMCCEVAPTIPI.
void ResultPhase(RunContext &ctx);

