#include "platform/db/Database.h"

#include "platform/Errors.h"
#include "platform/PosixFile.h"
#include "platform/db/Dataset.h"
#include "platform/db/SqlDialect.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <optional>

#include <sql.h>
#include <sqlext.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QAtomicInt g_connectionCounter;

// Every diagnostic record that the driver keeps for an ODBC handle (Qt's handle() of a
// result or of the driver), in order. Reading them clears none: they stay until the next
// call on that handle.
QList<SqlDiagnostic> odbcDiagnostics(SQLSMALLINT type, const QVariant &handle)
{
    QList<SqlDiagnostic> records;
    if (handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return records;
    const SQLHANDLE h = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!h)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT textLength = 0;
        const SQLRETURN r = SQLGetDiagRec(type, h, i, state, &native, nullptr, 0, &textLength);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        records.append({QString::fromLatin1(reinterpret_cast<const char *>(state)), int(native)});
    }
    return records;
}

// The longest the statement cache grows before it starts afresh: texts that join a key read
// from the database (a few scratch queries) are new each time.
constexpr int kMaxPrepared = 256;

// ":NAME" placeholders outside quotes, brackets and comments become '?'; the names come back
// in order (upper case), so both drivers bind them the same way and a name may repeat.
struct PositionalSql {
    QString sql;
    QStringList names;
    bool markers = false; // any parameter marker, ":NAME" or "?"
};

bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

