#include "data/DataModule1.h"
#include "data/Schema.h"
#include "data/SchemaSteps.h"
#include "data/SchemaTables.h"
#include "platform/Errors.h"
#include "platform/db/SqlDialect.h"
#include "support/FixtureDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Records every statement and query; answers queries from a rule.
class RecordingRunner : public SqlRunner
{
public:
    // isQuery tells a query() from an exec(), so a test can check that a catalogue test is
    // directly followed by the statement it guards.
    struct Call { bool isQuery; QString sql; };
    // The default rule returns no rows, so every object or column test finds nothing unless a test
    // installs its own rule.
    std::function<QList<SqlRow>(const QString &)> answer = [](const QString &) { return QList<SqlRow>(); };
    // Statements and queries share one list in the order they were issued; indexOf and the at+1,
    // at-1 checks rely on that order.
    QList<Call> calls;

    // Parameters are ignored: only the text is recorded and compared.
    void exec(const QString &sql, const QVariantMap &) override { calls.append({false, sql}); }
    QList<SqlRow> query(const QString &sql, const QVariantMap &) override
    {
        // The call is recorded before the rule answers, so it is logged even when the answer is
        // empty.
        calls.append({true, sql});
        return answer(sql);
    }
    // Drops the queries so tests can compare the batches alone, in issue order, without the
    // catalogue tests between them.
    QStringList execs() const
    {
        QStringList out;
        for (const Call &c : calls)
            if (!c.isQuery)
                out << c.sql;
        return out;
    }
    // Exact text match, first occurrence only; returns -1 when absent, which the tests check
    // before indexing neighbours.
    int indexOf(const QString &sql) const
    {
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].sql == sql)
                return i;
        return -1;
    }
};

// A recording runner whose statements containing `failing` are refused.
class RefusingRunner : public RecordingRunner
{
public:
    // inner may be null: the SQL Server tests have no real database, and queries then fall back to
    // the answer rule.
    explicit RefusingRunner(SqlRunner *inner, const QString &failing) : m_inner(inner), m_failing(failing) {}
    void exec(const QString &sql, const QVariantMap &params) override
    {
        // Recorded before the refusal, so the refused statement still shows in execs() and its
        // position can be checked.
        RecordingRunner::exec(sql, params);
        // A substring match: any statement containing the text is refused, including a guarded
        // batch whose guard names it.
        if (sql.contains(m_failing))
            throw DatabaseError(QStringLiteral("refused: ") + m_failing);
        // Accepted statements reach the real database when there is one, so its state reflects
        // everything but the refusal.
        if (m_inner)
            m_inner->exec(sql, params);
    }
    QList<SqlRow> query(const QString &sql, const QVariantMap &params) override
    {
        RecordingRunner::query(sql, params);
        // With an inner runner the real catalogue answers; the rule answers only when there is
        // none.
        return m_inner ? m_inner->query(sql, params) : answer(sql);
    }

private:
    SqlRunner *m_inner;
    QString m_failing;
};

// Object tests find every table with id 12345; tested creates find nothing; every length
// test qualifies: the statements of a new database.
QList<SqlRow> newDatabaseAnswers(const QString &sql)
{
    // Every name lookup answers id 12345, and the expected SQL Server column batches carry that id
    // in their guards.
    if (sql.startsWith(QLatin1String("SELECT id FROM SYSOBJECTS")))
        return {SqlRow{{QStringLiteral("id"), 12345}}};
    // Only the length test with two spaces after "from" matches, so every widen qualifies;
    // column-existence tests and sysobjects object tests get no row, so tested creates go ahead.
    if (sql.startsWith(QLatin1String("select 1 from  syscolumns")))
        return {SqlRow{{QStringLiteral("x"), 1}}};
    return {};
}

// Expected guarded batch: the existence test and the create are joined with no space between them
// and issued as one statement.
const char *const kIghbBatch =
    "if not exists (select 1 from  sysobjects where  id = object_id('IGHB') and   type = 'U')"
    "create table [dbo].[IGHB] (IGHBID int identity, REFID varchar(36) null, ACIKLAMA varchar(255) null, "
    "TESISKODU varchar(60) null, GUMRUKKODU varchar(6) null, ADRESID int null, PLAKABILGISI varchar(255) null, "
    "MESAJXML text null, CEVAPXML text null, CEVAPSTR varchar(255) null, STATU int null, "
    "MESAJGONDERIMZAMANI datetime null, MESAJIOLUSTURAN int null, MESAJIGONDEREN int null, "
    "MESAJGUID varchar(40) null, constraint PK_IGHB primary key (IGHBID))";

// The declaration application's tables, as far as the schema step touches them.
const char *const kPeerTables[] = {
    "CREATE TABLE DOSYALAR (DOSYAID INTEGER PRIMARY KEY, TESCILNO varchar(20), TESCILTARIHI datetime)",
    "CREATE TABLE ADRES (ADRESID INTEGER PRIMARY KEY, VERGINO varchar(20))",
    "CREATE TABLE KULLANICI (KULLANICIID INTEGER PRIMARY KEY, LOGONADI varchar(12), WSKULLANICI varchar(20), WSSIFRE varchar(50))",
    "CREATE TABLE SABITLER (SABITID INTEGER PRIMARY KEY, FIRMAADI varchar(40))",
    "CREATE TABLE PROGRAMSTATUS (PROGRAMSTATUSID INTEGER PRIMARY KEY, NAME varchar(40), STATUS int)",
    "CREATE TABLE FAALIYETRAPOREK (FAALIYETRAPOREKID INTEGER PRIMARY KEY, DOSYAID int, HATDURUMU varchar(10))",
    "CREATE TABLE KALEMVERGILER (KALEMVERGIID INTEGER PRIMARY KEY, VERGIKODU varchar(3))",
    "CREATE TABLE KALEMTARIFEMESAJLARI (ID INTEGER PRIMARY KEY, MESAJ varchar(400))",
    // A widened column with constraints of its own, a reference and an index around it.
    "CREATE TABLE DOSYACEVAP (DOSYACEVAPID INTEGER PRIMARY KEY, DOSYAID int REFERENCES DOSYALAR (DOSYAID), "
    "MESAJREFERANSNO varchar(24) NOT NULL DEFAULT 'a,(b)', CEVAP text)",
    "CREATE INDEX DOSYACEVAP_DOSYA ON DOSYACEVAP (DOSYAID)",
    "CREATE TABLE HATALARCEVAP (HATALARCEVAPID INTEGER PRIMARY KEY, MESAJREFERANSNO varchar(24))",
    "CREATE TABLE KALEMLER (KALEMID INTEGER PRIMARY KEY AUTOINCREMENT, DOSYAID int, ODEMESEKLI varchar(1), TANIM varchar(50))",
};

