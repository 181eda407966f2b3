/*
 * Carries out the schema step over an abstract SqlRunner, with every statement text built by a
 * SqlDialect. DataModuleSqlRunner adapts the data module's TvCommand and TVQuery to that runner,
 * and the TDM1 overloads are thin wrappers that build one and take the dialect from dm.TarvoDB.
 * RunSchemaStep creates the program's tables from their DovrekTable definitions, drops an obsolete
 * table, creates the MEDOS tables and runs the numbered upgrade entries in stretches, each placed
 * after the tables it names exist. The upgrade routines first look up the table's catalogue id,
 * then hand it to the dialect, which decides whether a column is added or widened.
 */
#include "data/Schema.h"

#include "data/DataModule1.h"
#include "data/SchemaSteps.h"
#include "data/SchemaTables.h"
#include "platform/Errors.h"

#include <QUuid>

#include <climits>

// ---------------------------------------------------------------------------------------
// DataModuleSqlRunner

void DataModuleSqlRunner::exec(const QString &sql, const QVariantMap &params)
{
    Dataset &cmd = m_dm.TvCommand;
    // TvCommand is shared, so closing it first drops any earlier statement before the new text and
    // parameters are set.
    cmd.close();
    cmd.setSql(sql);
    // Parameters are bound by name from the map; an empty map binds none.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        cmd.setParam(it.key(), it.value());
    cmd.execSql();
}

QList<SqlRow> DataModuleSqlRunner::query(const QString &sql, const QVariantMap &params)
{
    Dataset &q = m_dm.TVQuery;
    q.close();
    q.setSql(QStringList{sql});
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
    QList<SqlRow> rows;
    // On any exception TVQuery is closed before the rethrow, so the next query does not find it
    // still open.
    try {
        q.open();
        // Field names are taken once after open; each row becomes a map from every field name to
        // its value, so an empty result gives an empty list.
        const QStringList fields = q.fieldNames();
        for (q.first(); !q.eof(); q.next()) {
            SqlRow row;
            for (const QString &f : fields)
                row.insert(f, q.value(f));
            rows.append(row);
        }
    } catch (...) {
        q.close();
        throw;
    }
    q.close();
    return rows;
}

// ---------------------------------------------------------------------------------------
// Create patterns

void SchemaCreateGuarded(SqlRunner &runner, const SqlDialect &dialect, const SqlTable &table)
{
    runner.exec(dialect.createTableSql(table, true));
}

void SchemaCreateTested(SqlRunner &runner, const SqlDialect &dialect, const SqlTable &table)
{
    // The dialect's existence query answers with a row when the table is there; any row, whatever
    // it holds, counts as present.
    if (!runner.query(dialect.tableExistsSql(table.name)).isEmpty())
        return; // an existing table keeps its shape, with or without its keys
    runner.exec(dialect.createTableSql(table, false));
    for (const SqlForeignKey &fk : table.foreignKeys)
        dialect.addForeignKey(runner, table, fk);
    for (const SqlIndex &idx : table.indexes)
        runner.exec(dialect.createIndexSql(table, idx, false));
}

// ---------------------------------------------------------------------------------------
// Upgrade routines

namespace {

// The object test: any catalogue object of that name, the first row decides. Empty when absent.
QString objectId(SqlRunner &runner, const SqlDialect &dialect, const QString &table)
{
    // Only the first row is read. The id column is looked up as "id" and then in any letter case,
    // since drivers may report the name differently. No row, or no such column, gives an empty
    // text, which callers treat as a missing table.
    const QList<SqlRow> rows = runner.query(dialect.objectIdSql(table));
    if (rows.isEmpty())
        return QString();
    const SqlRow &row = rows.first();
    auto it = row.constFind(QStringLiteral("id"));
    if (it == row.cend()) {
        for (auto f = row.cbegin(); f != row.cend(); ++f) {
            if (f.key().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) { it = f; break; }
        }
    }
    return it == row.cend() ? QString() : it.value().toString();
}

} // namespace

void TabloKolonEkle(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                    const QString &KolonAdi, const QString &Tipi, const QString &NullDurumu)
{
    const QString id = objectId(runner, dialect, TabloAdi);
    if (id.isEmpty())
        return;
    dialect.addColumnIfMissing(runner, TabloAdi, id, KolonAdi, Tipi, NullDurumu);
}

