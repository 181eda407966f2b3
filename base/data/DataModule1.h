#pragma once
#include "data/DovrekSettings.h"
#include "data/ProgramInfo.h"
#include "data/SettingProblem.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "platform/db/OdbcDriver.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class ConsoleSink;
namespace http {
class Client;
}

// The data module: the connection, every shared dataset and the run-time settings.
class TDM1
{
public:
    // appDir: the executable's folder (dovrek.ini, relative database file, working files).
    // Reads dovrek.ini from there; opens nothing yet.
    explicit TDM1(const QString &appDir);
    ~TDM1();

    // Builds the connection string, opens the connection and runs the schema step.
    // Throws DovrekError on failure; the caller shows the start-up message and exits.
    void DataModuleCreate();
    void DataModuleDestroy();

    QString appDir() const { return m_appDir; }
    const DovrekSettings &settings() const { return m_settings; }
    // What the last DataModuleCreate could not do without ending the start (an index the
    // schema step could not create): console texts, shown in red once the window is up.
    const QStringList &startupWarnings() const { return m_startupWarnings; }
    void setSettings(const DovrekSettings &s); // tests and start-up; also copies them into the fields

    // The connection strings of both forms (the OLE DB text the program always kept, and the
    // ODBC string actually used on Linux), built from the settings.
    QString oledbConnectionString() const;
    QString odbcConnectionString() const;

    // Opens TarvoDB as it is set; throws DatabaseError. On SQL Server a failed connection
    // names the cause and the settings that decide it (connectionErrorText).
    void openDatabase(Database::OpenMode mode);
    // A failed SQL Server connection as the operator reads it: the cause in Turkish where the
    // driver's text tells it (no such host, nothing listening, no answer in time, encryption
    // refused, a certificate not trusted with the setting that accepts it, the login or the
    // catalog refused, the driver missing), Surucu with the driver it reaches, SunucuAdi as
    // host and port, and then the driver's own text.
    QString connectionErrorText(const QString &driverText) const;
    // A start-up step that another program's write lock refused past KilitBeklemeSuresi, said
    // in words (whose lock, how long it waited, what happens next) with the database's own
    // text after it; `error` itself for any other error.
    QString startupErrorText(const QString &error) const;
    // The reconnect of the data module and of the poll tick: closes the connection, reads the
    // lock wait again (reloadLockWait, said on `console`), and opens global_connectionstring
    // again, which takes the work lock. Throws DatabaseError (DatabaseInUseError while another
    // program holds the database) and leaves the connection closed; the caller says it.
    void reconnect(ConsoleSink &console);
    // reconnect with its error as a red line on the customs console, every time.
    void OpenTarvoDB(ConsoleSink &console);
    // What the poll tick or a run found wrong with the database, as a red line on the customs
    // console: once for each new text (always: every time, the text remembered all the same),
    // so a database that stays gone or locked says so once, not at every tick. Standard error
    // gets its HATA| line from the handler every time. A tick that goes through forgets it.
    void reportDatabaseProblem(ConsoleSink &console, const QString &line, bool always = false);
    void clearDatabaseProblem() { m_reportedDatabaseProblem.clear(); }
    // Reads the lock wait ([Veritabani] KilitBeklemeSuresi) from dovrek.ini again for the next
    // connection. An invalid value takes the default, and a red line says so once for each new
    // text.
    void reloadLockWait(ConsoleSink &console);
    // The one way a setting's problem reaches the customs console. With a console: a red line,
    // once for each new text of its key, so that a value read again at every reconnect says
    // so once; settingAccepted forgets what was said. Without one (the data module's creation,
    // before there is a window): it joins the start-up warnings, which the window shows in red
    // and a failed start writes to standard error.
    void reportSettingProblem(ConsoleSink *console, const SettingProblem &problem);
    void settingAccepted(const QString &key) { m_reportedSettingProblems.remove(key); }
    // Clears the 22 flags, loads 21 from the first SABITLER row, KIYMETBILDIRIMGONDER := row found.
    void SabitDegerleriOku();
    void SetServiceUserAndPassword();
    // Proxy settings of the settings tab.
    struct ProxySettings { bool use = false; QString ip; QString port; };
    ProxySettings ReadProxySettings();                 // from the first WSSETTINGS row
    void SetProxySettings(const ProxySettings &p);     // into the fields below
    void SaveProxySettings(const ProxySettings &p);    // "K&aydet": throws ConvertError for a bad port

