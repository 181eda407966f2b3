#pragma once
// What an accepted call answered, and how it reaches the database. Once a service has a
// request, its outcome is recorded before anything else the run does.
//
// An outcome is one list of row values, read from the answer before anything is posted; some
// of them are marked as its least record (the status that says the call went out, the GUID
// the service returned, the send time, a finished queue row's removal), which alone is posted
// when the row's own data refuses the whole record. Its posts go in together or not at all.
// It is in a journal beside the executable before its post can wait on anybody (in memory
// when the journal cannot be written). A database that refuses the record ends the run: the
// whole outcome is then kept and posted as soon as the database takes it, before anything is
// sent, and only into its own database, over the row as the call left it.
#include "platform/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

class ConsoleSink;
class Database;
class Dataset;
class TDM1;
struct RunContext;

// The journal of accepted outcomes, a working file beside the executable.
inline const QString kBekleyenKayitDosyasi = QStringLiteral("bekleyenkayitlar.jsonl");

// Which record a value belongs to: the whole one only, or the least one too.
enum class Part { Whole, Least };

// Rows other than the outcome's own that a request carries values of (the declarations of a
// ready notification, the sender's tax number), found by a column of the outcome's row.
struct CarriedRows
{
    QString name;        // names the values on the console ("IGHBBEYANNAME.TESCILNO")
    QString table;
    QString link;        // the column of `table` that names the row
    QString parentField; // the outcome row's column that holds that value
    QStringList columns;
};

// A table an accepted call's outcome may write, its key, and the other rows its requests
// may carry. These are all the journal accepts: its names are joined into SQL text.
struct OutcomeTable
{
    QString table;
    QString keyField;
    QList<CarriedRows> carried;
    const CarriedRows *carriedRows(const QString &name) const;
};
const QList<OutcomeTable> &outcomeTables();
const OutcomeTable *outcomeTable(const QString &table, const QString &keyField);

// One value that identifies the version a request carried: a column of the row, or the
// values of a CarriedRows set; kept as a digest.
struct VersionFact
{
    QString name;
    QByteArray digest;
};
using VersionFacts = QList<VersionFact>;

// The CarriedRows sets `names` of the table of `row`, as the database holds them now. Read
// before the call goes out, so that no read waits between the answer and its record.
VersionFacts carriedFacts(Database &db, const Dataset &row, const QStringList &names);

// One row of an outcome, by its table and key.
struct OutcomeRow
{
    struct Value
    {
        QString field;
        QVariant value;
        bool least = false;
    };
    QString table;
    QString keyField;
    QVariant key;
    QList<Value> values;
    // The record takes the row out of its table (a finished queue row): the walk at the end of
    // the pass, a kept record when it is posted.
    bool removed = false;
    // How the call left the row: its status fields as they read then, and what identifies
    // the version that was sent (never a login).
    QList<std::pair<QString, QString>> state;
    VersionFacts version;
    // An older journal's one digest over these fields, in place of `version`.
    QStringList legacyFields;
    QByteArray legacyDigest;
    // The dataset that holds the row while the pass works it; not kept.
    Dataset *live = nullptr;
};

// A WSMESAJGUIDLIST row that the whole record adds (MesajGuidListEkle).
struct GuidListEntry
{
    int dosyaId = 0;
    QString guid;
    QString refId;
    int tur = 1;
};

struct AcceptedOutcome
{
    QString reference; // names the outcome on the console
    QString guid;      // the GUID the service returned, if any
    bool medos = false; // its lines go to the MEDOS console
    QList<OutcomeRow> rows;
    QList<GuidListEntry> guidList;

    AcceptedOutcome() = default;
    explicit AcceptedOutcome(const QString &ref) : reference(ref) {}

    // Adds the dataset's current row with how the call leaves it: `stateFields` as they read
    // now, `versionFields` of the row and the values `carried` (carriedFacts) of other rows
    // that the request carried. Its table must be an outcome table.
    void addRow(Dataset &ds, const QStringList &stateFields, const QStringList &versionFields,
                const VersionFacts &carried = {});
    // Adds the current row of `ds`, a dataset that walks several rows, as a row the record
    // writes by its key alone; returns its index for set().
    qsizetype addKeyedRow(const Dataset &ds);
    // A value for the row of `ds` (added before); a field set again takes the later value.
    AcceptedOutcome &set(Dataset &ds, const QString &field, const QVariant &value, Part part = Part::Whole);
    AcceptedOutcome &set(qsizetype row, const QString &field, const QVariant &value, Part part = Part::Whole);
    // The row of `ds` leaves its table once recorded; part of the least record.
    AcceptedOutcome &remove(Dataset &ds);
    bool hasLeast() const;
};

// The database server's time for an accepted call's record, read before anything is posted;
// the workstation's when the server cannot be asked (the record is then kept all the same).
QDateTime kayitZamani(TDM1 &dm);

// The run ends because the database refuses work; its red line is written.
class RunEndedError : public DatabaseError
{
public:
    explicit RunEndedError(const QString &message) : DatabaseError(message) {}
};

// An accepted call's outcome could not be recorded: the run ends.
class OutcomeNotRecorded : public RunEndedError
{
public:
    explicit OutcomeNotRecorded(const QString &message) : RunEndedError(message) {}
};

namespace journal {
class File;
}

