/*
 * Gives each database engine its own SQL texts and schema steps behind the SqlDialect interface.
 * SqlServerDialect returns T-SQL built on the old system catalogue tables. SqliteDialect returns
 * SQLite equivalents and carries out, through a SqlRunner, the steps SQLite lacks, such as
 * rebuilding a table to widen a column. ConnectionSqlRunner runs statements on a QSqlDatabase and
 * throws DatabaseError on failure. sqlServerCatalogueLength maps a declared type to the length SQL
 * Server's catalogue stores, so columnHasLength answers alike on both engines.
 */
#include "platform/db/SqlDialect.h"

#include "platform/Errors.h"

#include <QPair>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

// Names compare case-insensitively and the first match wins. The pointer points into columns, so
// it is valid only while that list is unchanged.
const SqlColumn *SqlTable::column(const QString &name) const
{
    for (const SqlColumn &c : columns) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// ConnectionSqlRunner

namespace {

// Without parameters the text is executed directly. With them it is prepared, and each map key is
// bound as ":key", so {"NAME": "T"} fills :NAME. The query is forward-only because rows are read
// once in order. Every failure throws DatabaseError with Qt's error text.
QSqlQuery prepared(const QSqlDatabase &db, const QString &sql, const QVariantMap &params)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (params.isEmpty()) {
        if (!q.exec(sql))
            throw DatabaseError(q.lastError().text());
        return q;
    }
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
    return q;
}

} // namespace

void ConnectionSqlRunner::exec(const QString &sql, const QVariantMap &params)
{
    QSqlQuery q = prepared(m_db, sql, params);
    // finish releases the statement's results, so the connection is free for the next statement.
    q.finish();
}

QList<SqlRow> ConnectionSqlRunner::query(const QString &sql, const QVariantMap &params)
{
    QSqlQuery q = prepared(m_db, sql, params);
    QList<SqlRow> rows;
    while (q.next()) {
        const QSqlRecord rec = q.record();
        SqlRow row;
        // Each row maps every field name of the record to its value.
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), rec.value(i));
        rows.append(row);
    }
    q.finish();
    return rows;
}

// ---------------------------------------------------------------------------------------

int sqlServerCatalogueLength(const QString &declaredType)
{
    // Accepts a bare type name, optionally followed by (n) or (n, m), in any case. "nvarchar(50)"
    // gives 100 and "decimal(12,2)" gives 9. "varchar(max)" and "datetime2" do not match, so they
    // give -1.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([a-z]+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declaredType);
    if (!m.hasMatch())
        return -1;
    const QString base = m.captured(1).toLower();
    const bool hasN = !m.captured(2).isEmpty();
    const int n = m.captured(2).toInt();
    if (base == QLatin1String("varchar") || base == QLatin1String("char")
        || base == QLatin1String("varbinary") || base == QLatin1String("binary"))
        return hasN ? n : 1;
    if (base == QLatin1String("nvarchar") || base == QLatin1String("nchar"))
        return hasN ? 2 * n : 2;
    if (base == QLatin1String("numeric") || base == QLatin1String("decimal")) {
        const int p = hasN ? n : 18;
        // Storage bytes by precision, with 18 as the default precision: decimal gives 9 and
        // numeric(30) gives 17.
        return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
    }
    static const QHash<QString, int> fixed = {
        {QStringLiteral("bit"), 1},      {QStringLiteral("tinyint"), 1},
        {QStringLiteral("smallint"), 2}, {QStringLiteral("int"), 4},
        {QStringLiteral("integer"), 4},  {QStringLiteral("bigint"), 8},
        {QStringLiteral("real"), 4},     {QStringLiteral("float"), 8},
        {QStringLiteral("money"), 8},    {QStringLiteral("smallmoney"), 4},
        {QStringLiteral("datetime"), 8}, {QStringLiteral("smalldatetime"), 4},
        {QStringLiteral("text"), 16},    {QStringLiteral("ntext"), 16},
        {QStringLiteral("image"), 16},   {QStringLiteral("uniqueidentifier"), 16},
    };
    // Any type name not in the table gives -1, which equals no real length.
    return fixed.value(base, -1);
}

