#pragma once
// What an accepted call answered, and how it reaches the database. Once a service has a
// request, its outcome is recorded before anything else the run does; a database that
// refuses the record ends the run, so nothing more goes out while nothing can be recorded,
// and the least record is kept in memory and posted first by the next run.
#include "platform/Errors.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

class ConsoleSink;
class Dataset;
class TDM1;
struct RunContext;

// One row's part of an outcome, by the row's table and key.
struct RowWrite
{
    QString table;
    QString keyField;
    QVariant key;
    QList<std::pair<QString, QVariant>> values;
};

// The least record of an accepted call: the status that says it went out and the GUID the
// service returned, so that it is never sent again and its queries can follow it up.
// `reference` and `guid` name it on the console.
struct AcceptedOutcome
{
    QString reference;
    QString guid;
    QList<RowWrite> writes;

    // Adds a value for the dataset's current row (its table and key).
    AcceptedOutcome &set(const Dataset &row, const QString &field, const QVariant &value);
};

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

// Outcomes of accepted calls that the database refused, kept for the next run.
class PendingOutcomes
{
public:
    void keep(const AcceptedOutcome &outcome) { m_outcomes.append(outcome); }
    bool isEmpty() const { return m_outcomes.isEmpty(); }
    // Posts the kept outcomes, oldest first, before the run sends anything (a row that is
    // gone takes nothing). A refusal keeps the rest and ends the run (RunEndedError); an
    // outcome whose values its row cannot take stays kept, with a red line.
    void postAll(TDM1 &dm, ConsoleSink &console);
    // True when a kept outcome belongs to the dataset's current row: the row went out and
    // must not be worked again before its record is in.
    bool holds(const Dataset &row) const;

private:
    QList<AcceptedOutcome> m_outcomes;
};

// Posts an accepted call's outcome by `post`. An error that the row's data causes is
// answered by posting the least record alone, once; a refusal (or a second failure) drops
// the unposted edits, keeps the least record in ctx.pending, writes one red line naming the
// reference and the GUID, and ends the run with OutcomeNotRecorded.
void postAccepted(RunContext &ctx, const AcceptedOutcome &least, const std::function<void()> &post);

// Runs one row's steps (a pass of the queue walk, a row of the application loops); a row
// whose accepted outcome is still kept is passed over with a red line. An error
// that the row's data causes (a text that does not convert, a malformed answer, a constraint
// the row breaks) drops the unposted edits, writes "HATA: " and the error in red, and ends
// only that row: false. A database that refuses work, or a lost connection, ends the run:
// the same red line (none when the outcome's own line is written), and the error goes on
// (as RunEndedError when the database refused).
bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps);
