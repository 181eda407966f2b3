#include "transfer/OutcomeWrite.h"

#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "transfer/ClaimStore.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Puts the record's values into the rows' datasets and posts them,
// with the GUID-list rows of the whole record; rows it removes leave their table with it
// unless the caller takes them out itself (the queue walk).
void writeRows(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly, const std::function<Dataset &(qsizetype)> &rowAt,
               RemovedRows removed, const std::function<Dataset &(qsizetype)> &ownRowAt)
{
    for (qsizetype i = 0; i < o.rows.size(); ++i) {
        const OutcomeRow &r = o.rows.at(i);
        Dataset &ds = rowAt(i);
        if (ds.isEmpty())
            continue; // a row that is not there takes nothing
        bool any = false;
        for (const OutcomeRow::Value &v : r.values) {
            if (leastOnly && !v.least)
                continue;
            if (!any)
                ds.edit();
            any = true;
            ds.setValue(v.field, v.value);
        }
        if (any)
            ds.post();
    }
    if (!leastOnly)
        for (const GuidListEntry &g : o.guidList)
            MesajGuidListEkle(dm, g.dosyaId, g.guid, g.refId, g.tur);
    // Through a dataset of the row's own: the pass's dataset keeps its row until the record
    // is in, so a record that is rolled back leaves it as it was.
    if (removed == RemovedRows::Delete)
        for (qsizetype i = 0; i < o.rows.size(); ++i)
            if (o.rows.at(i).removed)
                if (Dataset &ds = ownRowAt(i); !ds.isEmpty())
                    ds.deleteRecord();
}

// The rows of a record as the pass holds them; one added by its key alone, and one to be
// deleted, gets a dataset of its own.
struct PassRows
{
    TDM1 &dm;
    const AcceptedOutcome &o;
    std::vector<std::unique_ptr<Dataset>> own = std::vector<std::unique_ptr<Dataset>>(size_t(o.rows.size()));
    Dataset &ownRow(qsizetype i)
    {
        if (!own[size_t(i)])
            own[size_t(i)] = openByKey(dm.TarvoDB, o.rows.at(i));
        return *own[size_t(i)];
    }
    Dataset &row(qsizetype i)
    {
        const OutcomeRow &r = o.rows.at(i);
        return r.live ? *r.live : ownRow(i);
    }
    void write(bool leastOnly, RemovedRows removed)
    {
        writeRows(dm, o, leastOnly, [this](qsizetype i) -> Dataset & { return row(i); }, removed,
                  [this](qsizetype i) -> Dataset & { return ownRow(i); });
    }
    // The record is in: the pass's datasets let go of the rows it deleted.
    void deleted(RemovedRows removed)
    {
        if (removed == RemovedRows::Delete)
            for (const OutcomeRow &r : o.rows)
                if (r.removed && r.live && r.live->isActive())
                    r.live->dropCurrentRow();
    }
};

// The whole record goes in one transaction; the least record row by row, as each post commits,
// so that what a row takes stays.
void writeTogether(TDM1 &dm, bool whole, const std::function<void()> &write)
{
    if (!whole) {
        write();
        return;
    }
    dm.TarvoDB.beginTransaction();
    try {
        write();
        dm.TarvoDB.commitTransaction();
    } catch (...) {
        dm.TarvoDB.rollbackTransaction();
        throw;
    }
}

} // namespace

void MesajGuidListEkle(TDM1 &dm, int DosyaID, const QString &MesajGUID, const QString &MesajRefID, int MesajTuru)
{
    Dataset &ds = dm.DsWsMesajGuidList;
    ds.close();
    // The parameters have the widths of the columns, so a value cut on storing is found again.
    ds.setParam(QStringLiteral("DOSYAID"), DosyaID);
    ds.setParam(QStringLiteral("TESCILGUID"), MesajGUID.left(40));
    ds.setParam(QStringLiteral("WSREFID"), MesajRefID.left(50));
    ds.open();
    if (ds.isEmpty()) {
        ds.append();
        ds.setValue(QStringLiteral("DOSYAID"), DosyaID);
        ds.setValue(QStringLiteral("MESAJTURU"), MesajTuru);
        ds.setValue(QStringLiteral("TESCILGUID"), MesajGUID);
        ds.setValue(QStringLiteral("WSREFID"), MesajRefID);
        ds.setValue(QStringLiteral("GUIDALIMZAMANI"), dm.TarvoDB.serverTime());
        ds.post();
    }
    ds.close();
}

void writePassRecord(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly, RemovedRows removed)
{
    PassRows rows{dm, o};
    writeTogether(dm, !leastOnly, [&] {
        rows.write(leastOnly, removed);
        dropClaim(dm.TarvoDB, o.claim);
    });
    rows.deleted(removed);
}

QString goneRow(Database &db, const AcceptedOutcome &o)
{
    for (const OutcomeRow &r : o.rows)
        if (openByKey(db, r)->isEmpty())
            return r.table + QLatin1Char(' ') + keyText(r.key);
    return QString();
}

RowsFound writeKept(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly)
{
    RowsFound f;
    writeTogether(dm, !leastOnly, [&] {
        std::vector<std::unique_ptr<Dataset>> own;
        f = judgeRows(dm.TarvoDB, o.rows, &o, &own);
        if (f.verdict == RowsFound::AsLeft) {
            const auto ownRow = [&](qsizetype i) -> Dataset & { return *own.at(size_t(i)); };
            writeRows(dm, o, leastOnly, ownRow, RemovedRows::Delete, ownRow);
        }
        dropClaim(dm.TarvoDB, o.claim);
    });
    return f;
}

QString leastOnlyLine(const AcceptedOutcome &o, const QString &failure)
{
    return QStringLiteral("HATA: ") + o.named() + QStringLiteral(" tam yazılamadı, yalnızca durumu ve GUID'i yazıldı: ") + failure;
}