// The outcomes of accepted calls from the moment they are read from the answer until their
// post has committed, oldest first, with their journal: each is on disk before its post can
// wait on anybody, so a program killed at any moment finds it at its next start. One whose
// post the database refused is kept and posted as soon as the database takes it, before
// anything is sent, and only into its own database, over the row as the call left it.
class PendingOutcomes
{
public:
    // `journalPath` empty: outcomes are kept in memory only.
    explicit PendingOutcomes(const QString &journalPath = QString());
    // Outcomes that never reached the journal are lost with the program: an HATA| line each.
    ~PendingOutcomes();
    PendingOutcomes(const PendingOutcomes &) = delete;
    PendingOutcomes &operator=(const PendingOutcomes &) = delete;

    const QString &journalPath() const { return m_path; }
    // Reads the journal at start-up; entries of an older journal that name no database are
    // `database`'s (the one the program works). A journal that cannot be read gives a red
    // line and an HATA| line and is left as it is; unreadable lines are set aside under a new
    // name (red line and HATA| line) and the whole entries are kept.
    void load(ConsoleSink &console, const QString &database);
    bool isEmpty() const { return m_kept.isEmpty(); }

    // An accepted outcome of `database`, before its first post: in the journal, flushed, when
    // this returns (else in memory, with a red line once for each reason). `replaces`: the
    // mark of a held outcome this one decides. Returns its mark.
    quint64 record(const AcceptedOutcome &outcome, const QString &database, ConsoleSink &console,
                   quint64 replaces = 0);
    // Its post has committed: it leaves the journal (with the outcome it replaces).
    void posted(quint64 mark, ConsoleSink &console);
    // Its post was refused: it is kept for the next try. True when it is on disk.
    bool keep(quint64 mark);

    // An outcome held while a call's further steps decide the record (the operation-list
    // query after a registration's error answer); the program that dies meanwhile posts it at
    // its next start. Released when the phase leaves: when nothing decided it by then (the
    // phase failed), it is kept and posted as it stands. Returns its mark.
    quint64 hold(const AcceptedOutcome &outcome, const QString &database, ConsoleSink &console);
    void release(quint64 mark);

    // Posts the kept outcomes of `dm`'s database, oldest first, each over its row as the call
    // left it (else nothing is written, with a red line that names the change), each leaving
    // the journal once its post has committed. An outcome whose values its row cannot take
    // stays kept, with a red line. A database that still refuses keeps the rest, with a red
    // line, and then ends the run (EndsRun: RunEndedError) or leaves them for the next try
    // (Waits). Outcomes of another database are neither posted nor dropped.
    enum class Refusal { EndsRun, Waits };
    void postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal);
    // A red line for every other database that kept outcomes belong to.
    void reportOtherDatabases(ConsoleSink &console, const QString &database) const;
    // True when a kept outcome of `database` belongs to the dataset's current row: the row
    // went out and must not be worked again before its record is in.
    bool holds(const Dataset &row, const QString &database) const;

private:
    struct Kept
    {
        enum State { InFlight, Held, Waiting } state = InFlight;
        AcceptedOutcome outcome;
        quint64 mark = 0;
        QString id;       // its journal entry; empty when it is not on disk
        QString database;
        QString replacesId;
    };
    qsizetype indexOf(quint64 mark) const;
    quint64 add(const AcceptedOutcome &outcome, const QString &database, Kept::State state, ConsoleSink &console,
                quint64 replaces);
    void leaveJournal(const QStringList &ids, ConsoleSink *console);
    void journalFailed(ConsoleSink &console, const QString &error);

    QString m_path;
    std::unique_ptr<journal::File> m_file;
    QList<Kept> m_kept;
    quint64 m_nextMark = 1;
    QString m_reportedError; // the journal's last write error, reported once
};

// Who takes the rows an outcome removes out of their tables: the queue walk does it for the
// pass's queue row, else the record's own transaction.
enum class RemovedRows { Leave, Delete };

// Posts an accepted call's outcome through the datasets that hold its rows, its posts
// together, after putting it into the journal. An error that the row's data causes is
// answered by posting the least record alone, once, which is then what the rest of the pass
// reads. A refusal (or a second failure) drops the unposted edits, keeps the whole outcome,
// writes one red line naming the reference and the GUID, and throws OutcomeNotRecorded.
// `replaces`: the mark of an outcome held for it (PendingOutcomes::hold).
void postOutcome(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, AcceptedOutcome outcome,
                 quint64 replaces = 0, RemovedRows removed = RemovedRows::Leave);
// The record of a call that may simply be asked again (a query): its posts together, its
// removed rows taken out with it, nothing kept; throws DatabaseError when refused.
void postRecord(TDM1 &dm, const AcceptedOutcome &record);
// The same in the queue walk: a recorded removal of the pass's queue row sets
// ctx.KayitiKuyruktanCikart.
void postAccepted(RunContext &ctx, AcceptedOutcome outcome, quint64 replaces = 0);

// Runs one row's steps (a pass of the queue walk, a row of the application loops); a row
// whose accepted outcome is still kept is passed over with a red line. An error
// that the row's data causes (a text that does not convert, a malformed answer, a constraint
// the row breaks) drops the unposted edits, writes "HATA: " and the error in red, and ends
// only that row: false. A database that refuses work, or a lost connection, ends the run:
// the same red line (none when the outcome's own line is written), and the error goes on
// (as RunEndedError when the database refused).
bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps);
