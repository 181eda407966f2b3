/*
 * Reads and writes the handshake rows through the data module's datasets. Each function closes and
 * reopens its dataset so it sees the rows now in the database. It moves to the lowest-keyed row
 * with gotoLowestKey, edits or appends it and posts, and a guard closes the dataset again on
 * return or throw. CountQueues tallies the message queue by status and adds the row counts of the
 * other counted queues. WatchdogLimit turns the reply-check period text into a count.
 */
#include "transfer/Handshake.h"

#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/CustomsOperations.h"

namespace {
// Closes the dataset however the caller leaves.
struct CloseOnExit
{
    Dataset &ds;
    ~CloseOnExit() { ds.close(); }
};

// DsDovrekProc opened afresh on its first row (the lowest key), closed again when the caller
// leaves; `found` is false for an empty table.
struct FirstDovrekRow
{
    Dataset &ds;
    bool found;
    explicit FirstDovrekRow(TDM1 &dm) : ds(dm.DsDovrekProc), found(false)
    {
        ds.close();
        ds.open();
        found = Handshake::gotoLowestKey(ds, QStringLiteral("DOVREKID"));
    }
    ~FirstDovrekRow() { ds.close(); }
};
} // namespace

namespace Handshake {

// Works in two passes. The first finds the position of the lowest key, keeping the first of equal
// keys because only a strictly smaller key replaces it. The second rewinds and steps forward that
// many rows, so the cursor lands there whatever order the rows came in. Keys 7, 3, 3 give best =
// 1.
bool gotoLowestKey(Dataset &ds, const QString &keyField)
{
    if (ds.isEmpty())
        return false;
    int best = 0;
    qlonglong bestKey = 0;
    ds.first();
    for (int i = 0; !ds.eof(); ds.next(), ++i) {
        const qlonglong key = ds.value(keyField).toLongLong();
        if (i == 0 || key < bestKey) {
            bestKey = key;
            best = i;
        }
    }
    ds.first();
    for (int i = 0; i < best; ++i)
        ds.next();
    return true;
}

void SetAppInUse(TDM1 &dm, const QString &programAdi, int appInUse)
{
    Dataset &ds = dm.DsProgramStatus;
    ds.close();
    ds.setParam(QStringLiteral("NAME"), programAdi);
    ds.open();
    // The guard is made right after open(), so the dataset is closed even when edit, setValue or
    // post throws.
    CloseOnExit guard{ds};
    if (gotoLowestKey(ds, QStringLiteral("PROGRAMSTATUSID"))) {
        ds.edit();
    } else {
        ds.append();
        ds.setValue(QStringLiteral("NAME"), programAdi);
    }
    ds.setValue(QStringLiteral("APPINUSE"), appInUse);
    ds.post();
}

void PublishListener(TDM1 &dm, const QString &ip, int port)
{
    Dataset &ds = dm.DsDovrek;
    ds.close();
    ds.open();
    CloseOnExit guard{ds};
    if (gotoLowestKey(ds, QStringLiteral("DOVREKID")))
        ds.edit();
    else
        ds.append();
    ds.setValue(QStringLiteral("DOVREKIP"), ip);
    ds.setValue(QStringLiteral("DOVREKIPPORT"), port);
    ds.post();
}

void WriteBuildNumber(TDM1 &dm, const QString &derleme)
{
    Dataset &ds = dm.DsSabitler;
    ds.close();
    ds.open();
    CloseOnExit guard{ds};
    // This is checked before the text is parsed, so an empty table never throws for a bad build
    // number. Parsing before edit() also means no edit is left open when it throws.
    if (!gotoLowestKey(ds, QStringLiteral("SABITID")))
        return;
    bool ok = false;
    const double build = derleme.trimmed().toDouble(&ok);
    if (!ok)
        throw ConvertError::notNumber(derleme);
    ds.edit();
    ds.setValue(QStringLiteral("DVRVERSION"), build);
    ds.post();
}

int ReadRunRequest(TDM1 &dm)
{
    const FirstDovrekRow row(dm);
    return row.found ? row.ds.asInteger(QStringLiteral("DOVREKPROC")) : 0;
}

void SetRunRequest(TDM1 &dm, int value)
{
    const FirstDovrekRow row(dm);
    if (row.found)
        row.ds.edit();
    else
        row.ds.append();
    row.ds.setValue(QStringLiteral("DOVREKPROC"), value);
    row.ds.post();
}

void MarkRunRequestTaken(TDM1 &dm)
{
    const FirstDovrekRow row(dm);
    if (row.found && row.ds.asInteger(QStringLiteral("DOVREKPROC")) == 0) {
        row.ds.edit();
        row.ds.setValue(QStringLiteral("DOVREKPROC"), 1);
        row.ds.post();
    }
}

} // namespace Handshake

namespace {
int *counterIn(QueueCounts &c, QueueCounter counter)
{
    switch (counter) {
    case QueueCounter::Gidecek: return &c.gidecek;
    case QueueCounter::Guid: return &c.guid;
    case QueueCounter::Cevap: return &c.cevap;
    // None points at no counter, so a status that maps to it is counted nowhere.
    case QueueCounter::None: break;
    }
    return nullptr;
}
} // namespace

QueueCounts CountQueues(TDM1 &dm)
{
    // What each customs operation takes up, counted as its entry says.
    QueueCounts c;
    {
        Dataset &q = dm.DsWsMesajQue;
        q.close();
        q.open();
        CloseOnExit guard{q};
        for (q.first(); !q.eof(); q.next())
            if (int *n = counterIn(c, messageQueueCounter(q.asInteger(QStringLiteral("WSMQSTATU")))))
                ++*n;
    }
    for (const CountedQueue &queue : countedQueues()) {
        Dataset &ds = dm.*queue.queue;
        ds.close();
        ds.open();
        CloseOnExit guard{ds};
        *counterIn(c, queue.counter) += ds.recordCount();
    }
    return c;
}

int WatchdogLimit(const QString &cevapKontrolSure)
{
    bool ok = false;
    const int n = cevapKontrolSure.trimmed().toInt(&ok);
    // For example, "7" gives 60 / 7 = 8, "0" or "abc" gives 5, and "90" gives 1.
    if (!ok || n < 1)
        return 5;
    if (n >= 60)
        return 1;
    return 60 / n;
}
