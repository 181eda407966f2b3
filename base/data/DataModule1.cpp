#include "data/DataModule1.h"

#include "data/ConnectionFailure.h"
#include "data/Schema.h"
#include "data/SchemaTables.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/StopRequest.h"
#include "platform/db/SqlDialect.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Fixed workstation identifier of the connection string (the host name would vary per seat).
const QString kWorkstationId = QStringLiteral("DOVREK");

struct FlagEntry {
    const char *name;
    bool TDM1::*member;
};

// The 22 flags in the order of the flag table; KIYMETBILDIRIMGONDER has no column.
const FlagEntry kFlags[] = {
    {"ALTREJIM4KODUGONDER", &TDM1::ALTREJIM4KODUGONDER},
    {"MARKAGONDER", &TDM1::MARKAGONDER},
    {"KIYMETBILDIRIMGONDER", &TDM1::KIYMETBILDIRIMGONDER},
    {"COKLUKONTEYNERACIK", &TDM1::COKLUKONTEYNERACIK},
    {"MUAFVERGIKODUGONDER", &TDM1::MUAFVERGIKODUGONDER},
    {"HAVACILIKYAKITTURUGONDER", &TDM1::HAVACILIKYAKITTURUGONDER},
    {"YURTDISIDETAYLIGONDER", &TDM1::YURTDISIDETAYLIGONDER},
    {"KALEMLERDEREFERANSTARIHIACIK", &TDM1::KALEMLERDEREFERANSTARIHIACIK},
    {"GIRISCIKISAMACIACIK", &TDM1::GIRISCIKISAMACIACIK},
    {"BELGELERDEVIZETARIHIACIK", &TDM1::BELGELERDEVIZETARIHIACIK},
    {"STMAGUSTOS2015", &TDM1::STMAGUSTOS2015},
    {"KALEMODEMESEKLIGONDER", &TDM1::KALEMODEMESEKLIGONDER},
    {"ODEMESEKLIKALEMARRAY", &TDM1::ODEMESEKLIKALEMARRAY},
    {"HBEKALANLARACIK", &TDM1::HBEKALANLARACIK},
    {"WEBSERVICEGUVENLIKACIK", &TDM1::WEBSERVICEGUVENLIKACIK},
    {"FAZLAMESAIIDGIDECEK", &TDM1::FAZLAMESAIIDGIDECEK},
    {"LIMANKODUGIDECEK", &TDM1::LIMANKODUGIDECEK},
    {"TBFIDGIDECEK", &TDM1::TBFIDGIDECEK},
    {"GLOBALHESAPISLEMLERIAKTIF", &TDM1::GLOBALHESAPISLEMLERIAKTIF},
    {"ACENTASEVKBILDIRIMNOGONDER", &TDM1::ACENTASEVKBILDIRIMNOGONDER},
    {"ODESAYMANLIKBILGIGONDER", &TDM1::ODESAYMANLIKBILGIGONDER},
    {"SIPARISKODUYIKDVMATRAHACIK", &TDM1::SIPARISKODUYIKDVMATRAHACIK},
};

const char *const kNoColumnFlag = "KIYMETBILDIRIMGONDER";

QStringList sabitlerSql()
{
    return {QStringLiteral("SELECT"),
            QStringLiteral("SABITID,DVRVERSION,") + TDM1::SabitlerFlagColumns().join(QLatin1Char(',')),
            QStringLiteral("FROM SABITLER")};
}

// OLE DB connection-string value: quoted when it holds a separator, a quote or outer blanks.
QString oledbValue(const QString &v)
{
    const bool outerBlank = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    if (!outerBlank && !v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('\'')) && !v.contains(QLatin1Char('"')))
        return v;
    if (!v.contains(QLatin1Char('"')))
        return QLatin1Char('"') + v + QLatin1Char('"');
    if (!v.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    QString q = v;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// ODBC connection-string value: always braced, a closing brace doubled.
QString odbcValue(const QString &v)
{
    QString q = v;
    q.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + q + QLatin1Char('}');
}

// The exact user name that selects integrated security (letter case counts).
bool integratedSecurity(const QString &user)
{
    return user == QLatin1String("windowsdomainuser");
}

} // namespace

