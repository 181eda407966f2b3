/*
 * Exercises the data module TDM1 and its database layer on SQLite and on a registered set of ODBC
 * drivers. It covers settings read from dovrek.ini, the OLE DB and ODBC connection strings,
 * identifying a driver from its library, the Turkish connection-failure texts, Dataset editing,
 * storage forms, parameters and text widths, the split between row errors and run-ending errors,
 * the SABITLER flags and the proxy settings. initTestCase must run first: it fills m_odbcIni with
 * driver libraries and an odbcinst.ini, then points ODBCSYSINI at it, and every driver lookup in
 * later tests reads that registry. All other tests build their own TempAppDir, so they share no
 * database state.
 */
#include "data/ConnectionFailure.h"
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "platform/db/OdbcDriver.h"
#include "platform/db/SqlDialect.h"
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// Splits an ODBC connection string the way a driver manager does: braced values may hold
// ';' and '}' doubled.
QMap<QString, QString> parseOdbc(const QString &cs)
{
    // Keys are upper-cased, so lookups use "SERVER", "UID" and so on. A repeated key overwrites
    // the earlier value.
    QMap<QString, QString> out;
    int i = 0;
    while (i < cs.size()) {
        const int eq = cs.indexOf(QLatin1Char('='), i);
        // With no '=' left, the rest is ignored; a trailing ';' therefore ends the parse cleanly.
        if (eq < 0)
            break;
        const QString key = cs.mid(i, eq - i).toUpper();
        QString value;
        int j = eq + 1;
        // A braced value runs to a single '}' and may hold ';'. Example: "PWD={a;b\"c}}};" reads a
        // ; b " c, then "}}" adds one '}', then the lone '}' ends the value, so the value is
        // a;b"c}.
        if (j < cs.size() && cs.at(j) == QLatin1Char('{')) {
            ++j;
            while (j < cs.size()) {
                if (cs.at(j) == QLatin1Char('}')) {
                    if (j + 1 < cs.size() && cs.at(j + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        j += 2;
                        continue;
                    }
                    // j now stands on the ';' that follows the brace, the same position an
                    // unbraced value stops at, so the shared step below skips it.
                    ++j;
                    break;
                }
                value += cs.at(j++);
            }
        } else {
            // An unbraced value stops at the first ';' and may not contain one.
            while (j < cs.size() && cs.at(j) != QLatin1Char(';'))
                value += cs.at(j++);
        }
        out.insert(key, value);
        i = j + 1; // past ';'
    }
    return out;
}

// Splits an OLE DB connection string: a value in "..." or '...' with the quote doubled.
QMap<QString, QString> parseOledb(const QString &cs)
{
    QMap<QString, QString> out;
    int i = 0;
    while (i < cs.size()) {
        const int eq = cs.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        // Keys are trimmed but keep their case, so callers look up "Data Source" and "User ID"
        // exactly as written.
        const QString key = cs.mid(i, eq - i).trimmed();
        QString value;
        int j = eq + 1;
        // A value may be quoted with either " or ', and only the opening character closes it.
        // Example: Password="a;b""c}" gives a;b"c}, and User ID="a""b'c" gives a"b'c, with the '
        // inside kept as is.
        if (j < cs.size() && (cs.at(j) == QLatin1Char('"') || cs.at(j) == QLatin1Char('\''))) {
            const QChar q = cs.at(j++);
            while (j < cs.size()) {
                // The closing quote is one not followed by a second copy of itself. A doubled
                // quote adds one quote character and moves on by two.
                if (cs.at(j) == q) {
                    if (j + 1 < cs.size() && cs.at(j + 1) == q) {
                        value += q;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += cs.at(j++);
            }
        } else {
            while (j < cs.size() && cs.at(j) != QLatin1Char(';'))
                value += cs.at(j++);
        }
        out.insert(key, value);
        i = j + 1;
    }
    return out;
}

// Runs a statement on the connection's Qt handle, outside Dataset, so tests see what is really
// stored. It returns column 0 of the first row, or the text "<no row>" when the statement fails or
// yields nothing, which fails any comparison with a number or expected text.
QVariant rawValue(Database &db, const QString &sql)
{
    QSqlQuery q(db.qt());
    if (!q.exec(sql) || !q.next())
        return QVariant(QStringLiteral("<no row>"));
    return q.value(0);
}

// Builds "SELECT COUNT(*) FROM " plus the table name. The result goes through rawValue, so the
// count is read from the stored rows themselves.
int rawCount(Database &db, const QString &table)
{
    return rawValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

// Qt Test class for the data module. Each *_data slot feeds the slot of the same name once per
// row. initTestCase runs before all of them, and m_odbcIni must outlive them all because
// ODBCSYSINI points into it.
class TstDataModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void connectionStrings_data();
    void connectionStrings();
    void settingsFile_data();
    void settingsFile();
    void createOnSqlite();
    void createFailures_data();
    void createFailures();
    void openTarvoDB();
    void lockWait_data();
    void lockWait();
    void workLockOnSqlServer_data();
    void workLockOnSqlServer();
    void certificateSetting_data();
    void certificateSetting();
    void driverKnownByItsLibrary_data();
    void driverKnownByItsLibrary();
    void driverKindSetting_data();
    void driverKindSetting();
    void connectionFailureTexts_data();
    void connectionFailureTexts();

    void datasetEditAppendDelete();
    void datasetStorageForms();
    void ansiAndWidth_data();
    void ansiAndWidth();
    void storedTextFromItsBytes_data();
    void storedTextFromItsBytes();
    void widthLookupHook();
    void boundParameters();
    void closeByConnection();
    void lostUpdateIsAnError();
    void errorCauseByCode_data();
    void errorCauseByCode();
    void errorCauseByRecords_data();
    void errorCauseByRecords();
    void errorCauseOfStatements_data();
    void errorCauseOfStatements();
    void fieldErrors();

    void sabitDegerleriOku_data();
    void sabitDegerleriOku();
    void proxySettings();
    void proxyBadPort_data();
    void proxyBadPort();

private:
    // QTemporaryDir removes the folder when the test object is destroyed, which is after the last
    // test has used the registry.
    QTemporaryDir m_odbcIni; // the driver manager's registrations of this test (ODBCSYSINI)
};

// The drivers as the test registers them: Microsoft's libraries stood in for by a driver that
// carries their SONAMEs (the machine need not have them), FreeTDS as the machine has it and
// copied, and libraries that are neither.
void TstDataModule::initTestCase()
{
    // The test run stops here if FreeTDS's library cannot be found, because several registrations
    // below copy or link to it.
    const QString freeTds = OdbcDriver::libraryFile(QStringLiteral("libtdsodbc.so"));
    QVERIFY2(!freeTds.isEmpty(), "the FreeTDS driver is not installed: install tdsodbc (scripts/deps.sh)");
    const QDir ini(m_odbcIni.path());
    // Each library path copies the folder layout of Microsoft's install under the temporary
    // folder. The expected library strings in the *_data slots repeat these paths after "<ini>".
    const QString ms18 = ini.filePath(QStringLiteral("opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1"));
    const QString ms17 = ini.filePath(QStringLiteral("opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.6.1"));
    QVERIFY(ini.mkpath(QFileInfo(ms18).path()) && ini.mkpath(QFileInfo(ms17).path()));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS18), ms18));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS17), ms17));
    // A copy of the driver-18 library under a file name unlike Microsoft's, so the "Microsoft
    // copy" registration can only be identified from the library's contents.
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS18), ini.filePath(QStringLiteral("libsqlsrvms.so"))));
    // Named like Microsoft's library, and no more.
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC), ini.filePath(QStringLiteral("libmsodbcsql-18.9.so.1.1"))));
    // The .so.0.0.0 copy is the target of the link below and the "a library's path" row.
    // libsqlsrvcopy.so backs the "Copy" registration.
    QVERIFY(QFile::copy(freeTds, ini.filePath(QStringLiteral("libtdsodbc.so.0.0.0"))));
    QVERIFY(QFile::copy(freeTds, ini.filePath(QStringLiteral("libsqlsrvcopy.so"))));
    // A link named like Microsoft's library that reaches FreeTDS's is FreeTDS.
    QVERIFY(QFile::link(ini.filePath(QStringLiteral("libtdsodbc.so.0.0.0")), ini.filePath(QStringLiteral("libmsodbcsql-18.0.so"))));
    // FreeTDS with a SONAME that tells nothing (the same length, so the file stays whole): its
    // messages' prefix tells. And the first pages of FreeTDS's library only: its headers point
    // past the end.
    QFile original(freeTds);
    // The whole library is read before any change. start keeps its first 4096 bytes for the "Cut
    // short" file.
    QVERIFY(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    const QByteArray start = bytes.left(4096);
    // The pattern is 16 bytes, so its terminating NUL is included. The check stops the run here if
    // this FreeTDS build lacks that SONAME, instead of letting "Own SONAME" fail later for another
    // reason.
    QVERIFY(bytes.contains(QByteArray("libtdsodbc.so.0", 16)));
    // "libsqlsrvc.so.0" has the same length, so every offset in the file stays valid and only the
    // SONAME changes.
    bytes.replace(QByteArray("libtdsodbc.so.0", 16), QByteArray("libsqlsrvc.so.0", 16));
    QFile renamed(ini.filePath(QStringLiteral("libsqlsrvc.so.0")));
    // A short write is caught here, because a partial file would be identified differently.
    QVERIFY(renamed.open(QIODevice::WriteOnly) && renamed.write(bytes) == bytes.size());
    renamed.close();
    QFile cut(ini.filePath(QStringLiteral("libtdsodbc-cut.so")));
    QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(start) == start.size());
    cut.close();
    // Registered as "Exports". The data expects it to be identified as FreeTDS from its exported
    // functions, since it has no SONAME to go by.
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_TDS), ini.filePath(QStringLiteral("libtdsexports.so"))));
    QFile text(ini.filePath(QStringLiteral("libnotelf.so")));
    // A linker-script text file with a .so name. It is not ELF, so it must be identified as
    // Unknown.
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("INPUT(libtdsodbc.so)\n") > 0);
    text.close();
    QFile file(ini.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One section per registration the tests name. [MSSQL] carries both Driver64 and a Driver path
    // that is never used, and the data expects Driver64 to win. [SQL Server] and [FreeTDS] give
    // only the bare name libtdsodbc.so, which the loader resolves. [Oracle] points to a file that
    // is not present.
    file.write("[FreeTDS]\nDriver=libtdsodbc.so\n\n"
               "[ODBC Driver 18 for SQL Server]\nDriver=" + ms18.toUtf8() + "\n\n"
               "[ODBC Driver 17 for SQL Server]\nDriver=" + ms17.toUtf8() + "\n\n"
               "[SQL Server]\nDescription=FreeTDS as a migrated workstation names it\nDriver=libtdsodbc.so\n\n"
               "[MSSQL]\nDriver64=" + ms18.toUtf8() + "\nDriver=/usr/lib/unused.so\n\n"
               "[Linked]\nDriver=" + ini.filePath(QStringLiteral("libmsodbcsql-18.0.so")).toUtf8() + "\n\n"
               "[Copy]\nDriver=" + ini.filePath(QStringLiteral("libsqlsrvcopy.so")).toUtf8() + "\n\n"
               "[Microsoft copy]\nDriver=" + ini.filePath(QStringLiteral("libsqlsrvms.so")).toUtf8() + "\n\n"
               "[Lookalike]\nDriver=" + ini.filePath(QStringLiteral("libmsodbcsql-18.9.so.1.1")).toUtf8() + "\n\n"
               "[Not ELF]\nDriver=" + text.fileName().toUtf8() + "\n\n"
               "[Own SONAME]\nDriver=" + renamed.fileName().toUtf8() + "\n\n"
               "[Cut short]\nDriver=" + cut.fileName().toUtf8() + "\n\n"
               "[Exports]\nDriver=" + ini.filePath(QStringLiteral("libtdsexports.so")).toUtf8() + "\n\n"
               "[Oracle]\nDriver=/usr/lib/oracle/libsqora.so.19.1\n");
    // The file is closed so it is complete on disk before the driver manager reads it.
    file.close();
    // Before the driver manager reads its configuration for the first time in this process.
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcIni.path()));
}