// Owns one named Qt SQLite connection to a file, with the runner and dialect the schema routines
// take, and helpers that read the catalogue back.
class SqliteDb
{
public:
    explicit SqliteDb(const QString &path)
    {
        // The counter gives each object its own connection name, because addDatabase with a name
        // already in use replaces that connection, and two objects can be alive at once.
        static int counter = 0;
        m_name = QStringLiteral("tst_schema_%1").arg(++counter);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // qFatal ends the whole test run, so a setup failure is never mistaken for a test result.
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        // Durability is of no interest to a test database.
        exec(QStringLiteral("PRAGMA synchronous = OFF"));
        // The runner wraps this same connection, so step statements and the helper queries see one
        // database.
        runner = std::make_unique<ConnectionSqlRunner>(db);
        dialect = SqlDialect::create(Database::Engine::SQLite);
    }
    ~SqliteDb()
    {
        // The runner goes first and the handle is reset before removeDatabase, so no QSqlDatabase
        // still refers to the connection when Qt removes it.
        runner.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // For setup statements that must succeed; any error aborts the run with the statement and the
    // driver's text.
    void exec(const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    // A failed query or an empty result yields the text "<no row>". Its toInt() is 0, so hasTable
    // reads false, and an absent column compares as "<no row>".
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return QVariant(QStringLiteral("<no row>"));
        return q.value(0);
    }
    void peers()
    {
        for (const char *s : kPeerTables)
            exec(QLatin1String(s));
    }
    void run() { RunSchemaStep(*runner, *dialect); }
    // Only objects of type table count, so a view of that name reads as absent; the name
    // comparison is case-sensitive.
    bool hasTable(const QString &t)
    {
        return scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = '%1'").arg(t)).toInt() == 1;
    }
    // name type pairs in order
    QStringList columns(const QString &t)
    {
        QStringList out;
        QSqlQuery q(db);
        // The table name is spliced into the text, so it must not contain a quote.
        q.exec(QStringLiteral("select name, type from pragma_table_info('%1')").arg(t));
        // Declaration order is kept, so tests can check where added columns land; e.g. "ATRID
        // INTEGER" comes back as "ATRID integer".
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString().toLower();
        return out;
    }
    // Lower case: SQLite reports the standard type names (int, text) in capitals.
    QString declaredType(const QString &t, const QString &c)
    {
        // The "<no row>" text for a missing column is already lower case, so tests can compare it
        // unchanged.
        return scalar(QStringLiteral("select type from pragma_table_info('%1') where name = '%2'").arg(t, c)).toString().toLower();
    }
    QVariant defaultOf(const QString &t, const QString &c)
    {
        // dflt_value is NULL for a column without a default, which gives a null QVariant. A
        // missing column gives the "<no row>" text instead.
        return scalar(QStringLiteral("select dflt_value from pragma_table_info('%1') where name = '%2'").arg(t, c));
    }
    // Every object's name and defining SQL plus each AUTOINCREMENT counter, sorted, one line each.
    // Two dumps are equal only if schema and sequences are unchanged; row contents other than
    // sequences are not included.
    QString dump()
    {
        QStringList out;
        QSqlQuery q(db);
        q.exec(QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by type, name"));
        while (q.next())
            out << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                     q.value(2).toString(), q.value(3).toString());
        QSqlQuery s(db);
        // sqlite_sequence exists only once an AUTOINCREMENT table has been created; before that
        // the query fails and adds no lines.
        s.exec(QStringLiteral("select name, seq from sqlite_sequence order by name"));
        while (s.next())
            out << QStringLiteral("seq|%1|%2").arg(s.value(0).toString(), s.value(1).toString());
        return out.join(QLatin1Char('\n'));
    }

    // Public so tests can hand *runner and *dialect straight to the step and its routines.
    QSqlDatabase db;
    std::unique_ptr<ConnectionSqlRunner> runner;
    std::unique_ptr<SqlDialect> dialect;

private:
    // Kept so the destructor can remove exactly this connection.
    QString m_name;
};

// Column names only, in the order the table definition declares them.
QStringList expectedColumns(const SqlTable &t)
{
    QStringList out;
    for (const SqlColumn &c : t.columns)
        out << c.name;
    return out;
}

// First word of each "name type" entry from columns().
QStringList names(const QStringList &nameTypes)
{
    QStringList out;
    for (const QString &s : nameTypes)
        out << s.section(QLatin1Char(' '), 0, 0);
    return out;
}

} // namespace

// QtTest runs the private slots in declaration order; each _data slot feeds rows to the slot of
// the same name.
class TestSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test; the temporary directory is made once with the object and holds all
    // database files.
    void init() { QVERIFY(m_dir.isValid()); }

    // --- SQL Server texts ---------------------------------------------------------------
    void sqlServerGuardedBatch();
    void sqlServerTestedCreate();
    void sqlServerQuotedUpgradeEntries();
    void sqlServerStepOrder();
    void sqlServerCurrentDatabase();
    void sqlServerObsoleteTableRemoved();
    void sqlServerMissingTableSkipped();
    void sqlServerReadIndexes();
    void readIndexFailureIsReported_data();
    void readIndexFailureIsReported();

    // --- SQLite -------------------------------------------------------------------------
    void newDatabaseShape();
    void runTwiceEqualsOnce();
    void widenOnlyFromExactLength_data();
    void widenOnlyFromExactLength();
    void widenKeepsRowsConstraintsAndSequence();
    void addWithDefaultFillsExistingRows_data();
    void addWithDefaultFillsExistingRows();
    void createdColumnsHaveNoDefault();
    void addOfExistingColumnChangesNothing();
    void missingPeerTablesSkipped();
    void obsoleteTableRemoved();
    void failingStatementRaises_data();
    void failingStatementRaises();
    void varcharWidths_data();
    void varcharWidths();
    void varcharWidthsMatchCreatedSchema();
    void throughDataModule();
    void dataModuleStartFailsWithoutPeerTables();

    // --- Read indexes -------------------------------------------------------------------
    void readQueriesUseTheirIndexes_data();
    void readQueriesUseTheirIndexes();
    void readIndexesOnlyWhenMissing();
    void readIndexFailureDoesNotEndTheStart();

private:
    // A new file name on each call, counted across the whole run, so no two tests or data rows
    // share a database.
    QString dbPath() { return m_dir.filePath(QStringLiteral("db%1.sqlite").arg(++m_n)); }
    QTemporaryDir m_dir;
    int m_n = 0;
};

void TestSchema::sqlServerGuardedBatch()
{
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    // With true the table is wrapped in its existence test. Own tables are written as [dbo].[name]
    // and MEDOS tables bare, as the two expected texts show.
    QCOMPARE(d->createTableSql(*DovrekTable(QStringLiteral("IGHB")), true), QString::fromLatin1(kIghbBatch));
    QCOMPARE(d->createTableSql(MEDOSTables().first(), true),
             QStringLiteral("if not exists (select 1 from  sysobjects where  id = object_id('MEDOS_BelgeListesi') and   type = 'U')"
                            "create table MEDOS_BelgeListesi (MEDOSID int not null, KODU varchar(4) null, ADI varchar(80) null, "
                            "IPTAL bit null, constraint PK_MEDOS_BELGELISTESI primary key (MEDOSID))"));

    // The step issues the batch as one statement.
    RecordingRunner r;
    // With the new-database answers the step must issue the IGHB batch verbatim as one exec.
    r.answer = newDatabaseAnswers;
    RunSchemaStep(r, *d);
    QVERIFY(r.execs().contains(QString::fromLatin1(kIghbBatch)));
}

void TestSchema::sqlServerTestedCreate()
{
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    // Unlike the guarded batches, these tables are created by a query, then a bare create, then
    // their keys and indexes as separate statements.
    r.answer = newDatabaseAnswers;
    RunSchemaStep(r, *d);

    const QStringList beyanname = {
        QStringLiteral("select 1 from  sysobjects where  id = object_id('IGHBBEYANNAME') and   type = 'U'"),
        QStringLiteral("create table [dbo].[IGHBBEYANNAME] (IGHBBEYANNAMEID int identity, IGHBID int null, "
                       "TESCILNO varchar(16) null, constraint PK_IGHBBEYANNAME primary key (IGHBBEYANNAMEID))"),
        QStringLiteral("alter table IGHBBEYANNAME add constraint FK_IGHBBEYA_REFERENCE_IGHB foreign key (IGHBID) references IGHB (IGHBID)"),
    };
    // The existence test must be a query and be followed at once by the create (an exec), then by
    // the foreign key.
    int at = r.indexOf(beyanname[0]);
    QVERIFY(at >= 0);
    QVERIFY(r.calls[at].isQuery);
    QCOMPARE(r.calls[at + 1].sql, beyanname[1]);
    QVERIFY(!r.calls[at + 1].isQuery);
    QCOMPARE(r.calls[at + 2].sql, beyanname[2]);

    // DOSYASORGU is long, so only its opening and closing are compared; its reference and its
    // index follow directly in that order.
    at = r.indexOf(QStringLiteral("select 1 from  sysobjects where  id = object_id('DOSYASORGU') and   type = 'U'"));
    QVERIFY(at >= 0);
    QVERIFY(r.calls[at + 1].sql.startsWith(QLatin1String("create table [dbo].[DOSYASORGU] (DOSYASORGUID int identity, DOSYAID int null, ")));
    QVERIFY(r.calls[at + 1].sql.endsWith(QLatin1String("RS_HATAACIKLAMASI varchar(255) null, constraint PK_DOSYASORGU primary key (DOSYASORGUID))")));
    QCOMPARE(r.calls[at + 2].sql, QStringLiteral("alter table DOSYASORGU add constraint FK_DOSYASOR_REFERENCE_DOSYALAR foreign key (DOSYAID) references DOSYALAR (DOSYAID)"));
    QCOMPARE(r.calls[at + 3].sql, QStringLiteral("create index MESAJSTATU_IDX on DOSYASORGU (MESAJSTATU)"));

    // A MEDOS table's reference points to another MEDOS table rather than to a peer table.
    at = r.indexOf(QStringLiteral("select 1 from  sysobjects where  id = object_id('MEDOS_ATR_Mallar') and   type = 'U'"));
    QVERIFY(at >= 0);
    QCOMPARE(r.calls[at + 1].sql, QStringLiteral("create table MEDOS_ATR_Mallar (MALID int identity, ATRID int null, Bilgi varchar(255) null, "
                                                 "Agirlik numeric(18,4) null, BirimId int null, PaketNo varchar(20) null, "
                                                 "MenseKriteri varchar(1) null, constraint PK_MEDOS_ATR_MALLAR primary key (MALID))"));
    QCOMPARE(r.calls[at + 2].sql, QStringLiteral("alter table MEDOS_ATR_Mallar add constraint FK_MEDOS_ATR_MALLAR_REF foreign key (ATRID) references MEDOS_ATRBelgesi (ATRID)"));

    // The claims of calls, last, with the indexes every row of a run is looked up by.
    at = r.indexOf(QStringLiteral("select 1 from  sysobjects where  id = object_id('DOVREKTALEP') and   type = 'U'"));
    QVERIFY(at >= 0);
    QVERIFY(r.calls[at].isQuery);
    QCOMPARE(r.calls[at + 1].sql,
             QStringLiteral("create table [dbo].[DOVREKTALEP] (TALEPID int identity, KAYITID varchar(80) not null, "
                            "TABLO varchar(64) not null, ANAHTAR varchar(64) not null, SURUM ntext null, KURULUM varchar(80) null, "
                            "ISTASYON varchar(255) null, KLASOR varchar(1024) null, ZAMAN datetime null, "
                            "constraint PK_DOVREKTALEP primary key (TALEPID))"));
    QCOMPARE(r.calls[at + 2].sql, QStringLiteral("create index DOVREKTALEP_SATIR_IDX on DOVREKTALEP (TABLO, ANAHTAR)"));
    QCOMPARE(r.calls[at + 3].sql, QStringLiteral("create index DOVREKTALEP_KAYIT_IDX on DOVREKTALEP (KAYITID)"));
    // The call right before the claims' test is the add of WSGECICITESCILMESAJID, so the claims'
    // table directly follows the upgrade list.
    QVERIFY(r.calls[at - 1].sql.contains(QLatin1String("ADD [WSGECICITESCILMESAJID]")));
}

