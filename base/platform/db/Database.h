#pragma once
#include "platform/Errors.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class Dataset;
struct SqlDiagnostic;
class SqlDialect;
class StatementUse;

// Another program holds the database (the work lock below): the start or the reconnect that
// met it does not go on.
class DatabaseInUseError : public DatabaseError
{
public:
    explicit DatabaseInUseError(const QString &message) : DatabaseError(message) {}
};

// What a database is known by, however it is reached. First the id it holds itself (a row of
// the program's own, DOVREKVERITABANI, written by the schema step): the same after a move to
// another file system, a restore, a renamed folder, a mirroring partner or another server, and
// never that of a new database made at the old path or given the old inode. Beside it the names
// that stay the same when it is reached another way: SQLite, the file itself (its device and
// inode) and its path with links resolved; SQL Server, the database of an availability group and
// the server's own names. An older journal's entries carry only those names.
struct DatabaseIdentity
{
    QStringList keys;
    QString shown; // for the console: the file's path, or "<server>/<catalog>"

    bool isEmpty() const { return keys.isEmpty(); }
    // The id the database holds; empty when it holds none (an older entry, a database before
    // the schema step).
    QString databaseId() const;
    // Whether this identity (an entry's) names the database `here` is. With the ids of both:
    // the same id, unless this one's SQLite file is still there at its path, another file
    // than `here`'s and holding the same id (then `here` is a copy of it). Without an id: a
    // name in common.
    bool sameAs(const DatabaseIdentity &here) const;
    bool operator==(const DatabaseIdentity &other) const { return keys == other.keys && shown == other.shown; }
    // An identity as an earlier version wrote it: one name, "sqlite:<path>" or
    // "mssql:<server>/<catalog>".
    static DatabaseIdentity fromLegacy(const QString &name);
};
inline const QString kVeritabaniKimlikTablosu = QStringLiteral("DOVREKVERITABANI");

// The one connection of the data module (TarvoDB): SQLite for the embedded database and
// the tests, SQL Server through ODBC in production. Closing it closes every dataset on it.
class Database
{
public:
    enum class Engine { SQLite, SqlServer };

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // SQLite: connectionString is the database file path. SqlServer: an ODBC connection string.
    // Closes the connection when it is open.
    void setConnection(Engine engine, const QString &connectionString);
    Engine engine() const { return m_engine; }
    QString connectionString() const { return m_connectionString; }

    // While set, the connection holds the database for one program: open() takes the lock and
    // throws DatabaseInUseError, naming databaseName and owner, when another holds it.
    // SQLite: a lock on the database file itself (an open-file-description lock on one byte far
    // from SQLite's own lock bytes), so every name that reaches the file (a link, a hard link,
    // a mount) meets it; taken before the connection touches the file and held through every
    // close until the connection names another file, the path names another file (see
    // closeWhenFileReplaced) or this goes. SQL Server: an exclusive application lock of the
    // session named `owner`; the server keeps application locks per database, so the name
    // serves however the catalog is spelt. The server lets it go with the connection; every
    // open takes it again.
    void setWorkLock(const QString &owner, const QString &databaseName);
    // SQL Server: the name of the application lock (empty while no work lock is set).
    QString workLockResource() const { return m_lockOwner; }
    // SQL Server: asks the server whether this connection's session still holds the work
    // lock (APPLOCK_MODE). A session that does not is not the one that took it: a driver
    // reconnected behind the program's back, or the server ended the session, and another
    // installation may hold the lock now. Then, or when the question itself fails, the
    // connection is closed, so that nothing works the queue until a reopen takes the lock
    // again, and the returned text (for a red line) says so. Empty while the lock is held,
    // and always on SQLite (the lock belongs to the file descriptor), without a work lock or
    // without a connection.
    QString confirmWorkLock();
    // SQLite: when the path no longer names the file that the work lock holds (another file
    // moved over it, the file removed), closes the connection, so that the next open takes the
    // lock on what the path names now, or fails. True when it closed; throws DatabaseError,
    // once closed, when the old file's log could not be written into it (see close).
    bool closeWhenFileReplaced();

