#pragma once
// What an accepted call answered, as one record of the rows it writes. Once a service has a
// request, its outcome is recorded before anything else the run does.
//
// An outcome is one list of row values, read from the answer before anything is posted; some
// of them are marked as its least record (the status that says the call went out, the GUID
// the service returned, the send time, a finished queue row's removal), which alone is posted
// when the row's own data refuses the whole record. Each row carries how the call left it (its
// status fields and what identifies the version that was sent), so that a record posted later
// is written only over the row as the call left it.
#include "transfer/CustomsOperations.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

class ConsoleSink;
class Database;
class Dataset;

// Which record a value belongs to: the whole one only, or the least one too.
enum class Part { Whole, Least };

// Rows other than the outcome's own that a request carries values of (the declarations of a
// ready notification, the sender's tax number), found by a column of the outcome's row; the
// operations' table names them.
using CarriedRows = OperationTable::Carried;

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

    // The outcome as its lines name it: the reference and the GUID (a MEDOS certificate by
    // its number alone).
    QString named() const;
    // A line of the outcome, on the console of its service.
    void say(ConsoleSink &console, const QString &line, const QString &colour) const;
};

// The text of a row's key, as claims and lines give it.
QString keyText(const QVariant &key);

// The table of the dataset's row as an outcome table; a DatabaseError of the row's data when
// it is none.
const OutcomeTable &outcomeTableOf(const Dataset &row);

// ---------------------------------------------------------------- the row as the call left it

// A dataset of its own on an outcome's row, by its key (positioned on the row when it is there).
std::unique_ptr<Dataset> openByKey(Database &db, const OutcomeRow &r);
// What of the version the call sent the row no longer holds: the names of the facts that
// differ, each once.
QStringList changedFacts(Database &db, const OutcomeRow &r, const Dataset &row);
// What of the row as the call left it is no longer so: empty when it stands; its change
// (the version facts, the status fields) otherwise.
QStringList rowChanges(Database &db, const OutcomeRow &r, const Dataset &row);
// How a call's rows stand now: the one judgment of "the row as the call left it", which the
// row guard, the post of a kept record and the start-up all go by. Only a fact counts as the
// record being in: every row holds the record's least values (a removed row gone), or a row
// holds the GUID the answer gave; a status moved on or another version is the fact that the
// row is no longer the call's. A missing, unreadable or foreign claim is never such a fact.
struct RowsStand
{
    // AsLeft: every row is there as the call left it. Recorded: the record is in (only with a
    // record). Gone: a row is no longer there. Changed: another version or another status. Unreadable: a row of the claim cannot be compared at all.
    enum Verdict { AsLeft, Recorded, Gone, Changed, Unreadable } verdict = AsLeft;
    QString change; // what is gone or changed, for the line
};
// `record`: the outcome whose rows these are, when its answer is known (a kept entry); null
// for a claim alone, whose rows carry no values. `opened`, when given, receives a dataset on
// each row by key, in the order of `rows`.
RowsStand judgeRows(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record,
                    std::vector<std::unique_ptr<Dataset>> *opened = nullptr);

// The rows of many claims read together, a few hundred a statement, for judging them one after
// the other (the start-up's and the run's report of held rows).
class RowsRead
{
public:
    RowsRead(Database &db, const QList<OutcomeRow> &rows);
    ~RowsRead();
    // A dataset positioned on the row as it was read; null when it was not there.
    Dataset *at(const OutcomeRow &r);

private:
    std::vector<std::unique_ptr<Dataset>> m_reads;
    QHash<QString, std::pair<Dataset *, int>> m_at;
};
RowsStand judgeRows(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record, RowsRead &read);
