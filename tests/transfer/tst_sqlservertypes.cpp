// What the program writes reaches SQL Server as its column's type: through FreeTDS against a
// loopback stand-in that keeps the tables, checks each parameter's TDS type against its
// column's (refusing what SQL Server refuses) and answers reads with what was written. A
// claim goes in and reads back whole; a dataset row's text, bytes, numbers, dates and bits go
// each as its column takes them, on insert and on update.
#include "data/DataModule1.h"
#include "data/SchemaSteps.h"
#include "data/SchemaTables.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "platform/Errors.h"
#include "support/FixtureDb.h"
#include "support/TdsListener.h"
#include "support/TestOdbcInst.h"
#include "transfer/ClaimStore.h"
#include "transfer/JournalLine.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Each column a statement's markers are bound to, with the parameter's TDS type, for every
// INSERT and UPDATE of the table among the calls.
struct Bound {
    QString column;
    quint8 type = 0;
    QVariant value;
};

QList<Bound> boundColumns(const QList<tds::Call> &calls, const QString &table)
{
    static const QRegularExpression insert(QStringLiteral("^\\s*INSERT\\s+INTO\\s+\\[?(\\w+)\\]?\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\(([^)]*)\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\s+\\[?(\\w+)\\]?\\s+SET\\s+(.*)\\s+WHERE\\s+(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pair(QStringLiteral("\\[?(\\w+)\\]?\\s*=\\s*@P(\\d+)"));
    QList<Bound> out;
    for (const tds::Call &c : calls) {
        QList<std::pair<QString, int>> markers;
        if (const auto m = insert.match(c.statement); m.hasMatch() && m.captured(1).compare(table, Qt::CaseInsensitive) == 0) {
            const QStringList names = m.captured(2).split(QLatin1Char(','));
            const QStringList values = m.captured(3).split(QLatin1Char(','));
            for (int i = 0; i < names.size(); ++i) {
                const QString v = values.value(i).trimmed();
                if (v.startsWith(QLatin1String("@P")))
                    markers.append({names.at(i).trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')), v.mid(2).toInt()});
            }
        } else if (const auto u = update.match(c.statement); u.hasMatch() && u.captured(1).compare(table, Qt::CaseInsensitive) == 0) {
            for (auto it = pair.globalMatch(u.captured(2) + QLatin1Char(' ') + u.captured(3)); it.hasNext();) {
                const auto p = it.next();
                markers.append({p.captured(1), p.captured(2).toInt()});
            }
        }
        for (const auto &[column, n] : markers) {
            const tds::Parameter p = c.parameters.value(n - 1);
            out.append({column, p.type, p.value});
        }
    }
    return out;
}

// The misfits among them, as "COLUMN (declared): TYPE".
QStringList misfits(const QList<Bound> &bound, const SqlTable &table)
{
    QStringList out;
    for (const Bound &b : bound) {
        const SqlColumn *c = table.column(b.column);
        if (!c || !tds::fits(b.type, c->type))
            out.append(QStringLiteral("%1 (%2): %3").arg(b.column, c ? c->type : QStringLiteral("?"), tds::typeName(b.type)));
    }
    return out;
}

// A table with a column of each kind the program writes.
SqlTable kindsTable()
{
    SqlTable t;
    t.name = QStringLiteral("TURLER");
    t.columns = {
        {QStringLiteral("TURID"), QStringLiteral("int"), true, true},
        {QStringLiteral("ADI"), QStringLiteral("varchar(20)")},
        {QStringLiteral("XML"), QStringLiteral("text")},
        {QStringLiteral("UNVAN"), QStringLiteral("nvarchar(100)")},
        {QStringLiteral("JSON"), QStringLiteral("ntext")},
        {QStringLiteral("IMZA"), QStringLiteral("image")},
        {QStringLiteral("ZAMAN"), QStringLiteral("datetime")},
        {QStringLiteral("SAYI"), QStringLiteral("int")},
        {QStringLiteral("TUTAR"), QStringLiteral("float")},
        {QStringLiteral("BAYRAK"), QStringLiteral("bit")},
    };
    t.primaryKeyName = QStringLiteral("PK_TURLER");
    t.primaryKeyColumn = QStringLiteral("TURID");
    return t;
}

// Text beyond the code page (Windows-1254): Turkish letters, a euro sign, an arrow, CJK.
const QString kWide = QStringLiteral("Gümrük İşlemi ğış € → 中文");

// A claim of two rows whose state holds that text.
Claim wideClaim()
{
    Claim c;
    c.id = QStringLiteral("5b0c8f0e-1d2a-4c4e-9a51-0f7e2f3b9c11");
    c.installation = QStringLiteral("kurulum-1");
    c.workstation = QStringLiteral("ISTASYON-3");
    c.folder = QStringLiteral("/srv/tarvo/dovrek");
    c.time = QDateTime(QDate(2026, 12, 17), QTime(9, 30, 15));
    for (int i = 0; i < 2; ++i) {
        OutcomeRow r;
        r.table = QStringLiteral("WSMESAJ");
        r.keyField = QStringLiteral("WSMESAJID");
        r.key = 41 + i;
        r.state = {{QStringLiteral("WSSTATUSTR"), kWide + QString::number(i)}, {QStringLiteral("WSSTATU"), QStringLiteral("3")}};
        r.version = {{QStringLiteral("WSMESAJXML"), QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256)}};
        c.rows.append(r);
    }
    return c;
}

// The claim read back is the claim written: its fields, and each row as its guard text.
void compareClaims(const QList<Claim> &back, const Claim &c)
{
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().id, c.id);
    QCOMPARE(back.first().folder, c.folder);
    QCOMPARE(back.first().time, c.time);
    QCOMPARE(back.first().rows.size(), c.rows.size());
    for (int i = 0; i < c.rows.size(); ++i) {
        QCOMPARE(journal::rowGuardText(back.first().rows.at(i)), journal::rowGuardText(c.rows.at(i)));
        QCOMPARE(back.first().rows.at(i).state.first().second, c.rows.at(i).state.first().second);
    }
}

} // namespace

class TstSqlServerTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void claimGoesAsTextAndReadsBack();
    void claimOnSqlite_data();
    void claimOnSqlite();
    void rowValuesGoAsTheirColumns_data();
    void rowValuesGoAsTheirColumns();
    void bytesRefusedInTextColumns();
    void refusedWideTextPost_data();
    void refusedWideTextPost();
    void everyColumnOfTheSchema_data();
    void everyColumnOfTheSchema();

private:
    TestOdbcInst m_odbc;
    std::unique_ptr<TdsListener> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<TDM1> m_dm;
};