void TabloKolonEkleWithValues(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                              const QString &KolonAdi, const QString &Tipi, const QString &NullDurumu,
                              const QString &StandartDeger)
{
    const QString id = objectId(runner, dialect, TabloAdi);
    if (id.isEmpty())
        return;
    dialect.addColumnIfMissing(runner, TabloAdi, id, KolonAdi, Tipi, NullDurumu, StandartDeger);
}

void TabloStringKolonGuncelle(SqlRunner &runner, const SqlDialect &dialect, const QString &TabloAdi,
                              const QString &KolonAdi, quint16 EskiUzunluk, quint16 YeniUzunluk,
                              const QString &NullDurumu, bool KonstSil, const QString &KonstName)
{
    const QString id = objectId(runner, dialect, TabloAdi);
    // Nothing happens unless the column has exactly the old length, so a column already widened,
    // or of another width, is left alone and a rerun changes nothing.
    if (id.isEmpty() || !dialect.columnHasLength(runner, TabloAdi, id, KolonAdi, EskiUzunluk))
        return;
    if (KonstSil) {
        const QString drop = dialect.dropPrimaryKeySql(TabloAdi, KonstName);
        if (!drop.isEmpty())
            runner.exec(drop);
    }
    // The id is asked again after the key drop, and the widen runs only if the table is still
    // found.
    const QString id2 = objectId(runner, dialect, TabloAdi);
    if (!id2.isEmpty())
        dialect.widenVarchar(runner, TabloAdi, id2, KolonAdi, EskiUzunluk, YeniUzunluk, NullDurumu);
    if (KonstSil) {
        const QString add = dialect.addPrimaryKeySql(TabloAdi, KonstName, KolonAdi);
        if (!add.isEmpty())
            runner.exec(add);
    }
}

// Each of the three data-module overloads wraps dm in a DataModuleSqlRunner and takes the dialect
// from dm.TarvoDB.
void TabloKolonEkle(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi, const QString &Tipi,
                    const QString &NullDurumu)
{
    DataModuleSqlRunner runner(dm);
    TabloKolonEkle(runner, dm.TarvoDB.dialect(), TabloAdi, KolonAdi, Tipi, NullDurumu);
}

void TabloKolonEkleWithValues(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi,
                              const QString &Tipi, const QString &NullDurumu, const QString &StandartDeger)
{
    DataModuleSqlRunner runner(dm);
    TabloKolonEkleWithValues(runner, dm.TarvoDB.dialect(), TabloAdi, KolonAdi, Tipi, NullDurumu, StandartDeger);
}

void TabloStringKolonGuncelle(TDM1 &dm, const QString &TabloAdi, const QString &KolonAdi,
                              quint16 EskiUzunluk, quint16 YeniUzunluk, const QString &NullDurumu,
                              bool KonstSil, const QString &KonstName)
{
    DataModuleSqlRunner runner(dm);
    TabloStringKolonGuncelle(runner, dm.TarvoDB.dialect(), TabloAdi, KolonAdi, EskiUzunluk, YeniUzunluk,
                             NullDurumu, KonstSil, KonstName);
}

// ---------------------------------------------------------------------------------------
// The step

void RunSchemaUpgrades(SqlRunner &runner, const SqlDialect &dialect, int first, int last)
{
    // Every entry is visited in list order and those outside first..last are skipped; with 18 and
    // INT_MAX, entries 18 to 100 run.
    for (const SchemaUpgrade &u : SchemaUpgrades()) {
        if (u.number < first || u.number > last)
            continue;
        switch (u.kind) {
        case SchemaUpgrade::Add:
            TabloKolonEkle(runner, dialect, u.table, u.column, u.type, u.nullity);
            break;
        case SchemaUpgrade::AddWithDefault:
            TabloKolonEkleWithValues(runner, dialect, u.table, u.column, u.type, u.nullity, u.defaultValue);
            break;
        case SchemaUpgrade::Widen:
            // Lengths are narrowed to quint16; the largest in the list is 600. This path always
            // passes false, so no key is dropped here.
            TabloStringKolonGuncelle(runner, dialect, u.table, u.column, quint16(u.oldLength),
                                     quint16(u.newLength), u.nullity, false, QString());
            break;
        }
    }
}

namespace {

void createOwn(SqlRunner &runner, const SqlDialect &dialect, const char *name)
{
    const SqlTable *t = DovrekTable(QLatin1String(name));
    Q_ASSERT(t);
    // A table with foreign keys goes through the tested create, so its keys are added once, when
    // the table is new; the others use the guarded create. Q_ASSERT checks only in debug builds.
    if (t->foreignKeys.isEmpty())
        SchemaCreateGuarded(runner, dialect, *t);
    else
        SchemaCreateTested(runner, dialect, *t);
}

} // namespace

