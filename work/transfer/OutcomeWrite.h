#pragma once
// How an accepted call's record goes into its rows: its posts together (the whole record in
// one transaction), with the GUID-list rows of the whole record and the deletion of its claim;
// a kept one only over its rows as the call left them.
#include "transfer/AcceptedOutcome.h"

#include <QString>

class Database;
class TDM1;

// Who takes the rows an outcome removes out of their tables: the queue walk does it for the
// pass's queue row, else the record's own transaction.
enum class RemovedRows { Leave, Delete };

// Adds the WSMESAJGUIDLIST row for file, GUID and reference unless it is there already.
void MesajGuidListEkle(TDM1 &dm, int DosyaID, const QString &MesajGUID, const QString &MesajRefID, int MesajTuru);

// Posts the record through the datasets that hold its rows in the pass (a row added by its
// key alone, and one to be deleted, through a dataset of its own), its claim deleted with it:
// the whole record in one transaction, the least record (`leastOnly`) row by row, as each post
// commits, so that what a row takes stays. Once it is in, the pass's datasets let go of the
// rows it deleted.
void writePassRecord(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly, RemovedRows removed);

// The first row of the outcome that is no longer there, as the line names it; empty when
// every row is.
QString goneRow(Database &db, const AcceptedOutcome &o);

// What a kept outcome finds of its rows (judgeRows).
using RowsFound = RowsStand;

// Posts a kept outcome through datasets of its own, over its rows as the call left them
// (judgeRows, with its record: a missing claim counts for nothing); removed rows leave their
// table with the record, and its claim goes with it. An outcome that is not posted (its row
// changed or gone, or in already) takes its claim along too.
RowsFound writeKept(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly);

// The red line of an outcome whose least record alone went in.
QString leastOnlyLine(const AcceptedOutcome &o, const QString &failure);