PositionalSql toPositional(const QString &text)
{
    PositionalSql out;
    out.sql.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            while (j < n) {
                if (text.at(j) == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && text.at(j + 1) == close) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            const int end = std::min(j + 1, n);
            out.sql += QStringView(text).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            int j = int(text.indexOf(QLatin1Char('\n'), i));
            if (j < 0) j = n;
            out.sql += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            j = j < 0 ? n : j + 2;
            out.sql += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(text.at(i + 1))
                   && (i == 0 || (!isNameChar(text.at(i - 1)) && text.at(i - 1) != QLatin1Char(':')))) {
            int j = i + 1;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            out.names.append(text.mid(i + 1, j - i - 1).toUpper());
            out.sql += QLatin1Char('?');
            out.markers = true;
            i = j;
        } else if (c == QLatin1Char('?')) {
            out.sql += c;
            out.markers = true;
            ++i;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}


// A select whose result columns follow the table's columns: a '*' anywhere in it ("SELECT *",
// "t.*"; a "COUNT(*)" or a '*' in a literal costs only the check). Nothing else can change
// its column count when SQLite prepares it anew.
bool followsSchema(const QString &sql)
{
    if (!sql.contains(QLatin1Char('*')))
        return false;
    static const QRegularExpression select(QStringLiteral("^\\s*(SELECT|WITH)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    return select.match(sql).hasMatch();
}

// The byte of the database file that holds the work lock: SQLite locks 1 GiB to 1 GiB + 511
// and never anything near here, and locks conflict only where their ranges meet.
constexpr off_t kWorkLockByte = off_t(1) << 62;

QString qtDriverFor(Database::Engine engine)
{
    return engine == Database::Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC");
}

// Declared SQLite type ("varchar(50)", "datetime", ...) -> what the datasets need.
Database::ColumnInfo sqliteColumn(const QString &name, const QString &declared)
{
    Database::ColumnInfo c;
    c.name = name;
    const QString t = declared.trimmed().toLower();
    static const QRegularExpression withLength(QStringLiteral("^(\\w+)\\s*\\(\\s*(\\d+)"));
    const auto m = withLength.match(t);
    const QString base = m.hasMatch() ? m.captured(1) : t.section(QLatin1Char(' '), 0, 0);
    if (base == QLatin1String("varchar") || base == QLatin1String("char") || base == QLatin1String("character")) {
        c.kind = Database::ColumnKind::VarChar;
        c.width = m.hasMatch() ? m.captured(2).toInt() : -1;
        c.metaType = QMetaType::fromType<QString>();
    } else if (base == QLatin1String("text")) {
        c.kind = Database::ColumnKind::Text;
        c.metaType = QMetaType::fromType<QString>();
    } else if (base == QLatin1String("ntext") || base == QLatin1String("nvarchar") || base == QLatin1String("nchar")) {
        c.kind = Database::ColumnKind::WideText;
        c.metaType = QMetaType::fromType<QString>();
    } else if (base == QLatin1String("datetime") || base == QLatin1String("smalldatetime") || base == QLatin1String("date")) {
        c.kind = Database::ColumnKind::DateTime;
        c.metaType = QMetaType::fromType<QDateTime>();
    } else if (base == QLatin1String("bit")) {
        c.kind = Database::ColumnKind::Bit;
        c.metaType = QMetaType::fromType<bool>();
    } else if (base == QLatin1String("image") || base == QLatin1String("blob") || base == QLatin1String("varbinary")) {
        c.kind = Database::ColumnKind::Binary;
        c.metaType = QMetaType::fromType<QByteArray>();
    } else if (!base.isEmpty()) {
        c.kind = Database::ColumnKind::Other;
    }
    return c;
}

// ODBC SQL type codes (sql.h) -> what the datasets need.
Database::ColumnInfo odbcColumn(const QSqlField &f)
{
    Database::ColumnInfo c;
    c.name = f.name();
    c.metaType = f.metaType();
    switch (f.typeID()) {
    case 1:   // SQL_CHAR
    case 12:  // SQL_VARCHAR
        c.kind = Database::ColumnKind::VarChar;
        c.width = f.length() > 0 ? f.length() : -1;
        break;
    case -1:  // SQL_LONGVARCHAR (text)
        c.kind = Database::ColumnKind::Text;
        break;
    case -8: case -9: case -10: // SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR
        c.kind = Database::ColumnKind::WideText;
        break;
    case 9: case 11: case 91: case 93: // date and timestamp codes
        c.kind = Database::ColumnKind::DateTime;
        break;
    case -7:  // SQL_BIT
        c.kind = Database::ColumnKind::Bit;
        break;
    case -2: case -3: case -4: // SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY
        c.kind = Database::ColumnKind::Binary;
        break;
    default:
        c.kind = Database::ColumnKind::Other;
        break;
    }
    return c;
}
} // namespace

struct Database::Prepared
{
    QString sql;       // as the driver gets it
    QStringList names; // the ":NAME" parameters, in order
    bool markers = false;
    QSqlQuery query;   // prepared when the text has parameter markers
    bool followsSchema = false;
    bool inUse = false;
};

StatementUse::StatementUse(Database &db, const QString &sql) : m_db(db)
{
    db.ensureOpen();
    auto it = db.m_prepared.constFind(sql);
    const bool guarded = db.m_engine == Database::Engine::SQLite
        && (it != db.m_prepared.constEnd() ? (*it)->followsSchema : followsSchema(sql));
    if (guarded) {
        if (!db.holdSchemaSnapshot())
            it = db.m_prepared.constFind(sql);
        m_holdsSnapshot = true;
    }
    try {
        use(sql, it);
    } catch (...) {
        if (m_holdsSnapshot)
            db.releaseSchemaSnapshot();
        throw;
    }
}

void StatementUse::use(const QString &sql, QHash<QString, std::shared_ptr<Database::Prepared>>::const_iterator it)
{
    Database &db = m_db;
    if (it != db.m_prepared.constEnd() && !(*it)->inUse) {
        m_statement = *it;
    } else {
        auto p = std::make_shared<Database::Prepared>();
        const PositionalSql ps = toPositional(sql);
        p->sql = ps.sql;
        p->names = ps.names;
        p->markers = ps.markers;
        p->followsSchema = followsSchema(sql);
        p->query = QSqlQuery(db.m_db);
        p->query.setForwardOnly(true);
        // A text without parameters runs as it stands: the schema's batches are among them,
        // and a server may prepare a batch differently from running it.
        if (p->markers && !p->query.prepare(p->sql))
            throw db.error(p->query);
        if (it == db.m_prepared.constEnd()) {
            if (db.m_prepared.size() >= kMaxPrepared)
                db.m_prepared.clear();
            db.m_prepared.insert(sql, p);
        }
        m_statement = std::move(p);
    }
    m_statement->inUse = true;
}

StatementUse::~StatementUse()
{
    m_statement->query.finish();
    m_statement->inUse = false;
    if (m_holdsSnapshot)
        m_db.releaseSchemaSnapshot();
}

bool Database::holdSchemaSnapshot()
{
    if (m_snapshotHolds++ > 0)
        return true; // an outer use holds it: the same snapshot, the version checked
    try {
        if (!m_versionQuery) {
            m_versionQuery = std::make_unique<QSqlQuery>(m_db);
            m_versionQuery->setForwardOnly(true);
            if (!m_versionQuery->prepare(QStringLiteral("PRAGMA schema_version")))
                throw error(*m_versionQuery);
        }
        // Stepped once and left unfinished, the query keeps its read transaction open: the
        // statement of this use reads the same snapshot, so the same schema.
        if (!m_versionQuery->exec())
            throw error(*m_versionQuery);
        if (!m_versionQuery->next())
            throw DatabaseError(withDatabaseName(QStringLiteral("Veritabanı şema sürümü okunamadı")));
        const qint64 version = m_versionQuery->value(0).toLongLong();
        if (version == m_schemaVersion)
            return true;
        // Nothing prepared under another schema runs again. The connection reads the new
        // schema now, inside the snapshot (a statement that checks the version reloads it),
        // so what is prepared next is prepared under the version just read.
        m_prepared.clear();
        forgetCatalog();
        QSqlQuery reload(m_db);
        reload.setForwardOnly(true);
        if (!reload.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            throw error(reload);
        reload.finish();
        m_schemaVersion = version;
        return false;
    } catch (...) {
        releaseSchemaSnapshot();
        throw;
    }
}

void Database::releaseSchemaSnapshot()
{
    if (m_snapshotHolds > 0 && --m_snapshotHolds == 0 && m_versionQuery)
        m_versionQuery->finish();
}

const QStringList &StatementUse::names() const
{
    return m_statement->names;
}

QSqlQuery &StatementUse::query()
{
    return m_statement->query;
}

void StatementUse::exec(const QVariantList &values)
{
    QSqlQuery &q = m_statement->query;
    bool ok;
    if (m_statement->markers) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ok = q.exec();
    } else {
        ok = q.exec(m_statement->sql);
    }
    if (!ok)
        throw m_db.error(q);
}

const Database::ColumnInfo *Database::TableInfo::column(const QString &name) const
{
    const auto it = byName.constFind(name.toUpper());
    return it == byName.constEnd() ? nullptr : &columns.at(*it);
}

Database::Database()
    : m_qtName(QStringLiteral("dovrek-db-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1))
    , m_dialect(SqlDialect::create(Engine::SQLite))
{
}

Database::~Database()
{
    close();
    releaseFileLock();
    for (Dataset *ds : std::as_const(m_datasets))
        ds->m_db = nullptr;
    m_datasets.clear();
    if (m_db.isValid()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_qtName);
    }
}

void Database::setConnection(Engine engine, const QString &connectionString)
{
    close();
    if (m_db.isValid() && (engine != m_engine || m_db.driverName() != qtDriverFor(engine))) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_qtName);
    }
    if (engine != m_engine || !m_dialect)
        m_dialect = SqlDialect::create(engine);
    // The lock on the database file stays held through reconnects to the same file.
    if (engine != m_engine || connectionString != m_connectionString)
        releaseFileLock();
    m_engine = engine;
    m_connectionString = connectionString;
    forgetCatalog();
}

void Database::setWorkLock(const QString &owner, const QString &databaseName)
{
    m_lockOwner = owner;
    m_lockDatabaseName = databaseName;
}

bool Database::lockedFileIsPath() const
{
    struct stat held = {}, named = {};
    return ::fstat(m_lockFd, &held) == 0 && ::stat(QFile::encodeName(m_connectionString).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Closing any descriptor of the database file drops every POSIX lock that SQLite holds on it
// in this process: called only while the connection is closed.
void Database::releaseFileLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

bool Database::closeWhenFileReplaced()
{
    if (m_engine != Engine::SQLite || m_lockFd < 0 || !connected() || lockedFileIsPath())
        return false;
    const QString logLeft = closeConnection();
    if (!logLeft.isEmpty())
        throw DatabaseError(QStringLiteral("Veritabanı dosyasının yerine başka bir dosya kondu; eski dosyanın günlüğü "
                                           "ona yazılamadı: %1")
                                .arg(logLeft));
    return true;
}

void Database::takeWorkLock()
{
    if (m_lockOwner.isEmpty())
        return;
    const QString inUse = QStringLiteral("Bu veritabanında başka bir %1 çalışıyor: %2. Bir veritabanında yalnız bir %1 "
                                         "çalışabilir.")
                              .arg(m_lockOwner, m_lockDatabaseName);
    if (m_engine == Engine::SQLite) {
        if (m_lockFd >= 0) {
            if (lockedFileIsPath())
                return;
            releaseFileLock(); // another file has taken the path's place; the connection is closed
        }
        const auto failed = [this](const QString &reason) {
            return DatabaseError(QStringLiteral("Veritabanı kilidi alınamadı (%1): %2")
                                     .arg(QDir::toNativeSeparators(m_connectionString), reason));
        };
        // Write access, which a write lock needs; never created here (the open modes decide),
        // and no wait on a FIFO someone put in the file's place.
        const int fd = posixfile::openFollowing(m_connectionString, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            throw failed(qt_error_string(errno));
        if (const QString problem = posixfile::openedNotAFile(fd); !problem.isEmpty()) {
            ::close(fd);
            throw failed(problem);
        }
        // An open-file-description lock belongs to this descriptor alone: SQLite's closes of
        // its own descriptors leave it, and the system lets it go however the process ends.
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = kWorkLockByte;
        range.l_len = 1;
        int rc;
        do
            rc = ::fcntl(fd, F_OFD_SETLK, &range);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES)
                throw DatabaseInUseError(inUse);
            throw failed(QStringLiteral("kilitlenemiyor: %1").arg(qt_error_string(err)));
        }
        m_lockFd = fd;
        return;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(dialect().workLockSql()))
        throw error(q);
    q.addBindValue(m_lockOwner);
    if (!q.exec())
        throw error(q);
    while (!q.isSelect() && q.nextResult()) {
    }
    if (!q.isSelect() || !q.next())
        throw DatabaseError(QStringLiteral("Veritabanı kilidi alınamadı (%1): sonuç yok").arg(m_lockOwner));
    const int result = q.value(0).toInt();
    q.finish();
    switch (SqlDialect::workLockResult(result)) {
    case SqlDialect::WorkLock::Granted:
        return;
    case SqlDialect::WorkLock::Held:
        throw DatabaseInUseError(inUse);
    case SqlDialect::WorkLock::Failed:
        break;
    }
    throw DatabaseError(QStringLiteral("Veritabanı kilidi alınamadı (%1): sp_getapplock %2").arg(m_lockOwner).arg(result));
}

QString Database::confirmWorkLock()
{
    if (m_engine != Engine::SqlServer || m_lockOwner.isEmpty() || !connected())
        return QString();
    QString mode, failure;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(dialect().workLockModeSql())) {
            failure = errorText(q.lastError());
        } else {
            q.addBindValue(m_lockOwner);
            if (!q.exec())
                failure = errorText(q.lastError());
            else if (!q.next())
                failure = QStringLiteral("sonuç yok");
            else
                mode = q.value(0).toString().trimmed();
        }
        q.finish();
    }
    if (failure.isEmpty() && mode.compare(QLatin1String("Exclusive"), Qt::CaseInsensitive) == 0)
        return QString();
    close();
    const QString after = QStringLiteral(" Bağlantı kapatıldı; %1 kilidi yeniden alınana kadar kuyruk işlenmez.").arg(m_lockOwner);
    if (!failure.isEmpty())
        return QStringLiteral("Veritabanı kilidi doğrulanamadı (%1): %2.").arg(m_lockDatabaseName, failure) + after;
    return QStringLiteral("Veritabanı oturumu %1 kilidini artık tutmuyor (%2; kilit: %3): sürücü bağlantıyı programın "
                          "haberi olmadan yeniden kurmuş ya da sunucu oturumu kapatmış olabilir.")
               .arg(m_lockOwner, m_lockDatabaseName, mode.isEmpty() ? QStringLiteral("yok") : mode)
        + after;
}

