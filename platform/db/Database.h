#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>

class Dataset;
class SqlDialect;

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
    void setConnection(Engine engine, const QString &connectionString);
    Engine engine() const { return m_engine; }
    QString connectionString() const { return m_connectionString; }

    void open();   // throws DatabaseError with the driver's text
    void close();  // closes every dataset first
    bool connected() const;

    QSqlDatabase &qt() { return m_db; }
    const SqlDialect &dialect() const;

    // Runs one statement or batch that returns no rows; throws DatabaseError.
    void exec(const QString &sql);

    // Server time ("SELECT GETDATE() AS TARIHZAMAN" on SQL Server).
    QDateTime serverTime();

private:
    friend class Dataset;
    void attach(Dataset *ds);
    void detach(Dataset *ds);

    Engine m_engine = Engine::SQLite;
    QString m_connectionString;
    QString m_qtName;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    QList<Dataset *> m_datasets;
};