    // Throws DatabaseError with the driver's text. SQLite creates a missing database file
    // only when asked to (the data module's creation at program start); a reconnect to a
    // file that has gone away is an error, not a new empty database.
    enum class OpenMode { CreateIfMissing, ExistingOnly };
    void open(OpenMode mode = OpenMode::CreateIfMissing);
    // Closes every dataset first. SQLite: a file that the path no longer names (the work lock
    // tells) gets its log written into it before it closes.
    void close();
    bool connected() const;

    // Which database the connection reached, as it opened it (not as the settings spell it):
    // SQLite "sqlite-dosya:<device>:<inode>" and "sqlite:" with the file's absolute path with
    // links resolved; SQL Server "mssql-ag:<group database id>" when the database is in an
    // availability group, and "mssql:<server>/<catalog>". Empty before the first open.
    const DatabaseIdentity &identity() const { return m_identity; }
    // Reads the identity again (after the schema step has given the database its id).
    void refreshIdentity();

    QSqlDatabase &qt() { return m_db; }
    const SqlDialect &dialect() const;

    // How long a statement waits for another session's lock before it fails (SQLite's busy
    // time-out, SQL Server's LOCK_TIMEOUT), in milliseconds; the next open takes it.
    static constexpr int DefaultLockWaitMs = 30000;
    // SQL Server: how long a login may take before the server counts as not answering, in
    // seconds (tests shorten it); the next open takes it.
    static constexpr int DefaultLoginTimeoutS = 15;
    void setLoginTimeout(int seconds) { m_loginTimeoutS = seconds; }
    int loginTimeout() const { return m_loginTimeoutS; }
    void setLockWait(int ms) { m_lockWaitMs = ms; }
    int lockWait() const { return m_lockWaitMs; }

    // The posts of one record go in together or not at all. SQLite takes the write lock at
    // the start (BEGIN IMMEDIATE), so a peer's lock is met there, within the lock wait. A
    // failed begin or commit throws DatabaseError (a failed commit is rolled back first);
    // a rollback never throws. Closing the connection ends the transaction.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction() noexcept;

    // Runs one statement or batch that returns no rows; throws DatabaseError.
    void exec(const QString &sql);

    // SQLite: writes the whole write-ahead log into the database file and empties it, so that
    // the file alone holds every record; waits for a peer's statement at most waitMs (or the
    // connection's busy time-out when that is shorter). Throws DatabaseError when it could not.
    // Nothing to do on SQL Server.
    void checkpointLog(int waitMs = 5000);

    // Server time, by the dialect's text ("SELECT GETDATE() AS TARIHZAMAN" on SQL Server).
    QDateTime serverTime();

    // Width of a varchar column, used to cut text written into it: returns -1 when unknown.
    // The schema's table definitions answer first; the catalogue of the database second.
    using ColumnWidthLookup = std::function<int(const QString &table, const QString &column)>;
    void setColumnWidthLookup(ColumnWidthLookup lookup) { m_widthLookup = std::move(lookup); }
    int varcharWidth(const QString &table, const QString &column);

    // What the datasets need to know about a table's columns, read from the catalogue
    // once and kept until the next statement run through exec()/Dataset::execSql().
    // Returned by value (a cheap shared copy), so it stays valid while the cache changes.
    enum class ColumnKind { Unknown, VarChar, Text, WideText, DateTime, Bit, Binary, Other };
    struct ColumnInfo {
        QString name;
        ColumnKind kind = ColumnKind::Unknown;
        int width = -1;   // declared length of char/varchar columns
        QMetaType metaType;
    };
    struct TableInfo {
        bool exists = false;
        QList<ColumnInfo> columns;
        QHash<QString, int> byName; // upper-case column name -> index
        QString primaryKey;         // the single key column, empty when none or compound
        const ColumnInfo *column(const QString &name) const;
    };
    TableInfo tableInfo(const QString &table);
    void forgetCatalog() { m_catalog.clear(); }

