#include "transfer/ClaimedCall.h"

#include "platform/Errors.h"
#include "transfer/PendingOutcomes.h"
#include "transfer/RunContext.h"

void claimBeforeCall(const RunContext &ctx, CustomsOp op)
{
    claimBeforeCall(ctx.pending, needsClaim(customsOperation(op)));
}

void claimBeforeCall(const PendingOutcomes *pending, bool needed)
{
    // Without a keeper or an installation nothing is claimed at all (a tool, a test of one
    // phase): there is no claim to miss.
    if (!needed || !pending || pending->installation().id.isEmpty() || pending->claimTime().isValid())
        return;
    throw DovrekError(QStringLiteral("EClaimError"),
                      QStringLiteral("Gönderim talebi yazılmadan çağrı gönderilmez; satır gönderilmedi, olduğu gibi"
                                     " bekliyor (program hatası)."));
}