void TstDataModule::connectionStrings_data()
{
    // Each row gives the settings and both expected connection strings. The later checks parse the
    // strings back, so the escaping is tested as well as the text.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trustServer"); // SunucuSertifikasinaGuven=1
    QTest::addColumn<QString>("oledb");
    QTest::addColumn<QString>("odbc");

    // A suffix every OLE DB string ends with, whatever the driver or its kind.
    const QString tail = QStringLiteral(";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;"
                                        "Workstation ID=DOVREK;Use Encryption for Data=False;"
                                        "Tag with column collation when possible=False");
    // The password holds both languages' special characters. In OLE DB it is quoted with " and the
    // inner " is doubled. In ODBC it is braced and its '}' doubled: {a;b"c}}}. The server's
    // backslash and comma stay bare in OLE DB but are braced in ODBC.
    QTest::newRow("sql login, hard password")
        << "ODBC Driver 18 for SQL Server" << "srv\\SQL2019,1433" << "TARVO" << "sa" << "a;b\"c}" << false
        << "Provider=SQLOLEDB.1;Password=\"a;b\"\"c}\";Persist Security Info=True;User ID=sa;"
           "Initial Catalog=TARVO;Data Source=srv\\SQL2019,1433" + tail
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv\\SQL2019,1433};DATABASE={TARVO};UID={sa};PWD={a;b\"c}}};"
           "ConnectRetryCount=0";
    // With SunucuSertifikasinaGuven on, Microsoft's driver gets TrustServerCertificate=yes after
    // ConnectRetryCount=0. Without it the key is absent, not "no".
    QTest::newRow("driver 18, server's own certificate accepted")
        << "ODBC Driver 18 for SQL Server" << "srv" << "TARVO" << "sa" << "pw" << true
        << "Provider=SQLOLEDB.1;Password=\"pw\";Persist Security Info=True;User ID=sa;"
           "Initial Catalog=TARVO;Data Source=srv" + tail
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv};DATABASE={TARVO};UID={sa};PWD={pw};"
           "ConnectRetryCount=0;TrustServerCertificate=yes";
    QTest::newRow("driver 17 as it was")
        << "ODBC Driver 17 for SQL Server" << "srv" << "TARVO" << "sa" << "pw" << false
        << "Provider=SQLOLEDB.1;Password=\"pw\";Persist Security Info=True;User ID=sa;"
           "Initial Catalog=TARVO;Data Source=srv" + tail
        << "DRIVER={ODBC Driver 17 for SQL Server};SERVER={srv};DATABASE={TARVO};UID={sa};PWD={pw};ConnectRetryCount=0";
    // Exactly the user "windowsdomainuser" switches to integrated security: OLE DB gets Integrated
    // Security=SSPI with an empty Password and User ID, and ODBC gets Trusted_Connection=Yes with
    // no UID or PWD. The password given is dropped.
    QTest::newRow("integrated security, exact user")
        << "ODBC Driver 18 for SQL Server" << "srv" << "TARVO" << "windowsdomainuser" << "unused-secret" << false
        << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=;Persist Security Info=True;User ID=;"
           "Initial Catalog=TARVO;Data Source=srv" + tail
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv};DATABASE={TARVO};Trusted_Connection=Yes;ConnectRetryCount=0";
    QTest::newRow("integrated security, driver 17, certificate accepted")
        << "ODBC Driver 17 for SQL Server" << "srv" << "TARVO" << "windowsdomainuser" << "unused-secret" << true
        << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=;Persist Security Info=True;User ID=;"
           "Initial Catalog=TARVO;Data Source=srv" + tail
        << "DRIVER={ODBC Driver 17 for SQL Server};SERVER={srv};DATABASE={TARVO};Trusted_Connection=Yes;"
           "ConnectRetryCount=0;TrustServerCertificate=yes";
    // The comparison is case-sensitive, so this spelling is an ordinary SQL login with UID and
    // PWD.
    QTest::newRow("other letter case is an sql login")
        << "ODBC Driver 18 for SQL Server" << "srv" << "TARVO" << "WindowsDomainUser" << "pw" << false
        << "Provider=SQLOLEDB.1;Password=\"pw\";Persist Security Info=True;User ID=WindowsDomainUser;"
           "Initial Catalog=TARVO;Data Source=srv" + tail
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv};DATABASE={TARVO};UID={WindowsDomainUser};PWD={pw};"
           "ConnectRetryCount=0";
    // FreeTDS: a fixed TDS 7 version and encryption required; it never verifies the
    // certificate unless freetds.conf names a CA file, so the setting changes nothing.
    QTest::newRow("freetds, values with separators")
        << "FreeTDS" << "db.local" << "TAR;VO" << "o'neil" << "" << false
        << "Provider=SQLOLEDB.1;Password=\"\";Persist Security Info=True;User ID=\"o'neil\";"
           "Initial Catalog=\"TAR;VO\";Data Source=db.local" + tail
        << "DRIVER={FreeTDS};SERVER={db.local};DATABASE={TAR;VO};UID={o'neil};PWD={};ClientCharset=UTF-8;"
           "TDS_Version=7.3;Encryption=require";
    // In OLE DB the password is always quoted. Other values are quoted only when they hold ; ' or
    // ", and then " is used with any " inside doubled, as in "a""b'c". The trust setting adds
    // nothing to FreeTDS's keys.
    QTest::newRow("freetds, certificate setting on")
        << "FreeTDS" << "h" << "c" << "a\"b'c" << "x" << true
        << "Provider=SQLOLEDB.1;Password=\"x\";Persist Security Info=True;User ID=\"a\"\"b'c\";"
           "Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={FreeTDS};SERVER={h};DATABASE={c};UID={a\"b'c};PWD={x};ClientCharset=UTF-8;"
           "TDS_Version=7.3;Encryption=require";
    // Integrated security on FreeTDS still carries the FreeTDS keys after Trusted_Connection=Yes.
    QTest::newRow("freetds, integrated security")
        << "FreeTDS" << "h" << "c" << "windowsdomainuser" << "x" << false
        << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=;Persist Security Info=True;User ID=;"
           "Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={FreeTDS};SERVER={h};DATABASE={c};Trusted_Connection=Yes;ClientCharset=UTF-8;"
           "TDS_Version=7.3;Encryption=require";
    // The settings follow the library, not the name.
    QTest::newRow("freetds under another name")
        << "SQL Server" << "h" << "c" << "sa" << "x" << true
        << "Provider=SQLOLEDB.1;Password=\"x\";Persist Security Info=True;User ID=sa;Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={SQL Server};SERVER={h};DATABASE={c};UID={sa};PWD={x};ClientCharset=UTF-8;TDS_Version=7.3;"
           "Encryption=require";
    // "MSSQL" is registered with Driver64 pointing at the driver-18 library, so it gets
    // Microsoft's key, although its name says nothing.
    QTest::newRow("microsoft's under another name")
        << "MSSQL" << "h" << "c" << "sa" << "x" << false
        << "Provider=SQLOLEDB.1;Password=\"x\";Persist Security Info=True;User ID=sa;Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={MSSQL};SERVER={h};DATABASE={c};UID={sa};PWD={x};ConnectRetryCount=0";
    // The registered library file does not exist, so the kind is not known and no kind-specific
    // keys are added, even with trust on.
    QTest::newRow("a driver the program does not know")
        << "Oracle" << "h" << "c" << "sa" << "x" << true
        << "Provider=SQLOLEDB.1;Password=\"x\";Persist Security Info=True;User ID=sa;Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={Oracle};SERVER={h};DATABASE={c};UID={sa};PWD={x}";
    // A name missing from odbcinst.ini also gets no extra keys. DataModuleCreate refuses such a
    // driver, as driverKnownByItsLibrary shows.
    QTest::newRow("a driver not registered")
        << "FreeTDS 1.3" << "h" << "c" << "sa" << "x" << false
        << "Provider=SQLOLEDB.1;Password=\"x\";Persist Security Info=True;User ID=sa;Initial Catalog=c;Data Source=h" + tail
        << "DRIVER={FreeTDS 1.3};SERVER={h};DATABASE={c};UID={sa};PWD={x}";
}

// Only setSettings and the string builders run: no DataModuleCreate and no connection. The driver
// is still looked up in the test's registry to choose the keys.
void TstDataModule::connectionStrings()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, catalog);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, trustServer);
    QFETCH(QString, oledb);
    QFETCH(QString, odbc);

    TempAppDir dir(false);
    auto dm = dir.newDataModule();
    DovrekSettings s;
    s.Surucu = driver;
    s.SunucuAdi = server;
    s.DatabaseAdi = catalog;
    s.DatabaseKullanici = user;
    s.DatabaseSifre = password;
    s.SunucuSertifikasinaGuven = trustServer;
    dm->setSettings(s);

    QCOMPARE(dm->oledbConnectionString(), oledb);
    QCOMPARE(dm->odbcConnectionString(), odbc);

    // Every value comes back whole when the strings are parsed by their own rules.
    const auto o = parseOdbc(dm->odbcConnectionString());
    QCOMPARE(o.value("SERVER"), server);
    QCOMPARE(o.value("DATABASE"), catalog);
    const auto l = parseOledb(dm->oledbConnectionString());
    QCOMPARE(l.value("Data Source"), server);
    QCOMPARE(l.value("Initial Catalog"), catalog);
    // For integrated security, UID and PWD must be missing, not empty, and the password text must
    // not appear anywhere in the ODBC string.
    if (user == QLatin1String("windowsdomainuser")) {
        QVERIFY(!o.contains("UID"));
        QVERIFY(!o.contains("PWD"));
        QVERIFY(!dm->odbcConnectionString().contains(password));
        // "Password=" with nothing after it parses as an empty string.
        QCOMPARE(l.value("Password"), QString());
    } else {
        QCOMPARE(o.value("UID"), user);
        QCOMPARE(o.value("PWD"), password);
        QCOMPARE(l.value("User ID"), user);
        QCOMPARE(l.value("Password"), password);
    }
}

void TstDataModule::settingsFile_data()
{
    // A null ini means no file is written at all, while an empty string would write an empty file.
    // invalidTimeout is empty when no warning is due.
    QTest::addColumn<QString>("ini"); // empty: no file
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("kullanici");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("invalidTimeout"); // the text the console line names

    // Without a file every default applies: SQLite, tarvo.db and a ServiceTimeOut of 120000.
    QTest::newRow("no file") << QString() << true << "" << "tarvo.db" << "" << "" << 120000 << "";
    QTest::newRow("empty sections") << "[Veritabani]\n[Ayarlar]\n" << true << "" << "tarvo.db" << "" << "" << 120000 << "";
    // CRLF line ends, and a "; comment" after a value, are removed along with the spaces before
    // the ';', so Surucu is the bare driver name and a server driver is chosen.
    QTest::newRow("odbc with trailing comments")
        << "[Veritabani]\r\nSurucu=ODBC Driver 18 for SQL Server   ; driver\r\nSunucuAdi=srv,1433 ; host\r\n"
           "DatabaseAdi=TARVO\r\nDatabaseKullanici=sa\r\n[Ayarlar]\r\nKullaniciAdi=ABCDEFGHIJKL ; user\r\n"
           "ServiceTimeOut=60000\r\n"
        << false << "srv,1433" << "TARVO" << "sa" << "ABCDEFGHIJKL" << 60000 << "";
    // Section and key names match in any letter case. The text "abc" is no number, so the default
    // stays and "abc" is kept as the invalid text.
    QTest::newRow("names in other case")
        << "[VERITABANI]\nsurucu=sqlite\ndatabaseadi=other.db\n[ayarlar]\nKULLANICIADI=x\nservicetimeout=abc\n"
        << true << "" << "other.db" << "" << "x" << 120000 << "abc";
    // An empty Surucu counts as SQLite, the same as no Surucu.
    QTest::newRow("empty driver is sqlite") << "[Veritabani]\nSurucu=\n" << true << "" << "tarvo.db" << "" << "" << 120000 << "";
    // Each key is read only from its own section. Keys written under the other section leave every
    // field at its default.
    QTest::newRow("keys in the wrong section are not read")
        << "[Ayarlar]\nSunucuAdi=srv\n[Veritabani]\nKullaniciAdi=x\n" << true << "" << "tarvo.db" << "" << "" << 120000 << "";
    // A time-out that is not a positive whole number takes the default and is named; an
    // empty one is as missing.
    for (const char *bad : {"0", "-5", "60000 ms", "99999999999", "1e5"})
        QTest::addRow("timeout %s", bad) << QStringLiteral("[Ayarlar]\nServiceTimeOut= %1 \n").arg(QLatin1String(bad)) << true
                                         << "" << "tarvo.db" << "" << "" << 120000 << QString::fromLatin1(bad);
    // An empty value is treated as absent: default with no invalid text, unlike the bad values
    // above.
    QTest::newRow("empty timeout") << "[Ayarlar]\nServiceTimeOut=\n" << true << "" << "tarvo.db" << "" << "" << 120000 << "";
}

void TstDataModule::settingsFile()
{
    QFETCH(QString, ini);
    QFETCH(bool, sqlite);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, kullanici);
    QFETCH(int, timeout);
    QFETCH(QString, invalidTimeout);

    QTemporaryDir dir;
    // The settings are written as dovrek.ini in a fresh folder, so the same folder serves both
    // DovrekSettings::load and the TDM1 built from it below.
    const QString path = QDir(dir.path()).filePath("dovrek.ini");
    // isNull, not isEmpty, so that "no file" differs from a file that is present but empty.
    if (!ini.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    const DovrekSettings s = DovrekSettings::load(path);
    QCOMPARE(s.useSqlite(), sqlite);
    QCOMPARE(s.SunucuAdi, server);
    QCOMPARE(s.DatabaseAdi, database);
    QCOMPARE(s.DatabaseKullanici, user);
    QCOMPARE(s.KullaniciAdi, kullanici);
    QCOMPARE(s.ServiceTimeOut, timeout);
    QCOMPARE(s.ServiceTimeOutInvalid, invalidTimeout);

    // The data module takes its fields from the file it finds beside itself.
    TDM1 dm(dir.path());
    // The TDM1 fields must agree with what load returned, so both ways of reading the file apply
    // the same rules.
    QCOMPARE(dm.SunucuAdi, server);
    QCOMPARE(dm.KullaniciAdi, kullanici);
    QCOMPARE(dm.ServiceTimeOut, timeout);
}