void TestSchema::sqlServerQuotedUpgradeEntries()
{
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    r.answer = newDatabaseAnswers;
    RunSchemaStep(r, *d);
    // Every add entry carries id 12345 from the name lookup in its guard, and one carries a
    // default with WITH VALUES so existing rows get it.
    const QStringList ex = r.execs();

    QVERIFY(ex.contains(QStringLiteral("if not exists (select 1 from syscolumns where name = 'VERGIMAKBUZLARINO' AND id = 12345) "
                                       "ALTER TABLE [dbo].[FAALIYETRAPOREK] ADD [VERGIMAKBUZLARINO] varchar(30) null")));
    QVERIFY(ex.contains(QStringLiteral("if not exists (select 1 from syscolumns where name = 'DOVREKPROC' AND id = 12345) "
                                       "ALTER TABLE [dbo].[DOVREK] ADD [DOVREKPROC] int null DEFAULT 0 WITH VALUES")));

    // Entry 87: object test, length test, object test again, then the guarded widen.
    const QString widen = QStringLiteral("if exists (select 1 from  syscolumns where  name = 'BEYANNAMENO' AND id = 12345 and length = 16) "
                                         "ALTER TABLE [dbo].[FAZLAMESAI] ALTER COLUMN [BEYANNAMENO] varchar(26) NULL");
    // The widen needs two calls before it and one more before those, so at must be at least 3 for
    // the neighbours to exist.
    const int at = r.indexOf(widen);
    QVERIFY(at >= 3);
    QCOMPARE(r.calls[at - 3].sql, QStringLiteral("SELECT id FROM SYSOBJECTS WHERE name = 'FAZLAMESAI'"));
    QCOMPARE(r.calls[at - 2].sql, QStringLiteral("select 1 from  syscolumns where  name = 'BEYANNAMENO' AND id = 12345 and length = 16"));
    QCOMPARE(r.calls[at - 1].sql, QStringLiteral("SELECT id FROM SYSOBJECTS WHERE name = 'FAZLAMESAI'"));
    // The second object test is the query directly before the widen, which is an exec.
    QVERIFY(r.calls[at - 1].isQuery && !r.calls[at].isQuery);

    // The first widen entry writes its nullity in lower case.
    QVERIFY(ex.contains(QStringLiteral("if exists (select 1 from  syscolumns where  name = 'MESAJ' AND id = 12345 and length = 400) "
                                       "ALTER TABLE [dbo].[KALEMTARIFEMESAJLARI] ALTER COLUMN [MESAJ] varchar(600) null")));
    // The added entry after the list, the last batch before the claims' table, the database's
    // id (its table and its one row) and the read indexes.
    QCOMPARE(ex.at(ex.size() - 6 - SchemaReadIndexes().size()),
             QStringLiteral("if not exists (select 1 from syscolumns where name = 'WSGECICITESCILMESAJID' AND id = 12345) "
                            "ALTER TABLE [dbo].[WSMESAJ] ADD [WSGECICITESCILMESAJID] int null"));

    // The primary-key variant of the widen routine.
    RecordingRunner k;
    k.answer = newDatabaseAnswers;
    // Old length 10, new 20; "NULL" is copied into the widen text as given, and true with PK_T
    // asks for the key variant.
    TabloStringKolonGuncelle(k, *d, QStringLiteral("T"), QStringLiteral("K"), 10, 20, QStringLiteral("NULL"), true, QStringLiteral("PK_T"));
    // The drop and the re-add of the key are guarded only by the table's existence; only the widen
    // itself is guarded by the old length.
    QCOMPARE(k.execs(), QStringList({
        QStringLiteral("if exists (select 1 from  sysobjects where  id = object_id('T') and type = 'U')  ALTER TABLE [dbo].[T] DROP constraint PK_T"),
        QStringLiteral("if exists (select 1 from  syscolumns where  name = 'K' AND id = 12345 and length = 10) ALTER TABLE [dbo].[T] ALTER COLUMN [K] varchar(20) NULL"),
        QStringLiteral("if exists (select 1 from  sysobjects where  id = object_id('T') and type = 'U')  ALTER TABLE [dbo].[T] ADD constraint PK_T primary key (K)"),
    }));
}

