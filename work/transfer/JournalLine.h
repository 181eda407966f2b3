#pragma once
// A line of the journal of accepted outcomes: an outcome kept (with its own id and the
// database it belongs to) or the removal of one, as JSON with a checksum of its own, so that a
// line torn by a kill, a power cut or a full disk is told from a whole one. Also the text of
// a row as a call left it, which the claim of the call keeps in the database.
#include "platform/db/Database.h"
#include "transfer/AcceptedOutcome.h"

#include <QByteArray>
#include <QString>

namespace journal {

struct Entry
{
    QString id;                // unique over the program's lives
    DatabaseIdentity database; // the database it was made for; empty in an older journal
    QString replaces;          // the id of an entry this one takes the place of (a held outcome decided)
    AcceptedOutcome outcome;
};

// An id no other entry has had.
QString newId();

// The line of an entry, or of the removal of one, without its line break.
QByteArray entryLine(const Entry &e);
QByteArray removalLine(const QString &id);

// A row as a call left it (its table, key, status fields and version, no values), as the
// claim of the call keeps it in the database; false for anything this program does not write.
// `reference` names the call's outcome in the lines of whoever finds the claim; `machine` is the
// id of the machine that made the call.
QByteArray rowGuardText(const OutcomeRow &r, const QString &reference = QString(), const QString &machine = QString());
bool rowGuardFromText(const QByteArray &text, OutcomeRow *out, QString *reference = nullptr, QString *machine = nullptr);

// What a line holds.
struct Line
{
    enum Kind { Bad, Kept, Removed } kind = Bad;
    Entry entry;   // Kept
    QString id;    // Removed
};
Line parseLine(const QByteArray &line);

} // namespace journal