void TstDataModule::createOnSqlite()
{
    TempAppDir dir; // a real first start on the declaration application's tables
    // createDataModule gives a connected module; the checks below read what creation filled in.
    auto dm = dir.createDataModule();
    QVERIFY(dm->TarvoDB.connected());
    QCOMPARE(dm->TarvoDB.engine(), Database::Engine::SQLite);
    // On SQLite the connection string is the cleaned path of the database file.
    QCOMPARE(dm->global_connectionstring, QDir::cleanPath(dir.dbPath()));
    QCOMPARE(dm->Uyarlama, QStringLiteral("4.0"));
    QCOMPARE(dm->Derleme, QStringLiteral("130"));
    // 120000 is the same default settingsFile expects when ServiceTimeOut is missing or invalid.
    QCOMPARE(dm->ServiceTimeOut, 120000);
    QCOMPARE(dm->KullaniciAdi, QStringLiteral("TESTKULLANICI"));
    QCOMPARE(dm->Anahtar, QStringLiteral("12345"));

    // The server-time dataset speaks the engine's dialect and reads as a date and time.
    dm->DsServerDateTime.open();
    // SQLite has no date type, yet the field reads as a QDateTime, so the dataset converts the
    // engine's value.
    QCOMPARE(dm->DsServerDateTime.value("TARIHZAMAN").typeId(), int(QMetaType::QDateTime));
    const QDateTime t = dm->DsServerDateTime.asDateTime("TARIHZAMAN");
    QVERIFY(t.isValid());
    // A five-second margin against the local clock allows for slow runs. serverTime on the
    // connection is checked the same way below.
    QVERIFY(qAbs(t.secsTo(QDateTime::currentDateTime())) < 5);
    dm->DsServerDateTime.close();
    QVERIFY(qAbs(dm->TarvoDB.serverTime().secsTo(QDateTime::currentDateTime())) < 5);

    // Every fixed dataset opens on the new schema.
    for (Dataset *ds : {&dm->DsWSSETTINGS, &dm->DsWsMesajQue, &dm->DSWsMesaj, &dm->DsDovrek, &dm->DsDovrekProc,
                        &dm->DsKullanici, &dm->DsKullaniciTek, &dm->DsSabitler, &dm->DsProgramStatus, &dm->DsIGHB,
                        &dm->DSIGHBBeyanname, &dm->DsFazlaMesai, &dm->DsGlobalHesapBasvuru, &dm->DsWsMesajGuidList,
                        &dm->DsWsMesajCommand, &dm->DsMesajIslem, &dm->DsDosyaSorgu, &dm->DsMEDOS_MessageQue}) {
        // The error is turned into a failure that names the dataset, so the one that failed to
        // open can be seen.
        try {
            ds->open();
        } catch (const DovrekError &e) {
            QFAIL(qPrintable(ds->name() + ": " + e.message()));
        }
        QVERIFY(ds->isActive());
        ds->close();
    }
    // After SABITID and DVRVERSION come 21 columns, the same count sabitDegerleriOku expects of
    // SabitlerFlagColumns, and KIYMETBILDIRIMGONDER is not among them. The text must match
    // exactly, line breaks included.
    QCOMPARE(dm->DsSabitler.sqlText(),
             QStringLiteral("SELECT\nSABITID,DVRVERSION,ALTREJIM4KODUGONDER,MARKAGONDER,COKLUKONTEYNERACIK,"
                            "MUAFVERGIKODUGONDER,HAVACILIKYAKITTURUGONDER,YURTDISIDETAYLIGONDER,"
                            "KALEMLERDEREFERANSTARIHIACIK,GIRISCIKISAMACIACIK,BELGELERDEVIZETARIHIACIK,"
                            "STMAGUSTOS2015,KALEMODEMESEKLIGONDER,ODEMESEKLIKALEMARRAY,HBEKALANLARACIK,"
                            "WEBSERVICEGUVENLIKACIK,FAZLAMESAIIDGIDECEK,LIMANKODUGIDECEK,TBFIDGIDECEK,"
                            "GLOBALHESAPISLEMLERIAKTIF,ACENTASEVKBILDIRIMNOGONDER,ODESAYMANLIKBILGIGONDER,"
                            "SIPARISKODUYIKDVMATRAHACIK\nFROM SABITLER"));

    // After DataModuleDestroy the connection is closed.
    dm->DataModuleDestroy();
    QVERIFY(!dm->TarvoDB.connected());
}

void TstDataModule::createFailures_data()
{
    QTest::addColumn<QString>("ini");
    // Each row makes DataModuleCreate throw before any working connection exists.
    QTest::newRow("odbc without server") << "[Veritabani]\nSurucu=FreeTDS\nDatabaseAdi=TARVO\n";
    // An unregistered driver name is refused before a connection is tried.
    QTest::newRow("odbc driver missing")
        << "[Veritabani]\nSurucu=Dovrek No Such Driver\nSunucuAdi=127.0.0.1\nDatabaseAdi=TARVO\n";
    // The SQLite file's folder is not created for it, so opening fails instead.
    QTest::newRow("sqlite file in a missing folder") << "[Veritabani]\nDatabaseAdi=no/such/folder/tarvo.db\n";
}

void TstDataModule::createFailures()
{
    QFETCH(QString, ini);
    TempAppDir dir(false);
    dir.writeIni(ini);
    auto dm = dir.newDataModule();
    // Creation must throw, and the connection must stay closed rather than half open.
    QVERIFY_THROWS_EXCEPTION(DovrekError, dm->DataModuleCreate());
    QVERIFY(!dm->TarvoDB.connected());
}

void TstDataModule::openTarvoDB()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    ConsoleCapture console;

    // DsDovrek is opened first so the test can show that the reconnect closes datasets left open
    // on the connection.
    dm->DsDovrek.open();
    dm->OpenTarvoDB(console);
    QVERIFY(dm->TarvoDB.connected());
    QVERIFY(!dm->DsDovrek.isActive()); // the reconnection closed it
    // A good reconnect writes nothing to the console.
    QVERIFY(console.lines.isEmpty());

    // A path into a missing folder makes the reconnect fail. OpenTarvoDB reports this as one
    // KIRMIZI line instead of throwing.
    dm->global_connectionstring = QDir(dir.path()).filePath("missing/folder/x.db");
    dm->OpenTarvoDB(console);
    QVERIFY(!dm->TarvoDB.connected());
    QCOMPARE(console.lines.size(), 1);
    QCOMPARE(console.lines.first().renk, QStringLiteral("KIRMIZI"));
    QVERIFY(!console.lines.first().text.isEmpty());

    // An empty connection string would open a blank in-memory database; it fails instead.
    console.clear();
    dm->global_connectionstring.clear();
    dm->OpenTarvoDB(console);
    QVERIFY(!dm->TarvoDB.connected());
    QCOMPARE(console.lines.size(), 1);
}

void TstDataModule::lockWait_data()
{
    QTest::addColumn<QString>("line"); // the [Veritabani] line, or empty for none
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("invalid");
    QTest::newRow("absent") << QString() << 30000 << false;
    QTest::newRow("empty") << QStringLiteral("KilitBeklemeSuresi=") << 30000 << false;
    QTest::newRow("a few seconds") << QStringLiteral("KilitBeklemeSuresi=2500 ; ms") << 2500 << false;
    QTest::newRow("no wait") << QStringLiteral("kilitbeklemesuresi=0") << 0 << false;
    QTest::newRow("negative") << QStringLiteral("KilitBeklemeSuresi=-5") << 30000 << true;
    QTest::newRow("not a number") << QStringLiteral("KilitBeklemeSuresi=30 s") << 30000 << true;
    QTest::newRow("fraction") << QStringLiteral("KilitBeklemeSuresi=1.5") << 30000 << true;
}

// The lock wait feeds the connection's busy time-out (SQL Server: LOCK_TIMEOUT), is read
// again at every reconnect, and an invalid value takes the default with one red line.
void TstDataModule::lockWait()
{
    QFETCH(QString, line);
    QFETCH(int, ms);
    QFETCH(bool, invalid);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    // The line goes right after the DatabaseAdi line of the default ini, so it lands in
    // [Veritabani]. This works only while defaultIni contains that exact line; otherwise replace
    // changes nothing and the setting is left out.
    const auto iniWith = [](const QString &l) {
        return TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                QStringLiteral("DatabaseAdi=tarvo.db\n") + l + QLatin1Char('\n'));
    };
    dir.writeIni(iniWith(line));
    auto dm = dir.createDataModule();
    QCOMPARE(dm->settings().KilitBeklemeSuresi, ms);
    QCOMPARE(rawValue(dm->TarvoDB, QStringLiteral("PRAGMA busy_timeout")).toInt(), ms);

    ConsoleCapture console;
    // Two reconnects with the same file still give at most one console line when the value is
    // invalid.
    dm->OpenTarvoDB(console);
    dm->OpenTarvoDB(console);
    QCOMPARE(rawValue(dm->TarvoDB, QStringLiteral("PRAGMA busy_timeout")).toInt(), ms);
    QCOMPARE(console.lines.size(), invalid ? 1 : 0);
    if (invalid) {
        QCOMPARE(console.lines.first().renk, QStringLiteral("KIRMIZI"));
        QVERIFY2(console.lines.first().text.contains(QStringLiteral("KilitBeklemeSuresi")), qPrintable(console.lines.first().text));
    }

    // Read again at the next reconnect.
    dir.writeIni(iniWith(QStringLiteral("KilitBeklemeSuresi=700")));
    dm->OpenTarvoDB(console);
    QCOMPARE(rawValue(dm->TarvoDB, QStringLiteral("PRAGMA busy_timeout")).toInt(), 700);
    // On SQL Server the same value becomes SET LOCK_TIMEOUT in the session setup, after SET
    // TEXTSIZE 2147483647.
    QCOMPARE(SqlDialect::create(Database::Engine::SqlServer)->sessionSetupSql(700),
             QStringList({QStringLiteral("SET TEXTSIZE 2147483647"), QStringLiteral("SET LOCK_TIMEOUT 700")}));
}

void TstDataModule::workLockOnSqlServer_data()
{
    // The same catalog in several spellings, including Turkish dotted and dotless i in both cases.
    QTest::addColumn<QString>("catalog");
    QTest::newRow("Tarvo") << QStringLiteral("Tarvo");
    QTest::newRow("TARVO") << QStringLiteral("TARVO");
    QTest::newRow("Tarvoidb") << QStringLiteral("Tarvoidb");
    QTest::newRow("TARVOİDB") << QStringLiteral("TARVOİDB");
    QTest::newRow("tarvoıdb") << QStringLiteral("tarvoıdb");
}

// The application lock is one text and one name however DatabaseAdi spells the catalog: the
// server keeps application locks per database and compares their names byte by byte, while
// it finds the catalog by its collation (a Turkish one folds i/İ and ı/I its own way).
void TstDataModule::workLockOnSqlServer()
{
    QFETCH(QString, catalog);
    TempAppDir dir(false);
    // An unregistered driver makes creation fail, but only after the engine and its lock are set
    // up, which are what this test checks.
    dir.writeIni(QStringLiteral("[Veritabani]\nSurucu=Dovrek No Such Driver\nSunucuAdi=127.0.0.1\nDatabaseAdi=%1\n").arg(catalog));
    auto dm = dir.newDataModule();
    QVERIFY_THROWS_EXCEPTION(DovrekError, dm->DataModuleCreate()); // no server here; the lock is set up before
    QCOMPARE(dm->TarvoDB.engine(), Database::Engine::SqlServer);
    // sp_getapplock with @LockTimeout = 0 returns at once instead of waiting. The resource is
    // bound as a parameter ('?') and is not joined into the statement.
    QCOMPARE(dm->TarvoDB.dialect().workLockSql(),
             QStringLiteral("DECLARE @SONUC int; EXEC @SONUC = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', "
                            "@LockOwner = 'Session', @LockTimeout = 0; SELECT @SONUC AS SONUC"));
    // The resource is "Dovrek" for every spelling of DatabaseAdi, never derived from the catalog
    // name.
    QCOMPARE(dm->TarvoDB.workLockResource(), QStringLiteral("Dovrek"));
}

void TstDataModule::certificateSetting_data()
{
    QTest::addColumn<QString>("line"); // the [Veritabani] line, or empty for none
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("invalid"); // the text the red line names
    QTest::newRow("absent") << QString() << false << "";
    QTest::newRow("empty") << QStringLiteral("SunucuSertifikasinaGuven=") << false << "";
    QTest::newRow("verify") << QStringLiteral("SunucuSertifikasinaGuven=0") << false << "";
    QTest::newRow("accept, with a comment") << QStringLiteral("sunucusertifikasinaguven= 1 ; kendi sertifikası") << true
                                           << "";
    // A word or another number is invalid and keeps verification on (false). Its text appears in
    // the warning.
    QTest::newRow("a word") << QStringLiteral("SunucuSertifikasinaGuven=evet") << false << "evet";
    QTest::newRow("another number") << QStringLiteral("SunucuSertifikasinaGuven=2") << false << "2";
}

// An invalid value verifies the certificate, and the start says so in red once.
void TstDataModule::certificateSetting()
{
    QFETCH(QString, line);
    QFETCH(bool, trust);
    QFETCH(QString, invalid);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    dir.writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                  QStringLiteral("DatabaseAdi=tarvo.db\n") + line + QLatin1Char('\n')));
    auto dm = dir.createDataModule();
    QCOMPARE(dm->settings().SunucuSertifikasinaGuven, trust);
    // An invalid value gives exactly one startup warning that quotes it. A valid, empty or absent
    // value gives none.
    const QStringList expected =
        invalid.isEmpty() ? QStringList()
                          : QStringList{QStringLiteral("dovrek.ini: SunucuSertifikasinaGuven \"%1\" geçersiz (0 veya 1 "
                                                       "olmalı); 0 alınıyor: sunucunun sertifikası doğrulanır.")
                                            .arg(invalid)};
    // Warnings are collected in startupWarnings, not written to a console, so the test compares
    // the whole list.
    QCOMPARE(dm->startupWarnings(), expected);
}