namespace {

QString fixedWidth(int n) { return QString::number(n); }

// ---------------------------------------------------------------------------------------
// SQL Server: the program's T-SQL texts, byte for byte (the double blanks included).

class SqlServerDialect : public SqlDialect
{
public:
    Database::Engine engine() const override { return Database::Engine::SqlServer; }
    QString serverTimeSql() const override { return QStringLiteral("SELECT GETDATE() AS TARIHZAMAN"); }
    // The names as the server gives them, whatever the connection string spelt, and the
    // database's id in its availability group (NULL outside one), which every replica shares.
    QString identitySql() const override
    {
        return QStringLiteral("SELECT COALESCE(@@SERVERNAME, CAST(SERVERPROPERTY('ServerName') AS NVARCHAR(128))) AS SUNUCU,"
                              " DB_NAME() AS VERITABANI,"
                              " (SELECT CAST(group_database_id AS NVARCHAR(36)) FROM sys.databases"
                              " WHERE database_id = DB_ID()) AS GRUPVERITABANI");
    }
    // FreeTDS and some drivers cut text and image columns at a few kilobytes otherwise.
    // A statement blocked by another session's lock gives up after the lock wait, as the
    // embedded database's busy time-out does, instead of holding the program without end.
    QStringList sessionSetupSql(int lockWaitMs) const override
    {
        // Two separate statements. The lock wait is given in milliseconds, as LOCK_TIMEOUT takes
        // it.
        return {QStringLiteral("SET TEXTSIZE 2147483647"), QStringLiteral("SET LOCK_TIMEOUT %1").arg(lockWaitMs)};
    }

    QString workLockSql() const override
    {
        // The session owns the lock: the server lets it go when the connection ends, however
        // it ends. No SET NOCOUNT: it would stay on for the session, and the datasets read
        // the rows an update touched.
        return QStringLiteral("DECLARE @SONUC int; EXEC @SONUC = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', "
                              "@LockOwner = 'Session', @LockTimeout = 0; SELECT @SONUC AS SONUC");
    }

    // The principal and owner are those sp_getapplock takes by default and by the statement
    // above.
    QString workLockModeSql() const override
    {
        return QStringLiteral("SELECT APPLOCK_MODE('public', ?, 'Session') AS KIP");
    }