TDM1::TDM1(const QString &appDir)
    : DsWSSETTINGS(&TarvoDB, QStringLiteral("DsWSSETTINGS"), {QStringLiteral("SELECT * FROM WSSETTINGS")})
    , DsWsMesajQue(&TarvoDB, QStringLiteral("DsWsMesajQue"), {QStringLiteral("SELECT * FROM WSMESAJQUE")})
    , DSWsMesaj(&TarvoDB, QStringLiteral("DSWsMesaj"),
                {QStringLiteral("SELECT * FROM WSMESAJ"), QStringLiteral("WHERE WSMESAJID = :WSMESAJID")})
    , DsDovrek(&TarvoDB, QStringLiteral("DsDovrek"), {QStringLiteral("SELECT * FROM DOVREK")})
    , DsDovrekProc(&TarvoDB, QStringLiteral("DsDovrekProc"),
                   {QStringLiteral("SELECT"), QStringLiteral("DOVREKID,DOVREKPROC"), QStringLiteral("FROM DOVREK")})
    , DsServerDateTime(&TarvoDB, QStringLiteral("DsServerDateTime"), {TarvoDB.dialect().serverTimeSql()})
    , DsKullanici(&TarvoDB, QStringLiteral("DsKullanici"),
                  {QStringLiteral("SELECT  KULLANICIID,LOGONADI,WSKULLANICI,WSSIFRE"), QStringLiteral("FROM KULLANICI"),
                   QStringLiteral("WHERE WSKULLANICI <> ''")})
    , DsKullaniciTek(&TarvoDB, QStringLiteral("DsKullaniciTek"),
                     {QStringLiteral("SELECT  KULLANICIID,LOGONADI,WSKULLANICI,WSSIFRE"),
                      QStringLiteral("FROM KULLANICI"), QStringLiteral("WHERE KULLANICIID = :KULLANICIID")})
    , DsSabitler(&TarvoDB, QStringLiteral("DsSabitler"), sabitlerSql())
    , DsProgramStatus(&TarvoDB, QStringLiteral("DsProgramStatus"),
                      {QStringLiteral("SELECT * FROM PROGRAMSTATUS"), QStringLiteral("WHERE NAME = :NAME")})
    , DsIGHB(&TarvoDB, QStringLiteral("DsIGHB"),
             {QStringLiteral("SELECT * FROM IGHB"), QStringLiteral("WHERE (STATU = 1) OR (STATU = 10)")})
    , DSIGHBBeyanname(&TarvoDB, QStringLiteral("DSIGHBBeyanname"),
                      {QStringLiteral("SELECT * FROM IGHBBEYANNAME"), QStringLiteral("WHERE IGHBID = :IGHBID")})
    , DsFazlaMesai(&TarvoDB, QStringLiteral("DsFazlaMesai"),
                   {QStringLiteral("SELECT * FROM FAZLAMESAI"),
                    QStringLiteral("WHERE (STATU = 1) OR (STATU =2) OR (STATU = 20) OR (STATU = 21)")})
    , DsGlobalHesapBasvuru(&TarvoDB, QStringLiteral("DsGlobalHesapBasvuru"),
                           {QStringLiteral("SELECT * FROM GLOBALHESAPBASVURU"), QStringLiteral("WHERE "),
                            QStringLiteral("(STATU = 1) OR (STATU =2) OR "),
                            QStringLiteral("(STATU = 20) OR (STATU = 21) OR"),
                            QStringLiteral("(STATU = 30) OR (STATU = 31)")})
    , DsWsMesajGuidList(&TarvoDB, QStringLiteral("DsWsMesajGuidList"),
                        {QStringLiteral("SELECT * FROM WSMESAJGUIDLIST"), QStringLiteral("WHERE DOSYAID = :DOSYAID"),
                         QStringLiteral("AND TESCILGUID = :TESCILGUID"), QStringLiteral("AND WSREFID = :WSREFID")})
    , DsWsMesajCommand(&TarvoDB, QStringLiteral("DsWsMesajCommand"), {QStringLiteral("SELECT * FROM WSMESAJCOMMAND")})
    , DsMesajIslem(&TarvoDB, QStringLiteral("DsMesajIslem"),
                   {QStringLiteral("SELECT * FROM MESAJISLEM"), QStringLiteral("WHERE MESAJISLEMID = 0")})
    , DsDosyaSorgu(&TarvoDB, QStringLiteral("DsDosyaSorgu"),
                   {QStringLiteral("SELECT * FROM DOSYASORGU"), QStringLiteral("WHERE MESAJSTATU = 0")})
    , DsMEDOS_MessageQue(&TarvoDB, QStringLiteral("DsMEDOS_MessageQue"), {QStringLiteral("SELECT * FROM MEDOS_MessageQue")})
    , TVQuery(&TarvoDB, QStringLiteral("TVQuery"))
    , QryGenelForAdres(&TarvoDB, QStringLiteral("QryGenelForAdres"))
    , DsMEDOS_Tablo(&TarvoDB, QStringLiteral("DsMEDOS_Tablo"))
    , ADOQuery1(&TarvoDB, QStringLiteral("ADOQuery1"))
    , ADOQuery2(&TarvoDB, QStringLiteral("ADOQuery2"))
    , TvCommand(&TarvoDB, QStringLiteral("TvCommand"))
    , m_appDir(appDir)
{
    // Text written into varchar columns is cut to the widths the schema defines.
    TarvoDB.setColumnWidthLookup(&SchemaVarcharWidth);
    setSettings(DovrekSettings::load(QDir(appDir).filePath(QStringLiteral("dovrek.ini"))));
}

