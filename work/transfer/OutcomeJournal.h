#pragma once
// The journal of kept outcomes: one JSON object a line. It is written whole into a new file
// that then replaces the old one, and flushed to disk with its folder, so a power cut leaves
// either the old journal or the new one.
#include "transfer/AcceptedOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace journal {

// The tables an outcome writes, with their keys; the journal names no other (its names are
// joined into SQL text).
bool knownTable(const QString &table, const QString &keyField);

// One line for the outcome, without its line break.
QByteArray entry(const AcceptedOutcome &o);
// False for a line this program did not write as an entry.
bool parse(const QByteArray &line, AcceptedOutcome *o);

// Writes the outcomes (none: the file goes). False, with the reason, when it cannot.
bool write(const QString &path, const QList<AcceptedOutcome> &outcomes, QString *error);

struct ReadResult
{
    bool readable = true; // false: the file is there but cannot be read (*error says why)
    QString error;
    QList<AcceptedOutcome> outcomes;
    int unreadableEntries = 0;
};
ReadResult read(const QString &path);

// Renames the file aside as "<name>.bozuk-<yyyyMMdd-HHmmss>"; the new path, or empty with the
// reason.
QString setAside(const QString &path, QString *error);

} // namespace journal