void TstSqlServerTypes::initTestCase()
{
    const QString freeTds = TestOdbcInst::freeTdsLibrary();
    QVERIFY2(!freeTds.isEmpty(), "the FreeTDS driver is not registered: install tdsodbc (scripts/deps.sh)");
    QVERIFY(m_odbc.write({{QStringLiteral("FreeTDS"), freeTds}}));
}

// The program's session on the stand-in, as the data module opens it.
void TstSqlServerTypes::init()
{
    m_server = std::make_unique<TdsListener>(TdsListener::Behaviour::Server);
    m_server->addTable(*DovrekTable(QStringLiteral("DOVREKTALEP")));
    m_server->addTable(kindsTable());
    m_dir = std::make_unique<TempAppDir>(false);
    m_dm = m_dir->newDataModule();
    DovrekSettings s;
    s.Surucu = QStringLiteral("FreeTDS");
    s.SunucuAdi = QStringLiteral("127.0.0.1,%1").arg(m_server->port());
    s.DatabaseAdi = QStringLiteral("TARVO");
    s.DatabaseKullanici = QStringLiteral("sa");
    s.DatabaseSifre = QStringLiteral("Gizli-Parola-42");
    m_dm->setSettings(s);
    m_dm->TarvoDB.setConnection(Database::Engine::SqlServer, m_dm->odbcConnectionString());
    m_dm->TarvoDB.setWorkLock(QStringLiteral("Dovrek"), QStringLiteral("TARVO (%1)").arg(s.SunucuAdi));
    m_dm->global_connectionstring = m_dm->TarvoDB.connectionString();
    m_dm->openDatabase(Database::OpenMode::ExistingOnly);
    QVERIFY(m_dm->TarvoDB.connected());
}

void TstSqlServerTypes::cleanup()
{
    m_dm.reset();
    m_server.reset();
    m_dir.reset();
}