void Database::open(OpenMode mode)
{
    if (connected())
        return;
    if (m_engine == Engine::SQLite && QFileInfo(m_connectionString).isDir())
        throw DatabaseError(QStringLiteral("Veritabanı dosyasının yerinde bir klasör var: %1").arg(m_connectionString));
    if (m_engine == Engine::SQLite && mode == OpenMode::ExistingOnly && !QFileInfo::exists(m_connectionString))
        throw DatabaseError(QStringLiteral("Veritabanı dosyası bulunamadı: %1").arg(m_connectionString));
    const QString driver = qtDriverFor(m_engine);
    if (!m_db.isValid()) {
        if (!QSqlDatabase::isDriverAvailable(driver))
            throw DatabaseError(QStringLiteral("Veritabanı sürücüsü bulunamadı: %1").arg(driver));
        m_db = QSqlDatabase::addDatabase(driver, m_qtName);
    }
    m_db.setDatabaseName(m_connectionString);
    // A server that does not answer the login within the login time-out counts as
    // unreachable, so a start or a reconnect reports it instead of hanging.
    if (m_engine == Engine::SqlServer)
        m_db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(m_loginTimeoutS));
    const auto connect = [this] {
        if (!m_db.open()) {
            const QString text = withDatabaseName(errorText(m_db.lastError()));
            m_db.close();
            throw DatabaseError(text);
        }
    };
    // The lock on the database file comes before anything reads or writes it. A file still to
    // be made is made by SQLite (the lock never creates one), with no statement run, and
    // locked before the connection that works it.
    if (m_engine == Engine::SQLite && !m_lockOwner.isEmpty()) {
        if (!QFileInfo::exists(m_connectionString)) {
            connect();
            m_db.close();
        }
        takeWorkLock();
    }
    connect();
    forgetCatalog();
    m_schemaVersion = -1;
    try {
        for (const QString &sql : dialect().sessionSetupSql(m_lockWaitMs)) {
            QSqlQuery q(m_db);
            if (!q.exec(sql))
                throw DatabaseError(withDatabaseName(errorText(q.lastError())));
        }
        if (m_engine == Engine::SqlServer)
            takeWorkLock();
        m_identity = readIdentity();
    } catch (...) {
        m_db.close();
        throw;
    }
}

