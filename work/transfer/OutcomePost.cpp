#include "transfer/OutcomePost.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/StopRequest.h"
#include "platform/db/Dataset.h"
#include "transfer/ClaimStore.h"
#include "transfer/RunContext.h"

#include <QDir>

#include <utility>

void postOutcome(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, AcceptedOutcome outcome, quint64 replaces,
                 RemovedRows removed)
{
    // On disk before the post can wait on anybody: a program killed while it waits finds the
    // outcome at its next start.
    const quint64 mark = pending ? pending->record(outcome, dm.TarvoDB.identity(), console, replaces) : 0;
    Database &db = dm.TarvoDB;
    const auto done = [&] {
        if (pending)
            pending->posted(mark, console);
        if (!outcome.doneLine.isEmpty())
            outcome.say(console, outcome.doneLine, outcome.doneColour);
    };
    QString failure;
    try {
        writePassRecord(dm, outcome, false, removed);
        done();
        return;
    } catch (const DatabaseError &e) {
        db.cancelEdits();
        failure = e.message();
        bool refusedOnly = !e.rowData();
        // A row the declaration application deleted while the call was on the wire: nothing is
        // written, as for a kept outcome over a deleted row, and the run goes on.
        QString gone;
        try {
            gone = refusedOnly ? QString() : goneRow(db, outcome);
            if (!gone.isEmpty())
                dropClaim(db, outcome.claim);
        } catch (const DatabaseError &again) {
            gone.clear();
            refusedOnly = !again.rowData();
            failure = again.message();
        }
        if (!gone.isEmpty()) {
            if (pending)
                pending->posted(mark, console);
            const QString text =
                QStringLiteral("HATA: ") + outcome.named() + QStringLiteral(" yazılmadı: satır silinmiş (") + gone + QLatin1Char(')');
            outcome.say(console, text, KIRMIZI);
            throw RowPassEnded(text);
        }
        if (!refusedOnly && outcome.hasLeast()) {
            try {
                // Rows read again: the rolled-back transaction's own datasets are stale.
                writePassRecord(dm, outcome, true, removed);
                if (pending)
                    pending->posted(mark, console);
                outcome.say(console, leastOnlyLine(outcome, failure), KIRMIZI);
                return;
            } catch (const DatabaseError &again) {
                db.cancelEdits();
                failure = again.message();
            }
        }
    }
    // Kept, and the run ends: nothing more goes out while nothing can be recorded.
    const bool onDisk = pending && pending->refused(mark);
    const QString where = onDisk
        ? QStringLiteral("kayıt %1 dosyasında tutuluyor, veritabanı yazılabilir olunca yazılacak")
              .arg(QDir::toNativeSeparators(pending->journalPath()))
        : QStringLiteral("kayıt yalnızca bellekte tutuluyor (program kapanırsa kaybolur), veritabanı yazılabilir olunca yazılacak");
    const QString text = outcome.named() + QStringLiteral(" veritabanına yazılamadı; çalışma durduruldu, ") + where
        + QStringLiteral(": ") + failure;
    outcome.say(console, QStringLiteral("HATA: ") + text, KIRMIZI);
    throw RunEndedError(text);
}

void postRecord(TDM1 &dm, const AcceptedOutcome &record)
{
    writePassRecord(dm, record, false, RemovedRows::Delete);
}

void postAccepted(RunContext &ctx, AcceptedOutcome outcome, quint64 replaces)
{
    // The walk takes a finished queue row out at the end of the pass.
    bool removesQueueRow = false;
    for (const OutcomeRow &r : outcome.rows)
        removesQueueRow = removesQueueRow || (r.removed && r.live == &ctx.dm.DsWsMesajQue);
    postOutcome(ctx.dm, ctx.console, ctx.pending, std::move(outcome), replaces);
    if (removesQueueRow)
        ctx.KayitiKuyruktanCikart = true;
}

bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps)
{
    try {
        // Between rows: a stop lets no further row start.
        stop::throwIfRequested();
        if (ctx.pending && !ctx.pending->mayWork(ctx.dm, ctx.console, rows))
            return false;
        steps();
        return true;
    } catch (const StopRequested &) {
        ctx.dm.TarvoDB.cancelEdits();
        throw;
    } catch (const RunEndedError &) {
        ctx.dm.TarvoDB.cancelEdits();
        throw;
    } catch (const RowPassEnded &) {
        // Its line is written.
        ctx.dm.TarvoDB.cancelEdits();
        return false;
    } catch (const std::exception &e) {
        ctx.dm.TarvoDB.cancelEdits();
        ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
        if (endsRun(e))
            throw RunEndedError(errorText(e));
        if (!ctx.dm.TarvoDB.connected() || !rows.isActive())
            throw;
        return false;
    }
}
