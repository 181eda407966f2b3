#pragma once
// What the schema step shares with the MEDOS table creation, which lives with the MEDOS code
// in medos/ (MEDOS_TablesCreate.cpp) and is run by the schema step after the program's own
// tables: the two create patterns, and the two MEDOS entry points the schema step needs. Declared here so that the schema step does not reach
// up into medos/ for them.
#include "platform/db/SqlDialect.h"

#include <QList>

// The two create patterns: a guarded batch, and a tested create followed by the foreign keys
// and indexes (only when the table had to be created).
void SchemaCreateGuarded(SqlRunner &runner, const SqlDialect &dialect, const SqlTable &table);
void SchemaCreateTested(SqlRunner &runner, const SqlDialect &dialect, const SqlTable &table);

// The twelve MEDOS tables in their creation order: the six reference lists, the certificate
// table, its three detail tables (each with a foreign key to the certificate), the queue
// and the logins. The create statements hold the final shape of a new database; the
// directorate columns of MEDOS_GumrukListesi come only from the upgrade list.
const QList<SqlTable> &MEDOSTables();

// Creates every MEDOS table that does not exist yet; an existing table is never altered.
// Throws DatabaseError on a failing statement.
void CreateMEDOSTables(SqlRunner &runner, const SqlDialect &dialect);