void TstDataModule::driverKnownByItsLibrary_data()
{
    // "<ini>" stands for the temporary registry folder and is replaced in the test, since that
    // path is only known at run time.
    QTest::addColumn<QString>("name");
    QTest::addColumn<OdbcDriver::Kind>("kind");
    QTest::addColumn<QString>("library");
    const QString ms18 = QStringLiteral("<ini>/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1");
    QTest::newRow("FreeTDS") << "FreeTDS" << OdbcDriver::Kind::FreeTds << "libtdsodbc.so";
    // The name is trimmed and matched without regard to case. library is the Driver line as
    // registered, not a resolved path.
    QTest::newRow("FreeTDS, another letter case") << " freetds " << OdbcDriver::Kind::FreeTds << "libtdsodbc.so";
    QTest::newRow("FreeTDS under another name") << "SQL Server" << OdbcDriver::Kind::FreeTds << "libtdsodbc.so";
    // A file name unlike either driver's: its contents decide that it is FreeTDS.
    QTest::newRow("FreeTDS copied under another file name") << "Copy" << OdbcDriver::Kind::FreeTds
                                                            << "<ini>/libsqlsrvcopy.so";
    // The changed SONAME says nothing. The data's comment names the prefix of the library's
    // messages as what identifies it.
    QTest::newRow("FreeTDS with a SONAME of its own") << "Own SONAME" << OdbcDriver::Kind::FreeTds
                                                      << "<ini>/libsqlsrvc.so.0";
    QTest::newRow("no SONAME, FreeTDS's own functions exported") << "Exports" << OdbcDriver::Kind::FreeTds
                                                                 << "<ini>/libtdsexports.so";
    QTest::newRow("driver 18") << "ODBC Driver 18 for SQL Server" << OdbcDriver::Kind::Microsoft << ms18;
    QTest::newRow("driver 17") << "ODBC Driver 17 for SQL Server" << OdbcDriver::Kind::Microsoft
                               << "<ini>/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.6.1";
    // [MSSQL] has both entries and Driver64 is used; its Driver path does not even exist.
    QTest::newRow("Driver64 before Driver") << "MSSQL" << OdbcDriver::Kind::Microsoft << ms18;
    QTest::newRow("Microsoft's copied under another file name") << "Microsoft copy" << OdbcDriver::Kind::Microsoft
                                                                << "<ini>/libsqlsrvms.so";
    // The registered path is a link named like Microsoft's library. What it resolves to decides,
    // so it is FreeTDS.
    QTest::newRow("a link named like Microsoft's that reaches FreeTDS") << "Linked" << OdbcDriver::Kind::FreeTds
                                                                        << "<ini>/libmsodbcsql-18.0.so";
    // The file name tells nothing.
    QTest::newRow("named like Microsoft's, another driver") << "Lookalike" << OdbcDriver::Kind::Unknown
                                                            << "<ini>/libmsodbcsql-18.9.so.1.1";
    // The first 4096 bytes only: the headers point past the end of the file, so the library cannot
    // be read and is Unknown.
    QTest::newRow("a library cut short") << "Cut short" << OdbcDriver::Kind::Unknown << "<ini>/libtdsodbc-cut.so";
    QTest::newRow("a library that is no ELF file") << "Not ELF" << OdbcDriver::Kind::Unknown << "<ini>/libnotelf.so";
    // Registered, but the library file is missing: Unknown, not NotRegistered.
    QTest::newRow("a library that is not there") << "Oracle" << OdbcDriver::Kind::Unknown << "/usr/lib/oracle/libsqora.so.19.1";
    // For an unregistered name, library repeats the name as given.
    QTest::newRow("not registered") << "FreeTDS 1.3" << OdbcDriver::Kind::NotRegistered << "FreeTDS 1.3";
    // The driver manager loads an unregistered name as a library.
    QTest::newRow("a library's name") << "libtdsodbc.so" << OdbcDriver::Kind::FreeTds << "libtdsodbc.so";
    // A path used as the name is loaded as a library, like a registered one.
    QTest::newRow("a library's path") << "<ini>/libtdsodbc.so.0.0.0" << OdbcDriver::Kind::FreeTds
                                      << "<ini>/libtdsodbc.so.0.0.0";
    // A path to no file is NotRegistered, unlike "Oracle", which is registered but whose file is
    // missing and comes out Unknown.
    QTest::newRow("a path to nothing") << "/nonexistent/libsomething.so" << OdbcDriver::Kind::NotRegistered
                                       << "/nonexistent/libsomething.so";
}

// What the driver manager has registered under Surucu, read from the library's own ELF
// headers, decides which driver it is, and so which settings the connection string carries.
// One the program cannot identify ends the start before any connection, with the line that
// says how to name its kind; the others try to connect (to a port where nothing listens).
void TstDataModule::driverKnownByItsLibrary()
{
    QFETCH(QString, name);
    QFETCH(OdbcDriver::Kind, kind);
    QFETCH(QString, library);
    name.replace(QLatin1String("<ini>"), m_odbcIni.path());
    library.replace(QLatin1String("<ini>"), m_odbcIni.path());
    // lookUp reads the test's registry and the library's ELF headers. With no SurucuTuru,
    // identified and kind must match.
    const OdbcDriver d = OdbcDriver::lookUp(name);
    QCOMPARE(d.kind, kind);
    QCOMPARE(d.identified, kind);
    QCOMPARE(d.library, library);
    QCOMPARE(d.name, name.trimmed());
    // refused is true exactly for the two kinds the program will not connect with.
    QCOMPARE(d.refused(), kind == OdbcDriver::Kind::Unknown || kind == OdbcDriver::Kind::NotRegistered);

    TempAppDir dir(false);
    // Port 1 on the local machine, so any driver allowed to connect fails there. The distinct
    // password lets the test check that no error text shows it.
    dir.writeIni(QStringLiteral("[Veritabani]\nSurucu=%1\nSunucuAdi=127.0.0.1,1\nDatabaseAdi=TARVO\nDatabaseKullanici=sa\n"
                                "DatabaseSifre=Gizli-Parola-42\n")
                     .arg(name));
    auto dm = dir.newDataModule();
    // usesFreeTds is known before DataModuleCreate, from the settings and the lookup alone.
    QCOMPARE(dm->usesFreeTds(), kind == OdbcDriver::Kind::FreeTds);
    QString error;
    try {
        dm->DataModuleCreate();
    } catch (const DovrekError &e) {
        error = e.message();
    }
    // No SurucuTuru is written, so no kind produces a warning; refusals come only as the thrown
    // error.
    QCOMPARE(dm->startupWarnings(), QStringList());
    QVERIFY(!error.contains(QLatin1String("Gizli-Parola-42")));
    // Identified drivers fail to connect with the common prefix. Refused ones end the start with a
    // specific text, and no connection is tried.
    switch (kind) {
    case OdbcDriver::Kind::FreeTds:
    case OdbcDriver::Kind::Microsoft:
    case OdbcDriver::Kind::Other:
        QVERIFY2(error.startsWith(QStringLiteral("Veritabanına bağlanılamadı")), qPrintable(error));
        break;
    case OdbcDriver::Kind::Unknown: {
        const QString remedy = QStringLiteral(
            "Program tanımadığı bir sürücüyle bağlanmaz (parolayı şifresiz gönderebilir): sürücünün türünü dovrek.ini "
            "[Veritabani] SurucuTuru bildirir (FreeTDS, Microsoft, ya da kendi varsayılanlarıyla bağlanacak başka bir "
            "sürücü için Diger).");
        // An empty d.file means the library was not found or could not be read. Otherwise it was
        // read but is neither FreeTDS's nor Microsoft's. The two texts differ only in that middle
        // part.
        const QString expected = d.file.isEmpty()
            ? QStringLiteral("dovrek.ini: Surucu \"%1\" tanınmadı: kütüphanesi %2 bulunamadı ya da okunamadı. %3")
                  .arg(name, library, remedy)
            : QStringLiteral("dovrek.ini: Surucu \"%1\" (%2) tanınmadı: kütüphanesi ne FreeTDS'in (libtdsodbc) ne "
                             "Microsoft'un ODBC sürücüsü (libmsodbcsql). %3")
                  .arg(name, library, remedy);
        QCOMPARE(error, expected);
        // DriverRefusalText builds the same text from the lookup alone, so other callers can show
        // it without attempting a start.
        QCOMPARE(DriverRefusalText(d), expected);
        break;
    }
    case OdbcDriver::Kind::NotRegistered:
        // This text quotes the trimmed name and does not offer SurucuTuru as a remedy.
        QCOMPARE(error, QStringLiteral("dovrek.ini: Surucu \"%1\" sürücü yöneticisinde kayıtlı değil (kayıtlı sürücüleri "
                                       "\"odbcinst -q -d\" gösterir); bağlanılmadı.")
                            .arg(name.trimmed()));
        break;
    }
}

void TstDataModule::driverKindSetting_data()
{
    // setting is written verbatim as SurucuTuru. keys is what the ODBC string carries after
    // ";PWD={x}".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("setting"); // SurucuTuru as written
    QTest::addColumn<OdbcDriver::Kind>("kind");
    QTest::addColumn<QString>("keys");    // what the connection string carries after the password
    QTest::addColumn<QString>("warning"); // the start-up line; "<refused>": the start's error instead
    // tds and ms are the kind-specific tails. A driver of kind Other or Unknown gets neither.
    const QString tds = QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.3;Encryption=require");
    const QString ms = QStringLiteral(";ConnectRetryCount=0");
    const QString other = QStringLiteral(
        "dovrek.ini: Surucu \"Lookalike\" (<ini>/libmsodbcsql-18.9.so.1.1) tanınmadı; SurucuTuru=Diger: bağlantı sürücünün "
        "kendi varsayılanlarıyla kuruluyor, program ona şifreleme, sürüm ya da yeniden bağlanma ayarı vermiyor (parola "
        "şifresiz gidebilir).");
    // Without SurucuTuru an unidentified library is refused, as in driverKnownByItsLibrary.
    QTest::newRow("not identified, no setting") << "Lookalike" << "" << OdbcDriver::Kind::Unknown << "" << "<refused>";
    // Diger connects with no kind keys and gives one warning that the password may travel
    // unencrypted.
    QTest::newRow("not identified, another driver") << "Lookalike" << "Diger" << OdbcDriver::Kind::Other << "" << other;
    // "DİĞER" in Turkish capitals matches Diger, so the comparison folds Turkish letters.
    QTest::newRow("not identified, another driver in Turkish letters") << "Lookalike" << "DİĞER"
                                                                        << OdbcDriver::Kind::Other << "" << other;
    // SurucuTuru names the kind of an unidentified library, in any letter case, and that kind's
    // keys are used without a warning.
    QTest::newRow("not identified, named FreeTDS") << "Lookalike" << "freetds" << OdbcDriver::Kind::FreeTds << tds << "";
    QTest::newRow("not identified, named Microsoft") << "Lookalike" << "Microsoft" << OdbcDriver::Kind::Microsoft << ms << "";
    // A missing library can also be given a kind by SurucuTuru.
    QTest::newRow("a library not there, named FreeTDS") << "Oracle" << "FreeTDS" << OdbcDriver::Kind::FreeTds << tds << "";
    // An unregistered name with Diger is accepted as Other. The warning repeats the name where a
    // library path would be.
    QTest::newRow("not registered, another driver")
        << "FreeTDS 1.3" << "Diger" << OdbcDriver::Kind::Other << ""
        << "dovrek.ini: Surucu \"FreeTDS 1.3\" (FreeTDS 1.3) tanınmadı; SurucuTuru=Diger: bağlantı sürücünün kendi "
           "varsayılanlarıyla kuruluyor, program ona şifreleme, sürüm ya da yeniden bağlanma ayarı vermiyor (parola şifresiz "
           "gidebilir).";
    // The library's own kind wins: FreeTDS with its own defaults sends the password in clear.
    QTest::newRow("FreeTDS named another driver")
        << "Copy" << "Diger" << OdbcDriver::Kind::FreeTds << tds
        << "dovrek.ini: SurucuTuru \"Diger\", ama Surucu \"Copy\" (<ini>/libsqlsrvcopy.so) kütüphanesinden FreeTDS olarak "
           "tanındı; FreeTDS ayarlarıyla bağlanılıyor.";
    // Microsoft's library named FreeTDS: the library wins and the warning says which settings are
    // used.
    QTest::newRow("Microsoft's named FreeTDS")
        << "ODBC Driver 18 for SQL Server" << "FreeTDS" << OdbcDriver::Kind::Microsoft << ms
        << "dovrek.ini: SurucuTuru \"FreeTDS\", ama Surucu \"ODBC Driver 18 for SQL Server\" "
           "(<ini>/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1) kütüphanesinden Microsoft'un ODBC sürücüsü "
           "olarak tanındı; Microsoft'un ODBC sürücüsü ayarlarıyla bağlanılıyor.";
    // A setting that agrees with the library gives no warning.
    QTest::newRow("FreeTDS named FreeTDS") << "FreeTDS" << "FreeTDS" << OdbcDriver::Kind::FreeTds << tds << "";
    // An invalid value is treated as empty, so the driver is still refused, and a warning names
    // the value.
    QTest::newRow("an invalid setting")
        << "Lookalike" << "Oracle" << OdbcDriver::Kind::Unknown << ""
        << "dovrek.ini: SurucuTuru \"Oracle\" geçersiz (boş, FreeTDS, Microsoft ya da Diger olmalı); boş alınıyor: sürücü "
           "kütüphanesinden tanınır.";
}