namespace {

const QString kIdKey = QStringLiteral("vt:");
const QString kFileKey = QStringLiteral("sqlite-dosya:");
const QString kPathKey = QStringLiteral("sqlite:");

QString keyWith(const QStringList &keys, const QString &head)
{
    for (const QString &k : keys)
        if (k.startsWith(head))
            return k.mid(head.size());
    return QString();
}

// The id an SQLite file at `path` holds, read without writing anything; empty when it holds
// none or cannot be read.
QString databaseIdInFile(const QString &path)
{
    QString id;
    const QString name = QStringLiteral("dovrek-kimlik-%1").arg(quintptr(&path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT VERITABANIID FROM DOVREKVERITABANI")) && q.next())
                id = q.value(0).toString().trimmed();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return id;
}

} // namespace

void Database::refreshIdentity()
{
    if (connected())
        m_identity = readIdentity();
}

DatabaseIdentity Database::readIdentity()
{
    DatabaseIdentity id;
    // The id the database holds; none before the schema step has made its table.
    QString own;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT VERITABANIID FROM DOVREKVERITABANI")) && q.next())
            own = q.value(0).toString().trimmed();
        q.finish();
    }
    if (!own.isEmpty())
        id.keys << kIdKey + own;
    if (m_engine == Engine::SQLite) {
        const QString file = QFileInfo(m_connectionString).canonicalFilePath();
        id.shown = file.isEmpty() ? m_connectionString : file;
        // The file held by the work lock is the one the connection works; else the path's.
        struct stat st;
        const bool known = m_lockFd >= 0 ? ::fstat(m_lockFd, &st) == 0
                                         : ::stat(QFile::encodeName(id.shown).constData(), &st) == 0;
        if (known)
            id.keys << QStringLiteral("sqlite-dosya:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
        id.keys << kPathKey + id.shown;
        return id;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(dialect().identitySql()))
        throw error(q);
    if (!q.next())
        throw DatabaseError(QStringLiteral("Veritabanı sunucusu adını vermedi (%1)").arg(dialect().identitySql()));
    id.shown = q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
    const QString group = q.value(2).isNull() ? QString() : q.value(2).toString().trimmed();
    q.finish();
    // Every replica of an availability group has other server names but the same database.
    if (!group.isEmpty())
        id.keys << QStringLiteral("mssql-ag:") + group.toUpper();
    id.keys << QStringLiteral("mssql:") + id.shown;
    return id;
}

QString DatabaseIdentity::databaseId() const
{
    return keyWith(keys, kIdKey);
}

bool DatabaseIdentity::sameAs(const DatabaseIdentity &here) const
{
    const QString mine = databaseId(), theirs = here.databaseId();
    if (!mine.isEmpty() && !theirs.isEmpty()) {
        if (mine != theirs)
            return false;
        // Two files may hold one id only when one is a copy of the other: the file this
        // identity was made on, still at its path and still holding the id, is the database;
        // `here` is then a copy. Gone, moved or restored in its place, `here` is it.
        const QString file = keyWith(keys, kFileKey), path = keyWith(keys, kPathKey);
        if (file.isEmpty() || path.isEmpty() || file == keyWith(here.keys, kFileKey) || path == keyWith(here.keys, kPathKey))
            return true;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return true;
        if (QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)) == keyWith(here.keys, kFileKey))
            return true;
        return databaseIdInFile(path) != mine;
    }
    // Without both ids (an older entry; a database that lost its id's table meanwhile), the
    // names they share.
    for (const QString &k : keys)
        if (!k.startsWith(kIdKey) && here.keys.contains(k))
            return true;
    return false;
}