// A claim of two rows whose state holds text beyond the code page: every value goes as its
// column's type (SURUM as Unicode text, never bytes), the server keeps the row's guard as
// its text, and the claim reads back whole, each row as it went in.
void TstSqlServerTypes::claimGoesAsTextAndReadsBack()
{
    const Claim c = wideClaim();
    try {
        insertClaim(m_dm->TarvoDB, c);
    } catch (const DatabaseError &e) {
        QFAIL(qPrintable(e.message()));
    }

    const SqlTable &table = *DovrekTable(QStringLiteral("DOVREKTALEP"));
    const QList<Bound> bound = boundColumns(m_server->calls(), table.name);
    QCOMPARE(bound.size(), 2 * 8);
    QCOMPARE(misfits(bound, table), QStringList());
    QStringList surum;
    for (const Bound &b : bound)
        if (b.column == QLatin1String("SURUM"))
            surum.append(tds::typeName(b.type));
    QVERIFY2(surum == QStringList({QStringLiteral("NVARCHAR"), QStringLiteral("NVARCHAR")})
                 || surum == QStringList({QStringLiteral("NTEXT"), QStringLiteral("NTEXT")}),
             qPrintable(surum.join(QLatin1Char(' '))));

    const QList<QVariantList> rows = m_server->tableRows(table.name);
    QCOMPARE(rows.size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(rows.at(i).value(4).toString(), QString::fromUtf8(journal::rowGuardText(c.rows.at(i))));

    compareClaims(allClaims(m_dm->TarvoDB), c);
}

void TstSqlServerTypes::claimOnSqlite_data()
{
    QTest::addColumn<bool>("earlierVersion");
    QTest::newRow("written now") << false;
    QTest::newRow("written by the earlier version") << true;
}

// SQLite keeps a claim's guard as UTF-8 text; one that the earlier version wrote (its UTF-8
// bytes, which SQLite keeps as a blob) reads the same.
void TstSqlServerTypes::claimOnSqlite()
{
    QFETCH(bool, earlierVersion);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Database &db = dm->TarvoDB;
    const Claim c = wideClaim();
    if (!earlierVersion) {
        insertClaim(db, c);
    } else {
        for (const OutcomeRow &r : c.rows) {
            QSqlQuery q(db.qt());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO DOVREKTALEP (KAYITID, TABLO, ANAHTAR, SURUM, KURULUM, ISTASYON, KLASOR, ZAMAN)"
                                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)")));
            for (const QVariant &v : QVariantList{c.id, r.table, keyText(r.key), journal::rowGuardText(r), c.installation,
                                                  c.workstation, c.folder, QStringLiteral("2026-12-17 09:30:15")})
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    QSqlQuery kind(db.qt());
    QVERIFY(kind.exec(QStringLiteral("SELECT DISTINCT typeof(SURUM) FROM DOVREKTALEP")));
    QVERIFY(kind.next());
    QCOMPARE(kind.value(0).toString(), earlierVersion ? QStringLiteral("blob") : QStringLiteral("text"));
    QVERIFY(!kind.next());
    kind.finish();
    compareClaims(allClaims(db), c);
}

void TstSqlServerTypes::rowValuesGoAsTheirColumns_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored"); // as the server keeps it
    QTest::addColumn<bool>("besideWide"); // the row carries Unicode text too

    const QByteArray image = QByteArray::fromHex("00ff7f80feedface00");
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QList<std::tuple<const char *, QString, QVariant, QVariant>> cases{
        {"varchar from text", QStringLiteral("ADI"), QStringLiteral("Gümrük"), QStringLiteral("Gümrük")},
        {"varchar from UTF-8 bytes", QStringLiteral("ADI"), QByteArray("Dovrek 1"), QStringLiteral("Dovrek 1")},
        {"varchar NULL", QStringLiteral("ADI"), QVariant(), QVariant()},
        {"text from UTF-8 bytes", QStringLiteral("XML"), QByteArray("<a>1</a>"), QStringLiteral("<a>1</a>")},
        {"nvarchar from text", QStringLiteral("UNVAN"), kWide, kWide},
        {"nvarchar from UTF-8 bytes", QStringLiteral("UNVAN"), kWide.toUtf8(), kWide},
        {"ntext from UTF-8 bytes", QStringLiteral("JSON"), kWide.toUtf8(), kWide},
        {"ntext NULL", QStringLiteral("JSON"), QVariant(), QVariant()},
        {"image from bytes", QStringLiteral("IMZA"), image, image},
        {"image NULL", QStringLiteral("IMZA"), QVariant(), QVariant()},
        {"datetime", QStringLiteral("ZAMAN"), time, time},
        {"datetime NULL", QStringLiteral("ZAMAN"), QVariant(), QVariant()},
        {"int", QStringLiteral("SAYI"), -42, qint64(-42)},
        {"float", QStringLiteral("TUTAR"), 12.5, 12.5},
        {"bit", QStringLiteral("BAYRAK"), true, true},
        {"bit NULL", QStringLiteral("BAYRAK"), QVariant(), QVariant()},
    };
    for (const bool besideWide : {false, true})
        for (const auto &[name, column, value, stored] : cases)
            QTest::newRow(qPrintable(QString::fromLatin1(name) + (besideWide ? QStringLiteral(", beside Unicode text") : QString())))
                << column << value << stored << besideWide;
}

// A row appended with one value and then edited to carry it again: both the insert and the
// update bind it as its column's type, and the server keeps what was meant; so too when the
// row carries Unicode text beside it (the program binds such a post's values itself).
void TstSqlServerTypes::rowValuesGoAsTheirColumns()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    QFETCH(bool, besideWide);
    const SqlTable table = kindsTable();

    const int at = int(std::find_if(table.columns.cbegin(), table.columns.cend(),
                                    [&](const SqlColumn &c) { return c.name == column; })
                       - table.columns.cbegin());

    Dataset ds(&m_dm->TarvoDB, QStringLiteral("DsTurler"), {QStringLiteral("SELECT * FROM TURLER WHERE TURID = -1")});
    // Another column each time, so that the row's own value is not the only one bound: Unicode
    // text in the other Unicode column, or a number.
    const auto beside = [&](bool update) {
        if (besideWide) {
            ds.setValue(column == QLatin1String("UNVAN") ? QStringLiteral("JSON") : QStringLiteral("UNVAN"), kWide);
            return;
        }
        const QString number = update ? QStringLiteral("TUTAR") : QStringLiteral("SAYI");
        const QString other = update ? QStringLiteral("SAYI") : QStringLiteral("TUTAR");
        const QString name = column == number ? other : number;
        ds.setValue(name, name == QLatin1String("SAYI") ? QVariant(7) : QVariant(1.0));
    };
    ds.open();
    ds.append();
    ds.setValue(column, value);
    beside(false);
    ds.post();
    QCOMPARE(ds.asInteger(QStringLiteral("TURID")), 1);
    QCOMPARE(m_server->tableRows(table.name).value(0).value(at), stored);

    ds.edit();
    ds.setValue(column, value);
    beside(true);
    ds.post();

    const QList<Bound> bound = boundColumns(m_server->calls(), table.name);
    QCOMPARE(bound.size(), 5); // the update's key too
    QCOMPARE(misfits(bound, table), QStringList());
    QCOMPARE(m_server->tableRows(table.name).size(), 1);
    QCOMPARE(m_server->tableRows(table.name).value(0).value(at), stored);
}