// SurucuTuru names the kind of a driver that the program cannot identify: it is then connected
// with that kind's keys, or (Diger) with none and a red line at start-up. A library the
// program identifies keeps its own kind, and a setting that says otherwise gets a line.
void TstDataModule::driverKindSetting()
{
    QFETCH(QString, name);
    QFETCH(QString, setting);
    QFETCH(OdbcDriver::Kind, kind);
    QFETCH(QString, keys);
    QFETCH(QString, warning);
    // Only the warning holds the registry path. The other columns have no "<ini>".
    warning.replace(QLatin1String("<ini>"), m_odbcIni.path());
    TempAppDir dir(false);
    dir.writeIni(QStringLiteral("[Veritabani]\nSurucu=%1\nSurucuTuru=%2\nSunucuAdi=127.0.0.1,1\nDatabaseAdi=TARVO\n"
                                "DatabaseKullanici=sa\nDatabaseSifre=x\n")
                     .arg(name, setting));
    auto dm = dir.newDataModule();
    QCOMPARE(dm->odbcDriver().kind, kind);
    // Built from the settings without connecting. The kind's keys must directly follow the
    // password.
    QVERIFY(dm->odbcConnectionString().endsWith(QStringLiteral(";PWD={x}") + keys));
    QString error;
    try {
        dm->DataModuleCreate();
    } catch (const DovrekError &e) {
        error = e.message();
    }
    // A refused driver's error is the same text DriverRefusalText gives, and no warning is added.
    if (warning == QLatin1String("<refused>")) {
        QCOMPARE(error, DriverRefusalText(dm->odbcDriver()));
        QCOMPARE(dm->startupWarnings(), QStringList());
        return;
    }
    // An invalid setting is refused like a missing one, and its warning is still recorded.
    if (kind == OdbcDriver::Kind::Unknown) { // the invalid setting: refused as without one
        QCOMPARE(error, DriverRefusalText(dm->odbcDriver()));
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("Veritabanına bağlanılamadı")), qPrintable(error));
    }
    QCOMPARE(dm->startupWarnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TstDataModule::connectionFailureTexts_data()
{
    // driverText is a driver message as it would arrive. The test appends it after the expected
    // text.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("expected"); // the text before the driver's own
    // The prefixes each driver puts before its records, used to build realistic messages below.
    const QString ms18 = QStringLiteral("[Microsoft][ODBC Driver 18 for SQL Server]");
    const QString msLib = QStringLiteral("Microsoft'un ODBC sürücüsü, <ini>/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1");
    const QString tds = QStringLiteral("[FreeTDS][SQL Server]");
    const QString tdsLib = QStringLiteral("FreeTDS, libtdsodbc.so");
    // Two records from Microsoft's driver: the failed certificate check, then the failed
    // connection.
    const QString certificate = ms18
        + QStringLiteral("SSL Provider: [error:0A000086:SSL routines::certificate verify failed:self-signed certificate] ")
        + ms18 + QStringLiteral("Client unable to establish connection.");

    // FreeTDS's "Unknown host machine name." means the name did not resolve. SunucuAdi is split at
    // the comma into host and port.
    QTest::newRow("no such host (FreeTDS)")
        << "SQL Server" << "sunucu.yok,1433" << false
        << tds + "Unable to connect to data source " + tds + "Unknown host machine name."
        << "Veritabanına bağlanılamadı: \"sunucu.yok\" adında bir sunucu bulunamadı (ad çözülemedi). Surucu \"SQL Server\" ("
               + tdsLib + "), SunucuAdi \"sunucu.yok,1433\" (sunucu sunucu.yok, kapı 1433).";
    // Microsoft's driver reports the same case as TCP error code 0x2AF9. With no port given, the
    // text says 1433 is the default.
    QTest::newRow("no such host (Microsoft)")
        << "ODBC Driver 18 for SQL Server" << "sunucu.yok" << false
        << ms18 + "TCP Provider: Error code 0x2AF9 " + ms18 + "Login timeout expired"
        << "Veritabanına bağlanılamadı: \"sunucu.yok\" adında bir sunucu bulunamadı (ad çözülemedi). Surucu \"ODBC Driver 18 "
               "for SQL Server\" (" + msLib + "), SunucuAdi \"sunucu.yok\" (sunucu sunucu.yok, kapı 1433 (varsayılan)).";
    // FreeTDS's "unavailable or does not exist" is taken to mean nothing listens on that port.
    QTest::newRow("nothing listening (FreeTDS)")
        << "FreeTDS" << "10.0.0.5,1499" << false
        << tds + "Unable to connect to data source " + tds + "Unable to connect: Adaptive Server is unavailable or does not exist"
        << "Veritabanına bağlanılamadı: 10.0.0.5 makinesinde 1499 kapısını dinleyen yok ya da makineye ulaşılamıyor (SQL Server "
           "çalışıyor mu, TCP/IP açık mı, güvenlik duvarı geçiriyor mu?). Surucu \"FreeTDS\" (" + tdsLib + "), SunucuAdi "
           "\"10.0.0.5,1499\" (sunucu 10.0.0.5, kapı 1499).";
    // A named instance has no fixed port. The text says the server's Browser service gives it.
    QTest::newRow("nothing listening, a named instance (Microsoft)")
        << "ODBC Driver 18 for SQL Server" << "srv\\SQLEXPRESS" << false
        << ms18 + "TCP Provider: Error code 0x2749"
        << "Veritabanına bağlanılamadı: srv makinesinde SQLEXPRESS örneğinin kapısını dinleyen yok ya da makineye ulaşılamıyor "
           "(SQL Server çalışıyor mu, TCP/IP açık mı, güvenlik duvarı geçiriyor mu?). Surucu \"ODBC Driver 18 for SQL Server\" ("
               + msLib + "), SunucuAdi \"srv\\SQLEXPRESS\" (sunucu srv, örnek SQLEXPRESS: kapıyı sunucunun SQL Server Browser "
                         "hizmeti verir).";
    // FreeTDS's time-out leads, even though "Unable to connect" follows it.
    QTest::newRow("no answer in time (FreeTDS)")
        << "FreeTDS" << "127.0.0.1,1433" << false
        << tds + "Timeout expired " + tds + "Unable to connect to data source"
        << "Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi (zaman aşımı). Surucu \"FreeTDS\" (" + tdsLib
               + "), SunucuAdi \"127.0.0.1,1433\" (sunucu 127.0.0.1, kapı 1433).";
    // A "tcp:" prefix is dropped before the host is shown.
    QTest::newRow("no answer in time (Microsoft)")
        << "ODBC Driver 18 for SQL Server" << "tcp:srv,1433" << false << ms18 + "Login timeout expired"
        << "Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi (zaman aşımı). Surucu \"ODBC Driver 18 for "
           "SQL Server\" (" + msLib + "), SunucuAdi \"tcp:srv,1433\" (sunucu srv, kapı 1433).";
    // "Unexpected EOF" decides "closed without an answer", although the last record alone reads
    // like the encryption case below.
    QTest::newRow("closed without an answer (FreeTDS)")
        << "FreeTDS" << "h,1" << false
        << tds + "Unable to connect to data source " + tds + "Unexpected EOF from the server " + tds
               + "Adaptive Server connection failed"
        << "Veritabanına bağlanılamadı: karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server değil başka bir "
           "program dinliyor olabilir, ya da sunucu şifreli bağlantının sürümünü ya da şifrelerini kabul etmedi). Surucu \"FreeTDS\" (" + tdsLib + "), SunucuAdi \"h,1\" (sunucu h, kapı 1).";
    // Microsoft's code 0x2746 gives the same "closed" text.
    QTest::newRow("closed without an answer (Microsoft)")
        << "ODBC Driver 18 for SQL Server" << "srv" << false
        << ms18 + "TCP Provider: Error code 0x2746 " + ms18 + "Client unable to establish connection"
        << "Veritabanına bağlanılamadı: karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server değil başka bir "
           "program dinliyor olabilir, ya da sunucu şifreli bağlantının sürümünü ya da şifrelerini kabul etmedi). Surucu "
           "\"ODBC Driver 18 for SQL Server\" (" + msLib + "), SunucuAdi \"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
    // "Adaptive Server connection failed" with no EOF before it is read as encryption refused. The
    // text adds that the program does not send the password unencrypted.
    QTest::newRow("encryption refused (FreeTDS)")
        << "SQL Server" << "h" << false
        << tds + "Unable to connect to data source " + tds + "Adaptive Server connection failed"
        << "Veritabanına bağlanılamadı: sunucuyla şifreli bağlantı kurulamadı: sunucu şifreleme sunmuyor ya da TLS el sıkışması "
           "başarısız oldu (program parolayı şifresiz bağlantıdan göndermez). Surucu \"SQL Server\" (" + tdsLib + "), "
           "SunucuAdi \"h\" (sunucu h, kapı 1433 (varsayılan)).";
    // An SSL "wrong version number" is the same encryption failure from Microsoft's driver.
    QTest::newRow("encryption refused (Microsoft)")
        << "ODBC Driver 18 for SQL Server" << "h" << false
        << ms18 + "SSL Provider: [error:0A00010B:SSL routines::wrong version number] " + ms18
               + "Client unable to establish connection."
        << "Veritabanına bağlanılamadı: sunucuyla şifreli bağlantı kurulamadı: sunucu şifreleme sunmuyor ya da TLS el sıkışması "
           "başarısız oldu (program parolayı şifresiz bağlantıdan göndermez). Surucu \"ODBC Driver 18 for SQL Server\" ("
               + msLib + "), SunucuAdi \"h\" (sunucu h, kapı 1433 (varsayılan)).";
    // A failed certificate check, with the setting off, suggests SunucuSertifikasinaGuven=1.
    QTest::newRow("certificate not trusted") << "ODBC Driver 18 for SQL Server" << "srv" << false << certificate
        << "Veritabanına bağlanılamadı: sunucunun sertifikası doğrulanamadı. Sunucu kendi sertifikasını kullanıyorsa dovrek.ini "
           "[Veritabani] SunucuSertifikasinaGuven=1 onu doğrulamadan kabul ettirir (bağlantı şifreli kalır). Surucu \"ODBC "
           "Driver 18 for SQL Server\" (" + msLib + "), SunucuAdi \"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
    // The Windows certificate store's wording is recognised as the same cause.
    QTest::newRow("the Windows store's words") << "ODBC Driver 18 for SQL Server" << "srv" << false
        << "SSL Provider: The certificate chain was issued by an authority that is not trusted."
        << "Veritabanına bağlanılamadı: sunucunun sertifikası doğrulanamadı. Sunucu kendi sertifikasını kullanıyorsa dovrek.ini "
           "[Veritabani] SunucuSertifikasinaGuven=1 onu doğrulamadan kabul ettirir (bağlantı şifreli kalır). Surucu \"ODBC "
           "Driver 18 for SQL Server\" (" + msLib + "), SunucuAdi \"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
    // With the setting already on, the hint is left out.
    QTest::newRow("certificate not trusted, setting already on") << "ODBC Driver 18 for SQL Server" << "srv" << true << certificate
        << "Veritabanına bağlanılamadı: sunucunun sertifikası doğrulanamadı. Surucu \"ODBC Driver 18 for SQL Server\" (" + msLib
               + "), SunucuAdi \"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
    // A refused login names DatabaseKullanici but never the password.
    QTest::newRow("login refused") << "ODBC Driver 17 for SQL Server" << "srv,1433" << false
        << "[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Login failed for user 'sa'."
        << "Veritabanına bağlanılamadı: sunucu girişi reddetti: DatabaseKullanici \"sa\" ya da DatabaseSifre yanlış, ya da bu "
           "kullanıcının girişi kapalı. Surucu \"ODBC Driver 17 for SQL Server\" (Microsoft'un ODBC sürücüsü, "
           "<ini>/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.6.1), SunucuAdi \"srv,1433\" (sunucu srv, kapı 1433).";
    // "Cannot open database" wins over the "Login failed" record after it, and DatabaseAdi is
    // named.
    QTest::newRow("catalog refused") << "FreeTDS" << "srv" << false
        << tds + "Cannot open database \"TARVO\" requested by the login. The login failed. " + tds
               + "Login failed for user 'sa'."
        << "Veritabanına bağlanılamadı: sunucu DatabaseAdi \"TARVO\" veritabanını açmadı: sunucuda böyle bir veritabanı yok ya "
           "da bu kullanıcının ona erişimi yok. Surucu \"FreeTDS\" (" + tdsLib + "), SunucuAdi \"srv\" (sunucu srv, kapı 1433 "
           "(varsayılan)).";
    // The driver manager's "Can't open lib" gives the unregistered text. The settings part says so
    // in place of a library.
    QTest::newRow("driver not registered") << "FreeTDS 1.3" << "srv" << false
        << "[unixODBC][Driver Manager]Can't open lib 'FreeTDS 1.3' : file not found"
        << "Veritabanına bağlanılamadı: Surucu \"FreeTDS 1.3\" adında bir ODBC sürücüsü yok ya da kütüphanesi yüklenemedi "
           "(sürücü yöneticisinde kayıtlı sürücüleri \"odbcinst -q -d\" gösterir). Surucu \"FreeTDS 1.3\" (sürücü "
           "yöneticisinde böyle bir sürücü kayıtlı değil), SunucuAdi \"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
    // Microsoft's driver gives three records for a failed TCP connection, the time-out and a
    // network-related error after the TCP provider's code whatever the code: the code tells.
    const QString network = ms18 + QStringLiteral(
        "A network-related or instance-specific error has occurred while establishing a connection to SQL Server. Server "
        "is not found or not accessible. Check if instance name is correct and if SQL Server is configured to allow remote "
        "connections. For more information see SQL Server Books Online.");
    // %1 takes the TCP code. The network record after it is the same for every code, so only the
    // code decides.
    const QString threeRecords = ms18 + QStringLiteral("TCP Provider: Error code 0x%1 ") + ms18
        + QStringLiteral("Login timeout expired ") + network;
    // The shared expected texts for "srv,1433" on driver 18, reused by the rows below.
    const QString listening = QStringLiteral(
        "Veritabanına bağlanılamadı: srv makinesinde 1433 kapısını dinleyen yok ya da makineye ulaşılamıyor (SQL Server "
        "çalışıyor mu, TCP/IP açık mı, güvenlik duvarı geçiriyor mu?). Surucu \"ODBC Driver 18 for SQL Server\" (")
        + msLib + QStringLiteral("), SunucuAdi \"srv,1433\" (sunucu srv, kapı 1433).");
    const QString closed = QStringLiteral(
        "Veritabanına bağlanılamadı: karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server değil başka bir "
        "program dinliyor olabilir, ya da sunucu şifreli bağlantının sürümünü ya da şifrelerini kabul etmedi). Surucu "
        "\"ODBC Driver 18 for SQL Server\" (") + msLib + QStringLiteral("), SunucuAdi \"srv,1433\" (sunucu srv, kapı 1433).");
    const QString noAnswer = QStringLiteral("Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi (zaman "
                                            "aşımı). Surucu \"ODBC Driver 18 for SQL Server\" (")
        + msLib + QStringLiteral("), SunucuAdi \"srv,1433\" (sunucu srv, kapı 1433).");
    // Both platforms' codes for a refused port give the "nothing listening" text.
    QTest::newRow("refused port, three records (Microsoft on Linux)")
        << "ODBC Driver 18 for SQL Server" << "srv,1433" << false << threeRecords.arg("2749") << listening;
    QTest::newRow("refused port, three records (Microsoft on Windows)")
        << "ODBC Driver 18 for SQL Server" << "srv,1433" << false << threeRecords.arg("274D") << listening;
    // No route to the machine shares the "nothing listening" text, which also covers an
    // unreachable machine.
    QTest::newRow("no route to the machine, three records")
        << "ODBC Driver 18 for SQL Server" << "srv,1433" << false << threeRecords.arg("2751") << listening;
    // A reset connection reads as closed without an answer, whether it comes as the TCP provider's
    // code or as the system's own number.
    QTest::newRow("reset, three records") << "ODBC Driver 18 for SQL Server" << "srv,1433" << false
                                          << threeRecords.arg("2746") << closed;
    QTest::newRow("reset in the system's own code, three records")
        << "ODBC Driver 18 for SQL Server" << "srv,1433" << false << threeRecords.arg("68") << closed;
    // A timed-out TCP code gives the time-out text.
    QTest::newRow("timed out, three records") << "ODBC Driver 18 for SQL Server" << "srv,1433" << false
                                              << threeRecords.arg("274C") << noAnswer;
    // Host-not-found wins over the time-out and network records that follow it.
    QTest::newRow("no such host, three records")
        << "ODBC Driver 18 for SQL Server" << "srv,1433" << false << threeRecords.arg("2AF9")
        << "Veritabanına bağlanılamadı: \"srv\" adında bir sunucu bulunamadı (ad çözülemedi). Surucu \"ODBC Driver 18 for "
           "SQL Server\" (" + msLib + "), SunucuAdi \"srv,1433\" (sunucu srv, kapı 1433).";
    // A code the program does not know says nothing; the time-out after it does.
    QTest::newRow("a code the program does not know") << "ODBC Driver 18 for SQL Server" << "srv,1433" << false
                                                      << threeRecords.arg("2EE2") << noAnswer;
    // Not "0x274" followed by more digits.
    QTest::newRow("a longer code that begins like a known one") << "ODBC Driver 18 for SQL Server" << "srv,1433" << false
                                                                << threeRecords.arg("27490") << noAnswer;
    // Nothing in an unknown driver's words is recognised, so only the settings are given, with
    // "tanınmayan sürücü" in place of the kind.
    QTest::newRow("a cause the text does not tell") << "Oracle" << "srv" << false << "ORA-12154: could not resolve"
        << "Veritabanına bağlanılamadı. Surucu \"Oracle\" (tanınmayan sürücü, /usr/lib/oracle/libsqora.so.19.1), SunucuAdi "
           "\"srv\" (sunucu srv, kapı 1433 (varsayılan)).";
}

// A failed connection names its cause in Turkish where the driver's words tell it, and always
// the settings that decide it (Surucu with its library, SunucuAdi as host and port), followed by
// the driver's own text; never the password.
void TstDataModule::connectionFailureTexts()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(bool, trust);
    QFETCH(QString, driverText);
    QFETCH(QString, expected);
    TempAppDir dir(false);
    auto dm = dir.newDataModule();
    DovrekSettings s;
    s.Surucu = driver;
    s.SunucuAdi = server;
    s.DatabaseAdi = QStringLiteral("TARVO");
    s.DatabaseKullanici = QStringLiteral("sa");
    s.DatabaseSifre = QStringLiteral("Gizli-Parola-42");
    s.SunucuSertifikasinaGuven = trust;
    dm->setSettings(s);
    expected.replace(QLatin1String("<ini>"), m_odbcIni.path());
    // Only the text is built from the settings and driverText; no connection is tried.
    const QString text = dm->connectionErrorText(driverText);
    // The result is the program's own sentences, then " Sürücünün iletisi: ", then the driver's
    // text unchanged.
    QCOMPARE(text, expected + QStringLiteral(" Sürücünün iletisi: ") + driverText);
    // The password must not appear, even though it is set in the settings.
    QVERIFY(!text.contains(s.DatabaseSifre));
}

