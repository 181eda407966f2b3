#pragma once
#include "platform/db/SqlDialect.h"

#include <QList>

class TDM1;

// The twelve MEDOS tables in their creation order: the six reference lists, the certificate
// table, its three detail tables (each with a foreign key to the certificate), the queue
// and the logins. The create statements hold the final shape of a new database; the
// directorate columns of MEDOS_GumrukListesi come only from the upgrade list.
const QList<SqlTable> &MEDOSTables();

// Creates every MEDOS table that does not exist yet; an existing table is never altered.
// Throws DatabaseError on a failing statement.
void CreateMEDOSTables(TDM1 &dm);
void CreateMEDOSTables(SqlRunner &runner, const SqlDialect &dialect);
