#pragma once
// What an accepted call answered, and how it reaches the database. Once a service has a
// request, its outcome is recorded before anything else the run does.
//
// An outcome is one list of row values, read from the answer before anything is posted; some
// of them are marked as its least record (the status that says the call went out, the GUID
// the service returned, the send time, a finished queue row's removal), which alone is posted
// when the row's own data refuses the whole record. Its posts go in together or not at all.
// A database that refuses the record ends the run: the whole outcome is then kept, in a
// journal beside the executable (in memory when the journal cannot be written), and posted as
// soon as the database takes it, before anything is sent, and only over the row as the call
// left it.
#include "platform/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

class ConsoleSink;
class Dataset;
class TDM1;
struct RunContext;

// The journal of kept outcomes, a working file beside the executable.
inline const QString kBekleyenKayitDosyasi = QStringLiteral("bekleyenkayitlar.jsonl");

// Which record a value belongs to: the whole one only, or the least one too.
enum class Part { Whole, Least };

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
    // How the call left the row: its status fields as they read then, and a digest of what
    // identifies the version that was sent.
    QList<std::pair<QString, QString>> state;
    QStringList versionFields;
    QByteArray versionDigest;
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
    QList<OutcomeRow> rows;
    QList<GuidListEntry> guidList;

    AcceptedOutcome() = default;
    explicit AcceptedOutcome(const QString &ref) : reference(ref) {}

    // Adds the dataset's current row with how the call leaves it: `stateFields` as they read
    // now and the digest of `versionFields`.
    void addRow(Dataset &ds, const QStringList &stateFields, const QStringList &versionFields);
    // A value for the row of `ds` (added before); a field set again takes the later value.
    AcceptedOutcome &set(Dataset &ds, const QString &field, const QVariant &value, Part part = Part::Whole);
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

// Outcomes of accepted calls that the database refused, oldest first, with their journal.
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
    // Reads the journal at start-up. A journal that cannot be read gives a red line and an
    // HATA| line; one with an entry that cannot be read is set aside under a new name (red
    // line and HATA| line) and the entries that could be read are kept.
    void load(ConsoleSink &console);
    // Keeps an outcome the database refused: in the journal, flushed to disk, when this
    // returns true; in memory only (with a red line that says so) when it returns false.
    bool keep(AcceptedOutcome outcome, ConsoleSink &console);
    bool isEmpty() const { return m_kept.isEmpty(); }

    // Holds an outcome in the journal while a call's further steps decide the record (the
    // operation-list query after a registration's error answer), so that a program that dies
    // meanwhile posts it at its next start; released when the phase leaves. Returns its mark,
    // 0 when it could not be written.
    quint64 hold(const AcceptedOutcome &outcome, ConsoleSink &console);
    void release(quint64 mark, ConsoleSink &console);

    // Posts the kept outcomes, oldest first, each over its row as the call left it (else
    // nothing is written, with a red line that names the change), each leaving the journal
    // once its post has committed. An outcome whose values its row cannot take stays kept, with
    // a red line. A database that still refuses keeps the rest, with a red line, and then
    // ends the run (EndsRun: RunEndedError) or leaves them for the next try (Waits).
    enum class Refusal { EndsRun, Waits };
    void postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal);
    // True when a kept outcome belongs to the dataset's current row: the row went out and
    // must not be worked again before its record is in.
    bool holds(const Dataset &row) const;

private:
    bool writeJournal(ConsoleSink &console);

    struct Kept
    {
        AcceptedOutcome outcome;
        bool onDisk = false; // in the journal file
        quint64 mark = 0;    // its hold mark; 0 for a kept one
    };
    // Appends the outcome, no longer tied to the pass's datasets.
    void append(const AcceptedOutcome &outcome, quint64 mark);

    QString m_path;
    QList<Kept> m_kept;
    quint64 m_nextMark = 1;
};

// Posts an accepted call's outcome through the pass's datasets, its posts together. An error
// that the row's data causes is answered by posting the least record alone, once, which is
// then what the rest of the pass reads. A refusal (or a second failure) drops the unposted
// edits, keeps the whole outcome in ctx.pending, writes one red line naming the reference
// and the GUID, and ends the run with OutcomeNotRecorded. A recorded removal of the pass's
// queue row sets ctx.KayitiKuyruktanCikart.
void postAccepted(RunContext &ctx, AcceptedOutcome outcome);

// Runs one row's steps (a pass of the queue walk, a row of the application loops); a row
// whose accepted outcome is still kept is passed over with a red line. An error
// that the row's data causes (a text that does not convert, a malformed answer, a constraint
// the row breaks) drops the unposted edits, writes "HATA: " and the error in red, and ends
// only that row: false. A database that refuses work, or a lost connection, ends the run:
// the same red line (none when the outcome's own line is written), and the error goes on
// (as RunEndedError when the database refused).
bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps);
