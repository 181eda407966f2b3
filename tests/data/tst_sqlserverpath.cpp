// The SQL Server path with the FreeTDS driver (Debian's tdsodbc) against loopback listeners
// that stand in for a server: what goes on the wire at login (FreeTDS under its own name and
// another, and its library copied under another file name), how long a login that gets no
// answer takes, what a failed connection says, and what the driver's diagnostic records make
// of a failed statement; what Microsoft's drivers get, through a driver that records it and
// carries their SONAMEs; and that a driver the program cannot identify gets no connection.
#include "data/ConnectionFailure.h"
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "platform/db/OdbcDriver.h"
#include "platform/db/TdsPreLogin.h"
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"
#include "support/TdsListener.h"
#include "support/TestOdbcInst.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Gizli-Parola-42");

using namespace tds;

// The text of the error that opening the connection ends with; empty when it opened.
QString openFailure(TDM1 &dm)
{
    try {
        dm.openDatabase(Database::OpenMode::ExistingOnly);
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

// A driver with the program's connection string (SunucuAdi "127.0.0.1,<port>" unless given).
std::unique_ptr<TDM1> sqlServerModule(const TempAppDir &dir, const QString &driver, quint16 port,
                                      const QString &server = QString(), bool trust = false)
{
    auto dm = dir.newDataModule();
    DovrekSettings s;
    s.Surucu = driver;
    s.SunucuSertifikasinaGuven = trust;
    s.SunucuAdi = server.isEmpty() ? QStringLiteral("127.0.0.1,%1").arg(port) : server;
    s.DatabaseAdi = QStringLiteral("TARVO");
    s.DatabaseKullanici = QStringLiteral("sa");
    s.DatabaseSifre = kPassword;
    dm->setSettings(s);
    // A server that answers nothing takes the whole login time-out.
    dm->TarvoDB.setLoginTimeout(3);
    return dm;
}

std::unique_ptr<TDM1> freeTdsModule(const TempAppDir &dir, quint16 port)
{
    return sqlServerModule(dir, QStringLiteral("FreeTDS"), port);
}

// The data module's start with this dovrek.ini: its error, empty when it started.
QString startFailure(TDM1 &dm)
{
    try {
        dm.DataModuleCreate();
    } catch (const DovrekError &e) {
        return e.message();
    }
    return QString();
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

class TstSqlServerPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freeTdsLogin_data();
    void freeTdsLogin();
    void loginTimeOut_data();
    void loginTimeOut();
    void driverNotIdentified_data();
    void driverNotIdentified();
    void reconnectIdentifiesAgain();
    void recordsOfTheDriver_data();
    void recordsOfTheDriver();
    void connectionFailures_data();
    void connectionFailures();
    void preLoginAnswers_data();
    void preLoginAnswers();
    void microsoftDrivers_data();
    void microsoftDrivers();

private:
    TestOdbcInst m_odbc;
};

// The test's own registrations: FreeTDS as Debian registers it, under a name of a migrated
// workstation, and copied under another file name; a driver that records what it is given,
// with the SONAMEs of Microsoft's libraries under each of Microsoft's driver names, and plain
// (a driver the program cannot identify); and a library that is no ODBC driver.
void TstSqlServerPath::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")), "Qt's ODBC driver (libqt6sql6-odbc) is missing");
    const QString freeTds = TestOdbcInst::freeTdsLibrary();
    QVERIFY2(!freeTds.isEmpty(), "the FreeTDS driver is not registered: install tdsodbc (scripts/deps.sh)");
    const QString freeTdsFile = OdbcDriver::libraryFile(freeTds);
    QVERIFY(!freeTdsFile.isEmpty());
    const QString copy = m_odbc.filePath(QStringLiteral("libsqlsrvcopy.so"));
    const QString ms18 = m_odbc.filePath(QStringLiteral("libmsodbcsql-18.3.so.2.1"));
    const QString ms17 = m_odbc.filePath(QStringLiteral("libmsodbcsql-17.10.so.6.1"));
    const QString native = m_odbc.filePath(QStringLiteral("libsqlncli.so"));
    const QString unknown = m_odbc.filePath(QStringLiteral("libmsodbcsql-18.9.so.1.1"));
    const QString notOdbc = m_odbc.filePath(QStringLiteral("libnotodbc.so"));
    QVERIFY(QFile::copy(freeTdsFile, copy));
    QVERIFY(QFile::copy(freeTdsFile, m_odbc.filePath(QStringLiteral("libsqlsrvlater.so")))); // replaced by a test
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS18), ms18));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS17), ms17));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC_MS18), native));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC), unknown));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_NOT_ODBC), notOdbc));
    QVERIFY(m_odbc.write({{QStringLiteral("FreeTDS"), freeTds},
                          {QStringLiteral("SQL Server"), freeTds},
                          {QStringLiteral("Kopya"), copy},
                          {QStringLiteral("ODBC Driver 18 for SQL Server"), ms18},
                          {QStringLiteral("ODBC Driver 17 for SQL Server"), ms17},
                          {QStringLiteral("SQL Server Native"), native},
                          {QStringLiteral("Taninmayan"), unknown},
                          {QStringLiteral("ODBC degil"), notOdbc},
                          {QStringLiteral("Sonra"), m_odbc.filePath(QStringLiteral("libsqlsrvlater.so"))}}));
    QCOMPARE(OdbcDriver::lookUp(QStringLiteral("SQL Server")).kind, OdbcDriver::Kind::FreeTds);
}

