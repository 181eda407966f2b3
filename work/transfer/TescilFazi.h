#pragma once
#include "transfer/RunContext.h"

// The signed registration send of the queue walk on the current DsWsMesajQue row (status
// 12; the driver tests the entry and the run mode). Sends the signed file WSIMZALANMISXML as
// Base64 in <Root> to the registration service and reads the answer that comes back in that
// element: 16 sent, 17 with the operation GUID (from the answer, or from the operation query
// after an error answer), 20 for an error answer without a GUID or an empty signed file (the
// row then leaves the queue through ctx.KayitiKuyruktanCikart). A failed call writes its
// console lines and leaves the row at 12; so does a new-system message, which is not sent.
// Other errors are thrown to the driver, which ends this row's pass.
void TescilFazi(RunContext &ctx);
