#pragma once
#include "platform/db/SqlDialect.h"

#include <QList>
#include <QString>

// The program's own tables in the order the schema step creates them (WSMESAJ first,
// DOSYASORGU, then the claims of calls, DOVREKTALEP, last). Tables with a foreign key or
// an index of their own are created by a tested create, the others by a guarded batch.
const QList<SqlTable> &DovrekTables();
// One of them by name (case-insensitive); nullptr when the name is not one of ours.
const SqlTable *DovrekTable(const QString &name);

// An index that the program's own reads of a table need once the table keeps its history
// (finished rows stay in the application tables, every GUID stays in the GUID list): without
// it every poll reads the whole table. Created on every start when missing, after the
// tables and the upgrade list; speed only, so a failure to create one does not end the start.
struct SchemaReadIndex
{
    QString table; // one of DovrekTables()
    SqlIndex index;
};
// The queue reads' status columns of IGHB, FAZLAMESAI and GLOBALHESAPBASVURU, the key of the
// GUID-list lookup and the declaration numbers of one ready notification.
const QList<SchemaReadIndex> &SchemaReadIndexes();

// One entry of the column-upgrade list.
struct SchemaUpgrade
{
    enum Kind { Add, AddWithDefault, Widen };
    int number;
    Kind kind;
    QString table;
    QString column;
    QString type;         // for Widen: the new type, varchar(newLength)
    QString nullity;      // "null" or "NULL", as the entry writes it
    QString defaultValue; // AddWithDefault only
    int oldLength;        // Widen only
    int newLength;        // Widen only
};

// The upgrade list in the order the entries run: entry 1 after IGHBBEYANNAME, entries 2-17
// after the MEDOS tables, the rest (including the last, WSMESAJ.WSGECICITESCILMESAJID) at
// the end of the step.
const QList<SchemaUpgrade> &SchemaUpgrades();

// The width of a varchar column once the schema step has run (create statements and the
// upgrade list), for cutting text to fit. -1 when the column is unknown or not varchar.
// Names are case-insensitive.
int SchemaVarcharWidth(const QString &table, const QString &column);
