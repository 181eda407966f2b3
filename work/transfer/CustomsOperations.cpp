/*
 * Holds the table of customs operations that the run works. For each operation it gives the step,
 * the queue-walk phase, the queue table and dataset with its status column, and the statuses
 * worked, each paired with the counter it feeds. It also gives the outcome tables the operation's
 * call writes and the service units it calls. customsOperation looks an entry up by using its
 * CustomsOp value as an index. The other functions derive from the table which calls need a claim,
 * which counter a queue status feeds, which application queues are counted, and the full list of
 * outcome tables, including the MEDOS certificate tables.
 */
#include "transfer/CustomsOperations.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"

using gumruk::Unit;

namespace {

// Each OperationTable names a table and its key column, followed by a list of related entries
// (empty here). As a function-local static, each table has a single address, which
// allOutcomeTables relies on when it drops duplicates by pointer.
const OperationTable &wsMesajQue()
{
    static const OperationTable t{QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), {}};
    return t;
}

const OperationTable &wsMesaj()
{
    static const OperationTable t{QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), {}};
    return t;
}

// A ready notification's request carries its declarations' numbers and the sender's tax number.
const OperationTable &ighb()
{
    // There are two related entries, the TESCILNO column of IGHBBEYANNAME and the VERGINO column
    // of ADRES, each given with its table and the two column names that come with it.
    static const OperationTable t{
        QStringLiteral("IGHB"),
        QStringLiteral("IGHBID"),
        {{QStringLiteral("IGHBBEYANNAME.TESCILNO"), QStringLiteral("IGHBBEYANNAME"), QStringLiteral("IGHBID"),
          QStringLiteral("IGHBID"), {QStringLiteral("TESCILNO")}},
         {QStringLiteral("ADRES.VERGINO"), QStringLiteral("ADRES"), QStringLiteral("ADRESID"), QStringLiteral("ADRESID"),
          {QStringLiteral("VERGINO")}}}};
    return t;
}

const OperationTable &fazlaMesai()
{
    static const OperationTable t{QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), {}};
    return t;
}

const OperationTable &globalHesapBasvuru()
{
    // The key column here is BASVURUID, not a name formed from the table's name.
    static const OperationTable t{QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), {}};
    return t;
}

// The call for a queued message writes its queue row and its message row.
QList<const OperationTable *> messageRows()
{
    return {&wsMesajQue(), &wsMesaj()};
}

} // namespace

bool runsOnCounters(RunStep step)
{
    // Only the queue walk and the three application passes run on counters; the command pass, the
    // declaration query and Count answer false.
    switch (step) {
    case RunStep::QueueWalk:
    case RunStep::ReadyNotifications:
    case RunStep::Overtime:
    case RunStep::GlobalAccount:
        return true;
    case RunStep::CommandPass:
    case RunStep::DeclarationQuery:
    case RunStep::Count:
        break;
    }
    return false;
}