TDM1::~TDM1()
{
    TarvoDB.close();
}

void TDM1::setSettings(const DovrekSettings &s)
{
    m_settings = s;
    ServiceTimeOut = s.ServiceTimeOut;
    KullaniciAdi = s.KullaniciAdi;
    Sifre = s.Sifre;
    Anahtar = s.Anahtar;
    SunucuAdi = s.SunucuAdi;
    DatabaseAdi = s.DatabaseAdi;
    DatabaseKullanici = s.DatabaseKullanici;
    DatabaseSifre = s.DatabaseSifre;
    MyLocalIpAdress = s.MyLocalIpAdress;
    TarvoDB.setLockWait(s.KilitBeklemeSuresi);
    // What the connection string holds follows the driver's library, not its name; SurucuTuru
    // names the kind of a library the program cannot identify.
    m_driver = s.useSqlite() ? OdbcDriver() : OdbcDriver::lookUp(s.Surucu, s.SurucuTuru);
}

void TDM1::reloadLockWait(ConsoleSink &console)
{
    m_settings.loadLockWait(QDir(m_appDir).filePath(QStringLiteral("dovrek.ini")));
    TarvoDB.setLockWait(m_settings.KilitBeklemeSuresi);
    const QString invalid = m_settings.KilitBeklemeHatasi;
    const SettingProblem problem = SettingProblem::lockWait(invalid, m_settings.KilitBeklemeSuresi);
    if (invalid.isEmpty())
        settingAccepted(problem.key);
    else
        reportSettingProblem(&console, problem);
}