DatabaseIdentity DatabaseIdentity::fromLegacy(const QString &name)
{
    DatabaseIdentity id;
    if (name.isEmpty())
        return id;
    id.keys << name;
    id.shown = name.section(QLatin1Char(':'), 1);
    return id;
}

void Database::close()
{
    closeConnection();
}

QString Database::closeConnection()
{
    for (Dataset *ds : std::as_const(m_datasets))
        ds->closedByConnection();
    m_prepared.clear();
    m_versionQuery.reset();
    m_snapshotHolds = 0;
    m_schemaVersion = -1;
    QString logLeft;
    if (connected()) {
        // SQLite no longer writes the log of a file that has moved into it when it closes, and
        // the next connection to the path would read what is left under the path's name as the
        // new file's log: it goes into the old file first.
        if (m_engine == Engine::SQLite && m_lockFd >= 0 && !lockedFileIsPath()) {
            rollbackTransaction();
            try {
                checkpointLog();
            } catch (const DatabaseError &e) {
                logLeft = e.message();
            }
        }
        m_db.close();
    }
    m_inTransaction = false;
    forgetCatalog();
    return logLeft;
}

bool Database::connected() const
{
    return m_db.isValid() && m_db.isOpen();
}

const SqlDialect &Database::dialect() const
{
    return *m_dialect;
}