QStringList CreateReadIndexes(SqlRunner &runner, const SqlDialect &dialect)
{
    QStringList failures;
    for (const SchemaReadIndex &r : SchemaReadIndexes()) {
        const SqlTable *t = DovrekTable(r.table);
        Q_ASSERT(t);
        try {
            // The true argument asks for the guarded index statement, so only an index the table
            // lacks is added, and the list is tried again on every run of the step.
            runner.exec(dialect.createIndexSql(*t, r.index, true));
        } catch (const DovrekError &e) {
            // Only the reads get slower without it; the next start tries again.
            failures << QStringLiteral("HATA: %1 tablosunun %2 indeksi (%3) oluşturulamadı: %4")
                            .arg(r.table, r.index.name, r.index.column, e.message());
        }
    }
    return failures;
}

QStringList MissingPeerTables(SqlRunner &runner, const SqlDialect &dialect)
{
    // The tables are asked one by one in this order; a table counts as missing when the existence
    // test returns no row.
    static const char *const kRead[] = {"DOSYALAR", "ADRES", "KULLANICI", "SABITLER", "PROGRAMSTATUS", "FAALIYETRAPOREK"};
    QStringList missing;
    for (const char *table : kRead)
        if (runner.query(dialect.tableExistsSql(QLatin1String(table))).isEmpty())
            missing.append(QLatin1String(table));
    return missing;
}

QStringList RunSchemaStep(SqlRunner &runner, const SqlDialect &dialect)
{
    createOwn(runner, dialect, "WSMESAJ");

    // Replies of earlier versions; nothing uses the table any more.
    const QString obsolete = QStringLiteral("WSMESAJCEVAP");
    if (!runner.query(dialect.tableExistsSql(obsolete)).isEmpty()) {
        // The foreign key goes first, then the table; an empty text from the dialect means no
        // separate key drop is run.
        const QString dropFk = dialect.dropForeignKeySql(obsolete, QStringLiteral("FK_WSMESAJC_REFERENCE_WSMESAJ"));
        if (!dropFk.isEmpty())
            runner.exec(dropFk);
        runner.exec(dialect.dropTableSql(obsolete));
    }

    createOwn(runner, dialect, "WSMESAJQUE");
    createOwn(runner, dialect, "WSSETTINGS");
    createOwn(runner, dialect, "DOVREK");
    createOwn(runner, dialect, "IGHB");
    createOwn(runner, dialect, "IGHBBEYANNAME");
    // Each upgrade stretch runs right after the tables it names exist: entry 1 needs IGHB, entries
    // 2 to 17 need FAALIYETRAPOREK and the MEDOS tables, and the rest need the tables created
    // below.
    RunSchemaUpgrades(runner, dialect, 1, 1);

    CreateMEDOSTables(runner, dialect);
    RunSchemaUpgrades(runner, dialect, 2, 17);

    createOwn(runner, dialect, "FAZLAMESAI");
    createOwn(runner, dialect, "GLOBALHESAPBASVURU");
    createOwn(runner, dialect, "WSMESAJGUIDLIST");
    createOwn(runner, dialect, "WSMESAJCOMMAND");
    createOwn(runner, dialect, "MESAJISLEM");
    createOwn(runner, dialect, "DOSYASORGU");
    RunSchemaUpgrades(runner, dialect, 18, INT_MAX);
    // Made with its indexes: every row a run works asks it once.
    SchemaCreateTested(runner, dialect, *DovrekTable(QStringLiteral("DOVREKTALEP")));
    // The database's own id, made once: a copy of the file carries it, a new database gets
    // another.
    SchemaCreateTested(runner, dialect, *DovrekTable(QStringLiteral("DOVREKVERITABANI")));
    // The id row is inserted only while the table is empty, so later runs keep the first id; the
    // braceless UUID has 36 characters, within the column's varchar(40).
    if (runner.query(QStringLiteral("SELECT VERITABANIID FROM DOVREKVERITABANI")).isEmpty())
        runner.exec(QStringLiteral("INSERT INTO DOVREKVERITABANI (VERITABANIID) VALUES (:VERITABANIID)"),
                    {{QStringLiteral("VERITABANIID"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    // Index failures are the step's only outcome that does not throw, and they come back as its
    // lines.
    return CreateReadIndexes(runner, dialect);
}

QStringList RunSchemaStep(TDM1 &dm)
{
    DataModuleSqlRunner runner(dm);
    return RunSchemaStep(runner, dm.TarvoDB.dialect());
}