// The stand-in itself: bytes bound straight to an ntext column are refused as SQL Server
// refuses them, so a write that sends bytes there cannot pass unseen.
void TstSqlServerTypes::bytesRefusedInTextColumns()
{
    QSqlQuery q(m_dm->TarvoDB.qt());
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO DOVREKTALEP (KAYITID, SURUM) VALUES (?, ?)")));
    q.addBindValue(QStringLiteral("x"));
    q.addBindValue(QByteArray("{\"table\":\"WSMESAJ\"}"));
    QVERIFY(!q.exec());
    QVERIFY2(q.lastError().text().contains(QLatin1String("257")), qPrintable(q.lastError().text()));
    QCOMPARE(m_server->tableRows(QStringLiteral("DOVREKTALEP")).size(), 0);
    const QList<Bound> bound = boundColumns(m_server->calls(), QStringLiteral("DOVREKTALEP"));
    QCOMPARE(misfits(bound, *DovrekTable(QStringLiteral("DOVREKTALEP"))).size(), 1);
}

void TstSqlServerTypes::refusedWideTextPost_data()
{
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<bool>("rowData");
    QTest::newRow("value too long") << "8152 3621" << true;
    QTest::newRow("NULL into NOT NULL") << "515 3621" << true;
    QTest::newRow("lock wait") << "1222" << false;
    QTest::newRow("deadlock") << "1205" << false;
}