void Database::ensureOpen() const
{
    if (!connected())
        throw DatabaseError(QStringLiteral("Veritabanı bağlantısı açık değil."));
}

void Database::exec(const QString &sql)
{
    ensureOpen();
    forgetCatalog(); // the statement may change the schema
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        throw error(q);
}

void Database::beginTransaction()
{
    ensureOpen();
    if (m_inTransaction)
        throw DatabaseError(QStringLiteral("İç içe işlem açılamaz."));
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw error(q);
    } else if (!m_db.transaction()) {
        throw connectionError();
    }
    m_inTransaction = true;
}

void Database::commitTransaction()
{
    ensureOpen();
    if (!m_inTransaction)
        return;
    // The error is made before the rollback, which clears the driver's records of the commit.
    std::optional<DatabaseError> failure;
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("COMMIT")))
            failure = error(q);
    } else if (!m_db.commit()) {
        failure = connectionError();
    }
    if (failure) {
        // SQLite keeps a transaction whose commit failed (a full disk) open.
        rollbackTransaction();
        throw *failure;
    }
    m_inTransaction = false;
}

void Database::rollbackTransaction() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!connected())
        return;
    try {
        if (m_engine == Engine::SQLite) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK"));
        } else {
            m_db.rollback();
        }
    } catch (...) {
        // the connection's own error is the one to report
    }
}