void TestSchema::sqlServerStepOrder()
{
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    r.answer = newDatabaseAnswers;
    RunSchemaStep(r, *d);
    const QStringList ex = r.execs();
    // Index of the first statement containing the fragment, or -1; fragments are chosen to occur
    // once.
    auto pos = [&](const QString &start) {
        for (int i = 0; i < ex.size(); ++i)
            if (ex[i].contains(start))
                return i;
        return -1;
    };
    const QList<int> order = {
        pos(QStringLiteral("object_id('WSMESAJ') and   type = 'U')create")),
        pos(QStringLiteral("object_id('WSMESAJQUE')")),
        pos(QStringLiteral("object_id('WSSETTINGS')")),
        pos(QStringLiteral("object_id('DOVREK')")),
        pos(QStringLiteral("object_id('IGHB') and")),
        pos(QStringLiteral("FK_IGHBBEYA_REFERENCE_IGHB")),
        pos(QStringLiteral("ADD [CEVAPXML] text null")),               // entry 1
        pos(QStringLiteral("object_id('MEDOS_BelgeListesi')")),
        pos(QStringLiteral("object_id('MEDOS_Logins')")),
        pos(QStringLiteral("ADD [VERGIMAKBUZLARINO]")),                // entry 2
        pos(QStringLiteral("ADD [MenseKriteri]")),                     // entry 17
        pos(QStringLiteral("object_id('FAZLAMESAI')")),
        pos(QStringLiteral("object_id('GLOBALHESAPBASVURU')")),
        pos(QStringLiteral("FK_WSMSJGUID_REFERENCE_DOSYALAR")),
        pos(QStringLiteral("object_id('WSMESAJCOMMAND')")),
        pos(QStringLiteral("object_id('MESAJISLEM')")),
        pos(QStringLiteral("create index MESAJSTATU_IDX")),
        pos(QStringLiteral("ADD [MESAJIPTALGUID]")),                   // entry 18
        pos(QStringLiteral("ADD [RS_KALEMACMAMIKTARBILGILERI]")),      // entry 99
        pos(QStringLiteral("ADD [WSGECICITESCILMESAJID]")),
        pos(QStringLiteral("create table [dbo].[DOVREKTALEP]")),
        pos(QStringLiteral("create index DOVREKTALEP_KAYIT_IDX")),
        pos(QStringLiteral("create index IGHB_STATU_IDX")),
        pos(QStringLiteral("create index IGHBBEYANNAME_IGHBID_IDX")),
    };
    // Each fragment must be found and come strictly after the one before; the failure message is
    // the index i in the list.
    for (int i = 0; i < order.size(); ++i) {
        QVERIFY2(order[i] >= 0, qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY2(order[i] > order[i - 1], qPrintable(QString::number(i)));
    }
    // 14 own + 12 MEDOS creates, 3 + 3 keys, 3 indexes, 100 upgrade entries (the 8 widens
    // qualify), the database id's row, 5 read indexes.
    QCOMPARE(ex.size(), 26 + 6 + 3 + 100 + 1 + 5);
}

void TestSchema::sqlServerCurrentDatabase()
{
    // Every tested create finds its table: only the guarded batches and upgrade batches run.
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    // Rules are tried in order: the WSMESAJCEVAP test comes before the general sysobjects match,
    // so the obsolete table reads as absent and nothing is dropped.
    r.answer = [](const QString &sql) -> QList<SqlRow> {
        if (sql.startsWith(QLatin1String("SELECT id FROM SYSOBJECTS")))
            return {SqlRow{{QStringLiteral("id"), 7}}};
        if (sql.contains(QLatin1String("object_id('WSMESAJCEVAP')")))
            return {};
        if (sql.startsWith(QLatin1String("select 1 from  sysobjects")))
            return {SqlRow{{QStringLiteral("x"), 1}}};
        // An id already stored, so the step adds no row for it.
        if (sql.startsWith(QLatin1String("SELECT VERITABANIID")))
            return {SqlRow{{QStringLiteral("VERITABANIID"), QStringLiteral("d2b1c3a4-0000-4000-8000-000000000001")}}};
        return {}; // no widen qualifies any more
    };
    RunSchemaStep(r, *d);
    const QStringList ex = r.execs();
    // The database keeps the id it holds.
    for (const QString &s : ex)
        QVERIFY2(s.startsWith(QLatin1String("if ")), qPrintable(s));
    // 9 + 9 + 92 + 5 = 115; 92 is the 100 entries without the 8 widens, none of which qualify
    // here. Every statement starts with "if ", so no tested create or key runs.
    QCOMPARE(ex.size(), 9 + 9 + 92 + 5); // guarded creates (own, MEDOS), add entries, read indexes
}

void TestSchema::sqlServerObsoleteTableRemoved()
{
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    // Only the WSMESAJCEVAP test finds a row; everything else reads as missing.
    r.answer = [](const QString &sql) -> QList<SqlRow> {
        if (sql == QLatin1String("select 1 from  sysobjects where  id = object_id('WSMESAJCEVAP') and   type = 'U'"))
            return {SqlRow{{QStringLiteral("x"), 1}}};
        return {};
    };
    RunSchemaStep(r, *d);
    const QStringList ex = r.execs();
    // The key that points at WSMESAJ is dropped before the table, as the second and third
    // statements.
    QCOMPARE(ex.mid(1, 2), QStringList({QStringLiteral("alter table WSMESAJCEVAP drop constraint FK_WSMESAJC_REFERENCE_WSMESAJ"),
                                        QStringLiteral("drop table WSMESAJCEVAP")}));
}

void TestSchema::sqlServerMissingTableSkipped()
{
    // An object test without a row ends the entry: no batch for it.
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    RecordingRunner r;
    // With the default no-row rule each routine makes one object test and stops, hence three calls
    // and no exec.
    TabloKolonEkle(r, *d, QStringLiteral("SABITLER"), QStringLiteral("MARKAGONDER"), QStringLiteral("bit"), QStringLiteral("null"));
    TabloKolonEkleWithValues(r, *d, QStringLiteral("SABITLER"), QStringLiteral("MARKAGONDER"), QStringLiteral("bit"),
                             QStringLiteral("null"), QStringLiteral("0"));
    TabloStringKolonGuncelle(r, *d, QStringLiteral("KALEMLER"), QStringLiteral("ODEMESEKLI"), 1, 2, QStringLiteral("NULL"));
    QVERIFY(r.execs().isEmpty());
    QCOMPARE(r.calls.size(), 3);
}

void TestSchema::sqlServerReadIndexes()
{
    // Each guarded like the tables: the batch creates the index only when the table has none
    // of that name. On a new and on a current database alike, after the upgrade list.
    auto d = SqlDialect::create(Database::Engine::SqlServer);
    const QStringList expected = {
        QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('IGHB') and   name = 'IGHB_STATU_IDX')"
                       "create index IGHB_STATU_IDX on IGHB (STATU)"),
        QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('FAZLAMESAI') and   name = 'FAZLAMESAI_STATU_IDX')"
                       "create index FAZLAMESAI_STATU_IDX on FAZLAMESAI (STATU)"),
        QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('GLOBALHESAPBASVURU') and   name = 'GLOBALHESAPBASVURU_STATU_IDX')"
                       "create index GLOBALHESAPBASVURU_STATU_IDX on GLOBALHESAPBASVURU (STATU)"),
        QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('WSMESAJGUIDLIST') and   name = 'WSMESAJGUIDLIST_KEY_IDX')"
                       "create index WSMESAJGUIDLIST_KEY_IDX on WSMESAJGUIDLIST (DOSYAID, TESCILGUID, WSREFID)"),
        QStringLiteral("if not exists (select 1 from  sysindexes where  id = object_id('IGHBBEYANNAME') and   name = 'IGHBBEYANNAME_IGHBID_IDX')"
                       "create index IGHBBEYANNAME_IGHBID_IDX on IGHBBEYANNAME (IGHBID)"),
    };
    // The same five batches close the step whether the database is new or current.
    for (bool current : {false, true}) {
        RecordingRunner r;
        // The ternary needs the explicit std::function because a lambda and a function pointer
        // have no common type otherwise.
        r.answer = current ? [](const QString &sql) -> QList<SqlRow> {
            // On a current database both the name lookup and every sysobjects existence test
            // return a row.
            if (sql.startsWith(QLatin1String("SELECT id FROM SYSOBJECTS")) || sql.startsWith(QLatin1String("select 1 from  sysobjects")))
                return {SqlRow{{QStringLiteral("id"), 7}}};
            return {};
        } : std::function<QList<SqlRow>(const QString &)>(newDatabaseAnswers);
        RunSchemaStep(r, *d);
        const QStringList ex = r.execs();
        // The last five statements must be exactly the read-index batches, in this order.
        QCOMPARE(ex.mid(ex.size() - expected.size()), expected);
    }
    // The create of a new DOSYASORGU keeps its unguarded index.
    QCOMPARE(d->createIndexSql(*DovrekTable(QStringLiteral("DOSYASORGU")), {QStringLiteral("MESAJSTATU_IDX"), QStringLiteral("MESAJSTATU")}, false),
             QStringLiteral("create index MESAJSTATU_IDX on DOSYASORGU (MESAJSTATU)"));
}

void TestSchema::readIndexFailureIsReported_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("SQL Server") << int(Database::Engine::SqlServer);
    QTest::newRow("SQLite") << int(Database::Engine::SQLite);
}

void TestSchema::readIndexFailureIsReported()
{
    // A refused index is one console text; the step goes on with the next index and ends
    // without an error.
    QFETCH(int, engine);
    // The engine travels through the data table as an int and is cast back here.
    auto d = SqlDialect::create(Database::Engine(engine));
    std::unique_ptr<SqliteDb> db;
    // Only SQLite gets a real database with the peer tables; SQL Server runs on the recording rule
    // alone.
    if (Database::Engine(engine) == Database::Engine::SQLite) {
        db = std::make_unique<SqliteDb>(dbPath());
        db->peers();
    }
    // Refuses any statement naming FAZLAMESAI_STATU_IDX, which on SQL Server is the whole guarded
    // batch.
    RefusingRunner r(db ? db->runner.get() : nullptr, QStringLiteral("FAZLAMESAI_STATU_IDX"));
    r.answer = newDatabaseAnswers;
    QStringList warnings;
    try {
        // The step returns its warnings; any DovrekError escaping it fails the test with its
        // message.
        warnings = RunSchemaStep(r, *d);
    } catch (const DovrekError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // Exactly one warning, ending with the text the refusing runner threw.
    QCOMPARE(warnings, QStringList(QStringLiteral("HATA: FAZLAMESAI tablosunun FAZLAMESAI_STATU_IDX indeksi (STATU) "
                                                  "oluşturulamadı: refused: FAZLAMESAI_STATU_IDX")));
    const QStringList ex = r.execs();
    // The last statement issued is the last read index, so the refusal did not stop the indexes
    // after it.
    QVERIFY(ex.last().contains(QLatin1String("IGHBBEYANNAME_IGHBID_IDX")));
    if (db) {
        // The underscore is escaped because it is a LIKE wildcard; 1 + 2 + 4 = 7 indexes ending in
        // _IDX.
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name like '%\\_IDX' escape '\\'")).toInt(),
                 1 + 2 + 4); // DOSYASORGU's, the claims' two and the four others
        // The upgrade list finished before the read indexes ran.
        QVERIFY(db->columns(QStringLiteral("WSMESAJ")).contains(QStringLiteral("WSGECICITESCILMESAJID int")));
    }
}

// ---------------------------------------------------------------------------------------

