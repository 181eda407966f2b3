#pragma once
// The claims of the calls as the database holds them (DOVREKTALEP): every call a service can
// accept is claimed before it leaves, by the installation that makes it, with the rows as the
// call left them, and its claim goes with its record.
#include "transfer/AcceptedOutcome.h"
#include "transfer/Installation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class Database;

// A claim as the database holds it: the call, which installation made it and when, and the
// rows as the call left them.
struct Claim
{
    QString id;
    QString installation, workstation, folder;
    QDateTime time;
    QList<OutcomeRow> rows;
    QString reference; // the outcome's reference, as the call's lines name it
    QString machine;   // the id of the machine that made the call; empty in an older claim
    // A row whose stored text does not read: the claim holds its rows whatever they hold
    // (its row stands in `rows` by its table and key alone).
    bool unreadable = false;
    // The rows as its lines name them: the reference, else the first row's table and key.
    QString named() const;
};

// A claim's time as its lines give it.
QString claimWhen(const QDateTime &t);

// Writes the claim's rows in a transaction of their own.
void insertClaim(Database &db, const Claim &c);
// Deletes the claim (nothing for an empty id); inside the caller's transaction when one is open.
void dropClaim(Database &db, const QString &id);
bool claimExists(Database &db, const QString &id);
// The claims that name the row, and all of them, each whole; a row this program did not write
// (a table or a version it does not know) makes the claim one that holds nothing it can
// compare.
QList<Claim> claimsOnRow(Database &db, const QString &table, const QVariant &key);
QList<Claim> allClaims(Database &db);
