#pragma once
#include "platform/db/Database.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

// A table as the schema step creates it. Types are written as SQL Server spells them
// ("varchar(50)", "int", "text", "numeric(18,2)"); the SQLite dialect keeps the same texts
// as declared types, so the widths stay visible in SQLite's catalogue too.
struct SqlColumn
{
    QString name;
    QString type;
    bool identity = false; // the int identity key
    bool notNull = false;
};

struct SqlForeignKey
{
    QString name, column, refTable, refColumn;
};

struct SqlIndex
{
    QString name;
    QString column; // one column, or several joined by ", " (the text between the parentheses)
};

struct SqlTable
{
    QString name;
    bool dboQualified = true; // created as [dbo].[NAME]; the MEDOS tables use their bare names
    QList<SqlColumn> columns; // creation order, key first
    QString primaryKeyName;
    QString primaryKeyColumn;
    QList<SqlForeignKey> foreignKeys;
    QList<SqlIndex> indexes;

    const SqlColumn *column(const QString &name) const; // case-insensitive; nullptr when absent
};

using SqlRow = QVariantMap;

// One diagnostic record of a failed ODBC call, as the driver gives it (SQLGetDiagRec).
struct SqlDiagnostic
{
    QString sqlState; // five characters ("22001"); empty when unknown
    int nativeError = 0;
};

// Carries out the statements the dialect renders: the data module's command and scratch
// query in the program, a plain connection in tools, a recorder in tests.
class SqlRunner
{
public:
    virtual ~SqlRunner() = default;
    // A statement or batch without rows; throws DatabaseError.
    virtual void exec(const QString &sql, const QVariantMap &params = {}) = 0;
    // A query; every row in full. Throws DatabaseError.
    virtual QList<SqlRow> query(const QString &sql, const QVariantMap &params = {}) = 0;
};

// SqlRunner over a QSqlDatabase directly (parameters named ":NAME", given without ':').
class ConnectionSqlRunner : public SqlRunner
{
public:
    explicit ConnectionSqlRunner(const QSqlDatabase &db) : m_db(db) {}
    void exec(const QString &sql, const QVariantMap &params = {}) override;
    QList<SqlRow> query(const QString &sql, const QVariantMap &params = {}) override;

private:
    QSqlDatabase m_db;
};

// What differs between the engines: the catalogue tests, table creation with an identity
// key and constraints, adding and widening columns, and the server time. Everything else
// is shared, parameter-bound SQL. SQL Server gets the program's T-SQL texts byte for byte.
//
// Table, column and type names are joined into the texts unchanged: they come only from the
// program's own table definitions and upgrade list, never from data.
class SqlDialect
{
public:
    static std::unique_ptr<SqlDialect> create(Database::Engine engine);
    virtual ~SqlDialect() = default;

    virtual Database::Engine engine() const = 0;
    // A one-row select whose column TARIHZAMAN is the server's current time.
    virtual QString serverTimeSql() const = 0;
    // A one-row select of the server's own names for the connection's database (SUNUCU,
    // VERITABANI); empty where the database is a file (SQLite).
    virtual QString identitySql() const = 0;
    // Statements run once on every new connection, in order; a statement blocked by another
    // session's lock gives up after `lockWaitMs` milliseconds.
    virtual QStringList sessionSetupSql(int lockWaitMs) const = 0;
    // The program's hold on the database for its connection's life (SQL Server): one
    // parameter, the resource name; one row whose first column is sp_getapplock's result.
    // Empty where the hold is a lock on the database file (SQLite).
    virtual QString workLockSql() const = 0;
    // The mode of the work lock that the connection's session holds: one parameter, the
    // resource name; one row whose first column is "Exclusive" while the session holds it
    // ("NoLock" when it does not). Empty on SQLite.
    virtual QString workLockModeSql() const = 0;
    enum class WorkLock { Granted, Held, Failed };
    // sp_getapplock's result: granted (0, 1), held by another session (-1, the time-out of
    // 0 ms), or an error (-2, -3, -999).
    static WorkLock workLockResult(int result);
    // True when the engine refused a statement for the row's own data (a constraint it
    // breaks, a value its column cannot hold), not because the database refuses work.
    // records: every diagnostic record of the failed call, in order (ODBC); empty where the
    // driver keeps none apart from the error (SQLite).
    virtual bool rowDataError(const QSqlError &error, const QList<SqlDiagnostic> &records) const = 0;

    // --- Texts -------------------------------------------------------------------------
    // Returns at least one row when a user table of that name exists.
    virtual QString tableExistsSql(const QString &table) const = 0;
    // Returns the object of that name (any kind); column "id" of the first row is its id.
    virtual QString objectIdSql(const QString &table) const = 0;
    // The create statement; guarded: one batch that creates the table only when it is missing.
    virtual QString createTableSql(const SqlTable &table, bool guarded) const = 0;
    // Empty when the engine writes foreign keys inside the create statement.
    virtual QString addForeignKeySql(const SqlTable &table, const SqlForeignKey &fk) const = 0;
    // guarded: one batch that creates the index only when the table has none of that name.
    virtual QString createIndexSql(const SqlTable &table, const SqlIndex &index, bool guarded) const = 0;
    // Empty when the engine has no separate constraint to drop.
    virtual QString dropForeignKeySql(const QString &table, const QString &constraint) const = 0;
    virtual QString dropTableSql(const QString &table) const = 0;

    // --- Operations that test the catalogue -----------------------------------------------
    // Adds foreign key fk of a table just created (SQLite: it is already inside the create
    // statement; the referenced table must exist all the same, as on SQL Server).
    virtual void addForeignKey(SqlRunner &runner, const SqlTable &table, const SqlForeignKey &fk) const = 0;
    // Adds the column when no column of that name belongs to the object; with a default,
    // every existing row holds the default afterwards. objectId: from objectIdSql.
    virtual void addColumnIfMissing(SqlRunner &runner, const QString &table, const QString &objectId,
                                    const QString &column, const QString &type, const QString &nullity,
                                    const QString &defaultValue = QString()) const = 0;
    // True when the column's catalogue length is exactly length (the declared number of
    // characters of a varchar column).
    virtual bool columnHasLength(SqlRunner &runner, const QString &table, const QString &objectId,
                                 const QString &column, int length) const = 0;
    // Changes the column to varchar(newLength) when its length is exactly oldLength.
    virtual void widenVarchar(SqlRunner &runner, const QString &table, const QString &objectId,
                              const QString &column, int oldLength, int newLength,
                              const QString &nullity) const = 0;
    // Dropping and re-creating a primary key around a widen; empty when the engine keeps it.
    virtual QString dropPrimaryKeySql(const QString &table, const QString &constraint) const = 0;
    virtual QString addPrimaryKeySql(const QString &table, const QString &constraint,
                                     const QString &column) const = 0;
};

// The catalogue length SQL Server reports (syscolumns.length) for a declared type:
// characters for char/varchar, bytes otherwise; -1 when the type is unknown.
int sqlServerCatalogueLength(const QString &declaredType);