void TestSchema::newDatabaseShape()
{
    SqliteDb db(dbPath());
    db.peers();
    db.run();

    // Every own and MEDOS table exists after one run on a database holding only the peer tables.
    for (const SqlTable &t : DovrekTables())
        QVERIFY2(db.hasTable(t.name), qPrintable(t.name));
    for (const SqlTable &t : MEDOSTables())
        QVERIFY2(db.hasTable(t.name), qPrintable(t.name));

    // Created columns first, then what the list adds, in list order.
    QStringList wsmesaj = expectedColumns(*DovrekTable(QStringLiteral("WSMESAJ")));
    // Seven columns the list adds, after the created ones and in list order.
    wsmesaj << QStringLiteral("WSTESCILSORGULASAYAC") << QStringLiteral("WSGECICITESCILIPTAL")
            << QStringLiteral("WSYENISISTEMMESAJTIPI") << QStringLiteral("WSHSTESLIMTARIHI")
            << QStringLiteral("WSHSHATSONUCU") << QStringLiteral("WSSIMESAJIPTALEDILDI")
            << QStringLiteral("WSGECICITESCILMESAJID");
    QCOMPARE(names(db.columns(QStringLiteral("WSMESAJ"))), wsmesaj);
    QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSHSTESLIMTARIHI")), QStringLiteral("varchar(20)"));
    QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSHSHATSONUCU")), QStringLiteral("varchar(500)"));
    QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSGONDERIMSONUCMESAJI")), QStringLiteral("varchar(255)"));
    QCOMPARE(db.declaredType(QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO")), QStringLiteral("varchar(26)"));
    // 46 created columns plus 5 added, 51 in all.
    QCOMPARE(db.columns(QStringLiteral("FAZLAMESAI")).size(), 46 + 5);

    const QStringList atr = db.columns(QStringLiteral("MEDOS_ATRBelgesi"));
    // 61 columns; BelgeTuru at position 46 and SignXOnay last, as the create declares them.
    QCOMPARE(atr.size(), 61);
    QCOMPARE(atr.first(), QStringLiteral("ATRID integer"));
    QCOMPARE(atr[46], QStringLiteral("BelgeTuru int"));
    QCOMPARE(atr.last(), QStringLiteral("SignXOnay varchar(60)"));
    QCOMPARE(db.columns(QStringLiteral("MEDOS_GumrukListesi")),
             QStringList({QStringLiteral("MEDOSID int"), QStringLiteral("KODU varchar(6)"), QStringLiteral("ADI varchar(40)"),
                          QStringLiteral("IPTAL bit"), QStringLiteral("BAGLIOLDUGUMUDURLUKADI varchar(60)"),
                          QStringLiteral("BAGLIOLDUGUMUDURLUKADRES varchar(120)")}));

    // Keys, constraint names and references as the engine keeps them.
    const QString beyanname = db.scalar(QStringLiteral("select sql from sqlite_master where name = 'IGHBBEYANNAME'")).toString();
    // SQLite keeps the identity key as an INTEGER primary key with autoincrement, under its
    // constraint name.
    QVERIFY(beyanname.contains(QLatin1String("IGHBBEYANNAMEID INTEGER constraint PK_IGHBBEYANNAME primary key autoincrement")));
    QVERIFY(beyanname.contains(QLatin1String("constraint FK_IGHBBEYA_REFERENCE_IGHB foreign key (IGHBID) references IGHB (IGHBID)")));
    QCOMPARE(db.scalar(QStringLiteral("select \"table\" from pragma_foreign_key_list('DOSYASORGU')")).toString(), QStringLiteral("DOSYALAR"));
    QCOMPARE(db.scalar(QStringLiteral("select tbl_name from sqlite_master where type = 'index' and name = 'MESAJSTATU_IDX'")).toString(),
             QStringLiteral("DOSYASORGU"));
    QCOMPARE(db.scalar(QStringLiteral("select tbl_name from sqlite_master where type = 'index' and name = 'DOVREKTALEP_SATIR_IDX'")).toString(),
             QStringLiteral("DOVREKTALEP"));
    QCOMPARE(db.scalar(QStringLiteral("select \"notnull\" from pragma_table_info('DOVREKTALEP') where name = 'KAYITID'")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("select pk from pragma_table_info('MEDOS_UlkeListesi') where name = 'MEDOSID'")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("select \"notnull\" from pragma_table_info('MEDOS_ATRBelgesi') where name = 'BelgeNo'")).toInt(), 1);

    // Peer tables gain their columns; widened ones change only from their old length.
    QVERIFY(db.columns(QStringLiteral("SABITLER")).contains(QStringLiteral("DVRVERSION numeric(6,2)")));
    // The two peer columns plus 22 added, 24 in all.
    QCOMPARE(db.columns(QStringLiteral("SABITLER")).size(), 2 + 22);
    QCOMPARE(db.declaredType(QStringLiteral("KALEMTARIFEMESAJLARI"), QStringLiteral("MESAJ")), QStringLiteral("varchar(600)"));
    // Peer widths move only from their listed old lengths: ODEMESEKLI from 1 to 2, MESAJREFERANSNO
    // from 24 to 32.
    QCOMPARE(db.declaredType(QStringLiteral("KALEMLER"), QStringLiteral("ODEMESEKLI")), QStringLiteral("varchar(2)"));
    QCOMPARE(db.declaredType(QStringLiteral("DOSYACEVAP"), QStringLiteral("MESAJREFERANSNO")), QStringLiteral("varchar(32)"));
    QCOMPARE(db.declaredType(QStringLiteral("HATALARCEVAP"), QStringLiteral("MESAJREFERANSNO")), QStringLiteral("varchar(32)"));
    QCOMPARE(db.declaredType(QStringLiteral("PROGRAMSTATUS"), QStringLiteral("APPINUSE")), QStringLiteral("int"));

    // The identity key never hands out an id twice.
    db.exec(QStringLiteral("insert into WSMESAJQUE (WSMQSTATU) values (1)"));
    db.exec(QStringLiteral("insert into WSMESAJQUE (WSMQSTATU) values (1)"));
    db.exec(QStringLiteral("delete from WSMESAJQUE where WSMESAJQUEID = 2"));
    db.exec(QStringLiteral("insert into WSMESAJQUE (WSMQSTATU) values (1)"));
    QCOMPARE(db.scalar(QStringLiteral("select max(WSMESAJQUEID) from WSMESAJQUE")).toInt(), 3);
}

void TestSchema::runTwiceEqualsOnce()
{
    // A new database, and an older one whose tables lack columns and widths.
    for (int older = 0; older < 2; ++older) {
        SqliteDb db(dbPath());
        db.peers();
        // A stored row in DOSYACEVAP makes the widen rebuild carry data and the added column fill
        // it.
        db.exec(QStringLiteral("insert into DOSYACEVAP (DOSYAID, MESAJREFERANSNO) values (1, 'R1')"));
        if (older) {
            db.exec(QStringLiteral("create table WSMESAJ (WSMESAJID INTEGER PRIMARY KEY, WSGONDERIMSONUCMESAJI varchar(100), WSHSTESLIMTARIHI varchar(10))"));
            db.exec(QStringLiteral("create table FAZLAMESAI (FAZLAMESAIID INTEGER PRIMARY KEY, BEYANNAMENO varchar(16))"));
            db.exec(QStringLiteral("create table MEDOS_ATRBelgesi (ATRID INTEGER PRIMARY KEY, DOSYAID int not null)"));
            db.exec(QStringLiteral("insert into MEDOS_ATRBelgesi (DOSYAID) values (5)"));
        }
        db.run();
        const QString once = db.dump();
        // dump() holds no row contents, so the rows are compared separately across the two runs.
        const QString rows = db.scalar(QStringLiteral("select group_concat(DOSYACEVAPID || ':' || MESAJREFERANSNO || ':' || CEVAPALIMTIPI) from DOSYACEVAP")).toString();
        db.run();
        QCOMPARE(db.dump(), once);
        QCOMPARE(db.scalar(QStringLiteral("select group_concat(DOSYACEVAPID || ':' || MESAJREFERANSNO || ':' || CEVAPALIMTIPI) from DOSYACEVAP")).toString(), rows);
        if (older) {
            QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSGONDERIMSONUCMESAJI")), QStringLiteral("varchar(255)"));
            QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSHSTESLIMTARIHI")), QStringLiteral("varchar(20)"));
            QCOMPARE(db.declaredType(QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO")), QStringLiteral("varchar(26)"));
            // Missing columns stand at the end in list order; SignXOnay is never added.
            const QStringList atr = names(db.columns(QStringLiteral("MEDOS_ATRBelgesi")));
            // After ATRID and DOSYAID come the missing columns in list order.
            QCOMPARE(atr.mid(2, 3), QStringList({QStringLiteral("BelgeTuru"), QStringLiteral("KapasiteRaporuTarihi"), QStringLiteral("KapasiteRaporuVizeNo")}));
            QCOMPARE(atr.last(), QStringLiteral("Gozlemler2UlkeId3"));
            // The two pre-made columns plus 15 added, 17 in all.
            QCOMPARE(atr.size(), 2 + 15);
        }
    }
}

void TestSchema::widenOnlyFromExactLength_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("after");
    // Only a declared length of exactly 16 widens, whatever the spelling of the type; longer,
    // shorter, non-text and missing columns stay as they are.
    QTest::newRow("exact old length") << "varchar(16)" << "varchar(26)";
    QTest::newRow("longer") << "varchar(30)" << "varchar(30)";
    QTest::newRow("already new") << "varchar(26)" << "varchar(26)";
    QTest::newRow("shorter") << "varchar(15)" << "varchar(15)";
    QTest::newRow("upper case spelling") << "VARCHAR(16)" << "varchar(26)";
    // The catalogue length is what counts, as on SQL Server: 16 characters of char too.
    QTest::newRow("char of old length") << "char(16)" << "varchar(26)";
    QTest::newRow("int") << "int" << "int";
    QTest::newRow("absent") << "" << "";
}

void TestSchema::widenOnlyFromExactLength()
{
    QFETCH(QString, declared);
    QFETCH(QString, after);
    SqliteDb db(dbPath());
    // An empty declaration leaves the column out of the table altogether.
    db.exec(QStringLiteral("create table FAZLAMESAI (FAZLAMESAIID INTEGER PRIMARY KEY, STATU int%1)")
                .arg(declared.isEmpty() ? QString() : QStringLiteral(", BEYANNAMENO ") + declared));
    db.exec(QStringLiteral("insert into FAZLAMESAI (STATU) values (7)"));
    // Old length 16, new 26, nullity "NULL" for the widened column.
    TabloStringKolonGuncelle(*db.runner, *db.dialect, QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO"),
                             16, 26, QStringLiteral("NULL"));
    QCOMPARE(db.declaredType(QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO")),
             after.isEmpty() ? QStringLiteral("<no row>") : after);
    // The stored row survives whatever the routine did.
    QCOMPARE(db.scalar(QStringLiteral("select STATU from FAZLAMESAI")).toInt(), 7);
    // The second run finds nothing to do.
    const QString once = db.dump();
    TabloStringKolonGuncelle(*db.runner, *db.dialect, QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO"),
                             16, 26, QStringLiteral("NULL"));
    QCOMPARE(db.dump(), once);
}

void TestSchema::widenKeepsRowsConstraintsAndSequence()
{
    SqliteDb db(dbPath());
    // Foreign keys on, so the check further down shows the rebuild leaves the setting as it found
    // it.
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    db.peers();
    db.exec(QStringLiteral("insert into DOSYALAR (DOSYAID) values (1)"));
    db.exec(QStringLiteral("insert into DOSYACEVAP (DOSYAID, MESAJREFERANSNO, CEVAP) values (1, 'REF-24', 'x')"));
    // This row takes the column default 'a,(b)', whose comma and parentheses the rebuilt column
    // definition must keep whole.
    db.exec(QStringLiteral("insert into DOSYACEVAP (DOSYAID, CEVAP) values (1, 'y')"));
    db.exec(QStringLiteral("insert into KALEMLER (DOSYAID, ODEMESEKLI) values (1, 'A')"));
    db.exec(QStringLiteral("insert into KALEMLER (DOSYAID, ODEMESEKLI) values (1, 'B')"));
    // Deleting id 2 leaves the sequence at 2 while the highest id is 1.
    db.exec(QStringLiteral("delete from KALEMLER where KALEMID = 2"));
    db.run();

    QCOMPARE(db.scalar(QStringLiteral("select group_concat(DOSYACEVAPID || '/' || MESAJREFERANSNO || '/' || CEVAP, ';') from DOSYACEVAP")).toString(),
             QStringLiteral("1/REF-24/x;2/a,(b)/y"));
    const QString sql = db.scalar(QStringLiteral("select sql from sqlite_master where name = 'DOSYACEVAP'")).toString();
    // The rebuilt column has the new width and NULL, and keeps its default; the reference to
    // DOSYALAR survives too.
    QVERIFY2(sql.contains(QLatin1String("MESAJREFERANSNO varchar(32) NULL DEFAULT 'a,(b)'")), qPrintable(sql));
    QVERIFY(sql.contains(QLatin1String("REFERENCES DOSYALAR (DOSYAID)")));
    QCOMPARE(db.defaultOf(QStringLiteral("DOSYACEVAP"), QStringLiteral("MESAJREFERANSNO")).toString(), QStringLiteral("'a,(b)'"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name = 'DOSYACEVAP_DOSYA'")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // No object whose name contains dovrek_widen is left behind.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sqlite_master where name like '%dovrek_widen%'")).toInt(), 0);
    // A deleted last id stays used after the rebuild.
    db.exec(QStringLiteral("insert into KALEMLER (DOSYAID, ODEMESEKLI) values (1, 'CC')"));
    // The next id is 3, not 2: the rebuild kept the table's sequence.
    QCOMPARE(db.scalar(QStringLiteral("select max(KALEMID) from KALEMLER")).toInt(), 3);
    // Nullity follows the entry: the NOT NULL of the old column is gone.
    QSqlQuery q(db.db);
    QVERIFY2(q.exec(QStringLiteral("insert into DOSYACEVAP (DOSYAID, MESAJREFERANSNO) values (1, NULL)")),
             qPrintable(q.lastError().text()));
}

void TestSchema::addWithDefaultFillsExistingRows_data()
{
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("expected");
    // Each row: a table holding two rows, the column the list adds with a default, and the value
    // both rows must get.
    QTest::newRow("SABITLER.MARKAGONDER") << "create table SABITLER (SABITID INTEGER PRIMARY KEY)"
                                          << "insert into SABITLER (SABITID) values (1), (2)" << "SABITLER" << "MARKAGONDER" << 0;
    QTest::newRow("DOSYACEVAP.CEVAPALIMTIPI") << "create table DOSYACEVAP (DOSYACEVAPID INTEGER PRIMARY KEY, MESAJREFERANSNO varchar(32))"
                                              << "insert into DOSYACEVAP (MESAJREFERANSNO) values ('a'), ('b')" << "DOSYACEVAP" << "CEVAPALIMTIPI" << 1;
    QTest::newRow("MEDOS_ATRBelgesi.BelgeTuru") << "create table MEDOS_ATRBelgesi (ATRID INTEGER PRIMARY KEY, DOSYAID int not null)"
                                                << "insert into MEDOS_ATRBelgesi (DOSYAID) values (1), (2)" << "MEDOS_ATRBelgesi" << "BelgeTuru" << 321;
    QTest::newRow("DOVREK.DOVREKPROC") << "create table DOVREK (DOVREKID INTEGER PRIMARY KEY, DOVREKIP varchar(20))"
                                       << "insert into DOVREK (DOVREKIP) values ('127.0.0.1'), ('x')" << "DOVREK" << "DOVREKPROC" << 0;
    QTest::newRow("WSMESAJ.WSSORGUSAYAC") << "create table WSMESAJ (WSMESAJID INTEGER PRIMARY KEY, WSSTATU int)"
                                          << "insert into WSMESAJ (WSSTATU) values (1), (2)" << "WSMESAJ" << "WSSORGUSAYAC" << 0;
}

void TestSchema::addWithDefaultFillsExistingRows()
{
    QFETCH(QString, create);
    QFETCH(QString, insert);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, expected);
    SqliteDb db(dbPath());
    db.peers();
    // Where the peer tables already hold this table, it is replaced by the minimal shape of the
    // row so that the column is missing.
    if (!db.hasTable(table)) {
        db.exec(create);
    } else {
        db.exec(QStringLiteral("drop table ") + table);
        db.exec(create);
    }
    db.exec(insert);
    db.run();
    // Both existing rows hold the default value, and none is null.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from %1 where %2 = %3").arg(table, column).arg(expected)).toInt(), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from %1 where %2 is null").arg(table, column)).toInt(), 0);
    // The default stays for new rows, as SQL Server keeps it.
    QCOMPARE(db.defaultOf(table, column).toString(), QString::number(expected));
}

void TestSchema::createdColumnsHaveNoDefault()
{
    SqliteDb db(dbPath());
    db.peers();
    // These columns are part of the create definitions, so the add entries skip them and no
    // default is declared.
    db.run();
    QVERIFY(db.defaultOf(QStringLiteral("DOVREK"), QStringLiteral("DOVREKPROC")).isNull());
    QVERIFY(db.defaultOf(QStringLiteral("WSMESAJ"), QStringLiteral("WSSORGUSAYAC")).isNull());
    QVERIFY(db.defaultOf(QStringLiteral("MEDOS_ATRBelgesi"), QStringLiteral("BelgeTuru")).isNull());
    // Columns the list adds to an own table carry their defaults.
    QCOMPARE(db.defaultOf(QStringLiteral("WSMESAJ"), QStringLiteral("WSTESCILSORGULASAYAC")).toString(), QStringLiteral("0"));
}

void TestSchema::addOfExistingColumnChangesNothing()
{
    SqliteDb db(dbPath());
    // The existing column differs from the entry in case and type.
    db.exec(QStringLiteral("create table SABITLER (SABITID INTEGER PRIMARY KEY, markagonder varchar(3))"));
    db.exec(QStringLiteral("insert into SABITLER (markagonder) values ('x')"));
    const QString before = db.dump();
    // Table and column names match case-insensitively here: neither routine touches the existing
    // column, whatever type it asks for.
    TabloKolonEkleWithValues(*db.runner, *db.dialect, QStringLiteral("SABITLER"), QStringLiteral("MARKAGONDER"),
                             QStringLiteral("bit"), QStringLiteral("null"), QStringLiteral("0"));
    TabloKolonEkle(*db.runner, *db.dialect, QStringLiteral("sabitler"), QStringLiteral("MarkaGonder"),
                   QStringLiteral("int"), QStringLiteral("null"));
    // Schema and sequences are identical, and the stored value is untouched.
    QCOMPARE(db.dump(), before);
    QCOMPARE(db.scalar(QStringLiteral("select markagonder from SABITLER")).toString(), QStringLiteral("x"));
}

void TestSchema::missingPeerTablesSkipped()
{
    SqliteDb db(dbPath());
    // Only DOSYALAR, which the foreign keys of own tables refer to.
    db.exec(QStringLiteral("CREATE TABLE DOSYALAR (DOSYAID INTEGER PRIMARY KEY)"));
    db.run();
    // The step never creates the peer tables; their entries are skipped.
    for (const char *t : {"SABITLER", "PROGRAMSTATUS", "FAALIYETRAPOREK", "KALEMVERGILER", "KALEMTARIFEMESAJLARI",
                          "DOSYACEVAP", "HATALARCEVAP", "KALEMLER"})
        QVERIFY2(!db.hasTable(QLatin1String(t)), t);
    QVERIFY(db.hasTable(QStringLiteral("DOSYASORGU")));
    // Own tables still get their added columns when the peer tables are missing.
    QVERIFY(db.columns(QStringLiteral("DOSYASORGU")).contains(QStringLiteral("RS_KALEMACMAMIKTARBILGILERI varchar(4096)")));
}

void TestSchema::obsoleteTableRemoved()
{
    SqliteDb db(dbPath());
    db.peers();
    db.exec(QStringLiteral("create table WSMESAJ (WSMESAJID INTEGER PRIMARY KEY)"));
    // The obsolete table with its key to WSMESAJ, which the step drops.
    db.exec(QStringLiteral("create table WSMESAJCEVAP (ID INTEGER PRIMARY KEY, WSMESAJID int, "
                           "constraint FK_WSMESAJC_REFERENCE_WSMESAJ foreign key (WSMESAJID) references WSMESAJ (WSMESAJID))"));
    db.run();
    QVERIFY(!db.hasTable(QStringLiteral("WSMESAJCEVAP")));
}

void TestSchema::failingStatementRaises_data()
{
    QTest::addColumn<QStringList>("setup");
    // Statements that ran before the failure are not undone, so this table must remain.
    QTest::addColumn<QString>("createdBefore"); // a table created before the failure, which stays
    // Without DOSYALAR a foreign key of an own table fails.
    QTest::newRow("DOSYALAR missing for a foreign key") << QStringList() << "GLOBALHESAPBASVURU";
    // A view named SABITLER where the step expects a table.
    QTest::newRow("declaration table is a view")
        << QStringList({QStringLiteral("CREATE TABLE DOSYALAR (DOSYAID INTEGER PRIMARY KEY)"),
                        QStringLiteral("CREATE VIEW SABITLER AS SELECT 1 AS SABITID")})
        << "DOSYASORGU";
    // A view holding the name of an own table the step must create.
    QTest::newRow("an own table name taken by a view")
        << QStringList({QStringLiteral("CREATE TABLE DOSYALAR (DOSYAID INTEGER PRIMARY KEY)"),
                        QStringLiteral("CREATE VIEW IGHB AS SELECT 1 AS IGHBID")})
        << "DOVREK";
}

void TestSchema::failingStatementRaises()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, createdBefore);
    SqliteDb db(dbPath());
    for (const QString &s : setup)
        db.exec(s);
    bool raised = false;
    // The first failing statement raises DatabaseError out of the step with a non-empty message.
    try {
        db.run();
    } catch (const DatabaseError &e) {
        raised = true;
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(raised);
    QVERIFY(db.hasTable(createdBefore));
}

void TestSchema::varcharWidths_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("width");
    // Widths for own, MEDOS and peer columns; -1 for text and int columns and for unknown names.
    QTest::newRow("widened own") << "FAZLAMESAI" << "BEYANNAMENO" << 26;
    QTest::newRow("added then widened") << "WSMESAJ" << "WSHSTESLIMTARIHI" << 20;
    // Lower-case table and column names find the same width.
    QTest::newRow("added then widened twice") << "wsmesaj" << "wshshatsonucu" << 500;
    QTest::newRow("already at new width") << "WSMESAJ" << "WSGONDERIMSONUCMESAJI" << 255;
    QTest::newRow("created") << "WSMESAJQUE" << "WSMQGUID" << 40;
    QTest::newRow("text") << "WSMESAJ" << "WSMESAJXML" << -1;
    QTest::newRow("int") << "WSMESAJ" << "WSSTATU" << -1;
    QTest::newRow("MEDOS created") << "MEDOS_ATRBelgesi" << "SonucAciklama" << 255;
    QTest::newRow("MEDOS added") << "MEDOS_GumrukListesi" << "BAGLIOLDUGUMUDURLUKADRES" << 120;
    QTest::newRow("MEDOS queue") << "MEDOS_MessageQue" << "LOGINNAME" << 60;
    QTest::newRow("peer widened") << "KALEMLER" << "ODEMESEKLI" << 2;
    QTest::newRow("peer added") << "FAALIYETRAPOREK" << "VERGIMAKBUZLARINO" << 30;
    QTest::newRow("peer known") << "KULLANICI" << "LOGONADI" << 12;
    QTest::newRow("unknown column") << "WSMESAJ" << "NOSUCH" << -1;
    // -1 even though the peer definition declares TESCILNO as varchar(20).
    QTest::newRow("unknown table") << "DOSYALAR" << "TESCILNO" << -1;
}