    bool rowDataError(const QSqlError &error, const QList<SqlDiagnostic> &records) const override
    {
        // SQL Server ends a failed statement with 3621 "The statement has been terminated"
        // after the error itself, and a driver reports a value it cannot send (a datetime
        // before 1753) with an SQLSTATE and no number: every record counts. A record that
        // says the connection, a lock or the server's resources failed makes it a database
        // failure whatever else the records say; then a constraint the row breaks or data its
        // column cannot hold (by number, or SQLSTATE classes 23 and 22) makes it the row's.
        QList<SqlDiagnostic> all = records;
        // With no records, the only number left is the one Qt kept.
        if (all.isEmpty()) { // no record read: the last number, which Qt keeps
            bool ok = false;
            const int number = error.nativeErrorCode().toInt(&ok);
            if (ok)
                all.append({QString(), number});
        }
        bool rowData = false;
        for (const SqlDiagnostic &d : std::as_const(all)) {
            const QString &state = d.sqlState;
            // A connection, timeout or transaction-class state ends the check with false at once,
            // even if an earlier record already marked row data.
            if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("HYT"))
                || state.startsWith(QLatin1String("40")))
                return false;
            // Records {23000, 2627} then {"", 3621} give true: the first marks row data, and 3621
            // changes nothing. A lone {"", 1205} gives false.
            switch (d.nativeError) {
            case 1205: // deadlock victim
            case 1222: // lock wait past LOCK_TIMEOUT
            case 1105: // file group full
            case 9002: // transaction log full
                return false;
            case 515:  // NULL into a NOT NULL column
            case 547:  // foreign key or check constraint
            case 2601: // unique index
            case 2627: // primary key or unique constraint
            case 220: case 8115: // arithmetic overflow
            case 241: case 242: case 296: case 517: // date and time out of range or unreadable
            case 245: case 8114: // conversion
            case 8152: case 2628: // truncation
                rowData = true;
                break;
            default:
                break;
            }
            if (state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("23")))
                rowData = true;
        }
        return rowData;
    }

    QString tableExistsSql(const QString &table) const override
    {
        // Returns a row only when the name resolves to a user table (type 'U').
        return QStringLiteral("select 1 from  sysobjects where  id = object_id('") + table
            + QStringLiteral("') and   type = 'U'");
    }
    QString objectIdSql(const QString &table) const override
    {
        // Matches by name alone, so an object of any type with that name counts.
        return QStringLiteral("SELECT id FROM SYSOBJECTS WHERE name = '") + table + QLatin1Char('\'');
    }
    QString createTableSql(const SqlTable &t, bool guarded) const override
    {
        QString sql;
        // With guarded, the create runs only when no user table of that name exists, so running it
        // again is harmless.
        if (guarded)
            sql = QStringLiteral("if not exists (select 1 from  sysobjects where  id = object_id('") + t.name
                + QStringLiteral("') and   type = 'U')");
        sql += QStringLiteral("create table ");
        // dboQualified puts the name in the dbo schema, in brackets.
        sql += t.dboQualified ? QStringLiteral("[dbo].[") + t.name + QLatin1Char(']') : t.name;
        sql += QStringLiteral(" (");
        QStringList parts;
        for (const SqlColumn &c : t.columns) {
            // Identity columns get no nullity word; every other column states null or not null
            // explicitly.
            if (c.identity)
                parts << c.name + QLatin1Char(' ') + c.type + QStringLiteral(" identity");
            else
                parts << c.name + QLatin1Char(' ') + c.type + (c.notNull ? QStringLiteral(" not null") : QStringLiteral(" null"));
        }
        // The primary key is always the last item of the column list, even when a column is an
        // identity.
        parts << QStringLiteral("constraint ") + t.primaryKeyName + QStringLiteral(" primary key (")
                + t.primaryKeyColumn + QLatin1Char(')');
        sql += parts.join(QStringLiteral(", "));
        sql += QLatin1Char(')');
        return sql;
    }
    QString addForeignKeySql(const SqlTable &t, const SqlForeignKey &fk) const override
    {
        return QStringLiteral("alter table ") + t.name + QStringLiteral(" add constraint ") + fk.name
            + QStringLiteral(" foreign key (") + fk.column + QStringLiteral(") references ") + fk.refTable
            + QStringLiteral(" (") + fk.refColumn + QLatin1Char(')');
    }
    QString createIndexSql(const SqlTable &t, const SqlIndex &idx, bool guarded) const override
    {
        QString sql;
        // The guard looks up the index by its name within that table.
        if (guarded)
            sql = QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('") + t.name
                + QStringLiteral("') and   name = '") + idx.name + QStringLiteral("')");
        return sql + QStringLiteral("create index ") + idx.name + QStringLiteral(" on ") + t.name + QStringLiteral(" (")
            + idx.column + QLatin1Char(')');
    }
    QString dropForeignKeySql(const QString &table, const QString &constraint) const override
    {
        return QStringLiteral("alter table ") + table + QStringLiteral(" drop constraint ") + constraint;
    }
    QString dropTableSql(const QString &table) const override { return QStringLiteral("drop table ") + table; }

    void addForeignKey(SqlRunner &runner, const SqlTable &t, const SqlForeignKey &fk) const override
    {
        runner.exec(addForeignKeySql(t, fk));
    }
    void addColumnIfMissing(SqlRunner &runner, const QString &table, const QString &objectId,
                            const QString &column, const QString &type, const QString &nullity,
                            const QString &defaultValue) const override
    {
        // objectId is inserted as a bare number, as the query from objectIdSql returns it.
        QString sql = QStringLiteral("if not exists (select 1 from syscolumns where name = '") + column
            + QStringLiteral("' AND id = ") + objectId + QLatin1Char(')');
        sql += QStringLiteral(" ALTER TABLE [dbo].[") + table + QStringLiteral("] ADD [") + column
            + QStringLiteral("] ") + type + QLatin1Char(' ') + nullity;
        if (!defaultValue.isEmpty())
            sql += QStringLiteral(" DEFAULT ") + defaultValue + QStringLiteral(" WITH VALUES");
        runner.exec(sql);
    }
    bool columnHasLength(SqlRunner &runner, const QString &, const QString &objectId, const QString &column,
                         int length) const override
    {
        // Compares the catalogue length, which counts bytes. An nvarchar(50) column matches 100,
        // as sqlServerCatalogueLength gives it.
        const QString sql = QStringLiteral("select 1 from  syscolumns where  name = '") + column
            + QStringLiteral("' AND id = ") + objectId + QStringLiteral(" and length = ") + fixedWidth(length);
        return !runner.query(sql).isEmpty();
    }
    void widenVarchar(SqlRunner &runner, const QString &table, const QString &objectId, const QString &column,
                      int oldLength, int newLength, const QString &nullity) const override
    {
        // The alter runs only while the column still has its old length, so a second run after the
        // widen does nothing. The new type is always varchar.
        QString sql = QStringLiteral("if exists (select 1 from  syscolumns where  name = '") + column
            + QStringLiteral("' AND id = ") + objectId + QStringLiteral(" and length = ") + fixedWidth(oldLength)
            + QLatin1Char(')');
        sql += QStringLiteral(" ALTER TABLE [dbo].[") + table + QStringLiteral("] ALTER COLUMN [") + column
            + QStringLiteral("] varchar(") + fixedWidth(newLength) + QStringLiteral(") ") + nullity;
        runner.exec(sql);
    }
    QString dropPrimaryKeySql(const QString &table, const QString &constraint) const override
    {
        // Only the table's existence is checked. The constraint itself is assumed to be present.
        return QStringLiteral("if exists (select 1 from  sysobjects where  id = object_id('") + table
            + QStringLiteral("') and type = 'U') ") + QStringLiteral(" ALTER TABLE [dbo].[") + table
            + QStringLiteral("] DROP constraint ") + constraint;
    }
    QString addPrimaryKeySql(const QString &table, const QString &constraint, const QString &column) const override
    {
        return QStringLiteral("if exists (select 1 from  sysobjects where  id = object_id('") + table
            + QStringLiteral("') and type = 'U') ") + QStringLiteral(" ALTER TABLE [dbo].[") + table
            + QStringLiteral("] ADD constraint ") + constraint + QStringLiteral(" primary key (") + column
            + QLatin1Char(')');
    }
};