void Database::checkpointLog(int waitMs)
{
    if (m_engine != Engine::SQLite)
        return;
    ensureOpen();
    // A checkpoint that empties the log waits (the busy handler) for a peer's reader or
    // writer; the end of a run waits no longer than waitMs for it.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout")) || !q.next())
        throw error(q);
    const int busyTimeout = q.value(0).toInt();
    q.finish();
    const bool shorter = waitMs >= 0 && waitMs < busyTimeout;
    if (shorter && !q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs)))
        throw error(q);
    q.finish();
    const bool ran = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next();
    const std::optional<DatabaseError> failed = ran ? std::nullopt : std::optional(error(q));
    // (busy, log frames, frames written): busy when a peer kept the log from being emptied.
    const bool busy = ran && q.value(0).toInt() != 0;
    q.finish();
    if (shorter)
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout));
    q.finish();
    if (failed)
        throw *failed;
    if (busy)
        throw DatabaseError(withDatabaseName(
            QStringLiteral("Veritabanı günlüğü (WAL) dosyaya yazılamadı: başka bir bağlantı onu kullanıyor")));
}

QDateTime Database::serverTime()
{
    ensureOpen();
    const QString sql = dialect().serverTimeSql();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw error(q);
    if (!q.next())
        throw DatabaseError(QStringLiteral("Sunucu saati okunamadı."));
    const QVariant v = q.value(0);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QDateTime t = dateTimeFromText(v.toString());
    if (!t.isValid())
        throw DatabaseError(QStringLiteral("Sunucu saati okunamadı: %1").arg(v.toString()));
    return t;
}

int Database::varcharWidth(const QString &table, const QString &column)
{
    if (m_widthLookup) {
        const int w = m_widthLookup(table, column);
        if (w >= 0)
            return w;
    }
    const TableInfo info = tableInfo(table);
    const ColumnInfo *c = info.column(column);
    return c && c->kind == ColumnKind::VarChar ? c->width : -1;
}

Database::TableInfo Database::tableInfo(const QString &table)
{
    const QString key = table.toUpper();
    auto it = m_catalog.find(key);
    if (it != m_catalog.end())
        return *it;

    TableInfo info;
    if (connected() && !table.isEmpty()) {
        if (m_engine == Engine::SQLite) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
            q.addBindValue(table);
            if (q.exec()) {
                QStringList keys;
                while (q.next()) {
                    info.columns.append(sqliteColumn(q.value(0).toString(), q.value(1).toString()));
                    if (q.value(2).toInt() > 0)
                        keys.append(q.value(0).toString());
                }
                if (keys.size() == 1)
                    info.primaryKey = keys.first();
            }
        } else {
            const QSqlRecord rec = m_db.record(table);
            for (int i = 0; i < rec.count(); ++i)
                info.columns.append(odbcColumn(rec.field(i)));
            const QSqlIndex pk = m_db.primaryIndex(table);
            if (pk.count() == 1)
                info.primaryKey = pk.fieldName(0);
        }
        info.exists = !info.columns.isEmpty();
        for (int i = 0; i < info.columns.size(); ++i)
            info.byName.insert(info.columns.at(i).name.toUpper(), i);
    }
    return *m_catalog.insert(key, info);
}