void TestSchema::varcharWidths()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, width);
    QCOMPARE(SchemaVarcharWidth(table, column), width);
}

void TestSchema::varcharWidthsMatchCreatedSchema()
{
    // The widths the data layer cuts to are those the created schema declares.
    SqliteDb db(dbPath());
    db.peers();
    db.run();
    QList<SqlTable> tables = DovrekTables();
    tables += MEDOSTables();
    // Anchored, so only a plain varchar(n) yields a width; numeric(6,2), text and the rest expect
    // -1.
    static const QRegularExpression varchar(QStringLiteral("^varchar\\((\\d+)\\)$"));
    int checked = 0;
    for (const SqlTable &t : tables) {
        for (const QString &nt : db.columns(t.name)) {
            const QString name = nt.section(QLatin1Char(' '), 0, 0);
            const auto m = varchar.match(nt.section(QLatin1Char(' '), 1));
            // Every column of each own and MEDOS table, not only the varchar ones, must agree with
            // the width lookup.
            QCOMPARE(SchemaVarcharWidth(t.name, name), m.hasMatch() ? m.captured(1).toInt() : -1);
            ++checked;
        }
    }
    // Guards against a loop that checked almost nothing, such as when tables are missing.
    QVERIFY(checked > 300);
}

void TestSchema::throughDataModule()
{
    // The start-up path: the step runs through the data module's command and scratch query.
    TempAppDir dir(TempAppDir::Contents::Fixture);
    QVERIFY(dir.isValid());
    {
        SqliteDb db(dir.dbPath());
        // The scope closes this connection before the data module starts on the same file.
        db.exec(QStringLiteral("insert into DOSYACEVAP (MESAJREFERANSNO) values ('R-1')"));
    }
    // Creating the data module runs the step, which widens and fills the row inserted above.
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    QString once;
    {
        SqliteDb db(dir.dbPath());
        QCOMPARE(db.declaredType(QStringLiteral("DOSYACEVAP"), QStringLiteral("MESAJREFERANSNO")), QStringLiteral("varchar(32)"));
        // The stored row keeps its value and receives 1 in the added column.
        QCOMPARE(db.scalar(QStringLiteral("select MESAJREFERANSNO || '/' || CEVAPALIMTIPI from DOSYACEVAP")).toString(), QStringLiteral("R-1/1"));
        QCOMPARE(db.declaredType(QStringLiteral("FAZLAMESAI"), QStringLiteral("BEYANNAMENO")), QStringLiteral("varchar(26)"));
        QCOMPARE(db.declaredType(QStringLiteral("WSMESAJ"), QStringLiteral("WSGECICITESCILMESAJID")), QStringLiteral("int"));
        once = db.dump();
    }
    // A second start through the module must leave the schema and sequences exactly as the first
    // one did.
    dm->DataModuleDestroy();
    dm->DataModuleCreate();
    dm->DataModuleDestroy();
    SqliteDb db(dir.dbPath());
    QCOMPARE(db.dump(), once);
}