void TstSqlServerPath::freeTdsLogin_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<TdsListener::Behaviour>("behaviour");
    QTest::addColumn<bool>("opens");
    QTest::newRow("closes after the first packet") << "FreeTDS" << TdsListener::Behaviour::CloseAfterFirst << false;
    QTest::newRow("encryption not supported") << "FreeTDS" << TdsListener::Behaviour::NoEncryption << false;
    QTest::newRow("encryption off") << "FreeTDS" << TdsListener::Behaviour::EncryptionOff << false;
    // Its certificate is the test's own: FreeTDS verifies none without a CA file.
    QTest::newRow("a server that encrypts") << "FreeTDS" << TdsListener::Behaviour::Server << true;
    // FreeTDS under another name gets the same settings: they follow its library.
    QTest::newRow("another name, encryption not supported") << "SQL Server" << TdsListener::Behaviour::NoEncryption << false;
    QTest::newRow("another name, encryption off") << "SQL Server" << TdsListener::Behaviour::EncryptionOff << false;
    // FreeTDS left to find out the version falls back to an old login here and then waits
    // without end; with the version fixed the login time-out ends it.
    QTest::newRow("answers nothing") << "FreeTDS" << TdsListener::Behaviour::Silent << false;
    QTest::newRow("another name, answers nothing") << "SQL Server" << TdsListener::Behaviour::Silent << false;
    // The library copied under a file name of its own is FreeTDS by its SONAME: left without
    // the version and the encryption it would send a TDS 5.0 login, password in clear.
    QTest::newRow("a copy, answers nothing") << "Kopya" << TdsListener::Behaviour::Silent << false;
    QTest::newRow("a copy, encryption not supported") << "Kopya" << TdsListener::Behaviour::NoEncryption << false;
    QTest::newRow("a copy, encryption off") << "Kopya" << TdsListener::Behaviour::EncryptionOff << false;
    QTest::newRow("a copy, closes after the first packet") << "Kopya" << TdsListener::Behaviour::CloseAfterFirst << false;
    QTest::newRow("a copy, silent after the pre-login") << "Kopya" << TdsListener::Behaviour::SilentAfterPreLogin << false;
    QTest::newRow("a copy, a server that encrypts") << "Kopya" << TdsListener::Behaviour::Server << true;
}