// A post that carries Unicode text runs on the program's own binding; the server's refusal
// reaches the program as any other statement's does: the server's text, and whether the row's
// own data caused it (the row is then held) or the database (the call is tried again later).
void TstSqlServerTypes::refusedWideTextPost()
{
    QFETCH(QString, numbers);
    QFETCH(bool, rowData);
    Dataset ds(&m_dm->TarvoDB, QStringLiteral("DsTurler"), {QStringLiteral("SELECT * FROM TURLER WHERE TURID = -1")});
    ds.open();
    ds.append();
    ds.setValue(QStringLiteral("UNVAN"), QStringLiteral("FAIL %1 ").arg(numbers) + kWide);
    try {
        ds.post();
        QFAIL("the post went through");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Statement failed (%1)").arg(numbers.section(QLatin1Char(' '), 0, 0))),
                 qPrintable(e.message()));
        QCOMPARE(e.cause() == DatabaseError::Cause::RowData, rowData);
    }
    QCOMPARE(m_server->tableRows(QStringLiteral("TURLER")).size(), 0);
}

void TstSqlServerTypes::everyColumnOfTheSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("bytes");
    for (const QList<SqlTable> *tables : {&DovrekTables(), &MEDOSTables()})
        for (const SqlTable &t : *tables) {
            QTest::newRow(qPrintable(t.name + QStringLiteral(", text"))) << t.name << false;
            QTest::newRow(qPrintable(t.name + QStringLiteral(", bytes"))) << t.name << true;
        }
}

// Every column of the program's own tables and the MEDOS tables, set as the program sets
// them (text as text or as the bytes of a service answer, bytes, numbers, dates, bits) and
// posted, is bound as a type its column takes; Unicode text arrives whole.
void TstSqlServerTypes::everyColumnOfTheSchema()
{
    QFETCH(QString, table);
    QFETCH(bool, bytes);
    const SqlTable *def = DovrekTable(table);
    for (const SqlTable &t : MEDOSTables())
        if (!def && t.name == table)
            def = &t;
    QVERIFY(def);
    if (table != QLatin1String("DOVREKTALEP"))
        m_server->addTable(*def);
    const QString key = def->primaryKeyColumn.isEmpty() ? def->columns.first().name : def->primaryKeyColumn;

    Dataset ds(&m_dm->TarvoDB, QStringLiteral("DsHepsi"), {QStringLiteral("SELECT * FROM %1 WHERE %2 = -1").arg(table, key)});
    ds.setUpdateTable(table, key);
    ds.open();
    ds.append();
    QStringList wide;
    for (const SqlColumn &c : def->columns) {
        if (c.identity)
            continue;
        const QString type = c.type.toLower();
        QVariant v;
        if (type.startsWith(QLatin1String("nvarchar")) || type.startsWith(QLatin1String("nchar")) || type == QLatin1String("ntext")) {
            v = bytes ? QVariant(kWide.toUtf8()) : QVariant(kWide);
            wide.append(c.name);
        } else if (type.startsWith(QLatin1String("varchar")) || type.startsWith(QLatin1String("char")) || type == QLatin1String("text")) {
            v = bytes ? QVariant(QByteArray("12")) : QVariant(QStringLiteral("12"));
        } else if (type == QLatin1String("image") || type.startsWith(QLatin1String("varbinary"))) {
            v = QByteArray::fromHex("00ff7f80");
        } else if (type.contains(QLatin1String("date"))) {
            v = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        } else if (type == QLatin1String("bit")) {
            v = true;
        } else if (type.contains(QLatin1String("int"))) {
            v = 12;
        } else {
            v = 12.5;
        }
        ds.setValue(c.name, v);
    }
    ds.post();

    const QList<Bound> bound = boundColumns(m_server->calls(), table);
    QVERIFY(!bound.isEmpty());
    QCOMPARE(misfits(bound, *def), QStringList());
    const QList<QVariantList> rows = m_server->tableRows(table);
    QCOMPARE(rows.size(), 1);
    for (const QString &column : std::as_const(wide)) {
        const int at = int(std::find_if(def->columns.cbegin(), def->columns.cend(),
                                        [&](const SqlColumn &c) { return c.name == column; })
                           - def->columns.cbegin());
        QCOMPARE(rows.first().value(at).toString(), kWide);
    }
}

QTEST_GUILESS_MAIN(TstSqlServerTypes)
#include "tst_sqlservertypes.moc"