void TstDataModule::datasetEditAppendDelete()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Dataset &q = dm->DsWsMesajQue;

    q.open();
    QVERIFY(q.isEmpty());
    QVERIFY(q.eof());
    // The table to write back to and its key column are derived from the dataset's SELECT.
    QCOMPARE(q.updateTable(), QStringLiteral("WSMESAJQUE"));
    QCOMPARE(q.keyField().toUpper(), QStringLiteral("WSMESAJQUEID"));
    for (int i = 1; i <= 3; ++i) {
        // Each append enters Insert state and each post returns to Browse with the new identity in
        // the key field.
        q.append();
        QCOMPARE(q.state(), Dataset::State::Insert);
        q.setValue("wsmqstatu", 10 * i); // names compare without regard to case
        q.setValue("WSMQREFID", QStringLiteral("REF%1").arg(i));
        q.post();
        QCOMPARE(q.state(), Dataset::State::Browse);
        QVERIFY(q.asInteger("WSMESAJQUEID") > 0); // the identity came back into the key
    }
    // The first row's key is captured so that the reopened dataset can be checked to start on the
    // same row.
    const int firstId = [&] { q.first(); return q.asInteger("WSMESAJQUEID"); }();
    q.close();

    q.open();
    QCOMPARE(q.recordCount(), 3);
    QCOMPARE(q.asInteger("WSMESAJQUEID"), firstId);
    QCOMPARE(q.asString("WsMqRefId"), QStringLiteral("REF1"));
    // A NULL string column reads as an empty QString, and a NULL integer reads as 0.
    QVERIFY(q.isNull("WSMQGUID"));
    QCOMPARE(q.asString("WSMQGUID"), QString());
    QCOMPARE(q.asInteger("WSMQTIPI"), 0);

    // Edit writes back only the row by its key; navigation posts a pending edit.
    q.next();
    // This edit is on row REF2.
    q.edit();
    q.setValue("WSMQSTATU", 99);
    // Moving on posts the pending edit, which leaves Browse state and stores 99.
    q.next();
    QCOMPARE(q.state(), Dataset::State::Browse);
    QCOMPARE(rawValue(dm->TarvoDB, "SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMQREFID = 'REF2'").toInt(), 99);
    // REF1 keeps its 10, so the UPDATE touched only the row with that key.
    QCOMPARE(rawValue(dm->TarvoDB, "SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMQREFID = 'REF1'").toInt(), 10);

    // Cancel forgets the edit; cancel of an appended row drops it.
    q.edit();
    q.setValue("WSMQSTATU", 1);
    q.cancel();
    // Cursor path: first (REF1), next (REF2, edited), next (REF3). Cancel restores REF3's value,
    // 10 × 3 = 30.
    QCOMPARE(q.asInteger("WSMQSTATU"), 30);
    q.append();
    q.setValue("WSMQSTATU", 5);
    q.cancel();
    // The cancelled append leaves no row in the dataset or the table.
    QCOMPARE(q.recordCount(), 3);
    QCOMPARE(rawCount(dm->TarvoDB, "WSMESAJQUE"), 3);

    // Delete removes the current row; the cursor stands on the row after it.
    q.first();
    q.next();
    // Deleting REF2 leaves the cursor on the next row, REF3.
    q.deleteRecord();
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(q.asString("WSMQREFID"), QStringLiteral("REF3"));
    QCOMPARE(rawCount(dm->TarvoDB, "WSMESAJQUE"), 2);
    // Deleting REF3, the last row, sets eof. The cursor stays on the new last row, REF1.
    q.deleteRecord();
    QVERIFY(q.eof());
    QCOMPARE(q.asString("WSMQREFID"), QStringLiteral("REF1")); // past the end: the last row
    q.close();

    // A row appended into the empty set of DsMesajIslem gets its key.
    Dataset &m = dm->DsMesajIslem;
    m.open();
    QVERIFY(m.isEmpty());
    m.edit(); // on an empty set an edit appends
    QCOMPARE(m.state(), Dataset::State::Insert);
    m.setValue("REFID", "R");
    m.post();
    // The key comes back from the insert just as for DsWsMesajQue.
    QVERIFY(m.asInteger("MESAJISLEMID") > 0);
    m.close();
    QCOMPARE(rawCount(dm->TarvoDB, "MESAJISLEM"), 1);
}

void TstDataModule::datasetStorageForms()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Dataset &ds = dm->DSWsMesaj;
    // Key 0 matches no row, since identities start above zero, so the dataset opens empty for
    // appends.
    ds.setParam("WSMESAJID", 0);
    ds.open();
    QVERIFY(ds.isEmpty());
    // The 450 ms part of this time is not kept in storage, as the reads below show.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 5, 9, 450));
    // The length is given because the literal starts with a NUL byte, which would otherwise end
    // it. It is 10 bytes including a 0xFF.
    const QByteArray bytes("\x00\x01\xff<imza/>", 10);
    ds.append();
    ds.setValue("WSMESAJZAMANI", when);
    ds.setValue("WSMCALINDI", true);
    ds.setValue("WSMCOKUNDU", false);
    ds.setValue("WSIMZALANMISXML", bytes);
    // UTF-8 bytes set on a text column are stored as text, not as a blob.
    ds.setValue("WSMCGELENXML", QString::fromUtf8("<a>ğüşiöç İ</a>").toUtf8()); // UTF-8 bytes into a text column
    const QByteArray withBom = QByteArray("\xEF\xBB\xBF") + "<Error/>";
    ds.setValue("WSMCGIDENXML", withBom); // a reply file's bytes, byte-order mark included
    ds.setValue("WSSTATU", 20);
    ds.post();
    const int id = ds.asInteger("WSMESAJID");
    ds.close();

    // SQLite holds the forms other programs and its own date functions read.
    Database &db = dm->TarvoDB;
    const QString where = QStringLiteral(" FROM WSMESAJ WHERE WSMESAJID = %1").arg(id);
    // Stored as "yyyy-MM-dd hh:mm:ss" text with the fraction dropped, so SQLite's own date() reads
    // it.
    QCOMPARE(rawValue(db, "SELECT WSMESAJZAMANI" + where).toString(), QStringLiteral("2024-02-29 13:05:09"));
    QCOMPARE(rawValue(db, "SELECT typeof(WSMESAJZAMANI)" + where).toString(), QStringLiteral("text"));
    QCOMPARE(rawValue(db, "SELECT date(WSMESAJZAMANI)" + where).toString(), QStringLiteral("2024-02-29"));
    // The booleans are stored as integers: "integer" followed by 1 and 0.
    QCOMPARE(rawValue(db, "SELECT typeof(WSMCALINDI) || WSMCALINDI || WSMCOKUNDU" + where).toString(),
             QStringLiteral("integer10"));
    QCOMPARE(rawValue(db, "SELECT typeof(WSIMZALANMISXML)" + where).toString(), QStringLiteral("blob"));
    QCOMPARE(rawValue(db, "SELECT typeof(WSMCGELENXML)" + where).toString(), QStringLiteral("text"));
    // CAST to BLOB shows the stored bytes are exactly the UTF-8 set above.
    QCOMPARE(rawValue(db, "SELECT CAST(WSMCGELENXML AS BLOB)" + where).toByteArray(),
             QString::fromUtf8("<a>ğüşiöç İ</a>").toUtf8());
    // The byte-order mark is kept, not stripped.
    QCOMPARE(rawValue(db, "SELECT CAST(WSMCGIDENXML AS BLOB)" + where).toByteArray(), withBom);

    // And they read back as the SQL Server driver gives them.
    ds.setParam("WSMESAJID", id);
    ds.open();
    QCOMPARE(ds.recordCount(), 1);
    // Read back, the time is a QDateTime at whole seconds, and asString formats it as dd.MM.yyyy
    // hh:mm:ss.
    QCOMPARE(ds.value("WSMESAJZAMANI").typeId(), int(QMetaType::QDateTime));
    QCOMPARE(ds.asDateTime("WSMESAJZAMANI"), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)));
    QCOMPARE(ds.asString("WSMESAJZAMANI"), QStringLiteral("29.02.2024 13:05:09"));
    QCOMPARE(ds.value("WSMCALINDI").typeId(), int(QMetaType::Bool));
    QVERIFY(ds.asBoolean("WSMCALINDI"));
    QVERIFY(!ds.asBoolean("WSMCOKUNDU"));
    QVERIFY(!ds.asBoolean("WSTESCILSORGULA")); // NULL bit
    QVERIFY(!ds.asDateTime("WSIMZATARIHI").isValid()); // NULL datetime
    QCOMPARE(ds.asBytes("WSIMZALANMISXML"), bytes);
    QCOMPARE(ds.asString("WSMCGELENXML"), QString::fromUtf8("<a>ğüşiöç İ</a>"));
    // An integer field reads as its decimal text.
    QCOMPARE(ds.asString("WSSTATU"), QStringLiteral("20"));
    ds.close();
}

void TstDataModule::ansiAndWidth_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");

    // Turkish letters and € are in the code page, so they are stored unchanged.
    const QString turkish = QString::fromUtf8("ĞÜŞİÖÇğüşıöç €");
    QTest::newRow("turkish letters stay") << "WSSTATUSTR" << turkish << turkish;
    QTest::newRow("letters outside the code page become ?")
        << "WSSTATUSTR" << QString::fromUtf8("Ā中😀x") << QStringLiteral("???x"); // one ? per character
    // 151 characters are cut to the column's 100, and the 'b' past the limit is lost.
    QTest::newRow("cut to 100") << "WSSTATUSTR" << QString(150, QLatin1Char('a')) + "b" << QString(100, QLatin1Char('a'));
    // 100 ğ fit exactly, so the width counts characters, not bytes.
    QTest::newRow("exactly 100") << "WSSTATUSTR" << QString(100, QChar(0x11F)) << QString(100, QChar(0x11F));
    // WSGUMRUKKODU is varchar(6), so "TR340000" is cut to six characters.
    QTest::newRow("varchar(6)") << "WSGUMRUKKODU" << "TR340000" << "TR3400";
    // These columns take their width from the schema as widened or added by upgrades (255 and 20),
    // not from any older width.
    QTest::newRow("widened column keeps 255") << "WSGONDERIMSONUCMESAJI" << QString(300, QLatin1Char('x'))
                                              << QString(255, QLatin1Char('x'));
    QTest::newRow("upgrade-added widened to 20") << "WSHSTESLIMTARIHI" << QString(25, QLatin1Char('1'))
                                                 << QString(20, QLatin1Char('1'));
    // A text column is not cut. Each 中 becomes '?', and ş, being in the code page, stays.
    QTest::newRow("text column: code page, no cut") << "WSMESAJXML" << QString(5000, QChar(0x4E2D)) + QChar(0x15F)
                                                    << QString(5000, QLatin1Char('?')) + QChar(0x15F);
    QTest::newRow("empty stays empty") << "WSSTATUSTR" << "" << "";
}

void TstDataModule::ansiAndWidth()
{
    QFETCH(QString, column);
    QFETCH(QString, written);
    QFETCH(QString, stored);

    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Dataset &ds = dm->DSWsMesaj;
    ds.setParam("WSMESAJID", 0);
    ds.open();
    ds.append();
    ds.setValue(column, written);
    // The conversion and the cut happen on setValue, before post.
    QCOMPARE(ds.asString(column), stored); // the field holds what the column will hold
    ds.post();
    const int id = ds.asInteger("WSMESAJID");
    ds.close();

    // The raw read shows that the table holds the same converted text.
    QCOMPARE(rawValue(dm->TarvoDB, QStringLiteral("SELECT %1 FROM WSMESAJ WHERE WSMESAJID = %2").arg(column).arg(id))
                 .toString(),
             stored);
    ds.setParam("WSMESAJID", id);
    ds.open();
    ds.edit(); // an edit converts the same way
    ds.setValue(column, written);
    ds.post();
    ds.close();
    ds.open();
    QCOMPARE(ds.asString(column), stored);
    ds.close();
}