    // The value as this engine stores it (SQLite: datetime as "YYYY-MM-DD HH:MM:SS" text,
    // bit as 0/1; ODBC: a NULL typed after its column so the driver binds it correctly).
    QVariant toStorage(const QVariant &value, const ColumnInfo *column) const;
    // "YYYY-MM-DD HH:MM:SS" (also with 'T', fractions, or a date only); invalid when not a date.
    static QDateTime dateTimeFromText(const QString &text);
    // The driver's text of a failed statement or connection.
    static QString errorText(const QSqlError &error);
    // The text of a statement that names a table or column the database lacks, with that
    // named first ("Veritabanında X tablosu yok: ..."); any other text as it is.
    static QString missingObjectText(const QString &driverText);
    // The text with the database file named (" : <file>") when it names none (SQLite).
    QString withDatabaseName(const QString &text) const;
    // The error to throw for a failed statement of `failed`: its text, and whether the row's
    // own data caused it. The dialect knows the engine's codes; on SQL Server it reads every
    // diagnostic record the driver keeps for the call, so make the error before anything
    // else runs on the statement.
    DatabaseError error(const QSqlQuery &failed) const;
    // Drops the unposted edit of every dataset on this connection: after a failed step the
    // next navigation must not post it.
    void cancelEdits();

private:
    friend class Dataset;
    friend class StatementUse;
    struct Prepared;
    // The same for a failed call on the connection itself (begin, commit).
    DatabaseError connectionError() const;
    DatabaseError error(const QSqlError &error, const QList<SqlDiagnostic> &records) const;
    void attach(Dataset *ds);
    void detach(Dataset *ds);
    void ensureOpen() const;
    QString closeConnection(); // close(); why the log of a replaced file stayed, else empty
    void takeWorkLock();
    DatabaseIdentity readIdentity();
    bool lockedFileIsPath() const;
    void releaseFileLock();
    // SQLite: a statement whose result columns follow the schema runs inside the read snapshot
    // of the schema-version query; the first such use in it drops every statement kept under
    // another version. Held by nested uses together; false when it emptied the cache.
    bool holdSchemaSnapshot();
    void releaseSchemaSnapshot();

    Engine m_engine = Engine::SQLite;
    int m_lockWaitMs = DefaultLockWaitMs;
    int m_loginTimeoutS = DefaultLoginTimeoutS;
    bool m_inTransaction = false;
    QString m_connectionString;
    DatabaseIdentity m_identity;
    QString m_qtName;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    QList<Dataset *> m_datasets;
    ColumnWidthLookup m_widthLookup;
    QHash<QString, TableInfo> m_catalog; // upper-case table name
    // Statements prepared on this connection, by the program's SQL text; emptied when the
    // connection closes.
    QHash<QString, std::shared_ptr<Prepared>> m_prepared;
    // SQLite's schema version that the kept statements were prepared under (-1: none yet),
    // the kept query that reads it, and the number of uses inside its snapshot.
    qint64 m_schemaVersion = -1;
    std::unique_ptr<QSqlQuery> m_versionQuery;
    int m_snapshotHolds = 0;
    // The work lock (setWorkLock); on SQLite the descriptor of the database file that holds
    // it once taken (-1: none).
    QString m_lockOwner, m_lockDatabaseName;
    int m_lockFd = -1;
};

// One use of a statement of the connection: prepared once per SQL text (":NAME" parameters
// turned into positions once) and kept until the connection closes. The use ends when this
// goes, however it goes: the statement is reset, so no cursor stays open (SQL Server without
// MARS refuses the next statement then) and no read snapshot is held (SQLite's WAL would
// refuse the next write once a peer has committed).
//
// A select whose result columns follow the schema (a '*' in it) never runs again as it was
// prepared once a peer has changed the schema: SQLite would prepare it anew inside the step,
// with more columns than Qt's driver (6.4) made room for, and the driver writes past them.
// On SQLite such a use first reads the schema version and stays inside that read's snapshot
// until it ends, so its statement runs under the version it was checked against; a version
// that moved drops every kept statement and the catalogue first. (QODBC describes the
// columns again after every execution, and needs none of this.)
class StatementUse
{
public:
    StatementUse(Database &db, const QString &sql);
    ~StatementUse();
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

    // The ":NAME" parameters of the text, in order (upper case).
    const QStringList &names() const;
    // Binds the values by position and runs the statement; throws DatabaseError.
    void exec(const QVariantList &values);
    QSqlQuery &query();

private:
    void use(const QString &sql, QHash<QString, std::shared_ptr<Database::Prepared>>::const_iterator it);

    Database &m_db;
    std::shared_ptr<Database::Prepared> m_statement;
    bool m_holdsSnapshot = false;
};
