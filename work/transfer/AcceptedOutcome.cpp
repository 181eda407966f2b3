#include "transfer/AcceptedOutcome.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/db/Dataset.h"
#include "transfer/RunContext.h"

namespace {

// Writes one row's values by its key through a dataset of its own, so the values get the
// column rules every post has (code page, width, storage forms). A row that is gone (the
// declaration application deleted it) has nothing left to record, and can go out no more.
void apply(TDM1 &dm, const RowWrite &w)
{
    if (w.table.isEmpty() || w.keyField.isEmpty() || w.key.isNull())
        throw DatabaseError(QStringLiteral("%1: kaydın anahtarı yok").arg(w.table), DatabaseError::Cause::RowData);
    Dataset row(&dm.TarvoDB, QStringLiteral("DsKabulKaydi"),
                {QStringLiteral("SELECT * FROM %1 WHERE %2 = :KEY").arg(w.table, w.keyField)});
    row.setUpdateTable(w.table, w.keyField);
    row.setParam(QStringLiteral("KEY"), w.key);
    row.open();
    if (row.isEmpty())
        return;
    row.first();
    row.edit();
    for (const auto &[field, value] : w.values)
        row.setValue(field, value);
    row.post();
}

void applyAll(TDM1 &dm, const AcceptedOutcome &o)
{
    for (const RowWrite &w : o.writes)
        apply(dm, w);
}

QString named(const AcceptedOutcome &o)
{
    return o.reference + QStringLiteral(" nolu mesajın servis cevabı (GUID: ")
        + (o.guid.isEmpty() ? QStringLiteral("yok") : o.guid) + QLatin1Char(')');
}

} // namespace

AcceptedOutcome &AcceptedOutcome::set(const Dataset &row, const QString &field, const QVariant &value)
{
    const QString table = row.updateTable();
    const QString keyField = row.keyField();
    const QVariant key = keyField.isEmpty() ? QVariant() : row.value(keyField);
    RowWrite *w = nullptr;
    for (RowWrite &existing : writes) {
        if (existing.table.compare(table, Qt::CaseInsensitive) == 0 && existing.key == key) {
            w = &existing;
            break;
        }
    }
    if (!w) {
        writes.append(RowWrite{table, keyField, key, {}});
        w = &writes.last();
    }
    for (auto &[f, v] : w->values) {
        if (f.compare(field, Qt::CaseInsensitive) == 0) {
            v = value;
            return *this;
        }
    }
    w->values.append({field, value});
    return *this;
}

void PendingOutcomes::postAll(TDM1 &dm, ConsoleSink &console)
{
    for (qsizetype i = 0; i < m_outcomes.size();) {
        const AcceptedOutcome &o = m_outcomes.at(i);
        try {
            applyAll(dm, o);
        } catch (const DatabaseError &e) {
            dm.TarvoDB.cancelEdits();
            if (!e.rowData()) {
                console.KonsolaYaz(QStringLiteral("HATA: ") + named(o)
                                       + QStringLiteral(" hâlâ veritabanına yazılamıyor, hiçbir mesaj gönderilmeyecek: ")
                                       + e.message(),
                                   KIRMIZI);
                throw RunEndedError(e.message());
            }
            // The row cannot take it: it stays kept, and its row is not sent again.
            console.KonsolaYaz(QStringLiteral("HATA: ") + named(o)
                                   + QStringLiteral(" yazılamıyor, satır yeniden gönderilmeyecek: ") + e.message(),
                               KIRMIZI);
            ++i;
            continue;
        }
        console.KonsolaYaz(named(o) + QStringLiteral(" önceki çalışmadan kalan kaydıyla yazıldı."), SIYAH);
        m_outcomes.removeAt(i);
    }
}

bool PendingOutcomes::holds(const Dataset &row) const
{
    if (m_outcomes.isEmpty() || row.eof())
        return false;
    const QString table = row.updateTable();
    const QString keyField = row.keyField();
    if (keyField.isEmpty())
        return false;
    const QVariant key = row.value(keyField);
    for (const AcceptedOutcome &o : m_outcomes)
        for (const RowWrite &w : o.writes)
            if (w.table.compare(table, Qt::CaseInsensitive) == 0 && w.key == key)
                return true;
    return false;
}

void postAccepted(RunContext &ctx, const AcceptedOutcome &least, const std::function<void()> &post)
{
    QString failure;
    try {
        post();
        return;
    } catch (const DatabaseError &e) {
        ctx.dm.TarvoDB.cancelEdits();
        failure = e.message();
        if (e.rowData()) {
            try {
                applyAll(ctx.dm, least);
                ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + named(least)
                                           + QStringLiteral(" tam yazılamadı, yalnızca durumu ve GUID'i yazıldı: ")
                                           + failure,
                                       KIRMIZI);
                return;
            } catch (const DatabaseError &again) {
                ctx.dm.TarvoDB.cancelEdits();
                failure = again.message();
            }
        }
    }
    if (ctx.pending)
        ctx.pending->keep(least);
    const QString text = named(least)
        + QStringLiteral(" veritabanına yazılamadı; çalışma durduruldu, kayıt bir sonraki çalışmanın başında yazılacak: ")
        + failure;
    ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
    throw OutcomeNotRecorded(text);
}

bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps)
{
    if (ctx.pending && ctx.pending->holds(rows)) {
        ctx.console.KonsolaYaz(QStringLiteral("HATA: Bu satırın servis cevabı kaydedilmeyi bekliyor, satır işlenmedi."),
                               KIRMIZI);
        return false;
    }
    try {
        steps();
        return true;
    } catch (const RunEndedError &) {
        ctx.dm.TarvoDB.cancelEdits();
        throw;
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