// A TEXT value is read from its bytes: UTF-8 when they are UTF-8, else Windows-1254, whatever
// bytes make it so, those 0x80-0x9F that SQLite's driver turns into C1 controls (€, “ ”, –, ™)
// among them, and one that SQLite reads as another letter; what is read writes back the same.
void TstDataModule::storedTextFromItsBytes_data()
{
    // Each row stores these exact bytes as TEXT. text is what the dataset must read.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("euro sign") << QByteArray("Fiyat 100 \x80") << QStringLiteral("Fiyat 100 €");
    QTest::newRow("curly quotes") << QByteArray("\x93Merhaba\x94") << QStringLiteral("“Merhaba”");
    QTest::newRow("en dash") << QByteArray("ABC \x96 DEF") << QStringLiteral("ABC – DEF");
    QTest::newRow("trade mark") << QByteArray("Marka\x99") << QStringLiteral("Marka™");
    // The hex escape is ended by splitting the literal, because "\xDEeker" would read 'e' as more
    // hex digits.
    QTest::newRow("a Turkish letter too") << QByteArray("\xDE" "eker \x96 5 \x80") << QStringLiteral("Şeker – 5 €");
    // Split the same way, since 'A' is a hex digit.
    QTest::newRow("read as another letter by the driver") << QByteArray("\xE4\x80" "A") << QStringLiteral("ä€A");
    // Bytes that are valid UTF-8 are read as UTF-8.
    QTest::newRow("UTF-8") << QStringLiteral("Fiyat 100 € “Şeker”").toUtf8() << QStringLiteral("Fiyat 100 € “Şeker”");
}

void TstDataModule::storedTextFromItsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    // A hex blob cast to TEXT stores the bytes with no conversion on the way in.
    const QString literal = QStringLiteral("CAST(X'%1' AS TEXT)").arg(QString::fromLatin1(bytes.toHex()));
    // A text column and a varchar column, two rows, so the bytes are read by each row's key.
    dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSMESAJXML, WSSTATUSTR) VALUES (1, %1, %1), (2, 'x', %1)")
                         .arg(literal));
    // The check confirms that the value really is stored as text, so the read path for text is the
    // one tested.
    QCOMPARE(rawValue(dm->TarvoDB, QStringLiteral("SELECT typeof(WSMESAJXML) FROM WSMESAJ WHERE WSMESAJID = 1")).toString(),
             QStringLiteral("text"));
    // A plain dataset over the table, with no field conversion set up beforehand.
    Dataset ds(&dm->TarvoDB, QStringLiteral("DsT"), {QStringLiteral("SELECT * FROM WSMESAJ")});
    ds.open();
    QCOMPARE(ds.recordCount(), 2);
    // Row 1 holds the bytes in both columns. Row 2 holds them only in the varchar column, so each
    // row is read on its own.
    QCOMPARE(ds.asString("WSMESAJXML"), text);
    QCOMPARE(ds.asString("WSSTATUSTR"), text);
    ds.next();
    QCOMPARE(ds.asString("WSMESAJXML"), QStringLiteral("x"));
    QCOMPARE(ds.asString("WSSTATUSTR"), text);

    // Written back, it stays what it was.
    ds.first();
    ds.edit();
    // Writing the decoded text into another column must store the same characters.
    ds.setValue("WSGONDERIMSONUCMESAJI", ds.asString("WSSTATUSTR"));
    ds.post();
    ds.close();
    ds.open();
    QCOMPARE(ds.asString("WSGONDERIMSONUCMESAJI"), text);
    ds.close();
}

void TstDataModule::widthLookupHook()
{
    QTemporaryDir tmp;
    Database db;
    // A bare Database with no data module, so the only width rules are the hook and the declared
    // widths.
    db.setConnection(Database::Engine::SQLite, QDir(tmp.path()).filePath("w.db"));
    db.open();
    db.exec("create table T (TID INTEGER PRIMARY KEY, A varchar(8) null, B text null, C nvarchar(3) null, D int null)");
    QStringList asked;
    // The hook gives 4 for column A and -1 for the rest; -1 leaves the declared width, or none, in
    // force.
    db.setColumnWidthLookup([&asked](const QString &table, const QString &column) {
        asked << table + "." + column;
        return column.compare("A", Qt::CaseInsensitive) == 0 ? 4 : -1;
    });

    Dataset ds(&db, "DsT", {"SELECT * FROM T"});
    ds.open();
    ds.append();
    ds.setValue("A", "abcdefghij");     // the hook's width wins over the declared one
    // B is text: no cut, but 中 is outside the code page and becomes '?'.
    ds.setValue("B", QString::fromUtf8("ş中"));
    ds.setValue("C", QString::fromUtf8("中中中中")); // wide text: unchanged
    ds.setValue("D", 7);
    ds.post();
    ds.close();
    // The hook is asked as "table.column".
    QVERIFY(asked.contains("T.A"));
    QCOMPARE(rawValue(db, "SELECT A FROM T").toString(), QStringLiteral("abcd"));
    QCOMPARE(rawValue(db, "SELECT B FROM T").toString(), QString::fromUtf8("ş?"));
    QCOMPARE(rawValue(db, "SELECT C FROM T").toString(), QString::fromUtf8("中中中中"));

    // Without a hook the declared width applies.
    db.setColumnWidthLookup({});
    ds.open();
    ds.edit();
    ds.setValue("A", "abcdefghij");
    ds.post();
    ds.close();
    // With the hook removed, A's declared varchar(8) cuts the value to eight characters.
    QCOMPARE(rawValue(db, "SELECT A FROM T").toString(), QStringLiteral("abcdefgh"));
    // varcharWidth matches names in any letter case. A text column has no width, -1.
    QCOMPARE(db.varcharWidth("t", "a"), 8);
    QCOMPARE(db.varcharWidth("T", "B"), -1);

    // A table without a key: an edit cannot be written back until the key is named.
    db.exec("create table N (X int null, Y varchar(5) null)");
    db.exec("insert into N (X, Y) values (1, 'a')");
    db.exec("insert into N (X, Y) values (2, 'b')");
    Dataset n(&db, "DsN", {"SELECT * FROM N"});
    n.open();
    // No key is found in a table without a primary key.
    QCOMPARE(n.keyField(), QString());
    n.edit();
    n.setValue("Y", "zz");
    // The edit cannot be written back without a key, so post throws.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, n.post());
    n.cancel();
    // The table and key are named by hand, after which edits can be written.
    n.setUpdateTable("N", "X");
    // next moves to the row with X = 2.
    n.next();
    n.edit();
    // The declared varchar(5) still cuts the value to "toolo".
    n.setValue("Y", "toolongvalue");
    n.post();
    n.close();
    // The rows are read in X order: the first row is untouched, the second was edited.
    QCOMPARE(rawValue(db, "SELECT group_concat(Y, ',') FROM (SELECT Y FROM N ORDER BY X)").toString(),
             QStringLiteral("a,toolo"));
}

void TstDataModule::boundParameters()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Database &db = dm->TarvoDB;
    db.exec("INSERT INTO PROGRAMSTATUS (NAME, STATUS) VALUES ('Dovrek', 1)");
    // The SQL doubles each quote, so the stored name is x' OR '1'='1.
    db.exec("INSERT INTO PROGRAMSTATUS (NAME, STATUS) VALUES ('x'' OR ''1''=''1', 2)");

    Dataset &ps = dm->DsProgramStatus;
    // Unset: bound as NULL, which matches no row (and is no error).
    ps.open();
    // With NAME never set, the query still runs and returns no rows.
    QCOMPARE(ps.recordCount(), 0);
    ps.close();

    // With the name set, only that row comes back.
    ps.setParam("NAME", "Dovrek");
    ps.open();
    QCOMPARE(ps.recordCount(), 1);
    QCOMPARE(ps.asInteger("STATUS"), 1);
    ps.close();

    // A value that would change the statement if it were joined into it.
    ps.setParam(":name", "x' OR '1'='1");
    ps.open();
    // Exactly one row: the value was bound, not joined into the statement. setParam also accepts
    // the ':' prefix and lower case.
    QCOMPARE(ps.recordCount(), 1);
    QCOMPARE(ps.asInteger("STATUS"), 2);
    ps.close();

    // Three parameters, a quoted ':' in the text that is no parameter, and a repeated name.
    db.exec("INSERT INTO DOSYALAR (DOSYAID) VALUES (5)");
    Dataset &g = dm->DsWsMesajGuidList;
    g.open();
    g.append();
    // The row is added through the dataset. WSREFID holds a ':' inside a value.
    g.setValue("DOSYAID", 5);
    g.setValue("TESCILGUID", "G-1");
    g.setValue("WSREFID", "R:1");
    g.post();
    g.close();
    g.setParam("DOSYAID", 5);
    g.setParam("TESCILGUID", "G-1");
    g.setParam("WSREFID", "R:1");
    g.open();
    // All three bound values match the new row.
    QCOMPARE(g.recordCount(), 1);
    g.close();
    g.setParam("DOSYAID", QVariant());
    g.open();
    QCOMPARE(g.recordCount(), 0); // DOSYAID = NULL is never true
    g.close();

    // A dataset with no SQL until setSql.
    Dataset scratch(&db, "ADOQueryX");
    // The quoted ':NOPARAM' and the ':COMMENT' after "--" are not parameters. :P appears twice and
    // one setParam fills both.
    scratch.setSql("SELECT ':NOPARAM' AS A, :P AS B, :P || 'x' AS C -- :COMMENT");
    scratch.setParam("P", "v");
    scratch.open();
    QCOMPARE(scratch.asString("A"), QStringLiteral(":NOPARAM"));
    QCOMPARE(scratch.asString("B"), QStringLiteral("v"));
    QCOMPARE(scratch.asString("C"), QStringLiteral("vx"));
    scratch.close();

    // Statements through execSql bind the same way and report the rows they touched.
    scratch.setSql("UPDATE PROGRAMSTATUS SET STATUS = :S WHERE NAME = :N");
    scratch.setParam("S", 7);
    scratch.setParam("N", "Dovrek");
    // execSql returns the number of rows the statement changed.
    QCOMPARE(scratch.execSql(), 1);
    QCOMPARE(rawValue(db, "SELECT STATUS FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'").toInt(), 7);
}

void TstDataModule::closeByConnection()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    dm->DsDovrek.open();
    dm->DsWsMesajQue.open();
    // An append is left pending when the connection closes.
    dm->DsWsMesajQue.append();
    // Closing the connection closes every dataset open on it.
    dm->TarvoDB.close();
    QVERIFY(!dm->DsDovrek.isActive());
    QVERIFY(!dm->DsWsMesajQue.isActive());
    // A closed dataset is Inactive and at eof.
    QCOMPARE(dm->DsWsMesajQue.state(), Dataset::State::Inactive);
    QVERIFY(dm->DsWsMesajQue.eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->DsDovrek.open());       // closed connection
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->DsDovrek.value("DOVREKID")); // closed dataset
    // Reopening the connection does not reopen the datasets; each must be opened again.
    dm->TarvoDB.open();
    dm->DsDovrek.open();
    QVERIFY(dm->DsDovrek.isActive());
    QCOMPARE(rawCount(dm->TarvoDB, "WSMESAJQUE"), 0); // the pending append was dropped
}

void TstDataModule::lostUpdateIsAnError()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    // One DOVREK row for DsDovrekProc to find.
    dm->TarvoDB.exec("INSERT INTO DOVREK (DOVREKIP, DOVREKIPPORT, DOVREKPROC) VALUES ('1.2.3.4', 40410, 0)");
    Dataset &d = dm->DsDovrekProc; // a select of two columns still updates by key
    d.open();
    QCOMPARE(d.updateTable(), QStringLiteral("DOVREK"));
    d.edit();
    d.setValue("DOVREKPROC", 1);
    d.post();
    // The post changed the stored row.
    QCOMPARE(rawValue(dm->TarvoDB, "SELECT DOVREKPROC FROM DOVREK").toInt(), 1);

    // The row vanished behind the dataset's back: the update must not pass as done.
    dm->TarvoDB.exec("DELETE FROM DOVREK");
    d.edit();
    d.setValue("DOVREKPROC", 0);
    // An update that changes no row throws. The dataset stays in Edit state, so the caller can
    // cancel or retry.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, d.post());
    QCOMPARE(d.state(), Dataset::State::Edit);
    // Cancel and close clear the failed edit.
    d.cancel();
    d.close();
}

// Which failed statements end only the row's pass (its data) and which the run (the
// database refuses work), by SQLite's result codes.
void TstDataModule::errorCauseByCode_data()
{
    // SQLite result codes, as text, as QSqlError holds them. rowData true means only the row's
    // pass ends.
    QTest::addColumn<QString>("nativeCode");
    QTest::addColumn<bool>("rowData");
    QTest::newRow("constraint") << "19" << true;
    // In SQLite's scheme the low byte of an extended code is its primary code: 1299 = 5×256+19 and
    // 2067 = 8×256+19. Both expect the same answer as the plain constraint code 19.
    QTest::newRow("NOT NULL, extended") << "1299" << true;
    QTest::newRow("unique, extended") << "2067" << true;
    QTest::newRow("mismatch") << "20" << true;
    QTest::newRow("too big") << "18" << true;
    QTest::newRow("busy") << "5" << false;
    // 517 = 2×256+5, so it is treated like busy.
    QTest::newRow("busy snapshot") << "517" << false;
    QTest::newRow("locked") << "6" << false;
    QTest::newRow("full") << "13" << false;
    QTest::newRow("i/o") << "10" << false;
    QTest::newRow("read-only") << "8" << false;
    // With no code at all the error ends the run.
    QTest::newRow("no code") << "" << false;
}