void TDM1::reportSettingProblem(ConsoleSink *console, const SettingProblem &problem)
{
    if (!console) {
        m_startupWarnings.append(problem.line);
        return;
    }
    const auto said = m_reportedSettingProblems.constFind(problem.key);
    if (said != m_reportedSettingProblems.cend() && *said == problem.line)
        return;
    m_reportedSettingProblems.insert(problem.key, problem.line);
    console->KonsolaYaz(problem.line, KIRMIZI);
}

void TDM1::reportDatabaseProblem(ConsoleSink &console, const QString &line, bool always)
{
    if (!always && line == m_reportedDatabaseProblem)
        return;
    m_reportedDatabaseProblem = line;
    console.KonsolaYaz(line, KIRMIZI);
}

void TDM1::DataModuleCreate()
{
    Uyarlama = ProgramInfo::Uyarlama;
    Derleme = ProgramInfo::Derleme;
    setSettings(m_settings);
    m_startupWarnings.clear();
    // Said whether or not the connection comes up: main shows them with a failed start too.
    if (const QString trust = m_settings.SunucuSertifikasinaGuvenHatasi; !trust.isEmpty())
        reportSettingProblem(nullptr, SettingProblem::serverCertificateTrust(trust));
    if (!m_settings.useSqlite()) {
        if (const QString kind = m_settings.SurucuTuruHatasi; !kind.isEmpty())
            reportSettingProblem(nullptr, SettingProblem::driverKind(kind));
        // A driver refused is the start's own error (openDatabase), before any connection.
        if (const QString line = DriverWarningText(m_driver); !line.isEmpty())
            m_startupWarnings.append(line);
    }

    try {
        Database::Engine engine;
        QString cs;
        if (m_settings.useSqlite()) {
            engine = Database::Engine::SQLite;
            const QString file = DatabaseAdi.trimmed().isEmpty() ? QStringLiteral("tarvo.db") : DatabaseAdi.trimmed();
            cs = QDir::cleanPath(QDir(m_appDir).absoluteFilePath(file));
        } else {
            // Without a server there is nothing to work on: report it like a failed connection.
            if (SunucuAdi.trimmed().isEmpty())
                throw DatabaseError(QStringLiteral("Veritabanı sunucusu ayarlanmamış (SunucuAdi)."));
            engine = Database::Engine::SqlServer;
            cs = odbcConnectionString();
        }
        TarvoDB.setConnection(engine, cs);
        // One program works a database, whichever installation names it and however: two
        // would send every queued message twice. The lock belongs to the file (SQLite) or to
        // the catalog the session works in (SQL Server), never to the name as written.
        TarvoDB.setWorkLock(ProgramInfo::Adi, engine == Database::Engine::SQLite
                                                  ? QDir::toNativeSeparators(cs)
                                                  : QStringLiteral("%1 (%2)").arg(DatabaseAdi.trimmed(), SunucuAdi.trimmed()));
        global_connectionstring = TarvoDB.connectionString();
        DsServerDateTime.setSql(TarvoDB.dialect().serverTimeSql());
        const bool fileWasThere = engine != Database::Engine::SQLite || QFileInfo::exists(cs);
        openDatabase(Database::OpenMode::CreateIfMissing); // the one place that may create the SQLite file
        checkPeerTables(fileWasThere);
        m_startupWarnings += RunSchemaStep(*this);
        TarvoDB.refreshIdentity();
    } catch (...) {
        TarvoDB.close();
        throw;
    }
}

void TDM1::DataModuleDestroy()
{
    TarvoDB.close();
}

QString TDM1::oledbConnectionString() const
{
    QString s;
    if (!integratedSecurity(DatabaseKullanici)) {
        QString pwd = DatabaseSifre;
        pwd.replace(QLatin1Char('"'), QLatin1String("\"\""));
        s = QStringLiteral("Provider=SQLOLEDB.1;Password=\"") + pwd
            + QStringLiteral("\";Persist Security Info=True;User ID=") + oledbValue(DatabaseKullanici)
            + QStringLiteral(";Initial Catalog=") + oledbValue(DatabaseAdi) + QStringLiteral(";Data Source=")
            + oledbValue(SunucuAdi);
    } else {
        s = QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=;Persist Security Info=True;User ID=;"
                           "Initial Catalog=")
            + oledbValue(DatabaseAdi) + QStringLiteral(";Data Source=") + oledbValue(SunucuAdi);
    }
    return s + QStringLiteral(";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=")
        + oledbValue(kWorkstationId)
        + QStringLiteral(";Use Encryption for Data=False;Tag with column collation when possible=False");
}

