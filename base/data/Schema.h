#pragma once
#include "data/SchemaSteps.h"
#include "platform/db/SqlDialect.h"

#include <QString>
#include <QStringList>

class TDM1;

// The schema step of the data module's creation: creates the program's tables when they are
// missing, removes the obsolete WSMESAJCEVAP, creates the MEDOS tables, runs the
// column-upgrade list in its stretches and at last creates the missing read indexes. Every
// statement is guarded, so a database that is already current is left unchanged. No
// transaction encloses the step: the first failing statement throws DatabaseError and what
// ran before it stays, except that an index that cannot be created only ends up in the
// returned lines (console texts, for red lines at start-up) and the step goes on.
QStringList RunSchemaStep(TDM1 &dm);
QStringList RunSchemaStep(SqlRunner &runner, const SqlDialect &dialect);

// The declaration application's tables that the program reads or writes (DOSYALAR, ADRES,
// KULLANICI, SABITLER, PROGRAMSTATUS, FAALIYETRAPOREK) that the database lacks, in that order.
// The tables it only extends are not asked for: their upgrade entries skip a missing table.
QStringList MissingPeerTables(SqlRunner &runner, const SqlDialect &dialect);

// Creates every read index (SchemaReadIndexes) whose table has no index of that name. A
// failing statement does not throw: its console text is returned and the next index is tried.
QStringList CreateReadIndexes(SqlRunner &runner, const SqlDialect &dialect);

// Runs the upgrade entries numbered first..last (inclusive) in list order.
void RunSchemaUpgrades(SqlRunner &runner, const SqlDialect &dialect, int first, int last);

// The upgrade routines. A missing table is skipped without a statement; a failing statement
// throws. The names come only from the upgrade list.
void TabloKolonEkle(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                    const QString &KolonAdi, const QString &Tipi, const QString &NullDurumu);
void TabloKolonEkleWithValues(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                              const QString &KolonAdi, const QString &Tipi, const QString &NullDurumu,
                              const QString &StandartDeger);
void TabloStringKolonGuncelle(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                              const QString &KolonAdi, quint16 EskiUzunluk, quint16 YeniUzunluk,
                              const QString &NullDurumu, bool KonstSil = false,
                              const QString &KonstName = QString());

// The same through the data module's command TvCommand and scratch query TVQuery.
void TabloKolonEkle(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi, const QString &Tipi,
                    const QString &NullDurumu);
void TabloKolonEkleWithValues(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi,
                              const QString &Tipi, const QString &NullDurumu, const QString &StandartDeger);
void TabloStringKolonGuncelle(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi,
                              quint16 EskiUzunluk, quint16 YeniUzunluk, const QString &NullDurumu,
                              bool KonstSil = false, const QString &KonstName = QString());

// SqlRunner over the data module: statements through TvCommand, queries through TVQuery
// (closed, given its one line, opened, read, closed again).
class DataModuleSqlRunner : public SqlRunner
{
public:
    explicit DataModuleSqlRunner(TDM1 &dm) : m_dm(dm) {}
    void exec(const QString &sql, const QVariantMap &params = {}) override;
    QList<SqlRow> query(const QString &sql, const QVariantMap &params = {}) override;

private:
    TDM1 &m_dm;
};