void TstDataModule::errorCauseByCode()
{
    QFETCH(QString, nativeCode);
    QFETCH(bool, rowData);
    const auto dialect = SqlDialect::create(Database::Engine::SQLite);
    // An SQLite error is judged by the Qt native code alone, so the diagnostic list is empty.
    QCOMPARE(dialect->rowDataError(QSqlError(QStringLiteral("driver"), QStringLiteral("db"), QSqlError::StatementError,
                                             nativeCode),
                                   {}),
             rowData);
}

// The same on SQL Server, by the diagnostic records of the failed statement as the server
// and the drivers give them ("SQLSTATE native" each, in order). Qt's error keeps only the
// last record's number: 3621, or 0 for a value the driver would not send.
void TstDataModule::errorCauseByRecords_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("qtNativeCode");
    QTest::addColumn<bool>("rowData");
    // The record 3621 that ends the statement comes last and is the only number Qt keeps. The
    // earlier record decides.
    QTest::newRow("truncation") << QStringList{"22001 8152", "01000 3621"} << "3621" << true;
    QTest::newRow("truncation, newer servers") << QStringList{"22001 2628", "01000 3621"} << "3621" << true;
    QTest::newRow("NULL into NOT NULL") << QStringList{"23000 515", "01000 3621"} << "3621" << true;
    QTest::newRow("foreign key") << QStringList{"23000 547", "01000 3621"} << "3621" << true;
    QTest::newRow("primary key") << QStringList{"23000 2627", "01000 3621"} << "3621" << true;
    QTest::newRow("unique index") << QStringList{"23000 2601", "01000 3621"} << "3621" << true;
    QTest::newRow("datetime out of range") << QStringList{"22007 242", "01000 3621"} << "3621" << true;
    // The driver's state 22008 alone, with native 0, still counts as a row error.
    QTest::newRow("datetime before 1753, by the driver") << QStringList{"22008 0"} << "0" << true;
    QTest::newRow("conversion, number only") << QStringList{"42000 245", "01000 3621"} << "3621" << true;
    QTest::newRow("arithmetic overflow, state only") << QStringList{"22003 0"} << "0" << true;
    // A lock time-out ends the run, whether or not 3621 follows it.
    QTest::newRow("lock time-out") << QStringList{"HY000 1222", "01000 3621"} << "3621" << false;
    QTest::newRow("lock time-out alone") << QStringList{"HY000 1222"} << "1222" << false;
    QTest::newRow("deadlock") << QStringList{"40001 1205"} << "1205" << false;
    QTest::newRow("log full") << QStringList{"42000 9002", "01000 3621"} << "3621" << false;
    QTest::newRow("link failure") << QStringList{"08S01 0"} << "0" << false;
    // A link failure wins over an earlier row error.
    QTest::newRow("link failure after a row error") << QStringList{"22001 8152", "08S01 0"} << "0" << false;
    QTest::newRow("query time-out") << QStringList{"HYT00 0"} << "0" << false;
    // A missing table ends the run.
    QTest::newRow("no such table") << QStringList{"42S02 208"} << "208" << false;
    QTest::newRow("terminated only") << QStringList{"01000 3621"} << "3621" << false;
    // Without records (no handle to read them from) the last number is all there is.
    QTest::newRow("no records, a constraint number") << QStringList{} << "2627" << true;
    // Without records, 3621 alone gives no row error, so the run ends.
    QTest::newRow("no records, the statement's end") << QStringList{} << "3621" << false;
}

void TstDataModule::errorCauseByRecords()
{
    QFETCH(QStringList, records);
    QFETCH(QString, qtNativeCode);
    QFETCH(bool, rowData);
    QList<SqlDiagnostic> diagnostics;
    for (const QString &r : std::as_const(records))
        diagnostics.append({r.section(QLatin1Char(' '), 0, 0), r.section(QLatin1Char(' '), 1).toInt()});
    // The records are in order as "state number" pairs, split into SqlDiagnostic.
    const auto dialect = SqlDialect::create(Database::Engine::SqlServer);
    QCOMPARE(dialect->rowDataError(QSqlError(QStringLiteral("driver"), QStringLiteral("db"), QSqlError::StatementError,
                                             qtNativeCode),
                                   diagnostics),
             rowData);
}

// The same through real statements of the embedded database.
void TstDataModule::errorCauseOfStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("rowData");
    // Real constraint failures of SQLite: NOT NULL, primary key and CHECK.
    QTest::newRow("NOT NULL") << "INSERT INTO T (ID, AD) VALUES (2, NULL)" << true;
    QTest::newRow("primary key") << "INSERT INTO T (ID, AD) VALUES (1, 'b')" << true;
    QTest::newRow("check") << "INSERT INTO T (ID, AD, N) VALUES (3, 'c', -1)" << true;
    // Text into the INTEGER PRIMARY KEY column is a type mismatch in SQLite, which is a row error.
    QTest::newRow("text into the row id") << "INSERT INTO T (ID, AD) VALUES ('x', 'd')" << true;
    // A missing table ends the run.
    QTest::newRow("no such table") << "INSERT INTO YOK (ID) VALUES (1)" << false;
}

void TstDataModule::errorCauseOfStatements()
{
    QFETCH(QString, sql);
    QFETCH(bool, rowData);
    QTemporaryDir dir;
    Database db;
    db.setConnection(Database::Engine::SQLite, QDir(dir.path()).filePath(QStringLiteral("t.db")));
    db.open();
    db.exec(QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY, AD varchar(10) NOT NULL, N int CHECK (N IS NULL OR N >= 0))"));
    // Row 1 exists, so the primary-key row collides with it.
    db.exec(QStringLiteral("INSERT INTO T (ID, AD) VALUES (1, 'a')"));
    Dataset q(&db, QStringLiteral("q"), {sql});
    try {
        // execSql must throw; reaching the next line fails the test.
        q.execSql();
        QFAIL("the statement went through");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.rowData(), rowData);
        // For these statements endsRun is exactly the opposite of rowData.
        QCOMPARE(endsRun(e), !rowData);
    }
}

void TstDataModule::fieldErrors()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    Dataset &d = dm->DsDovrek;
    d.open();
    QVERIFY(d.value("DOVREKIP").isNull()); // empty set: fields read NULL
    try {
        // An unknown field throws with a message naming the dataset, the field and the table.
        d.value("NOSUCH");
        QFAIL("no error");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("DsDovrek: NOSUCH alanı bulunamadı (DOVREK tablosunda bu sütun yok)"));
    }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, d.setValue("DOVREKIP", "x")); // not editing
    d.append();
    // An unknown field also throws during an append.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, d.setValue("NOSUCH", 1));
    d.setValue("DOVREKIP", "abc");
    d.post();
    d.edit();
    // The column is numeric, yet setValue accepts text. The conversion fails only when read, with
    // ConvertError.
    d.setValue("DOVREKIPPORT", "notanumber");
    QVERIFY_THROWS_EXCEPTION(ConvertError, d.asInteger("DOVREKIPPORT"));
    d.cancel();
    d.close();

    // SQL naming a table that does not exist.
    Dataset bad(&dm->TarvoDB, "Bad", {"SELECT * FROM NO_SUCH_TABLE"});
    try {
        bad.open();
        QFAIL("no error");
    } catch (const DatabaseError &e) {
        // The message includes the driver's own text.
        QVERIFY2(e.message().contains("NO_SUCH_TABLE"), qPrintable(e.message())); // the driver's text
    }
    // A failed open leaves the dataset closed.
    QVERIFY(!bad.isActive());
}

void TstDataModule::sabitDegerleriOku_data()
{
    // A null insert means no row. Statements separated by ';' are run one by one.
    QTest::addColumn<QString>("insert"); // empty: no row
    QTest::addColumn<QStringList>("on");

    // With no row every flag is off, KIYMETBILDIRIMGONDER included.
    QTest::newRow("no rows: all off") << QString() << QStringList();
    // A row of schema defaults turns on only KIYMETBILDIRIMGONDER, which is on in every row below
    // too.
    QTest::newRow("row with defaults") << "INSERT INTO SABITLER DEFAULT VALUES"
                                       << QStringList{"KIYMETBILDIRIMGONDER"};
    // A NULL flag reads as off.
    QTest::newRow("some on, one null")
        << "INSERT INTO SABITLER (MARKAGONDER, SIPARISKODUYIKDVMATRAHACIK, WEBSERVICEGUVENLIKACIK, ALTREJIM4KODUGONDER)"
           " VALUES (1, 1, 1, NULL)"
        << QStringList{"MARKAGONDER", "SIPARISKODUYIKDVMATRAHACIK", "WEBSERVICEGUVENLIKACIK", "KIYMETBILDIRIMGONDER"};
    // Only the row with SABITID 1 is read, so the second row's MARKAGONDER stays off.
    QTest::newRow("only the first row counts")
        << "INSERT INTO SABITLER (SABITID, ALTREJIM4KODUGONDER) VALUES (1, 1);"
           "INSERT INTO SABITLER (SABITID, MARKAGONDER) VALUES (2, 1)"
        << QStringList{"ALTREJIM4KODUGONDER", "KIYMETBILDIRIMGONDER"};
}

void TstDataModule::sabitDegerleriOku()
{
    QFETCH(QString, insert);
    QFETCH(QStringList, on);

    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    for (const QString &s : insert.split(';', Qt::SkipEmptyParts))
        dm->TarvoDB.exec(s);
    // 21 flag columns, with KIYMETBILDIRIMGONDER outside the list.
    QCOMPARE(TDM1::SabitlerFlagColumns().size(), 21);
    QVERIFY(!TDM1::SabitlerFlagColumns().contains("KIYMETBILDIRIMGONDER"));

    // Every flag starts on, so a flag the load leaves alone shows.
    QStringList all = TDM1::SabitlerFlagColumns();
    all << "KIYMETBILDIRIMGONDER";
    // flag returns a pointer to the module's own bool, so it is set and checked directly.
    for (const QString &f : all)
        *dm->flag(f) = true;
    // SabitDegerleriOku sets every flag, on or off, from the row, or turns all off when there is
    // none.
    dm->SabitDegerleriOku();
    for (const QString &f : all)
        QVERIFY2(*dm->flag(f) == on.contains(f), qPrintable(f));
    // The loader closes DsSabitler after reading it.
    QVERIFY(!dm->DsSabitler.isActive());
}

void TstDataModule::proxySettings()
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();

    // No row: empty fields; the first save adds the row.
    TDM1::ProxySettings p = dm->ReadProxySettings();
    QVERIFY(!p.use);
    QVERIFY(p.ip.isEmpty());
    QVERIFY(p.port.isEmpty());
    // The fields are {use, ip, port}. With no row, the first save inserts one.
    dm->SaveProxySettings({true, QString::fromUtf8("vekil.şirket.local"), QString()});
    QCOMPARE(rawCount(dm->TarvoDB, "WSSETTINGS"), 1);
    QVERIFY(rawValue(dm->TarvoDB, "SELECT WSSPROXYPORT FROM WSSETTINGS").isNull()); // empty port is NULL
    p = dm->ReadProxySettings();
    QVERIFY(p.use);
    QCOMPARE(p.ip, QString::fromUtf8("vekil.şirket.local"));
    QCOMPARE(p.port, QString());

    // The next save edits the first row; the address is cut to its 50 characters.
    dm->SaveProxySettings({false, QString(60, QLatin1Char('h')), QStringLiteral("8080")});
    // The second save edits the same row, so there is still one.
    QCOMPARE(rawCount(dm->TarvoDB, "WSSETTINGS"), 1);
    p = dm->ReadProxySettings();
    QVERIFY(!p.use);
    // 60 characters are cut to the column's 50.
    QCOMPARE(p.ip, QString(50, QLatin1Char('h')));
    QCOMPARE(p.port, QStringLiteral("8080"));

    // Saving does not reach the data module; SetProxySettings does.
    QVERIFY(dm->WSSPROXYPORT.isEmpty());
    // SetProxySettings copies the values into the WSSPROXY fields. An empty port stays empty text.
    dm->SetProxySettings(p);
    QCOMPARE(dm->WSSPROXYPORT, QStringLiteral("8080"));
    QCOMPARE(dm->WSSPROXYIP, p.ip);
    QVERIFY(!dm->WSSPROXYKULLANILACAK);

    dm->KullaniciAdi = "U";
    dm->Sifre = "S";
    // The RioUser and RioPassword fields are taken from KullaniciAdi and Sifre.
    dm->SetServiceUserAndPassword();
    QCOMPARE(dm->RioUser, QStringLiteral("U"));
    QCOMPARE(dm->RioPassword, QStringLiteral("S"));
}

void TstDataModule::proxyBadPort_data()
{
    // Each port is not a whole number in int range. Blanks are not treated as empty, unlike the
    // empty port that proxySettings stores as NULL.
    QTest::addColumn<bool>("rowBefore");
    QTest::addColumn<QString>("port");
    QTest::newRow("letters, no row") << false << "80a";
    QTest::newRow("letters, row") << true << "abc";
    QTest::newRow("blanks only") << true << "  ";
    QTest::newRow("decimal") << true << "80.5";
    QTest::newRow("too large") << true << "99999999999";
}

void TstDataModule::proxyBadPort()
{
    QFETCH(bool, rowBefore);
    QFETCH(QString, port);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    auto dm = dir.createDataModule();
    if (rowBefore)
        dm->SaveProxySettings({true, "old", "3128"});

    // A bad port throws ConvertError before anything is stored.
    QVERIFY_THROWS_EXCEPTION(ConvertError, dm->SaveProxySettings({false, "new", port}));
    // The settings dataset is left closed after the failure.
    QVERIFY(!dm->DsWSSETTINGS.isActive());
    // No row is added, and an existing row keeps its old values, as the read below shows.
    QCOMPARE(rawCount(dm->TarvoDB, "WSSETTINGS"), rowBefore ? 1 : 0);
    if (rowBefore) {
        const TDM1::ProxySettings p = dm->ReadProxySettings();
        QVERIFY(p.use);
        QCOMPARE(p.ip, QStringLiteral("old"));
        QCOMPARE(p.port, QStringLiteral("3128"));
    }
}

// The test runs without a GUI application object. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstDataModule)
#include "tst_datamodule.moc"
