// The connection beside a peer that shares its database: statements kept across a peer's
// schema change (SQLite prepares such a statement anew inside the step, and Qt 6.4's driver
// writes past the columns it made room for: without the guard this test dies), errors that
// name the database file, the write-ahead log emptied into the file, and the work lock that
// keeps a second program off the database.
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "platform/db/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The declaration application's own connection to the file.
class Peer
{
public:
    explicit Peer(const QString &file) : m_name(QStringLiteral("peer-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        m_ok = db.open();
    }
    ~Peer()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    // Every statement in one transaction, as an upgrade of the peer's schema runs.
    bool exec(const QStringList &statements)
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        for (const QString &sql : statements) {
            if (!q.exec(sql)) {
                qWarning() << sql << q.lastError().text();
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
        return q.exec(QStringLiteral("COMMIT"));
    }
    QSqlQuery query() { return QSqlQuery(QSqlDatabase::database(m_name, false)); }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_ok = false;
};

QStringList addColumns(const QString &table, const QString &prefix, int count)
{
    QStringList l;
    for (int i = 0; i < count; ++i)
        l << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2%3 varchar(20)").arg(table, prefix).arg(i);
    return l;
}

// How often SQLite prepared the statement of this use anew because the schema had changed.
int reprepares(StatementUse &use)
{
    const QVariant h = use.query().result()->handle();
    if (qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return -1;
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
    return stmt ? sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) : -1;
}

} // namespace

class TstDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = QDir(m_dir.path()).filePath(QStringLiteral("tarvo-%1.db").arg(++m_case));
        Database db;
        db.setConnection(Database::Engine::SQLite, m_file);
        db.open();
        db.exec(QStringLiteral("CREATE TABLE T (K INTEGER PRIMARY KEY, A varchar(20), B datetime, C varchar(20))"));
        db.exec(QStringLiteral("INSERT INTO T (K, A, B, C) VALUES (1, 'a1', '2024-03-07 10:15:00', 'c1')"));
        db.exec(QStringLiteral("INSERT INTO T (K, A, B, C) VALUES (2, 'a2', NULL, 'c2')"));
    }

    // A kept select, read before and after a peer changes the table; the values by name, no
    // statement prepared anew inside the step.
    void keptSelectAcrossPeerSchemaChange_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<int>("columnsAfter");
        const QString byKey = QStringLiteral("SELECT * FROM T WHERE K = :K");
        const QString all = QStringLiteral("SELECT * FROM T WHERE K = 1 OR K = 2");
        QTest::newRow("by key, 40 columns added") << byKey << addColumns(QStringLiteral("T"), QStringLiteral("X"), 40) << 44;
        QTest::newRow("no parameter, 40 columns added") << all << addColumns(QStringLiteral("T"), QStringLiteral("X"), 40) << 44;
        QTest::newRow("by key, a column dropped")
            << byKey << QStringList{QStringLiteral("ALTER TABLE T DROP COLUMN C")} << 3;
        QTest::newRow("by key, a column dropped and created again")
            << byKey
            << QStringList{QStringLiteral("ALTER TABLE T DROP COLUMN A"), QStringLiteral("ALTER TABLE T ADD COLUMN A varchar(20)"),
                           QStringLiteral("UPDATE T SET A = 'new' || K")}
            << 4;
        QTest::newRow("qualified star, 40 columns added")
            << QStringLiteral("SELECT t.* FROM T t WHERE t.K = :K") << addColumns(QStringLiteral("T"), QStringLiteral("X"), 40)
            << 44;
    }
    void keptSelectAcrossPeerSchemaChange()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, change);
        QFETCH(int, columnsAfter);
        Database db;
        db.setConnection(Database::Engine::SQLite, m_file);
        db.open(Database::OpenMode::ExistingOnly);
        Dataset ds(&db, QStringLiteral("DsT"), {sql});
        ds.setParam(QStringLiteral("K"), 1);
        for (int i = 0; i < 2; ++i) {
            ds.close();
            ds.open();
            QCOMPARE(ds.fieldNames().size(), 4);
            QCOMPARE(ds.asString(QStringLiteral("A")), QStringLiteral("a1"));
        }
        // Another statement of the connection between, as the run reads other tables.
        Dataset other(&db, QStringLiteral("DsCount"), {QStringLiteral("SELECT COUNT(*) AS N FROM T")});
        other.open();
        QCOMPARE(other.asInteger(QStringLiteral("N")), 2);
        other.close();

        Peer peer(m_file);
        QVERIFY(peer.ok());
        QVERIFY(peer.exec(change));

        for (int i = 0; i < 3; ++i) {
            ds.close();
            ds.open();
            QCOMPARE(ds.fieldNames().size(), columnsAfter);
            QCOMPARE(ds.asInteger(QStringLiteral("K")), 1);
            if (ds.hasField(QStringLiteral("C")))
                QCOMPARE(ds.asString(QStringLiteral("C")), QStringLiteral("c1"));
            QVERIFY(ds.asString(QStringLiteral("A")) == QStringLiteral("a1")
                    || ds.asString(QStringLiteral("A")) == QStringLiteral("new1"));
            QCOMPARE(ds.asDateTime(QStringLiteral("B")), QDateTime(QDate(2024, 3, 7), QTime(10, 15)));
        }
        // The statement a use runs now was prepared under the schema it reads.
        StatementUse use(db, sql);
        use.exec(sql.contains(QLatin1Char(':')) ? QVariantList{1} : QVariantList{});
        QCOMPARE(reprepares(use), 0);
        QVERIFY(use.query().next());
        QCOMPARE(use.query().record().count(), columnsAfter);

        // Edits still reach the row.
        ds.edit();
        ds.setValue(QStringLiteral("A"), QStringLiteral("edited"));
        ds.post();
        ds.close();
        ds.open();
        QCOMPARE(ds.asString(QStringLiteral("A")), QStringLiteral("edited"));
    }

    // The peer changes the schema again and again between the reads of one connection.
    void repeatedPeerChanges()
    {
        Database db;
        db.setConnection(Database::Engine::SQLite, m_file);
        db.open(Database::OpenMode::ExistingOnly);
        Dataset byKey(&db, QStringLiteral("DsT"), {QStringLiteral("SELECT * FROM T WHERE K = :K")});
        Dataset all(&db, QStringLiteral("DsAll"), {QStringLiteral("SELECT * FROM T")});
        Peer peer(m_file);
        QVERIFY(peer.ok());
        for (int round = 0; round < 10; ++round) {
            for (const int k : {1, 2}) {
                byKey.close();
                byKey.setParam(QStringLiteral("K"), k);
                byKey.open();
                QCOMPARE(byKey.fieldNames().size(), 4 + 10 * round);
                QCOMPARE(byKey.asString(QStringLiteral("A")), QStringLiteral("a%1").arg(k));
            }
            all.close();
            all.open();
            QCOMPARE(all.recordCount(), 2);
            QCOMPARE(all.fieldNames().size(), 4 + 10 * round);
            QVERIFY(peer.exec(addColumns(QStringLiteral("T"), QStringLiteral("R%1_").arg(round), 10)));
        }
    }

    // An error of the engine that names no file gets the database file.
    void errorNamesTheFile()
    {
        Database db;
        db.setConnection(Database::Engine::SQLite, m_file);
        db.open(Database::OpenMode::ExistingOnly);
        const QString file = QDir::toNativeSeparators(m_file);
        db.exec(QStringLiteral("PRAGMA query_only = 1")); // writes fail as on a read-only file
        Dataset ds(&db, QStringLiteral("DsT"), {QStringLiteral("SELECT * FROM T WHERE K = :K")});
        ds.setParam(QStringLiteral("K"), 1);
        ds.open();
        ds.edit();
        ds.setValue(QStringLiteral("A"), QStringLiteral("x"));
        try {
            ds.post();
            QFAIL("the write went through");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("attempt to write a readonly database : ") + file);
            QVERIFY(!e.rowData());
        }
        ds.cancel();
        db.exec(QStringLiteral("PRAGMA query_only = 0"));
        try {
            db.exec(QStringLiteral("SELECT * FROM YOK"));
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Veritabanında YOK tablosu yok: no such table: YOK : ") + file);
        }
        try {
            db.exec(QStringLiteral("SELECT YOKSUTUN FROM T"));
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Veritabanında YOKSUTUN sütunu yok: no such column: YOKSUTUN : ") + file);
        }
        db.close();

        // A folder in the file's place, whether the file may be made or not.
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("klasor.db"));
        QVERIFY(QDir().mkpath(folder));
        for (const Database::OpenMode mode : {Database::OpenMode::ExistingOnly, Database::OpenMode::CreateIfMissing}) {
            Database bad;
            bad.setConnection(Database::Engine::SQLite, folder);
            bad.setWorkLock(QStringLiteral("Dovrek"), folder);
            try {
                bad.open(mode);
                QFAIL("a folder opened as a database");
            } catch (const DatabaseError &e) {
                QCOMPARE(e.message(), QStringLiteral("Veritabanı dosyasının yerinde bir klasör var: ") + folder);
            }
        }
    }

    // The engine's texts of a statement that names a table or column the database lacks, on
    // both engines, get that named first; other texts stay as they are.
    void missingObjectNamed_data()
    {
        QTest::addColumn<QString>("driverText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SQLite table") << "no such table: WSMESAJQUE"
                                      << "Veritabanında WSMESAJQUE tablosu yok: no such table: WSMESAJQUE";
        QTest::newRow("SQLite table in main") << "no such table: main.WSMESAJQUE"
                                              << "Veritabanında WSMESAJQUE tablosu yok: no such table: main.WSMESAJQUE";
        QTest::newRow("SQLite column") << "no such column: WSMQSTATU"
                                       << "Veritabanında WSMQSTATU sütunu yok: no such column: WSMQSTATU";
        const QString odbc = QStringLiteral("[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]");
        QTest::newRow("SQL Server table") << odbc + "Invalid object name 'WSMESAJQUE'."
                                          << "Veritabanında WSMESAJQUE tablosu yok: " + odbc + "Invalid object name 'WSMESAJQUE'.";
        QTest::newRow("SQL Server column") << odbc + "Invalid column name 'WSMESAJXML'."
                                           << "Veritabanında WSMESAJXML sütunu yok: " + odbc + "Invalid column name 'WSMESAJXML'.";
        QTest::newRow("another error") << "database is locked" << "database is locked";
    }
    void missingObjectNamed()
    {
        QFETCH(QString, driverText);
        QFETCH(QString, expected);
        QCOMPARE(Database::missingObjectText(driverText), expected);
    }

    // After a checkpoint the database file alone holds every record; a peer that keeps the
    // log from being emptied makes it fail within its wait, and the busy time-out stays.
    void checkpointEmptiesTheLog()
    {
        Database db;
        db.setConnection(Database::Engine::SQLite, m_file);
        db.open(Database::OpenMode::ExistingOnly);
        for (int k = 3; k < 50; ++k)
            db.exec(QStringLiteral("INSERT INTO T (K, A) VALUES (%1, 'r%1')").arg(k));
        QVERIFY(QFileInfo(m_file + QStringLiteral("-wal")).size() > 0);
        QSqlQuery timeout(db.qt());
        QVERIFY(timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next());
        const int busyTimeout = timeout.value(0).toInt();
        QVERIFY(busyTimeout > 300);
        timeout.finish();
        db.checkpointLog();
        QCOMPARE(QFileInfo(m_file + QStringLiteral("-wal")).size(), 0);

        const QString copy = QDir(m_dir.path()).filePath(QStringLiteral("kopya-%1.db").arg(m_case));
        QVERIFY(QFile::copy(m_file, copy));
        {
            Database c;
            c.setConnection(Database::Engine::SQLite, copy);
            c.open(Database::OpenMode::ExistingOnly);
            Dataset n(&c, QStringLiteral("N"), {QStringLiteral("SELECT COUNT(*) AS N FROM T")});
            n.open();
            QCOMPARE(n.asInteger(QStringLiteral("N")), 49);
        }

        // A reader of the peer holds an old snapshot while the connection writes on.
        Peer peer(m_file);
        QVERIFY(peer.ok());
        QSqlQuery reader = peer.query();
        QVERIFY(reader.exec(QStringLiteral("BEGIN")));
        QVERIFY(reader.exec(QStringLiteral("SELECT COUNT(*) FROM T")) && reader.next());
        db.exec(QStringLiteral("INSERT INTO T (K, A) VALUES (100, 'late')"));
        QElapsedTimer t;
        t.start();
        try {
            db.checkpointLog(300);
            QFAIL("the log was emptied under a reader");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(m_file)), qPrintable(e.message()));
        }
        QVERIFY2(t.elapsed() < 5000, QByteArray::number(t.elapsed()).constData());
        QVERIFY(timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next());
        QCOMPARE(timeout.value(0).toInt(), busyTimeout);
        timeout.finish();
        reader.finish();
        QVERIFY(reader.exec(QStringLiteral("COMMIT")));
        db.checkpointLog();
        QCOMPARE(QFileInfo(m_file + QStringLiteral("-wal")).size(), 0);
    }

    // One program per database file, whatever name reaches it: a second connection with the
    // work lock is refused while the first lives (its closes and reopens included); one
    // without it (a peer) is not. Nothing is made beside the database for the lock.
    void workLockOnTheFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the same path") << "same";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("hard link") << "hardlink";
    }
    void workLockOnTheFile()
    {
        QFETCH(QString, how);
        QString otherName = m_file;
        if (how != QLatin1String("same")) {
            otherName = QDir(m_dir.path()).filePath(QStringLiteral("baska-%1.db").arg(m_case));
            if (how == QLatin1String("symlink"))
                QVERIFY(QFile::link(m_file, otherName));
            else
                QCOMPARE(::link(QFile::encodeName(m_file).constData(), QFile::encodeName(otherName).constData()), 0);
        }
        auto first = std::make_unique<Database>();
        first->setConnection(Database::Engine::SQLite, m_file);
        first->setWorkLock(QStringLiteral("Dovrek"), QDir::toNativeSeparators(m_file));
        first->open(Database::OpenMode::ExistingOnly);

        Database second;
        second.setConnection(Database::Engine::SQLite, otherName);
        second.setWorkLock(QStringLiteral("Dovrek"), QDir::toNativeSeparators(otherName));
        const QString inUse =
            QStringLiteral("Bu veritabanında başka bir Dovrek çalışıyor: %1. Bir veritabanında yalnız bir Dovrek çalışabilir.")
                .arg(QDir::toNativeSeparators(otherName));
        const auto refusal = [&] {
            try {
                second.open(Database::OpenMode::ExistingOnly);
            } catch (const DatabaseInUseError &e) {
                return e.message();
            }
            return QStringLiteral("<opened>");
        };
        QCOMPARE(refusal(), inUse);
        QVERIFY(!second.connected());
        // The refused connection never reached the file: a hard link gets no log of its own.
        if (how == QLatin1String("hardlink"))
            QVERIFY(!QFileInfo::exists(otherName + QStringLiteral("-wal")));

        // A reconnect of the first keeps the lock.
        first->close();
        first->setConnection(Database::Engine::SQLite, m_file);
        QCOMPARE(refusal(), inUse);
        first->open(Database::OpenMode::ExistingOnly);

        Database peer;
        peer.setConnection(Database::Engine::SQLite, m_file);
        peer.open(Database::OpenMode::ExistingOnly);
        QVERIFY(peer.connected());
        QVERIFY(!QFileInfo::exists(m_file + QStringLiteral("-dovrek.lock")));

        first.reset();
        second.open(Database::OpenMode::ExistingOnly);
        QVERIFY(second.connected());
    }

    // A lock that cannot be made at all is an error of its own, not "in use"; a database
    // still to be made is made by the start that may create it, and locked.
    void workLockThatCannotBeTaken()
    {
        const QString fifo = QDir(m_dir.path()).filePath(QStringLiteral("fifo-%1.db").arg(m_case));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Database notAFile;
        notAFile.setConnection(Database::Engine::SQLite, fifo);
        notAFile.setWorkLock(QStringLiteral("Dovrek"), fifo);
        try {
            notAFile.open(Database::OpenMode::ExistingOnly);
            QFAIL("a FIFO taken as the database file");
        } catch (const DatabaseInUseError &) {
            QFAIL("a FIFO taken for a running program");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Veritabanı kilidi alınamadı (%1): düzenli bir dosya değil").arg(fifo));
        }

        const QString fresh = QDir(m_dir.path()).filePath(QStringLiteral("yeni-%1.db").arg(m_case));
        Database missing;
        missing.setConnection(Database::Engine::SQLite, fresh);
        missing.setWorkLock(QStringLiteral("Dovrek"), fresh);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, missing.open(Database::OpenMode::ExistingOnly));
        QVERIFY(!QFileInfo::exists(fresh));
        Database made;
        made.setConnection(Database::Engine::SQLite, fresh);
        made.setWorkLock(QStringLiteral("Dovrek"), fresh);
        made.open(Database::OpenMode::CreateIfMissing);
        made.exec(QStringLiteral("CREATE TABLE T (K INTEGER PRIMARY KEY)"));
        QVERIFY_THROWS_EXCEPTION(DatabaseInUseError, missing.open(Database::OpenMode::ExistingOnly));
    }

    // The lock follows what the path names: a file moved over the path is found while the
    // connection is open (by the poll tick's check, or by a reconnect), its log goes into the
    // old file, not into the new one, and the next open locks the new file, or is refused while
    // another program holds it; a file removed is found too.
    void workLockFollowsThePath_data()
    {
        QTest::addColumn<bool>("byCheck");
        QTest::newRow("found by the check") << true;
        QTest::newRow("found by a reconnect") << false;
    }
    void workLockFollowsThePath()
    {
        QFETCH(bool, byCheck);
        const QString link = QDir(m_dir.path()).filePath(QStringLiteral("bag-%1.db").arg(m_case));
        QVERIFY(QFile::link(m_file, link));
        Database first;
        first.setConnection(Database::Engine::SQLite, m_file);
        first.setWorkLock(QStringLiteral("Dovrek"), m_file);
        first.open(Database::OpenMode::ExistingOnly);
        QVERIFY(!first.closeWhenFileReplaced());
        QVERIFY(first.connected());
        first.exec(QStringLiteral("INSERT INTO T (K, A) VALUES (3, 'son')")); // in the log, not yet in the file

        const QString made = QDir(m_dir.path()).filePath(QStringLiteral("baska-%1.db").arg(m_case));
        {
            Database other;
            other.setConnection(Database::Engine::SQLite, made);
            other.open();
            other.exec(QStringLiteral("CREATE TABLE YENI (K INTEGER PRIMARY KEY)"));
        }
        const QString aside = m_file + QStringLiteral(".eski");
        QCOMPARE(::rename(QFile::encodeName(m_file).constData(), QFile::encodeName(aside).constData()), 0);
        QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(m_file).constData()), 0);
        if (byCheck)
            QVERIFY(first.closeWhenFileReplaced());
        else
            first.close();
        QVERIFY(!first.connected());
        {
            Database old;
            old.setConnection(Database::Engine::SQLite, aside);
            old.open(Database::OpenMode::ExistingOnly);
            Dataset ds(&old, QStringLiteral("q"), {QStringLiteral("SELECT A FROM T WHERE K = 3")});
            ds.open();
            QCOMPARE(ds.asString(QStringLiteral("A")), QStringLiteral("son"));
        }

        // Another program came first to the new file, through another name.
        auto second = std::make_unique<Database>();
        second->setConnection(Database::Engine::SQLite, link);
        second->setWorkLock(QStringLiteral("Dovrek"), link);
        second->open(Database::OpenMode::ExistingOnly);
        QVERIFY_THROWS_EXCEPTION(DatabaseInUseError, first.open(Database::OpenMode::ExistingOnly));
        QVERIFY(!first.connected());
        second.reset();

        first.open(Database::OpenMode::ExistingOnly);
        QVERIFY(first.tableInfo(QStringLiteral("YENI")).exists);
        QVERIFY(!first.tableInfo(QStringLiteral("T")).exists);
        {
            QSqlQuery check(first.qt());
            QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        }
        Database third;
        third.setConnection(Database::Engine::SQLite, link);
        third.setWorkLock(QStringLiteral("Dovrek"), link);
        QVERIFY_THROWS_EXCEPTION(DatabaseInUseError, third.open(Database::OpenMode::ExistingOnly));

        QVERIFY(QFile::remove(m_file));
        QVERIFY(first.closeWhenFileReplaced());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, first.open(Database::OpenMode::ExistingOnly));
    }

    // SQL Server: the session's application lock, by its exact text and its results.
    void workLockOnSqlServer_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("expected");
        QTest::newRow("granted") << 0 << int(SqlDialect::WorkLock::Granted);
        QTest::newRow("granted after a wait") << 1 << int(SqlDialect::WorkLock::Granted);
        QTest::newRow("held by another session") << -1 << int(SqlDialect::WorkLock::Held);
        QTest::newRow("cancelled") << -2 << int(SqlDialect::WorkLock::Failed);
        QTest::newRow("deadlock victim") << -3 << int(SqlDialect::WorkLock::Failed);
        QTest::newRow("parameter error") << -999 << int(SqlDialect::WorkLock::Failed);
    }
    void workLockOnSqlServer()
    {
        QFETCH(int, result);
        QFETCH(int, expected);
        QCOMPARE(int(SqlDialect::workLockResult(result)), expected);
        QCOMPARE(SqlDialect::create(Database::Engine::SqlServer)->workLockSql(),
                 QStringLiteral("DECLARE @SONUC int; EXEC @SONUC = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', "
                                "@LockOwner = 'Session', @LockTimeout = 0; SELECT @SONUC AS SONUC"));
        QVERIFY(SqlDialect::create(Database::Engine::SQLite)->workLockSql().isEmpty());
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    int m_case = 0;
};

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
