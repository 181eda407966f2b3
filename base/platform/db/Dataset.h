#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class Database;

// A query of the data module over the shared connection, with the behaviour the program's
// datasets rely on: a static cursor (open reads the whole result into memory), fields by
// name, edit/append/post writing the current row back to its table by key, delete, and
// close. Closing the connection closes every dataset on it.
//
// Parameters are named ":NAME" in the SQL text and always bound, never joined.
// Text written into a varchar column is converted to the ANSI code page and cut to the
// column's width (the widths come from the schema's table definitions).
//
// Errors (a failed statement, a missing field, posting without a key) throw DatabaseError.
//
// Behaviour kept from the datasets the program was written against:
// - open() on an open dataset does nothing; setSql() closes an open one (and forgets a
//   table set by setUpdateTable). Unset parameters are bound as NULL.
// - Field names compare without regard to case. After next() past the last row the fields
//   still read the last row; on an empty dataset they read NULL.
// - edit() on an empty dataset appends; edit()/append()/navigation post pending changes
//   first; close() drops them; cancel() of an appended row drops the row.
// - post() of an edited row updates only the fields that were set; an update that finds
//   no row throws. An appended row gets the new identity in its key field.
// - asString(): datetime as "dd.MM.yyyy HH:mm:ss" (date only when the time is 00:00:00),
//   bit as "True"/"False", numbers in C-locale form.
// - Writing: a QString into a varchar or text column goes through the ANSI code page (and,
//   for varchar, is cut to the width); a QByteArray into such a column is taken as bytes
//   already encoded (UTF-8 from a service answer) and stored unchanged; a QByteArray into
//   an nvarchar or ntext column goes as the Unicode text it encodes (UTF-8), so SQL Server
//   gets text there, never bytes; a QByteArray into an image column is stored as it is.
//   On SQL Server a post that carries text for an nvarchar or ntext column binds its values
//   itself, so that text goes as wide text with any driver (platform/db/OdbcStatement.h).
//   asBytes() gives text as stored: UTF-8 on SQLite, the code page in SQL Server's varchar
//   and text columns, UTF-8 for nvarchar and ntext columns on both.
class Dataset
{
public:
    Dataset(Database *db, const QString &name, const QStringList &sqlLines = {});
    ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    const QString &name() const { return m_name; }
    Database *database() const { return m_db; }

    // SQL text (lines joined by a line break); a scratch query gets a new text each use.
    QStringList sqlLines() const { return m_sql; }
    void setSql(const QString &text);
    void setSql(const QStringList &lines);
    QString sqlText() const { return m_sql.join(QLatin1Char('\n')); }
    void setParam(const QString &name, const QVariant &value); // name without ':'

    void open();
    void close();
    bool isActive() const { return m_active; }
    // Runs a statement that returns no rows (scratch queries, schema batches); returns rows affected.
    int execSql();

    bool isEmpty() const { return m_rows.isEmpty(); }
    int recordCount() const { return int(m_rows.size()); }
    bool eof() const;
    bool bof() const;
    void first();
    void next();
    void prior();
    void last();
    int recNo() const { return m_cursor; } // 0-based; recordCount() when past the end
    void moveTo(int recNo);                 // onto that row (0-based), or past the end

    QStringList fieldNames() const { return m_fields; }
    bool hasField(const QString &field) const;
    QVariant value(const QString &field) const;         // null QVariant for NULL
    bool isNull(const QString &field) const;
    QString asString(const QString &field) const;       // NULL gives ""
    int asInteger(const QString &field) const;          // NULL gives 0; non-integer text throws ConvertError
    bool asBoolean(const QString &field) const;         // NULL gives false
    double asFloat(const QString &field) const;
    QDateTime asDateTime(const QString &field) const;   // NULL gives an invalid QDateTime
    QByteArray asBytes(const QString &field) const;

    // Editing. setValue is allowed between edit()/append() and post()/cancel().
    void edit();
    void append();
    void setValue(const QString &field, const QVariant &value);
    void setNull(const QString &field) { setValue(field, QVariant()); }
    void post();
    void cancel();
    void deleteRecord(); // deletes the current row from its table and from the result
    // The current row was deleted by another statement (a transaction of its own): it leaves
    // the result as deleteRecord() takes it out.
    void dropCurrentRow();

    enum class State { Inactive, Browse, Edit, Insert };
    State state() const;

    // The table and key that edit/post/delete use; found from "FROM <table>" and the
    // table's primary key unless set here.
    void setUpdateTable(const QString &table, const QString &keyField);
    QString updateTable() const;
    QString keyField() const; // empty when the table has no single-column key

private:
    friend class Database;
    void closedByConnection();
    void checkActive() const;
    void checkBrowse();
    int fieldIndex(const QString &field) const;
    int currentRow() const;
    void resolveTable();
    void resolveKey();
    void rereadAnsiText(const QList<int> &textColumns);
    QVariantList boundValues(const QStringList &names) const;
    struct Impl;
    Impl *d;

    Database *m_db;
    QString m_name;
    QStringList m_sql;
    QHash<QString, QVariant> m_params;
    bool m_active = false;
    QStringList m_fields;
    QVector<QVector<QVariant>> m_rows;
    int m_cursor = 0;
};
