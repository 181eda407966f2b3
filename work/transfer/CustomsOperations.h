#pragma once
// The customs operations of the send/receive run, one entry each: where the run takes the
// operation up (a phase of the queue walk or a pass of its own), the rows it works with the
// counter of the customs tab that counts each, the tables its accepted outcome writes (which
// also say that its call is claimed before it leaves), and the services it calls. The run's phases and passes (TransferRun), the counters (CountQueues)
// and the tables the journal accepts (outcomeTables) are made from this table; a service it
// names has its address entry in ServiceAddresses (one for each service, which several
// operations share). Its tests fail for an operation that misses any of them.
//
// Nothing here includes the run or the outcome's files: both read this table.
#include "GumrukWSDL/GumrukService.h"

#include <QList>
#include <QString>
#include <QStringList>

class Dataset;
class TDM1;

// The phases of the queue walk, in the order a pass tests them.
enum class RunPhase {
    Send = 0,            // status 10: line query, notes query, declaration control
    SignedRegistration,  // status 12
    Guid,                // status 16 without a GUID (signed registrations)
    Status,              // status 16 or 17
    Result,              // 18, 118, 19, or 17 with the registration-query flag
    Cancellation,        // 17 with the cancel flag
    ProvisionalDeletion, // 40 with the provisional-deletion flag
    Count
};

// The steps of a run that work customs rows, in the run's order: those before the queue walk
// come first in every run; after the walk come the ones that run on the counters, then, after
// the counters' refresh, the others.
enum class RunStep {
    CommandPass,        // WSMESAJCOMMAND, in every run
    QueueWalk,          // WSMESAJQUE, by the phases
    ReadyNotifications, // IGHB
    Overtime,           // FAZLAMESAI
    GlobalAccount,      // GLOBALHESAPBASVURU
    DeclarationQuery,   // DOSYASORGU, in every run
    Count
};
// The queue walk and the three passes after it run only when one of the counters is above 0.
bool runsOnCounters(RunStep step);

// The counters of the customs tab (QueueCounts).
enum class QueueCounter {
    Gidecek, // to send
    Guid,    // GUID to fetch
    Cevap,   // reply to fetch
    None,    // none: the step runs in every run, or the row waits for a run that other rows start
};

// A value of the queue's status column that an operation takes up, and its counter.
struct WorkedStatus
{
    int status;
    QueueCounter counter;
};

// A table an accepted call's outcome may write, its key, and the rows of other tables that
// its requests carry values of (found by a column of the outcome's row). The outcome's own
// model (OutcomeTable) is made from these.
struct OperationTable
{
    struct Carried
    {
        QString name; // names the values on the console ("IGHBBEYANNAME.TESCILNO")
        QString table;
        QString link;        // the column of `table` that names the row
        QString parentField; // the outcome row's column that holds that value
        QStringList columns;
    };
    QString table;
    QString keyField;
    QList<Carried> carried;
};

// The customs operations, in the table's order (the table holds each once, at its place).
enum class CustomsOp {
    DailyOperationQuery,
    LineQuery,
    NotesQuery,
    DeclarationControl,
    SignedRegistration,
    GuidQuery,
    StatusQuery,
    ResultQuery,
    Cancellation,
    ProvisionalDeletion,
    ReadyNotification,
    OvertimeApplication,
    OvertimeCancellation,
    GlobalAccountApplication,
    GlobalAccountCancellation,
    GlobalAccountTransfer,
    DeclarationQuery,
    Count
};

struct CustomsOperation
{
    CustomsOp id;
    const char *name; // for the tests' messages
    RunStep step;
    RunPhase phase; // the queue walk's phase; Count for the other steps
    // The table whose rows it works, the data module's dataset over them, their status column
    // (none: every row the dataset selects is worked) and the values of it that it takes up.
    const char *queueTable;
    Dataset TDM1::*queue;
    const char *statusColumn;
    QList<WorkedStatus> statuses;
    // What its accepted outcome writes; none for a query, which the next run asks again. An
    // operation with outcome tables is one whose call a service can accept (needsClaim).
    QList<const OperationTable *> outcome;
    // The customs services it calls (their address entries); the declaration query's REST
    // address is the setting BeyannameAPIAdres instead.
    QList<gumruk::Unit> services;
};

// Every customs operation, in the run's order.
const QList<CustomsOperation> &customsOperations();
const CustomsOperation &customsOperation(CustomsOp id);

// Whether the operation's call is one a service can accept and act on (a send of any kind, a
// cancellation, a provisional-number deletion): its claim is committed before it leaves, and
// its answer is recorded as an outcome. Queries need none: they are asked again.
bool needsClaim(const CustomsOperation &op);

// The counter of a WSMESAJQUE row at `status`: the counter of the operation that takes it up,
// or of a status that the declaration application alone sets and that counts all the same
// (15, a message it is sending, counts as to send); None for any other.
QueueCounter messageQueueCounter(int status);
// A queue other than WSMESAJQUE that the counters count: every row of its dataset, into the
// counter of its operations. Each once, in the run's order.
struct CountedQueue
{
    Dataset TDM1::*queue;
    QueueCounter counter;
};
QList<CountedQueue> countedQueues();

// The tables the certificate operations' outcomes write (MedosOperation): the queue row, the
// certificate with what its requests carry, its documents.
const QList<const OperationTable *> &certificateOutcomeTables();
// Every table an outcome may write, each once: the customs operations', in their order, then
// the certificate operations'.
QList<const OperationTable *> allOutcomeTables();