// With the program's connection string, whatever the listener does, FreeTDS opens one
// connection with a TDS 7 pre-login, never sends an old-style login or a login7 outside
// TLS, and no byte of the password goes out in clear or scrambled. A server that encrypts
// takes the login.
void TstSqlServerPath::freeTdsLogin()
{
    QFETCH(QString, driver);
    QFETCH(TdsListener::Behaviour, behaviour);
    QFETCH(bool, opens);
    TdsListener listener(behaviour);
    TempAppDir dir(false);
    const auto dm = sqlServerModule(dir, driver, listener.port());

    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("wire"));
        db.setDatabaseName(dm->odbcConnectionString());
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=3"));
        QVERIFY2(db.open() == opens, qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wire"));
    listener.stop();
    qInfo("the login ended after %lld ms", timer.elapsed());

    const QList<QList<Packet>> connections = listener.connections();
    const QList<QByteArray> raw = listener.rawConnections();
    QVERIFY(!connections.isEmpty());
    for (int i = 0; i < connections.size(); ++i) {
        const QList<Packet> &packets = connections.at(i);
        QVERIFY(!packets.isEmpty());
        QCOMPARE(packets.first().type, kPreLogin);
        for (const Packet &p : packets) {
            QVERIFY2(p.type != kOldLogin, "a TDS 5.0 login went out");
            QVERIFY2(p.type != kLogin7, "a login7 packet went out unencrypted");
        }
        QVERIFY(!raw.at(i).contains(kPassword.toUtf8()));
        QVERIFY(!raw.at(i).contains(QByteArray(reinterpret_cast<const char *>(kPassword.utf16()), kPassword.size() * 2)));
        QVERIFY(!raw.at(i).contains(scrambled(kPassword)));
    }
    QCOMPARE(connections.size(), 1);
}

void TstSqlServerPath::loginTimeOut_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<TdsListener::Behaviour>("behaviour");
    QTest::newRow("answers nothing") << "FreeTDS" << TdsListener::Behaviour::Silent;
    QTest::newRow("a copy, answers nothing") << "Kopya" << TdsListener::Behaviour::Silent;
    QTest::newRow("a TLS handshake that gets no answer") << "FreeTDS" << TdsListener::Behaviour::SilentAfterPreLogin;
    QTest::newRow("a copy, a TLS handshake that gets no answer") << "Kopya" << TdsListener::Behaviour::SilentAfterPreLogin;
}

// A listener that takes the connection and answers nothing (or nothing after its pre-login
// answer) ends the program's open within the login time-out, as "no answer", with the one
// connection the driver opened.
void TstSqlServerPath::loginTimeOut()
{
    QFETCH(QString, driver);
    QFETCH(TdsListener::Behaviour, behaviour);
    TdsListener listener(behaviour);
    TempAppDir dir(false);
    const auto dm = sqlServerModule(dir, driver, listener.port());
    dm->TarvoDB.setLoginTimeout(2);
    dm->TarvoDB.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    QElapsedTimer timer;
    timer.start();
    const QString text = openFailure(*dm);
    const qint64 ms = timer.elapsed();
    listener.stop();
    QVERIFY2(ms >= 1500 && ms < 6000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QVERIFY2(text.startsWith(QStringLiteral("Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi (zaman "
                                            "aşımı).")),
             qPrintable(text));
    QCOMPARE(listener.connections().size(), 1);
    for (const Packet &p : listener.connections().first())
        QVERIFY(p.type != kOldLogin && p.type != kLogin7);
}

void TstSqlServerPath::driverNotIdentified_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("setting"); // SurucuTuru
    QTest::addColumn<QString>("error");   // the start's error as it begins; "<refused>": the refusal
    QTest::addColumn<QString>("given");   // what the recording driver was given after the password; "-": nothing
    QTest::newRow("a driver that is neither") << "Taninmayan" << "" << "<refused>" << "-";
    QTest::newRow("a library that is no ODBC driver") << "ODBC degil" << "" << "<refused>" << "-";
    QTest::newRow("a driver that is neither, another driver by the setting")
        << "Taninmayan" << "Diger" << "Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi" << "";
    QTest::newRow("a driver that is neither, FreeTDS by the setting")
        << "Taninmayan" << "FreeTDS" << "Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi"
        << ";ClientCharset=UTF-8;TDS_Version=7.3;Encryption=require";
    QTest::newRow("a library that is no ODBC driver, another driver by the setting")
        << "ODBC degil" << "Diger" << "Veritabanına bağlanılamadı: Surucu \"ODBC degil\" adında bir ODBC sürücüsü yok ya da "
                                     "kütüphanesi yüklenemedi" << "-";
}

