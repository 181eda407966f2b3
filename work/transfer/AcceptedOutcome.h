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
#include "platform/db/Database.h"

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
    // The claim of the call in the database (CallClaim), which the post deletes with it.
    QString claim;
    // The line that says what the answer was, written once the record is in (also when a
    // later start posts it).
    QString doneLine, doneColour;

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

// The time of an accepted call's record: the server's time read with its claim, before the
// call went out (so nothing is read between the answer and the journal); the workstation's
// when there is no claim.
QDateTime kayitZamani(const RunContext &ctx);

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

// The row's pass ends with its red line written: its call is not made (the row is held by a
// claim or a kept outcome), or its row was deleted while the call was on the wire. The run
// goes on with the next row.
class RowPassEnded : public DovrekError
{
public:
    explicit RowPassEnded(const QString &message) : DovrekError(QStringLiteral("ERowPassEnded"), message) {}
};

// The installation that makes the calls: known by a file beside the executable, so a moved
// folder stays the same installation and another folder or workstation is another.
struct Installation
{
    QString id;
    QString workstation;
    QString folder;
    // Reads "kurulum.kimlik" in `folder` (its id, the workstation and folder of the last
    // start), making it at the first start. A folder moved keeps its id; a copy (the first
    // folder still holds the id) or one started on another workstation gets a new one. When
    // a new id cannot be written, the installation is known by its workstation and folder
    // (`problem` says why).
    static Installation of(const QString &folder, QString *problem);
};
inline const QString kKurulumDosyasi = QStringLiteral("kurulum.kimlik");

// A claim as the database holds it: the call, which installation made it and when, and the
// rows as the call left them.
struct Claim
{
    QString id;
    QString installation, workstation, folder;
    QDateTime time;
    QList<OutcomeRow> rows;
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
    // Who claims the calls (the installation's identity); without one nothing is claimed.
    void setInstallation(const Installation &installation) { m_installation = installation; }
    const Installation &installation() const { return m_installation; }
    // Reads the journal at start-up; entries of an older journal that name no database are
    // `database`'s (the one the program works). A journal that cannot be read gives a red
    // line and an HATA| line and is left as it is (read again before every later post, and
    // until then every claimed row of this installation is held); unreadable lines are set
    // aside under a new name (red line and HATA| line) and the whole entries are kept.
    void load(ConsoleSink &console, const DatabaseIdentity &database);
    bool isEmpty() const { return m_kept.isEmpty(); }

    // Before a call that a service can accept leaves: commits the claim of `guard`'s rows
    // (how the call leaves them), with the server's time, which is the record's time. A row
    // that a claim or a kept outcome still holds is not sent: its red line, and RowPassEnded.
    // The claim is taken by the outcome recorded next; else claimEnded() deletes it.
    void claim(TDM1 &dm, ConsoleSink &console, const AcceptedOutcome &guard);
    // The call is over: a claim that no outcome took goes (the call was not accepted, or its
    // answer was not one to record).
    void claimEnded(TDM1 &dm);
    // The time read with the claim of the call under way; invalid without one.
    QDateTime claimTime() const { return m_active.time; }

    // An accepted outcome of `database`, before its first post: in the journal, flushed, when
    // this returns (else in memory, with a red line once for each reason). `replaces`: the
    // mark of a held outcome this one decides. Returns its mark.
    quint64 record(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console, quint64 replaces = 0);
    // Its post has committed (or its row was gone): it leaves the journal (with the outcome
    // it replaces).
    void posted(quint64 mark, ConsoleSink &console);
    // Its post was refused: it is kept for the next try. True when it is on disk.
    bool refused(quint64 mark);

    // An outcome held back while a call's further steps decide the record (the operation-list
    // query after a registration's error answer); the program that dies meanwhile posts it at
    // its next start. Released when the phase leaves: when nothing decided it by then (the
    // phase failed), it is kept and posted as it stands. Returns its mark.
    quint64 holdBack(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console);
    void release(quint64 mark);

    // Posts the kept outcomes of `dm`'s database, oldest first, each over its row as the call
    // left it (else nothing is written, with a red line that names the change), each leaving
    // the journal once its post has committed. An outcome whose values its row cannot take
    // stays kept, with a red line. A database that still refuses keeps the rest, with a red
    // line, and then ends the run (EndsRun: RunEndedError) or leaves them for the next try
    // (Waits). Outcomes of another database are neither posted nor dropped.
    enum class Refusal { EndsRun, Waits };
    void postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal);
    // A red line for every other database that kept outcomes belong to, and for every call
    // that another installation claimed and whose row still stands as the call left it.
    void reportOthers(TDM1 &dm, ConsoleSink &console);
    // False, with a red line, when the row must not be worked: a kept outcome (of any
    // database) or a claim of a call holds it while the row stands as the call left it. A
    // claim whose row has changed since, or one of this installation whose call left no
    // record (a kill while it was on the wire), goes, with a line.
    bool mayWork(TDM1 &dm, ConsoleSink &console, const Dataset &row, bool medos = false);

private:
    struct Kept
    {
        enum State { InFlight, HeldBack, Waiting } state = InFlight;
        AcceptedOutcome outcome;
        quint64 mark = 0;
        QString id;       // its journal entry; empty when it is not on disk
        DatabaseIdentity database;
        QString replacesId;
    };
    struct ActiveClaim
    {
        QString id;
        QDateTime time;
        bool taken = false;
        bool medos = false;
    };
    qsizetype indexOf(quint64 mark) const;
    quint64 add(AcceptedOutcome &outcome, const DatabaseIdentity &database, Kept::State state, ConsoleSink &console,
                quint64 replaces);
    void leaveJournal(const QStringList &ids, ConsoleSink *console);
    void journalFailed(ConsoleSink &console, const QString &error);
    void readJournal(ConsoleSink &console, const DatabaseIdentity &database);
    void reportOtherDatabases(ConsoleSink &console, const DatabaseIdentity &database) const;
    static QString claimHeldLine(const QString &where, const Claim &c);
    // Whether the row (`table` and `key`) may be worked; see mayWork.
    bool mayWork(TDM1 &dm, ConsoleSink &console, const QString &table, const QVariant &key, bool medos);

    QString m_path;
    Installation m_installation;
    std::unique_ptr<journal::File> m_file;
    bool m_unreadable = false; // the journal could not be read: what it holds is unknown
    QList<Kept> m_kept;
    quint64 m_nextMark = 1;
    QString m_reportedError; // the journal's last write error, reported once
    ActiveClaim m_active;
    ConsoleSink *m_claimConsole = nullptr;
    QStringList m_undropped; // claims of calls that ended without an outcome, not yet deleted
};

// The claim of one call, for the time it is under way: made before the call leaves, and gone
// with it unless an outcome recorded meanwhile took it.
class CallClaim
{
public:
    CallClaim(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, const AcceptedOutcome &guard);
    CallClaim(RunContext &ctx, const AcceptedOutcome &guard);
    ~CallClaim();
    CallClaim(const CallClaim &) = delete;
    CallClaim &operator=(const CallClaim &) = delete;

private:
    TDM1 &m_dm;
    PendingOutcomes *m_pending;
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
// that a kept outcome or a claim holds is passed over with a red line (mayWork). An error
// that the row's data causes (a text that does not convert, a malformed answer, a constraint
// the row breaks) drops the unposted edits, writes "HATA: " and the error in red, and ends
// only that row: false. A database that refuses work, or a lost connection, ends the run:
// the same red line (none when the outcome's own line is written), and the error goes on
// (as RunEndedError when the database refused).
bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps);