QString TDM1::odbcConnectionString() const
{
    QString s = QStringLiteral("DRIVER=") + odbcValue(m_settings.Surucu.trimmed()) + QStringLiteral(";SERVER=")
        + odbcValue(SunucuAdi) + QStringLiteral(";DATABASE=") + odbcValue(DatabaseAdi);
    if (integratedSecurity(DatabaseKullanici))
        s += QStringLiteral(";Trusted_Connection=Yes");
    else
        s += QStringLiteral(";UID=") + odbcValue(DatabaseKullanici) + QStringLiteral(";PWD=") + odbcValue(DatabaseSifre);
    switch (m_driver.kind) {
    case OdbcDriver::Kind::FreeTds:
        // A fixed TDS 7 version: left to find it out, FreeTDS tries an old TDS 5.0 login,
        // password in clear, after a pre-login nobody answered. And encryption required: by
        // default it sends the login unencrypted (the password only scrambled) to a server,
        // or anybody in between, that says it has none. 7.3 is what SQL Server 2008 speaks,
        // and every later server accepts it.
        s += QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.3;Encryption=require");
        break;
    case OdbcDriver::Kind::Microsoft:
        // No reconnect behind the program's back (connection resiliency, on by default from
        // driver 17.2): the new session would not hold the work lock, and a second
        // installation could take it and work the queue too. A broken connection fails, and
        // the program's own reconnect takes the lock again.
        s += QStringLiteral(";ConnectRetryCount=0");
        // Still encrypted (driver 18 by default), the server's own certificate taken without
        // verifying it.
        if (m_settings.SunucuSertifikasinaGuven)
            s += QStringLiteral(";TrustServerCertificate=yes");
        break;
    case OdbcDriver::Kind::Other:
    case OdbcDriver::Kind::Unknown:
    case OdbcDriver::Kind::NotRegistered:
        // Keys of one driver mean something else, or nothing, to another (and the last two
        // get no connection at all).
        break;
    }
    return s;
}

QString TDM1::connectionErrorText(const QString &driverText) const
{
    return ConnectionFailureText(driverText, m_settings, m_driver);
}

QString TDM1::startupErrorText(const QString &error) const
{
    // SQLite's SQLITE_BUSY, SQL Server's 1222 (LOCK_TIMEOUT passed).
    if (!error.contains(QLatin1String("database is locked")) && !error.contains(QLatin1String("Lock request time out")))
        return error;
    const QString database = TarvoDB.identity().shown.isEmpty() ? QDir::toNativeSeparators(TarvoDB.connectionString())
                                                                 : TarvoDB.identity().shown;
    return QStringLiteral("Veritabanının yazma kilidini başka bir program tutuyor (%1): %2 ms (KilitBeklemeSuresi) "
                          "beklendi, bırakılmadı. Dovrek başlamadı; servis olarak çalışıyorsa servis yöneticisi onu "
                          "biraz sonra yeniden başlatır. Veritabanının iletisi: %3")
        .arg(database)
        .arg(m_settings.KilitBeklemeSuresi)
        .arg(error);
}