// A driver the program cannot identify by its library gets no connection: the start ends
// with the line that says how to name its kind before the driver is given anything (no byte
// reaches the server), and a reconnect says the same in red. Named by SurucuTuru, it is
// connected with that kind's keys (Diger: none) after a start-up line for Diger.
void TstSqlServerPath::driverNotIdentified()
{
    QFETCH(QString, driver);
    QFETCH(QString, setting);
    QFETCH(QString, error);
    QFETCH(QString, given);
    TdsListener listener(TdsListener::Behaviour::Silent);
    TempAppDir dir(false);
    const QString recorded = QDir(dir.path()).filePath(QStringLiteral("baglanti.txt"));
    qputenv("DOVREK_RECORDED_CONNECTIONS", QFile::encodeName(recorded));
    dir.writeIni(QStringLiteral("[Veritabani]\nSurucu=%1\nSurucuTuru=%2\nSunucuAdi=127.0.0.1,%3\nDatabaseAdi=TARVO\n"
                                "DatabaseKullanici=sa\nDatabaseSifre=%4\n")
                     .arg(driver, setting)
                     .arg(listener.port())
                     .arg(kPassword));
    auto dm = dir.newDataModule();
    dm->TarvoDB.setLoginTimeout(2);
    const QString text = startFailure(*dm);
    ConsoleCapture console;
    dm->OpenTarvoDB(console);
    qunsetenv("DOVREK_RECORDED_CONNECTIONS");
    listener.stop();

    QVERIFY(!text.contains(kPassword));
    QVERIFY(listener.rawConnections().isEmpty());
    const QString refusal = DriverRefusalText(dm->odbcDriver());
    if (error == QLatin1String("<refused>")) {
        QVERIFY(!refusal.isEmpty());
        QCOMPARE(text, refusal);
        QCOMPARE(dm->startupWarnings(), QStringList());
        QCOMPARE(console.lines.size(), 1);
        QCOMPARE(console.lines.first().text, refusal);
        QCOMPARE(console.lines.first().renk, KIRMIZI);
    } else {
        QVERIFY(refusal.isEmpty());
        QVERIFY2(text.startsWith(error), qPrintable(text));
        QCOMPARE(dm->startupWarnings(), setting == QLatin1String("Diger") ? QStringList{DriverWarningText(dm->odbcDriver())}
                                                                          : QStringList());
    }
    QFile f(recorded);
    if (given == QLatin1String("-")) {
        QVERIFY(!f.exists());
        return;
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // the start and the reconnect, one line each
    const QByteArray end = QByteArray(";PWD={") + kPassword.toUtf8() + '}' + given.toUtf8();
    for (int i = 0; i < 2; ++i) {
        QByteArray line = lines.at(i);
        while (line.endsWith('\0')) // the driver manager's length may count the NUL
            line.chop(1);
        QVERIFY2(line.endsWith(end), line.toPercentEncoding(" ;={}.,").constData());
    }
}

// A reconnect reads the library again: one that is no longer a driver the program knows (the
// file replaced by another) is refused before anything reaches the server, in red.
void TstSqlServerPath::reconnectIdentifiesAgain()
{
    const QString file = m_odbc.filePath(QStringLiteral("libsqlsrvlater.so"));
    TdsListener listener(TdsListener::Behaviour::Server);
    TempAppDir dir(false);
    const auto dm = sqlServerModule(dir, QStringLiteral("Sonra"), listener.port());
    QVERIFY(dm->usesFreeTds());
    dm->TarvoDB.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    dm->global_connectionstring = dm->TarvoDB.connectionString();
    QCOMPARE(openFailure(*dm), QString());

    // A new file in its place, so the one the driver manager has loaded stays as it was.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(QStringLiteral(DOVREK_RECORDING_ODBC), file));
    ConsoleCapture console;
    dm->OpenTarvoDB(console);
    listener.stop();
    QVERIFY(!dm->TarvoDB.connected());
    QCOMPARE(dm->odbcDriver().kind, OdbcDriver::Kind::Unknown);
    QCOMPARE(console.lines.size(), 1);
    QCOMPARE(console.lines.first().text, DriverRefusalText(dm->odbcDriver()));
    QCOMPARE(console.lines.first().renk, KIRMIZI);
    QCOMPARE(listener.connections().size(), 1);
}

void TstSqlServerPath::recordsOfTheDriver_data()
{
    QTest::addColumn<QString>("numbers"); // the server's messages for the statement
    QTest::addColumn<bool>("parameters"); // prepared with a bound parameter, or run as text
    QTest::addColumn<bool>("rowData");
    QTest::newRow("truncation") << "8152 3621" << false << true;
    QTest::newRow("NULL into NOT NULL, prepared") << "515 3621" << true << true;
    QTest::newRow("primary key") << "2627 3621" << false << true;
    QTest::newRow("datetime out of range, prepared") << "242 3621" << true << true;
    QTest::newRow("lock time-out") << "1222 3621" << false << false;
    QTest::newRow("no such table") << "208" << false << false;
}

// The records come from the driver's own statement handle: FreeTDS, connected as the program
// connects, against a listener that takes the login and answers the statement with SQL
// Server's messages. 3621 comes last, so Qt's own error holds only it.
void TstSqlServerPath::recordsOfTheDriver()
{
    QFETCH(QString, numbers);
    QFETCH(bool, parameters);
    QFETCH(bool, rowData);
    TdsListener listener(TdsListener::Behaviour::Server);
    TempAppDir dir(false);
    const auto dm = freeTdsModule(dir, listener.port());
    Database &db = dm->TarvoDB;
    db.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    try {
        db.open();
    } catch (const DovrekError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // The journal names the database as the server does, and by its availability group's
    // database, which every replica shares.
    QCOMPARE(db.identity().keys, (QStringList{QStringLiteral("mssql-ag:6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                              QStringLiteral("mssql:FAKE/TARVO")}));
    QCOMPARE(db.identity().shown, QStringLiteral("FAKE/TARVO"));
    const QString sql = QStringLiteral("UPDATE DOSYASORGU SET MESAJSTATU = 10 WHERE DOSYASORGUID = %1 /* FAIL %2 */")
                            .arg(parameters ? QStringLiteral(":ID") : QStringLiteral("7"), numbers);
    bool thrown = false;
    try {
        Dataset q(&db, QStringLiteral("q"), {sql});
        q.setParam(QStringLiteral("ID"), 7);
        q.execSql();
    } catch (const DatabaseError &e) {
        thrown = true;
        QCOMPARE(e.rowData(), rowData);
        QVERIFY2(e.message().contains(QLatin1String("(%1)").arg(numbers.section(QLatin1Char(' '), 0, 0))),
                 qPrintable(e.message()));
    }
    QVERIFY(thrown);
    // A statement that succeeds afterwards: the connection is as it was.
    db.exec(QStringLiteral("UPDATE DOSYASORGU SET MESAJSTATU = 10 WHERE DOSYASORGUID = 8"));
    db.close();
}

void TstSqlServerPath::connectionFailures_data()
{
    QTest::addColumn<std::optional<TdsListener::Behaviour>>("behaviour"); // none: no listener
    QTest::addColumn<QString>("server");                                   // "<port>": the listener's or a closed one
    QTest::addColumn<QString>("cause");
    QTest::newRow("no such host") << std::optional<TdsListener::Behaviour>() << "sunucu.invalid,1433"
                                  << "\"sunucu.invalid\" adında bir sunucu bulunamadı (ad çözülemedi)";
    QTest::newRow("nothing listening") << std::optional<TdsListener::Behaviour>() << "127.0.0.1,<port>"
                                       << "127.0.0.1 makinesinde <port> kapısını dinleyen yok ya da makineye ulaşılamıyor "
                                          "(SQL Server çalışıyor mu, TCP/IP açık mı, güvenlik duvarı geçiriyor mu?)";
    QTest::newRow("answers nothing") << std::optional(TdsListener::Behaviour::Silent) << "127.0.0.1,<port>"
                                     << "sunucu bağlantı süresi içinde yanıt vermedi (zaman aşımı)";
    QTest::newRow("closes after the first packet") << std::optional(TdsListener::Behaviour::CloseAfterFirst)
                                                   << "127.0.0.1,<port>"
                                                   << "karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server "
                                                      "değil başka bir program dinliyor olabilir, ya da sunucu şifreli "
                                                      "bağlantının sürümünü ya da şifrelerini kabul etmedi)";
    // FreeTDS says here what it says for a server without encryption: the program's own
    // pre-login finds the connection closed.
    QTest::newRow("closes at once") << std::optional(TdsListener::Behaviour::CloseAtOnce) << "127.0.0.1,<port>"
                                    << "karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server değil başka bir "
                                       "program dinliyor olabilir, ya da sunucu şifreli bağlantının sürümünü ya da "
                                       "şifrelerini kabul etmedi)";
    QTest::newRow("silent after the pre-login") << std::optional(TdsListener::Behaviour::SilentAfterPreLogin)
                                                << "127.0.0.1,<port>"
                                                << "sunucu bağlantı süresi içinde yanıt vermedi (zaman aşımı)";
    const QString encryption = QStringLiteral("sunucuyla şifreli bağlantı kurulamadı: sunucu şifreleme sunmuyor ya da TLS el "
                                              "sıkışması başarısız oldu (program parolayı şifresiz bağlantıdan göndermez)");
    QTest::newRow("encryption not supported") << std::optional(TdsListener::Behaviour::NoEncryption) << "127.0.0.1,<port>"
                                              << encryption;
    QTest::newRow("encryption off") << std::optional(TdsListener::Behaviour::EncryptionOff) << "127.0.0.1,<port>"
                                    << encryption;
    QTest::newRow("login refused") << std::optional(TdsListener::Behaviour::LoginRefused) << "127.0.0.1,<port>"
                                   << "sunucu girişi reddetti: DatabaseKullanici \"sa\" ya da DatabaseSifre yanlış, ya da bu "
                                      "kullanıcının girişi kapalı";
}

// A connection that fails through FreeTDS (under another name) as the program opens it names
// the cause, the driver and its library, SunucuAdi with host and port, and then the driver's
// own words; never the password.
void TstSqlServerPath::connectionFailures()
{
    QFETCH(std::optional<TdsListener::Behaviour>, behaviour);
    QFETCH(QString, server);
    QFETCH(QString, cause);
    std::unique_ptr<TdsListener> listener;
    if (behaviour)
        listener = std::make_unique<TdsListener>(*behaviour);
    const QString port = QString::number(listener ? listener->port() : closedPort());
    server.replace(QLatin1String("<port>"), port);
    cause.replace(QLatin1String("<port>"), port);
    TempAppDir dir(false);
    const auto dm = sqlServerModule(dir, QStringLiteral("SQL Server"), 0, server);
    dm->TarvoDB.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    const QString text = openFailure(*dm);
    const ServerAddress a = ServerAddress::parse(server);
    const QString expected = QStringLiteral("Veritabanına bağlanılamadı: %1. Surucu \"SQL Server\" (FreeTDS, %2), SunucuAdi "
                                            "\"%3\" (sunucu %4, kapı %5). Sürücünün iletisi: [FreeTDS]")
                                 .arg(cause, TestOdbcInst::freeTdsLibrary(), server, a.host)
                                 .arg(a.port);
    QVERIFY2(text.startsWith(expected), qPrintable(text));
    QVERIFY(!text.contains(kPassword));
    QVERIFY(!dm->TarvoDB.connected());
}

void TstSqlServerPath::preLoginAnswers_data()
{
    QTest::addColumn<std::optional<TdsListener::Behaviour>>("behaviour"); // none: nothing listening
    QTest::addColumn<TdsPreLogin::Answer>("answer");
    QTest::newRow("nothing listening") << std::optional<TdsListener::Behaviour>() << TdsPreLogin::Answer::NotReached;
    QTest::newRow("closes at once") << std::optional(TdsListener::Behaviour::CloseAtOnce) << TdsPreLogin::Answer::Closed;
    QTest::newRow("closes after the first packet") << std::optional(TdsListener::Behaviour::CloseAfterFirst)
                                                   << TdsPreLogin::Answer::Closed;
    QTest::newRow("answers nothing") << std::optional(TdsListener::Behaviour::Silent) << TdsPreLogin::Answer::NoAnswer;
    QTest::newRow("encryption not supported") << std::optional(TdsListener::Behaviour::NoEncryption)
                                              << TdsPreLogin::Answer::NoEncryption;
    QTest::newRow("encryption off") << std::optional(TdsListener::Behaviour::EncryptionOff)
                                    << TdsPreLogin::Answer::NoEncryption;
    QTest::newRow("a server that encrypts") << std::optional(TdsListener::Behaviour::Server)
                                            << TdsPreLogin::Answer::EncryptionOffered;
}

// The program's own pre-login reads what the server did with it, within its time, and sends
// nothing but the pre-login.
void TstSqlServerPath::preLoginAnswers()
{
    QFETCH(std::optional<TdsListener::Behaviour>, behaviour);
    QFETCH(TdsPreLogin::Answer, answer);
    std::unique_ptr<TdsListener> listener;
    if (behaviour)
        listener = std::make_unique<TdsListener>(*behaviour);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(TdsPreLogin::ask(QStringLiteral("127.0.0.1"), listener ? listener->port() : closedPort(), 1000), answer);
    QVERIFY(timer.elapsed() < 3000);
    if (!listener)
        return;
    listener->stop();
    QCOMPARE(listener->connections().size(), 1);
    for (const Packet &p : listener->connections().first())
        QCOMPARE(p.type, kPreLogin);
}

void TstSqlServerPath::microsoftDrivers_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("trust");
    QTest::newRow("driver 18") << "ODBC Driver 18 for SQL Server" << false;
    QTest::newRow("driver 18, own certificate accepted") << "ODBC Driver 18 for SQL Server" << true;
    QTest::newRow("driver 17") << "ODBC Driver 17 for SQL Server" << false;
    QTest::newRow("driver 17, own certificate accepted") << "ODBC Driver 17 for SQL Server" << true;
    QTest::newRow("driver 18 under another name") << "SQL Server Native" << false;
}

// What reaches a driver registered under Microsoft's names: no reconnect behind the program's
// back (ConnectRetryCount=0), the certificate setting as it is set, none of FreeTDS's keys; and
// a failure that names Microsoft's driver.
void TstSqlServerPath::microsoftDrivers()
{
    QFETCH(QString, driver);
    QFETCH(bool, trust);
    TempAppDir dir(false);
    const QString recorded = QDir(dir.path()).filePath(QStringLiteral("baglanti.txt"));
    qputenv("DOVREK_RECORDED_CONNECTIONS", QFile::encodeName(recorded));
    const auto dm = sqlServerModule(dir, driver, 1433, QStringLiteral("srv,1433"), trust);
    QCOMPARE(dm->odbcDriver().kind, OdbcDriver::Kind::Microsoft);
    dm->TarvoDB.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    const QString text = openFailure(*dm);
    qunsetenv("DOVREK_RECORDED_CONNECTIONS");
    QFile f(recorded);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one connection, one line
    const QByteArray given = lines.first();
    QVERIFY2(given.contains(";ConnectRetryCount=0"), given.constData());
    QCOMPARE(given.contains("TrustServerCertificate=yes"), trust);
    QVERIFY2(!given.contains("TDS_Version") && !given.contains("Encryption=") && !given.contains("ClientCharset"),
             given.constData());
    QVERIFY2(text.startsWith(QStringLiteral("Veritabanına bağlanılamadı: sunucu bağlantı süresi içinde yanıt vermedi (zaman "
                                            "aşımı). Surucu \"%1\" (Microsoft'un ODBC sürücüsü, %2), SunucuAdi \"srv,1433\" "
                                            "(sunucu srv, kapı 1433). Sürücünün iletisi: ")
                                 .arg(driver, dm->odbcDriver().library)),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(TstSqlServerPath)
#include "tst_sqlserverpath.moc"