// ---------------------------------------------------------------------------------------
// SQLite: the same observable schema. The identity key is an INTEGER PRIMARY KEY with
// AUTOINCREMENT (ids are never reused, as with an identity), foreign keys sit inside the
// create statement, declared types keep the SQL Server texts, and a widen rewrites the
// declared type by rebuilding the table.

QString sqlLiteral(const QString &text)
{
    // Doubles each single quote inside the text: O'Neil becomes 'O''Neil'.
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// A minimal tokenizer for the create statements SQLite keeps in its catalogue.
struct Token
{
    // String is a single-quoted literal and Quoted is an identifier in double quotes, backticks or
    // brackets. Punct covers only '(', ')' and ','; every other lone character is Other.
    enum Kind { Word, Quoted, Punct, String, Other } kind;
    int start;
    int end; // one past
    QString text; // for Word and Quoted: the identifier without quotes
};

// Splits the text into tokens with start and end offsets into the original text. Comments and
// whitespace produce no tokens, so the offsets let callers copy exact spans back out.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> out;
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) { ++i; continue; }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            // A block comment without its closing mark runs to the end of the text.
            const int e = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            i = e < 0 ? n : e + 2;
            continue;
        }
        const int start = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString text;
            ++i;
            while (i < n) {
                if (sql.at(i) == close) {
                    // A doubled closing quote stands for one quote character, so "a""b" yields
                    // a"b. Brackets have no such escape. An unclosed quote ends at the end of the
                    // text.
                    if (close != QLatin1Char(']') && i + 1 < n && sql.at(i + 1) == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += sql.at(i++);
            }
            out.append({c == QLatin1Char('\'') ? Token::String : Token::Quoted, start, i, text});
            continue;
        }
        // Digits start words too, so the 20 in varchar(20) is a Word token.
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == QLatin1Char('_') || sql.at(i) == QLatin1Char('$')))
                ++i;
            out.append({Token::Word, start, i, sql.mid(start, i - start)});
            continue;
        }
        ++i;
        const bool punct = c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',');
        out.append({punct ? Token::Punct : Token::Other, start, i, QString(c)});
    }
    return out;
}

bool isWord(const Token &t, const char *word)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Any of these words ends a column's type span.
bool isColumnConstraintStart(const Token &t)
{
    static const char *const words[] = {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK",
                                        "DEFAULT", "COLLATE", "REFERENCES", "GENERATED", "AS"};
    for (const char *w : words)
        if (isWord(t, w))
            return true;
    return false;
}

