#pragma once
#include "transfer/RunContext.h"

// The ready-notification pass of the run (authorised consignor, table IGHB): sends every
// notification at status 1 to the ready-notification service (IGHBWSAdres) and fetches the
// result of every notification at status 10 through the customs query service
// (BeyannameSorgulamaWSAdres), a notification sent in this pass at once. Works over DsIGHB,
// which it closes and reopens first and closes at the end.
//
// A failed service call leaves the row as it was (it stays queued) with two red console
// lines. Any other error on one row (a reply that is not XML, a working file that cannot be
// written) drops that row's unposted edit, writes "HATA: " and the error in red and goes on
// with the next row; a lost database connection ends the run.
void IGHBGonderim(RunContext &ctx);