const QList<CustomsOperation> &customsOperations()
{
    using C = QueueCounter;
    using Op = CustomsOp;
    namespace M = MessageStatus;
    namespace R = ReadyNotificationStatus;
    namespace O = OvertimeStatus;
    namespace G = GlobalAccountStatus;
    // `walk` builds an entry for the WSMESAJQUE queue walk. The step QueueWalk, the dataset
    // DsWsMesajQue and the status column WSMQSTATU are fixed; only the phase and the lists vary.
    const auto walk = [](CustomsOp id, const char *name, RunPhase phase, QList<WorkedStatus> statuses,
                         QList<const OperationTable *> outcome, QList<Unit> services) {
        return CustomsOperation{id,
                                name,
                                RunStep::QueueWalk,
                                phase,
                                "WSMESAJQUE",
                                &TDM1::DsWsMesajQue,
                                "WSMQSTATU",
                                std::move(statuses),
                                std::move(outcome),
                                std::move(services)};
    };
    // `pass` builds an entry for a pass of its own over one table, and its phase is fixed to
    // RunPhase::Count.
    const auto pass = [](CustomsOp id, const char *name, RunStep step, const char *table, Dataset TDM1::*queue,
                         const char *statusColumn, QList<WorkedStatus> statuses, QList<const OperationTable *> outcome,
                         QList<Unit> services) {
        return CustomsOperation{id,
                                name,
                                step,
                                RunPhase::Count,
                                table,
                                queue,
                                statusColumn,
                                std::move(statuses),
                                std::move(outcome),
                                std::move(services)};
    };
    // This list must keep the order of CustomsOp, because customsOperation indexes it by the
    // enum's value. Each worked status is paired with the counter that a row at that status feeds.
    static const QList<CustomsOperation> operations = {
        // The daily operation lists that the command queue's rows ask for.
        pass(Op::DailyOperationQuery, "daily operation query", RunStep::CommandPass, "WSMESAJCOMMAND",
             &TDM1::DsWsMesajCommand, nullptr, {}, {}, {Unit::EGE_GUMRUK_WS_PROD}),
        // The send phase, by the message's kind. The line and notes queries are sends all the
        // same: the service takes the message and answers with its GUID.
        walk(Op::LineQuery, "line query", RunPhase::Send, {{M::ToSend, C::Gidecek}}, messageRows(),
             {Unit::EGE_HAT_BILDIR_WS_PROD}),
        walk(Op::NotesQuery, "notes query", RunPhase::Send, {{M::ToSend, C::Gidecek}}, messageRows(),
             {Unit::EGE_GIN_PROD}),
        walk(Op::DeclarationControl, "declaration control", RunPhase::Send, {{M::ToSend, C::Gidecek}}, messageRows(),
             {Unit::EGE_KONTROL_WS_PROD}),
        // An "already registered" answer looks the GUID up in the operation list.
        walk(Op::SignedRegistration, "signed registration", RunPhase::SignedRegistration,
             {{M::SignedToSend, C::Gidecek}}, messageRows(), {Unit::EGE_TESCIL_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        walk(Op::GuidQuery, "GUID query", RunPhase::Guid, {{M::Sent, C::Guid}}, {}, {Unit::EGE_GUMRUK_WS_PROD}),
        walk(Op::StatusQuery, "status query", RunPhase::Status, {{M::Sent, C::Guid}, {M::InProcess, C::Cevap}}, {},
             {Unit::EGE_GUMRUK_WS_PROD}),
        walk(Op::ResultQuery, "result query", RunPhase::Result,
             {{M::InProcess, C::Cevap}, {M::Correct, C::Cevap}, {M::Faulty, C::Cevap}, {M::ResultByReference, C::Cevap}},
             {}, {Unit::EGE_GUMRUK_WS_PROD}),
        walk(Op::Cancellation, "cancellation", RunPhase::Cancellation, {{M::InProcess, C::Cevap}}, messageRows(),
             {Unit::EGE_GUMRUK_WS_PROD}),
        // A row at 40 counts into no counter: a run that other rows start works it.
        walk(Op::ProvisionalDeletion, "provisional-number deletion", RunPhase::ProvisionalDeletion,
             {{M::DeleteProvisional, C::None}}, messageRows(), {Unit::EGE_GUMRUK_WS_PROD}),
        // The passes over the application tables: each request goes to its service, and its
        // result is fetched from the query service. Every row their datasets select counts.
        pass(Op::ReadyNotification, "ready notification", RunStep::ReadyNotifications, "IGHB", &TDM1::DsIGHB, "STATU",
             {{R::ToSend, C::Gidecek}, {R::Sent, C::Gidecek}}, {&ighb()},
             {Unit::EGE_IGHB_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        pass(Op::OvertimeApplication, "overtime application", RunStep::Overtime, "FAZLAMESAI", &TDM1::DsFazlaMesai,
             "STATU", {{O::ToSend, C::Gidecek}, {O::Sent, C::Gidecek}}, {&fazlaMesai()},
             {Unit::EGE_FAZLA_MESAI_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        pass(Op::OvertimeCancellation, "overtime cancellation", RunStep::Overtime, "FAZLAMESAI", &TDM1::DsFazlaMesai,
             "STATU", {{O::CancellationToSend, C::Gidecek}, {O::CancellationSent, C::Gidecek}}, {&fazlaMesai()},
             {Unit::EGE_FAZLA_MESAI_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        pass(Op::GlobalAccountApplication, "global-account application", RunStep::GlobalAccount, "GLOBALHESAPBASVURU",
             &TDM1::DsGlobalHesapBasvuru, "STATU", {{G::ToSend, C::Gidecek}, {G::Sent, C::Gidecek}},
             {&globalHesapBasvuru()}, {Unit::EGE_FAZLA_MESAI_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        pass(Op::GlobalAccountCancellation, "global-account cancellation", RunStep::GlobalAccount, "GLOBALHESAPBASVURU",
             &TDM1::DsGlobalHesapBasvuru, "STATU", {{G::CancellationToSend, C::Gidecek}, {G::CancellationSent, C::Gidecek}},
             {&globalHesapBasvuru()}, {Unit::EGE_FAZLA_MESAI_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        pass(Op::GlobalAccountTransfer, "global-account balance transfer", RunStep::GlobalAccount, "GLOBALHESAPBASVURU",
             &TDM1::DsGlobalHesapBasvuru, "STATU", {{G::TransferToSend, C::Gidecek}, {G::TransferSent, C::Gidecek}},
             {&globalHesapBasvuru()}, {Unit::EGE_FAZLA_MESAI_WS_PROD, Unit::EGE_GUMRUK_WS_PROD}),
        // Over REST, at the setting BeyannameAPIAdres.
        pass(Op::DeclarationQuery, "declaration-information query", RunStep::DeclarationQuery, "DOSYASORGU",
             &TDM1::DsDosyaSorgu, "MESAJSTATU", {{DeclarationQueryStatus::ToQuery, C::None}}, {}, {}),
    };
    return operations;
}

// The list is indexed directly with the enum value, so an entry out of place would answer for the
// wrong operation.
const CustomsOperation &customsOperation(CustomsOp id)
{
    // The table holds each operation at its place (tst_customsoperations).
    return customsOperations().at(qsizetype(id));
}

// A call needs a claim exactly when its entry lists outcome tables. That covers the three sends,
// signed registration, cancellation, provisional deletion and every application pass. It excludes
// the daily operation, GUID, status, result and declaration queries.
bool needsClaim(const CustomsOperation &op)
{
    return !op.outcome.isEmpty();
}

// The first queue-walk entry that lists the status decides. Sent is found first in the GUID query,
// giving Guid; InProcess is found first in the status query, giving Cevap; DeleteProvisional gives
// None. A status that no entry lists also gives None.
QueueCounter messageQueueCounter(int status)
{
    // Set by the declaration application while it sends the message; nothing takes it up.
    if (status == MessageStatus::BeingSent)
        return QueueCounter::Gidecek;
    for (const CustomsOperation &op : customsOperations())
        if (op.queue == &TDM1::DsWsMesajQue)
            for (const WorkedStatus &s : op.statuses)
                if (s.status == status)
                    return s.counter;
    return QueueCounter::None;
}

QList<CountedQueue> countedQueues()
{
    // Each counted application dataset gets one entry, with the counter of its first worked
    // status. The two FAZLAMESAI operations and the three GLOBALHESAPBASVURU operations each add
    // their dataset only once. The result is DsIGHB, DsFazlaMesai and DsGlobalHesapBasvuru, all
    // with Gidecek.
    QList<CountedQueue> out;
    for (const CustomsOperation &op : customsOperations()) {
        if (!runsOnCounters(op.step) || op.queue == &TDM1::DsWsMesajQue || op.statuses.isEmpty())
            continue;
        const QueueCounter counter = op.statuses.first().counter;
        if (counter == QueueCounter::None)
            continue;
        bool listed = false;
        for (const CountedQueue &q : out)
            listed = listed || q.queue == op.queue;
        if (!listed)
            out.append({op.queue, counter});
    }
    return out;
}

const QList<const OperationTable *> &certificateOutcomeTables()
{
    // The MEDOS outcome tables are kept apart from customsOperations, because no entry there lists
    // them; allOutcomeTables adds them to its list.
    static const OperationTable queue{QStringLiteral("MEDOS_MessageQue"), QStringLiteral("QUEID"), {}};
    // The related entries reach DOSYALAR, goods, invoices and documents. The single table
    // MEDOS_ATR_Mallar stands under two labels, Mallar and Mallar325, with three and five columns
    // respectively.
    static const OperationTable certificate{
        QStringLiteral("MEDOS_ATRBelgesi"),
        QStringLiteral("ATRID"),
        {{QStringLiteral("DOSYALAR.TESCILNO"), QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"),
          QStringLiteral("DOSYAID"), {QStringLiteral("TESCILNO")}},
         {QStringLiteral("DOSYALAR.TESCILTARIHI"), QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"),
          QStringLiteral("DOSYAID"), {QStringLiteral("TESCILTARIHI")}},
         {QStringLiteral("MEDOS_ATR_Mallar.Mallar"), QStringLiteral("MEDOS_ATR_Mallar"), QStringLiteral("ATRID"),
          QStringLiteral("ATRID"), {QStringLiteral("Bilgi"), QStringLiteral("Agirlik"), QStringLiteral("BirimId")}},
         // Form A's goods carry two columns more.
         {QStringLiteral("MEDOS_ATR_Mallar.Mallar325"), QStringLiteral("MEDOS_ATR_Mallar"), QStringLiteral("ATRID"),
          QStringLiteral("ATRID"),
          {QStringLiteral("Bilgi"), QStringLiteral("Agirlik"), QStringLiteral("BirimId"), QStringLiteral("PaketNo"),
           QStringLiteral("MenseKriteri")}},
         {QStringLiteral("MEDOS_ATR_Faturalar.Faturalar"), QStringLiteral("MEDOS_ATR_Faturalar"), QStringLiteral("ATRID"),
          QStringLiteral("ATRID"),
          {QStringLiteral("FaturaNo"), QStringLiteral("FaturaTarihi"), QStringLiteral("FaturaTutari"),
           QStringLiteral("FaturaDovizId")}},
         {QStringLiteral("MEDOS_ATR_Evraklar.Evraklar"), QStringLiteral("MEDOS_ATR_Evraklar"), QStringLiteral("ATRID"),
          QStringLiteral("ATRID"), {QStringLiteral("EvrakTurId"), QStringLiteral("Uzanti"), QStringLiteral("EvrakBase64")}}}};
    // MEDOS_ATR_Evraklar is an outcome table of its own, keyed by EVRAKID, as well as a related
    // entry of the certificate.
    static const OperationTable documents{QStringLiteral("MEDOS_ATR_Evraklar"), QStringLiteral("EVRAKID"), {}};
    static const QList<const OperationTable *> tables = {&queue, &certificate, &documents};
    return tables;
}

QList<const OperationTable *> allOutcomeTables()
{
    // Tables come out in order of first appearance: WSMESAJQUE, WSMESAJ, IGHB, FAZLAMESAI,
    // GLOBALHESAPBASVURU, then the three MEDOS tables. A repeated pointer is kept once, such as
    // the two message tables that six operations share.
    QList<const OperationTable *> out;
    const auto add = [&out](const OperationTable *t) {
        if (!out.contains(t))
            out.append(t);
    };
    for (const CustomsOperation &op : customsOperations())
        for (const OperationTable *t : op.outcome)
            add(t);
    for (const OperationTable *t : certificateOutcomeTables())
        add(t);
    return out;
}