void TestSchema::dataModuleStartFailsWithoutPeerTables()
{
    // A database without DOSYALAR cannot take the foreign keys: the start raises.
    TempAppDir dir(TempAppDir::Contents::Nothing);
    // The directory holds no tables at all, so the foreign keys of the own tables cannot be made.
    std::unique_ptr<TDM1> dm = dir.newDataModule();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->DataModuleCreate());
    // After the failed start the module's connection is not left open.
    QVERIFY(!dm->TarvoDB.connected());
}

namespace {

// The data module's datasets whose reads keep to a few rows however long the table's history.
Dataset *readDataset(TDM1 &dm, const QString &name)
{
    // Pointers to members, so one name maps to the dataset of any module instance.
    const QList<QPair<const char *, Dataset TDM1::*>> all = {
        {"DsIGHB", &TDM1::DsIGHB},
        {"DsFazlaMesai", &TDM1::DsFazlaMesai},
        {"DsGlobalHesapBasvuru", &TDM1::DsGlobalHesapBasvuru},
        {"DsWsMesajGuidList", &TDM1::DsWsMesajGuidList},
        {"DSIGHBBeyanname", &TDM1::DSIGHBBeyanname},
        {"DsDosyaSorgu", &TDM1::DsDosyaSorgu},
    };
    for (const auto &[n, member] : all)
        if (name == QLatin1String(n))
            return &(dm.*member);
    // Null for a name not listed, which the test's QVERIFY(ds) catches.
    return nullptr;
}

} // namespace