    // The 21 flag columns of SABITLER in the order DsSabitler selects them (the flag table's
    // order; KIYMETBILDIRIMGONDER has no column), and any of the 22 flags by name.
    static const QStringList &SabitlerFlagColumns();
    bool *flag(const QString &name);
    // The ODBC driver that Surucu reaches through the driver manager, looked up whenever the
    // settings are set (nothing for SQLite).
    const OdbcDriver &odbcDriver() const { return m_driver; }
    // The ODBC driver is FreeTDS (it needs ClientCharset=UTF-8, a TDS version and encryption),
    // whatever name it is registered under.
    bool usesFreeTds() const { return m_driver.kind == OdbcDriver::Kind::FreeTds; }

    Database TarvoDB;

    // Settings fields.
    QString Uyarlama = ProgramInfo::Uyarlama;
    QString Derleme = ProgramInfo::Derleme;
    QString SunucuAdi, DatabaseAdi, DatabaseKullanici, DatabaseSifre, MyLocalIpAdress;
    QString global_connectionstring;
    QString Anahtar;
    int ServiceTimeOut = 120000;
    QString KullaniciAdi, Sifre;
    QString RioUser, RioPassword;
    bool WSSPROXYKULLANILACAK = false;
    QString WSSPROXYIP, WSSPROXYPORT;
    // The kept HTTP session that the service calls made from this data module go through; the
    // program sets it and keeps it past the data module. Null (tests, tools): each call makes
    // a handle of its own.
    http::Client *httpClient = nullptr;
    QString GeciciTescilNo, GeciciEDIKodu, GeciciSifre;

    // Feature flags (SABITLER).
    bool ALTREJIM4KODUGONDER = false, MARKAGONDER = false, KIYMETBILDIRIMGONDER = false,
         COKLUKONTEYNERACIK = false, MUAFVERGIKODUGONDER = false, HAVACILIKYAKITTURUGONDER = false,
         YURTDISIDETAYLIGONDER = false, KALEMLERDEREFERANSTARIHIACIK = false, GIRISCIKISAMACIACIK = false,
         BELGELERDEVIZETARIHIACIK = false, STMAGUSTOS2015 = false, KALEMODEMESEKLIGONDER = false,
         ODEMESEKLIKALEMARRAY = false, HBEKALANLARACIK = false, WEBSERVICEGUVENLIKACIK = false,
         FAZLAMESAIIDGIDECEK = false, LIMANKODUGIDECEK = false, TBFIDGIDECEK = false,
         GLOBALHESAPISLEMLERIAKTIF = false, ACENTASEVKBILDIRIMNOGONDER = false,
         ODESAYMANLIKBILGIGONDER = false, SIPARISKODUYIKDVMATRAHACIK = false;

    // Datasets.
    Dataset DsWSSETTINGS, DsWsMesajQue, DSWsMesaj, DsDovrek, DsDovrekProc, DsServerDateTime,
        DsKullanici, DsKullaniciTek, DsSabitler, DsProgramStatus, DsIGHB, DSIGHBBeyanname,
        DsFazlaMesai, DsGlobalHesapBasvuru, DsWsMesajGuidList, DsWsMesajCommand, DsMesajIslem,
        DsDosyaSorgu, DsMEDOS_MessageQue;
    // Scratch queries and the schema command.
    Dataset TVQuery, QryGenelForAdres, DsMEDOS_Tablo, ADOQuery1, ADOQuery2, TvCommand;

private:
    // Before the schema step: the declaration application's tables that the program reads.
    // Without DOSYALAR the start ends with an error that names every missing one and the
    // database; other missing ones are a start-up line.
    void checkPeerTables(bool fileWasThere);

    QString m_appDir;
    DovrekSettings m_settings;
    OdbcDriver m_driver;
    QStringList m_startupWarnings;
    QHash<QString, QString> m_reportedSettingProblems; // key -> the line said last
    QString m_reportedDatabaseProblem;
};