QVariant Database::toStorage(const QVariant &value, const ColumnInfo *column) const
{
    if (value.isNull()) {
        if (m_engine == Engine::SqlServer) {
            // An untyped NULL reaches the server as varchar, which an image column refuses.
            const QMetaType t = column && column->metaType.isValid() ? column->metaType : QMetaType::fromType<QString>();
            return QVariant(t, nullptr);
        }
        return QVariant();
    }
    if (m_engine == Engine::SQLite) {
        switch (value.typeId()) {
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        default:
            break;
        }
    }
    return value;
}

QDateTime Database::dateTimeFromText(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (m.hasCaptured(7))
        ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString Database::errorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    const QString drv = error.driverText().trimmed();
    // SQLite reports "not an error" as the database text when Qt itself refused the statement.
    if (!db.isEmpty() && db.compare(QLatin1String("not an error"), Qt::CaseInsensitive) != 0)
        return db;
    return drv.isEmpty() ? QStringLiteral("Bilinmeyen veritabanı hatası") : drv;
}

QString Database::withDatabaseName(const QString &text) const
{
    if (m_engine != Engine::SQLite || m_connectionString.isEmpty())
        return text;
    const QString file = QDir::toNativeSeparators(m_connectionString);
    if (text.contains(file) || text.contains(m_connectionString))
        return text;
    return text + QStringLiteral(" : ") + file;
}

DatabaseError Database::error(const QSqlQuery &failed) const
{
    const QSqlResult *result = failed.result();
    return error(failed.lastError(), m_engine == Engine::SqlServer && result
                                         ? odbcDiagnostics(SQL_HANDLE_STMT, result->handle())
                                         : QList<SqlDiagnostic>());
}

DatabaseError Database::connectionError() const
{
    const QSqlDriver *driver = m_db.driver();
    return error(m_db.lastError(), m_engine == Engine::SqlServer && driver
                                       ? odbcDiagnostics(SQL_HANDLE_DBC, driver->handle())
                                       : QList<SqlDiagnostic>());
}

// A table or a column that a statement names and the database lacks (renamed, dropped by
// someone): said first, by its name, then the engine's own text.
QString Database::missingObjectText(const QString &text)
{
    static const QRegularExpression missing(
        QStringLiteral("no such (table|column): ([^\\s,]+)|Invalid (object|column) name '([^']+)'"));
    const QRegularExpressionMatch m = missing.match(text);
    if (!m.hasMatch())
        return text;
    const bool table = m.captured(1) == QLatin1String("table") || m.captured(3) == QLatin1String("object");
    QString name = m.hasCaptured(2) ? m.captured(2) : m.captured(4);
    if (name.startsWith(QLatin1String("main."), Qt::CaseInsensitive))
        name = name.mid(5);
    return (table ? QStringLiteral("Veritabanında %1 tablosu yok: %2") : QStringLiteral("Veritabanında %1 sütunu yok: %2"))
        .arg(name, text);
}

DatabaseError Database::error(const QSqlError &e, const QList<SqlDiagnostic> &records) const
{
    return DatabaseError(withDatabaseName(missingObjectText(errorText(e))), dialect().rowDataError(e, records)
                                                                                ? DatabaseError::Cause::RowData
                                                                                : DatabaseError::Cause::Refused);
}

void Database::cancelEdits()
{
    for (Dataset *ds : std::as_const(m_datasets))
        ds->cancel();
}

void Database::attach(Dataset *ds)
{
    if (!m_datasets.contains(ds))
        m_datasets.append(ds);
}

void Database::detach(Dataset *ds)
{
    m_datasets.removeAll(ds);
}