void TDM1::openDatabase(Database::OpenMode mode)
{
    // A driver the program cannot identify could send the password in clear (FreeTDS under a
    // name and a SONAME of its own tries an old login without encryption): it gets no
    // connection at all, unless SurucuTuru names its kind.
    if (TarvoDB.engine() == Database::Engine::SqlServer && m_driver.refused())
        throw DatabaseError(DriverRefusalText(m_driver));
    try {
        // A stop that comes while the connection hangs ends the program at once.
        const stop::Connecting connecting;
        TarvoDB.open(mode);
    } catch (const DatabaseInUseError &) {
        throw;
    } catch (const DatabaseError &e) {
        if (TarvoDB.engine() != Database::Engine::SqlServer)
            throw;
        // Where the driver's words leave it open, the server's answer to a pre-login of the
        // program's own (no user, no password) tells a connection closed at once from a
        // refused encryption. A named instance's port is the server's browser's to give.
        TdsPreLogin::Answer preLogin = TdsPreLogin::Answer::NotAsked;
        const ServerAddress a = ServerAddress::parse(m_settings.SunucuAdi);
        if (ConnectionCauseNeedsPreLogin(e.message(), m_driver.kind) && (a.instance.isEmpty() || !a.defaultPort))
            preLogin = TdsPreLogin::ask(a.host, a.port, qBound(1, TarvoDB.loginTimeout(), 5) * 1000);
        throw DatabaseError(ConnectionFailureText(e.message(), m_settings, m_driver, preLogin), e.cause());
    }
}

void TDM1::checkPeerTables(bool fileWasThere)
{
    DataModuleSqlRunner runner(*this);
    const QStringList missing = MissingPeerTables(runner, TarvoDB.dialect());
    if (missing.isEmpty())
        return;
    const bool sqlite = TarvoDB.engine() == Database::Engine::SQLite;
    const QString where = sqlite
        ? QDir::toNativeSeparators(TarvoDB.connectionString())
              + (fileWasThere ? QString() : QStringLiteral("; dosya şimdi oluşturuldu, DatabaseAdi yanlış yazılmış olabilir"))
        : QStringLiteral("DatabaseAdi \"%1\", SunucuAdi \"%2\"").arg(DatabaseAdi.trimmed(), SunucuAdi.trimmed());
    const QString remedy = sqlite
        ? QStringLiteral("Gömülü veritabanına eksik tabloları dovrek-fixture aracı ekler (\"dovrek-fixture <dosya>\"; bash "
                         "scripts/run.sh bunu her başlatmada yapar).")
        : QStringLiteral("DatabaseAdi Tarvo'nun veritabanını mı gösteriyor?");
    // Without DOSYALAR the program's tables that refer to it cannot be made: nothing is
    // created in a database that is not the declaration application's.
    if (missing.contains(QLatin1String("DOSYALAR"), Qt::CaseInsensitive))
        throw DatabaseError(QStringLiteral("Veritabanında Tarvo'nun tabloları yok: %1 (%2). %3")
                                .arg(missing.join(QStringLiteral(", ")), where, remedy));
    m_startupWarnings.append(QStringLiteral("Veritabanında Tarvo'nun şu tabloları yok: %1 (%2); onları okuyan işler hata verir. %3")
                                 .arg(missing.join(QStringLiteral(", ")), where, remedy));
}

void TDM1::reconnect(ConsoleSink &console)
{
    TarvoDB.close();
    reloadLockWait(console);
    // An empty SQLite name would open a fresh in-memory database instead of failing.
    if (global_connectionstring.isEmpty())
        throw DatabaseError(QStringLiteral("Veritabanı bağlantısı ayarlanmamış."));
    // The library the name reaches may have changed since the start (a package upgraded, the
    // registration edited): it is identified again, and a different kind gets its own keys.
    if (TarvoDB.engine() == Database::Engine::SqlServer) {
        const OdbcDriver now = OdbcDriver::lookUp(m_settings.Surucu, m_settings.SurucuTuru);
        const bool changed = now.kind != m_driver.kind;
        m_driver = now;
        if (changed && !m_driver.refused())
            global_connectionstring = odbcConnectionString();
    }
    TarvoDB.setConnection(TarvoDB.engine(), global_connectionstring);
    openDatabase(Database::OpenMode::ExistingOnly);
}

