#pragma once
#include "transfer/RunContext.h"

// The send phase of the queue walk on the current DsWsMesajQue row (status 10; the driver
// tests the entry and the run mode). Loads the message row, saves its XML as
// "tempgidecek.xml" (owner-only: it holds the user's password) and by WSTIPI sends
//   3  the line query (HatBildir),
//   4  the customs-office notes query (GINServiceReqRes),
//   0  the declaration control (Kontrol), unless WSYENISISTEMMESAJTIPI is set;
// then writes the answer into both rows: 16 or 17 for a "Response", for the control service
// 20 with the stored error answer for an "Error" (the row then leaves the queue through
// ctx.KayitiKuyruktanCikart). A failed call writes its console lines and changes nothing.
// Errors outside the calls (an integer or decimal text that does not convert, a database
// error, a reply file that is not XML) are thrown to the driver, which ends this row's pass.
void GonderimFazi(RunContext &ctx);