// An item beginning with one of these words is a table constraint, not a column, even if a column
// has that name.
bool isTableConstraintStart(const Token &t)
{
    static const char *const words[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    for (const char *w : words)
        if (isWord(t, w))
            return true;
    return false;
}

// Rewrites the definition of one column inside a CREATE TABLE text: its type becomes newType
// and its nullability the given word. Returns an empty string when the column is not found.
QString rewriteColumnDefinition(const QString &createSql, const QString &column, const QString &newType,
                                const QString &nullity, int *columnListStart)
{
    const QList<Token> toks = tokenize(createSql);
    int open = -1;
    for (int i = 0; i < toks.size(); ++i) {
        // The first '(' opens the column list. Its offset is handed back so the caller can take
        // the text from the list onward.
        if (toks[i].kind == Token::Punct && toks[i].text == QLatin1String("(")) { open = i; break; }
    }
    if (open < 0)
        return QString();
    *columnListStart = toks[open].start;

    // Items of the column list: [first, last] token ranges at depth 1.
    int depth = 0;
    int itemFirst = open + 1;
    for (int i = open + 1; i < toks.size(); ++i) {
        const Token &t = toks[i];
        const bool opens = t.kind == Token::Punct && t.text == QLatin1String("(");
        const bool closes = t.kind == Token::Punct && t.text == QLatin1String(")");
        const bool comma = t.kind == Token::Punct && t.text == QLatin1String(",");
        if (opens) { ++depth; continue; }
        if (closes && depth > 0) { --depth; continue; }
        // Commas and parentheses inside nested parentheses, such as in decimal(10,2) or a CHECK,
        // do not end an item. An item ends at a top-level comma or at the list's closing
        // parenthesis.
        if (depth > 0 || !(comma || closes))
            continue;
        const int itemLast = i - 1;
        if (itemFirst <= itemLast) {
            const Token &name = toks[itemFirst];
            if ((name.kind == Token::Word || name.kind == Token::Quoted) && !isTableConstraintStart(name)
                && name.text.compare(column, Qt::CaseInsensitive) == 0) {
                // Type span: words that start no constraint, then an optional "( ... )".
                int k = itemFirst + 1;
                // In "NAME varchar(20) not null default 'x'", k passes varchar, then the
                // parenthesised (20), and stops at not.
                while (k <= itemLast && toks[k].kind == Token::Word && !isColumnConstraintStart(toks[k]))
                    ++k;
                if (k <= itemLast && toks[k].kind == Token::Punct && toks[k].text == QLatin1String("(")) {
                    int d = 0;
                    for (; k <= itemLast; ++k) {
                        if (toks[k].text == QLatin1String("(") && toks[k].kind == Token::Punct) ++d;
                        else if (toks[k].text == QLatin1String(")") && toks[k].kind == Token::Punct && --d == 0) { ++k; break; }
                    }
                }
                // The remaining constraints, kept verbatim, without any NULL / NOT NULL
                // (with its constraint name and conflict clause): the nullity word replaces them.
                QList<QPair<int, int>> kept; // token runs [first, last]
                int d = 0;
                for (int j = k; j <= itemLast;) {
                    if (d == 0) {
                        int e = j;
                        // A named constraint, CONSTRAINT c NOT NULL, is dropped together with its
                        // name.
                        if (isWord(toks[e], "CONSTRAINT") && e + 2 <= itemLast)
                            e += 2;
                        int nullEnd = -1;
                        // A NULL right after DEFAULT is the default value, not a nullity, so it is
                        // kept.
                        const bool afterDefault = j > k && isWord(toks[j - 1], "DEFAULT");
                        if (!afterDefault && isWord(toks[e], "NULL"))
                            nullEnd = e + 1;
                        else if (e + 1 <= itemLast && isWord(toks[e], "NOT") && isWord(toks[e + 1], "NULL"))
                            nullEnd = e + 2;
                        if (nullEnd >= 0) {
                            // A trailing ON CONFLICT clause with its resolution word is dropped
                            // along with the nullity.
                            if (nullEnd + 2 <= itemLast && isWord(toks[nullEnd], "ON") && isWord(toks[nullEnd + 1], "CONFLICT"))
                                nullEnd += 3;
                            j = nullEnd;
                            continue;
                        }
                    }
                    if (toks[j].kind == Token::Punct && toks[j].text == QLatin1String("(")) ++d;
                    else if (toks[j].kind == Token::Punct && toks[j].text == QLatin1String(")")) --d;
                    // Adjacent kept tokens merge into one run, so each run is copied with its
                    // original spacing and quoting.
                    if (!kept.isEmpty() && kept.last().second == j - 1)
                        kept.last().second = j;
                    else
                        kept.append({j, j});
                    ++j;
                }
                QStringList rest;
                for (const auto &run : kept)
                    rest << createSql.mid(toks[run.first].start, toks[run.second].end - toks[run.first].start);
                QString def = createSql.mid(name.start, name.end - name.start) + QLatin1Char(' ') + newType;
                if (!nullity.isEmpty())
                    def += QLatin1Char(' ') + nullity;
                if (!rest.isEmpty())
                    def += QLatin1Char(' ') + rest.join(QLatin1Char(' '));
                // With newType varchar(40) and nullity null, the example above becomes "NAME
                // varchar(40) null default 'x'", and the rest of the statement is kept as written.
                return createSql.left(name.start) + def + createSql.mid(toks[itemLast].end);
            }
        }
        // The next item starts after this comma. The closing parenthesis ends the search, leaving
        // an empty result for a missing column.
        itemFirst = i + 1;
        if (closes)
            break;
    }
    return QString();
}

class SqliteDialect : public SqlDialect
{
public:
    Database::Engine engine() const override { return Database::Engine::SQLite; }
    QString serverTimeSql() const override
    {
        // Returns the local time, as the server-time query does on SQL Server.
        return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%S','now','localtime') AS TARIHZAMAN");
    }
    QString identitySql() const override { return QString(); }
    // The declaration application writes the same file: a short lock of its makes us wait
    // (as long as the lock wait) instead of fail; WAL lets its readers and our writer
    // pass each other, and a full sync per commit keeps every committed post over a power cut.
    QStringList sessionSetupSql(int lockWaitMs) const override
    {
        return {QStringLiteral("PRAGMA busy_timeout = %1").arg(lockWaitMs), QStringLiteral("PRAGMA journal_mode = WAL"),
                QStringLiteral("PRAGMA synchronous = FULL")};
    }

    QString workLockSql() const override { return QString(); }
    QString workLockModeSql() const override { return QString(); }

    bool rowDataError(const QSqlError &error, const QList<SqlDiagnostic> &) const override
    {
        // The driver hands over the extended result code; its low byte is the primary one.
        bool ok = false;
        // A non-numeric code counts as no row-data error. 2067, the unique-constraint code, masks
        // to 19.
        const int code = error.nativeErrorCode().toInt(&ok);
        if (!ok)
            return false;
        switch (code & 0xFF) {
        case 18: // SQLITE_TOOBIG
        case 19: // SQLITE_CONSTRAINT
        case 20: // SQLITE_MISMATCH
            return true;
        default:
            return false;
        }
    }

    QString tableExistsSql(const QString &table) const override
    {
        // collate nocase makes the name match case-insensitively.
        return QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ") + sqlLiteral(table)
            + QStringLiteral(" collate nocase");
    }
    QString objectIdSql(const QString &table) const override
    {
        // SQLite has no object ids; the stored name stands for the object.
        return QStringLiteral("select name as id from sqlite_master where name = ") + sqlLiteral(table)
            + QStringLiteral(" collate nocase");
    }
    QString createTableSql(const SqlTable &t, bool guarded) const override
    {
        // guarded uses SQLite's own if not exists instead of a catalogue check.
        QString sql = guarded ? QStringLiteral("create table if not exists ") : QStringLiteral("create table ");
        sql += t.name + QStringLiteral(" (");
        QStringList parts;
        bool keyInColumn = false;
        for (const SqlColumn &c : t.columns) {
            // The identity column is declared INTEGER whatever its type says, and carries the
            // named key itself, so no separate key item follows.
            if (c.identity) {
                parts << c.name + QStringLiteral(" INTEGER constraint ") + t.primaryKeyName
                        + QStringLiteral(" primary key autoincrement");
                keyInColumn = true;
            } else {
                parts << c.name + QLatin1Char(' ') + c.type + (c.notNull ? QStringLiteral(" not null") : QStringLiteral(" null"));
            }
        }
        if (!keyInColumn)
            parts << QStringLiteral("constraint ") + t.primaryKeyName + QStringLiteral(" primary key (")
                    + t.primaryKeyColumn + QLatin1Char(')');
        // Foreign keys are written into the create statement; later foreign-key steps only check
        // them.
        for (const SqlForeignKey &fk : t.foreignKeys)
            parts << QStringLiteral("constraint ") + fk.name + QStringLiteral(" foreign key (") + fk.column
                    + QStringLiteral(") references ") + fk.refTable + QStringLiteral(" (") + fk.refColumn
                    + QLatin1Char(')');
        sql += parts.join(QStringLiteral(", "));
        sql += QLatin1Char(')');
        return sql;
    }
    QString addForeignKeySql(const SqlTable &, const SqlForeignKey &) const override { return QString(); }
    QString createIndexSql(const SqlTable &t, const SqlIndex &idx, bool guarded) const override
    {
        return (guarded ? QStringLiteral("create index if not exists ") : QStringLiteral("create index ")) + idx.name
            + QStringLiteral(" on ") + t.name + QStringLiteral(" (") + idx.column + QLatin1Char(')');
    }
    QString dropForeignKeySql(const QString &, const QString &) const override { return QString(); }
    QString dropTableSql(const QString &table) const override { return QStringLiteral("drop table ") + table; }

    void addForeignKey(SqlRunner &runner, const SqlTable &t, const SqlForeignKey &fk) const override
    {
        // SQLite accepts a reference to a missing table; SQL Server refuses the constraint,
        // and the step must fail the same way on both.
        if (runner.query(tableExistsSql(fk.refTable)).isEmpty())
            throw DatabaseError(QStringLiteral("%2 tablosunun %1 yabancı anahtarı olmayan %3 tablosunu gösteriyor")
                                    .arg(fk.name, t.name, fk.refTable));
    }

    void addColumnIfMissing(SqlRunner &runner, const QString &table, const QString &objectId,
                            const QString &column, const QString &type, const QString &nullity,
                            const QString &defaultValue) const override
    {
        // A column already present, in any case, makes this a no-op, matching the SQL Server
        // guard.
        if (findColumn(runner, objectId, column))
            return;
        QString sql = QStringLiteral("alter table ") + table + QStringLiteral(" add column ") + column
            + QLatin1Char(' ') + type + QLatin1Char(' ') + nullity;
        // SQLite returns the default for the rows that existed before the column: the same
        // values SQL Server writes with WITH VALUES.
        if (!defaultValue.isEmpty())
            sql += QStringLiteral(" default ") + defaultValue;
        runner.exec(sql);
    }

    bool columnHasLength(SqlRunner &runner, const QString &, const QString &objectId, const QString &column,
                         int length) const override
    {
        const auto col = findColumn(runner, objectId, column);
        // The declared type is turned into SQL Server's catalogue length: declared varchar(20)
        // matches 20 and nvarchar(20) matches 40. A missing column gives false.
        return col && sqlServerCatalogueLength(col->value(QStringLiteral("type")).toString()) == length;
    }

    void widenVarchar(SqlRunner &runner, const QString &table, const QString &objectId, const QString &column,
                      int oldLength, int newLength, const QString &nullity) const override
    {
        // After a rebuild the declared type is varchar(newLength), so a later call no longer
        // matches oldLength and returns here.
        if (!columnHasLength(runner, table, objectId, column, oldLength))
            return;
        rebuildWithColumn(runner, objectId, column, QStringLiteral("varchar(%1)").arg(newLength), nullity);
    }

    QString dropPrimaryKeySql(const QString &, const QString &) const override { return QString(); }
    QString addPrimaryKeySql(const QString &, const QString &, const QString &) const override { return QString(); }

private:
    std::optional<SqlRow> findColumn(SqlRunner &runner, const QString &objectName, const QString &column) const
    {
        // objectName is the stored table name that objectIdSql returns.
        const QList<SqlRow> rows = runner.query(QStringLiteral("select name, type from pragma_table_info(")
                                                + sqlLiteral(objectName) + QStringLiteral(") where name = ")
                                                + sqlLiteral(column) + QStringLiteral(" collate nocase"));
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    }

    // The table is created anew with the changed column definition and its rows copied over,
    // in one transaction: SQLite cannot change a declared type in place, and the declared
    // type is what tells the next start that this widen has happened.
    void rebuildWithColumn(SqlRunner &runner, const QString &table, const QString &column, const QString &newType,
                           const QString &nullity) const
    {
        const QList<SqlRow> master = runner.query(
            QStringLiteral("select sql from sqlite_master where type = 'table' and name = ") + sqlLiteral(table));
        if (master.isEmpty())
            throw DatabaseError(QStringLiteral("%1 değiştirilemiyor: bir tablo değil").arg(table));
        const QString createSql = master.first().value(QStringLiteral("sql")).toString();
        int listStart = -1;
        const QString rewritten = rewriteColumnDefinition(createSql, column, newType, nullity, &listStart);
        if (rewritten.isEmpty())
            throw DatabaseError(QStringLiteral("%1.%2 sütunu tablo tanımında bulunamadı").arg(table, column));
        const QString tmp = table + QStringLiteral("__dovrek_widen");
        // The temporary table takes the rewritten text from the column list onward, so only its
        // name differs from the original definition.
        const QString tmpCreate = QStringLiteral("CREATE TABLE ") + tmp + QLatin1Char(' ') + rewritten.mid(listStart);

        // Indexes and triggers, in creation order, are recreated after the rename because dropping
        // the table drops them. Automatic indexes have no sql; the create statement brings them
        // back.
        const QList<SqlRow> dependents = runner.query(
            QStringLiteral("select sql from sqlite_master where type in ('index', 'trigger') and sql is not null "
                           "and tbl_name = ") + sqlLiteral(table) + QStringLiteral(" order by rowid"));
        // sqlite_sequence exists only after some AUTOINCREMENT table was created, so it is read
        // only when present.
        const bool hasSequence = !runner.query(
            QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'sqlite_sequence'")).isEmpty();
        QVariant seq;
        if (hasSequence) {
            // The saved counter may be above the highest copied id when the last rows were
            // deleted. Restoring it keeps ids from being reused.
            const QList<SqlRow> s = runner.query(QStringLiteral("select seq from sqlite_sequence where name = :NAME"),
                                                 {{QStringLiteral("NAME"), table}});
            if (!s.isEmpty())
                seq = s.first().value(QStringLiteral("seq"));
        }

        const bool fkOn = pragmaOn(runner, QStringLiteral("foreign_keys"));
        const bool legacyAlter = pragmaOn(runner, QStringLiteral("legacy_alter_table"));
        if (fkOn)
            runner.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        if (!legacyAlter)
            runner.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
        // Sets back only what this call changed.
        auto restore = [&] {
            if (!legacyAlter)
                runner.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
            if (fkOn)
                runner.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        };
        try {
            runner.exec(QStringLiteral("BEGIN"));
            try {
                runner.exec(tmpCreate);
                // SELECT * depends on the same column order, which the rewrite keeps.
                runner.exec(QStringLiteral("INSERT INTO ") + tmp + QStringLiteral(" SELECT * FROM ") + table);
                runner.exec(QStringLiteral("DROP TABLE ") + table);
                runner.exec(QStringLiteral("ALTER TABLE ") + tmp + QStringLiteral(" RENAME TO ") + table);
                for (const SqlRow &d : dependents)
                    runner.exec(d.value(QStringLiteral("sql")).toString());
                if (seq.isValid())
                    runner.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = :SEQ WHERE name = :NAME"),
                                {{QStringLiteral("SEQ"), seq}, {QStringLiteral("NAME"), table}});
                runner.exec(QStringLiteral("COMMIT"));
            } catch (...) {
                // A failing ROLLBACK is ignored so that the first error is the one that
                // propagates.
                try { runner.exec(QStringLiteral("ROLLBACK")); } catch (...) {}
                throw;
            }
        } catch (...) {
            try { restore(); } catch (...) {}
            throw;
        }
        restore();
    }

    static bool pragmaOn(SqlRunner &runner, const QString &name)
    {
        const QList<SqlRow> rows = runner.query(QStringLiteral("PRAGMA ") + name);
        return !rows.isEmpty() && rows.first().value(name).toInt() != 0;
    }
};

} // namespace

std::unique_ptr<SqlDialect> SqlDialect::create(Database::Engine engine)
{
    // Every engine other than SqlServer gets the SQLite dialect.
    if (engine == Database::Engine::SqlServer)
        return std::make_unique<SqlServerDialect>();
    return std::make_unique<SqliteDialect>();
}

SqlDialect::WorkLock SqlDialect::workLockResult(int result)
{
    // A code of 0 or 1 gives Granted and -1 gives Held. Every other negative code, such as -3 or
    // -999, gives Failed.
    if (result >= 0)
        return WorkLock::Granted;
    return result == -1 ? WorkLock::Held : WorkLock::Failed;
}