void TDM1::OpenTarvoDB(ConsoleSink &console)
{
    try {
        reconnect(console);
    } catch (const std::exception &e) {
        reportDatabaseProblem(console, errorText(e), true);
    }
}

const QStringList &TDM1::SabitlerFlagColumns()
{
    static const QStringList cols = [] {
        QStringList l;
        for (const FlagEntry &f : kFlags)
            if (qstrcmp(f.name, kNoColumnFlag) != 0)
                l.append(QLatin1String(f.name));
        return l;
    }();
    return cols;
}

bool *TDM1::flag(const QString &name)
{
    for (const FlagEntry &f : kFlags)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &(this->*f.member);
    return nullptr;
}

void TDM1::SabitDegerleriOku()
{
    for (const FlagEntry &f : kFlags)
        this->*f.member = false;
    DsSabitler.close();
    try {
        DsSabitler.open();
        if (!DsSabitler.isEmpty()) {
            DsSabitler.first();
            for (const FlagEntry &f : kFlags)
                if (qstrcmp(f.name, kNoColumnFlag) != 0)
                    this->*f.member = DsSabitler.asBoolean(QLatin1String(f.name));
            KIYMETBILDIRIMGONDER = true;
        }
    } catch (...) {
        DsSabitler.close();
        throw;
    }
    DsSabitler.close();
}

void TDM1::SetServiceUserAndPassword()
{
    RioUser = KullaniciAdi;
    RioPassword = Sifre;
}

TDM1::ProxySettings TDM1::ReadProxySettings()
{
    ProxySettings p;
    DsWSSETTINGS.close();
    try {
        DsWSSETTINGS.open();
        if (!DsWSSETTINGS.isEmpty()) {
            DsWSSETTINGS.first();
            p.use = DsWSSETTINGS.asBoolean(QStringLiteral("WSSPROXYKULLANILACAK"));
            p.ip = DsWSSETTINGS.asString(QStringLiteral("WSSPROXYIP"));
            p.port = DsWSSETTINGS.isNull(QStringLiteral("WSSPROXYPORT"))
                ? QString()
                : QString::number(DsWSSETTINGS.asInteger(QStringLiteral("WSSPROXYPORT")));
        }
    } catch (...) {
        DsWSSETTINGS.close();
        throw;
    }
    DsWSSETTINGS.close();
    return p;
}

void TDM1::SetProxySettings(const ProxySettings &p)
{
    WSSPROXYKULLANILACAK = p.use;
    WSSPROXYIP = p.ip;
    WSSPROXYPORT = p.port;
}

void TDM1::SaveProxySettings(const ProxySettings &p)
{
    // The port is checked before anything is touched, so a bad one stores nothing.
    QVariant port;
    if (!p.port.isEmpty()) {
        bool ok = false;
        const int n = p.port.trimmed().toInt(&ok);
        if (!ok)
            throw ConvertError::notInteger(p.port);
        port = n;
    }
    DsWSSETTINGS.close();
    try {
        DsWSSETTINGS.open();
        if (DsWSSETTINGS.isEmpty()) {
            DsWSSETTINGS.append();
        } else {
            DsWSSETTINGS.first();
            DsWSSETTINGS.edit();
        }
        DsWSSETTINGS.setValue(QStringLiteral("WSSPROXYKULLANILACAK"), p.use);
        DsWSSETTINGS.setValue(QStringLiteral("WSSPROXYIP"), p.ip);
        DsWSSETTINGS.setValue(QStringLiteral("WSSPROXYPORT"), port);
        DsWSSETTINGS.post();
    } catch (...) {
        DsWSSETTINGS.cancel();
        DsWSSETTINGS.close();
        throw;
    }
    DsWSSETTINGS.close();
}