void TestSchema::readQueriesUseTheirIndexes_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("index");
    // Each dataset paired with the index its read must search through.
    QTest::newRow("IGHB queue") << "DsIGHB" << "IGHB_STATU_IDX";
    QTest::newRow("overtime queue") << "DsFazlaMesai" << "FAZLAMESAI_STATU_IDX";
    QTest::newRow("global-account queue") << "DsGlobalHesapBasvuru" << "GLOBALHESAPBASVURU_STATU_IDX";
    QTest::newRow("GUID list lookup") << "DsWsMesajGuidList" << "WSMESAJGUIDLIST_KEY_IDX";
    QTest::newRow("declaration numbers of a notification") << "DSIGHBBeyanname" << "IGHBBEYANNAME_IGHBID_IDX";
    QTest::newRow("declaration requests") << "DsDosyaSorgu" << "MESAJSTATU_IDX";
}

void TestSchema::readQueriesUseTheirIndexes()
{
    // The plan of each read, with the data module's own text and parameters, on the schema a
    // start leaves: a search through its index, never a scan of the table.
    QFETCH(QString, dataset);
    QFETCH(QString, index);
    // A database carrying the schema a completed start leaves.
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    Dataset *ds = readDataset(*dm, dataset);
    QVERIFY(ds);
    // Prepared on the module's own connection, so the plan comes from the schema that start
    // produced.
    QSqlQuery q(dm->TarvoDB.qt());
    QVERIFY2(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + ds->sqlText()), qPrintable(q.lastError().text()));
    // Every :name parameter in the dataset's text is bound: DOSYAID and IGHBID take 7, every other
    // one the text "G-1".
    static const QRegularExpression param(QStringLiteral(":([A-Za-z_]+)"));
    for (auto it = param.globalMatch(ds->sqlText()); it.hasNext();) {
        const QString name = it.next().captured(1);
        q.bindValue(QLatin1Char(':') + name, name == QLatin1String("DOSYAID") || name == QLatin1String("IGHBID") ? QVariant(7) : QVariant(QStringLiteral("G-1")));
    }
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QStringList plan;
    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text, such as "SEARCH ... USING INDEX
    // ...".
    while (q.next())
        plan << q.value(3).toString();
    const QString text = plan.join(QLatin1Char('\n'));
    // The first plan line must be a search through the named index, covering or not.
    QVERIFY2(QRegularExpression(QStringLiteral("^SEARCH \\w+ USING (COVERING )?INDEX %1 \\(").arg(index)).match(text).hasMatch(),
             qPrintable(text));
    // No line of the plan may scan a table.
    QVERIFY2(!text.contains(QLatin1String("SCAN")), qPrintable(text));
}

void TestSchema::readIndexesOnlyWhenMissing()
{
    // A database of an earlier version: its tables, with rows, without the read indexes.
    SqliteDb db(dbPath());
    db.peers();
    db.run();
    // Dropping the read indexes gives the shape of an earlier database that has only the tables
    // and rows.
    for (const SchemaReadIndex &r : SchemaReadIndexes())
        db.exec(QStringLiteral("drop index ") + r.index.name);
    db.exec(QStringLiteral("insert into IGHB (REFID, STATU) values ('A', 11), ('B', 1)"));
    db.exec(QStringLiteral("insert into WSMESAJGUIDLIST (DOSYAID, TESCILGUID, WSREFID) values (1, 'G', 'R')"));
    // Creating the missing indexes over existing rows produces no warning.
    const QStringList warnings = RunSchemaStep(*db.runner, *db.dialect);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    for (const SchemaReadIndex &r : SchemaReadIndexes()) {
        QCOMPARE(db.scalar(QStringLiteral("select tbl_name from sqlite_master where type = 'index' and name = '%1'").arg(r.index.name)).toString(),
                 r.table);
    }
    // The key index keeps its three columns in the declared order.
    QCOMPARE(db.scalar(QStringLiteral("select group_concat(name, ',') from pragma_index_info('WSMESAJGUIDLIST_KEY_IDX')")).toString(),
             QStringLiteral("DOSYAID,TESCILGUID,WSREFID"));
    // INDEXED BY makes the query fail if the index cannot serve it; scalar would then return "<no
    // row>", which counts as 0.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from IGHB indexed by IGHB_STATU_IDX where STATU = 11")).toInt(), 1);
    // Once there, the next start finds nothing to do; an index of that name is kept as it is.
    db.exec(QStringLiteral("drop index IGHBBEYANNAME_IGHBID_IDX"));
    // Same name, another column: the step tests only the name and leaves this index as it is.
    db.exec(QStringLiteral("create index IGHBBEYANNAME_IGHBID_IDX on IGHBBEYANNAME (TESCILNO)"));
    const QString once = db.dump();
    // No warnings, and schema and sequences unchanged.
    QVERIFY(RunSchemaStep(*db.runner, *db.dialect).isEmpty());
    QCOMPARE(db.dump(), once);
}

void TestSchema::readIndexFailureDoesNotEndTheStart()
{
    // The name of one index taken by a table of that name: the start goes on, connected, with
    // every table and the other indexes, and keeps the console text for the window.
    TempAppDir dir(TempAppDir::Contents::Fixture);
    {
        SqliteDb db(dir.dbPath());
        // A table named like the index makes its create fail.
        db.exec(QStringLiteral("create table IGHB_STATU_IDX (X int)"));
    }
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    QVERIFY(dm->TarvoDB.connected());
    // One warning, made of the SQLite error text followed by the database path.
    QCOMPARE(dm->startupWarnings().size(), 1);
    QCOMPARE(dm->startupWarnings().first(), QStringLiteral("HATA: IGHB tablosunun IGHB_STATU_IDX indeksi (STATU) oluşturulamadı: "
                                                           "there is already a table named IGHB_STATU_IDX : ")
                                                         + dir.dbPath());
    dm->DataModuleDestroy();
    {
        SqliteDb db(dir.dbPath());
        // The table named IGHB_STATU_IDX is not of type index, so 1 + 2 + 4 = 7 counts only real
        // indexes.
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name like '%\\_IDX' escape '\\'")).toInt(),
                 1 + 2 + 4); // DOSYASORGU's, the claims' two and the four that were made
        // The upgrade list still completed despite the refused index.
        QVERIFY(db.columns(QStringLiteral("WSMESAJ")).contains(QStringLiteral("WSGECICITESCILMESAJID int")));
    }
    // Once the name is free, the next start creates it and has nothing to report.
    {
        SqliteDb db(dir.dbPath());
        db.exec(QStringLiteral("drop table IGHB_STATU_IDX"));
    }
    // Restarting the same module with the name free yields no warnings, so the earlier warning is
    // not carried over to this start.
    dm->DataModuleCreate();
    QVERIFY(dm->startupWarnings().isEmpty());
}

// A main with a QCoreApplication only; the moc include is needed because TestSchema has Q_OBJECT
// inside this .cpp.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
