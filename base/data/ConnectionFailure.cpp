#include "data/ConnectionFailure.h"

#include <QStringList>

namespace {

bool has(const QString &text, const char *words)
{
    return text.contains(QLatin1String(words), Qt::CaseInsensitive);
}

QString driverDescription(const OdbcDriver &d)
{
    switch (d.kind) {
    case OdbcDriver::Kind::FreeTds:
        return QStringLiteral("FreeTDS, %1").arg(d.library);
    case OdbcDriver::Kind::Microsoft:
        return QStringLiteral("Microsoft'un ODBC sürücüsü, %1").arg(d.library);
    case OdbcDriver::Kind::Unknown:
        return QStringLiteral("tanınmayan sürücü, %1").arg(d.library);
    case OdbcDriver::Kind::NotRegistered:
        break;
    }
    return QStringLiteral("sürücü yöneticisinde böyle bir sürücü kayıtlı değil");
}

QString addressDescription(const ServerAddress &a)
{
    if (!a.instance.isEmpty() && a.defaultPort)
        return QStringLiteral("sunucu %1, örnek %2: kapıyı sunucunun SQL Server Browser hizmeti verir").arg(a.host, a.instance);
    return QStringLiteral("sunucu %1, kapı %2%3").arg(a.host).arg(a.port).arg(a.defaultPort ? QStringLiteral(" (varsayılan)")
                                                                                            : QString());
}

QString portText(const ServerAddress &a)
{
    if (!a.instance.isEmpty() && a.defaultPort)
        return QStringLiteral("%1 örneğinin kapısını").arg(a.instance);
    return QStringLiteral("%1 kapısını").arg(a.port);
}

} // namespace

ConnectionCause ConnectionFailureCause(const QString &t, OdbcDriver::Kind driver)
{
    if (has(t, "Can't open lib") || has(t, "Data source name not found") || has(t, "Driver's SQLAllocHandle"))
        return ConnectionCause::DriverMissing;
    // OpenSSL's words on Linux, the Windows certificate store's on the drivers' Windows builds.
    if (has(t, "certificate verify failed") || has(t, "issued by an authority that is not trusted"))
        return ConnectionCause::CertificateRefused;
    // 4060 comes with "The login failed." and often 18456 after it: the catalog is the cause.
    if (has(t, "Cannot open database"))
        return ConnectionCause::CatalogRefused;
    if (has(t, "Login failed"))
        return ConnectionCause::LoginRefused;
    // FreeTDS 20013 and 20012; Microsoft's TCP provider: 11001, no such host.
    if (has(t, "Unknown host machine name") || has(t, "Server name not found in configuration files")
        || has(t, "Error code 0x2AF9"))
        return ConnectionCause::NoSuchHost;
    // FreeTDS's ODBC time-out (HYT00), Microsoft's login time-out, the TCP provider's 10060.
    if (has(t, "Timeout expired") || has(t, "Login timeout expired") || has(t, "Error code 0x274C"))
        return ConnectionCause::NoAnswer;
    // FreeTDS 20017; the TCP provider's 10054: reset by the other end.
    if (has(t, "Unexpected EOF from the server") || has(t, "Error code 0x2746"))
        return ConnectionCause::ClosedByServer;
    // FreeTDS 20009 (connect() failed: refused, or no route); the TCP provider's 10061.
    if (has(t, "Adaptive Server is unavailable or does not exist") || has(t, "Error code 0x2749"))
        return ConnectionCause::NothingListening;
    if (has(t, "Encryption not supported") || has(t, "does not support encryption") || has(t, "SSL Provider"))
        return ConnectionCause::EncryptionRefused;
    // FreeTDS with encryption required: the server answered the pre-login and the connection
    // ended there (20002 alone): it offers no encryption, or TLS failed.
    if (driver == OdbcDriver::Kind::FreeTds && has(t, "Adaptive Server connection failed"))
        return ConnectionCause::EncryptionRefused;
    return ConnectionCause::Unknown;
}

ServerAddress ServerAddress::parse(const QString &sunucuAdi)
{
    ServerAddress a;
    QString s = sunucuAdi.trimmed();
    if (s.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        s = s.mid(4);
    const qsizetype comma = s.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        const int port = s.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && port > 0) {
            a.port = port;
            a.defaultPort = false;
        }
        s = s.left(comma).trimmed();
    }
    const qsizetype slash = s.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        a.instance = s.mid(slash + 1);
        s = s.left(slash);
    }
    a.host = s.isEmpty() || s == QLatin1String(".") || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("localhost")
        : s;
    return a;
}

QString ConnectionFailureText(const QString &driverText, const DovrekSettings &s, const OdbcDriver &driver)
{
    const ServerAddress a = ServerAddress::parse(s.SunucuAdi);
    QString cause;
    switch (ConnectionFailureCause(driverText, driver.kind)) {
    case ConnectionCause::DriverMissing:
        cause = QStringLiteral("Surucu \"%1\" adında bir ODBC sürücüsü yok ya da kütüphanesi yüklenemedi (sürücü yöneticisinde "
                               "kayıtlı sürücüleri \"odbcinst -q -d\" gösterir)")
                    .arg(driver.name);
        break;
    case ConnectionCause::NoSuchHost:
        cause = QStringLiteral("\"%1\" adında bir sunucu bulunamadı (ad çözülemedi)").arg(a.host);
        break;
    case ConnectionCause::NothingListening:
        cause = QStringLiteral("%1 makinesinde %2 dinleyen yok ya da makineye ulaşılamıyor (SQL Server çalışıyor mu, TCP/IP "
                               "açık mı, güvenlik duvarı geçiriyor mu?)")
                    .arg(a.host, portText(a));
        break;
    case ConnectionCause::NoAnswer:
        cause = QStringLiteral("sunucu bağlantı süresi içinde yanıt vermedi (zaman aşımı)");
        break;
    case ConnectionCause::ClosedByServer:
        cause = QStringLiteral("karşı taraf bağlantıyı yanıt vermeden kapattı (o kapıda SQL Server değil başka bir program "
                               "dinliyor olabilir, ya da sunucu şifreli bağlantının sürümünü ya da şifrelerini kabul "
                               "etmedi)");
        break;
    case ConnectionCause::EncryptionRefused:
        cause = QStringLiteral("sunucuyla şifreli bağlantı kurulamadı: sunucu şifreleme sunmuyor ya da TLS el sıkışması "
                               "başarısız oldu (program parolayı şifresiz bağlantıdan göndermez)");
        break;
    case ConnectionCause::CertificateRefused:
        if (driver.kind == OdbcDriver::Kind::FreeTds)
            cause = QStringLiteral("sunucunun sertifikası doğrulanamadı (FreeTDS sertifikayı freetds.conf'taki \"ca file\" ile "
                                   "doğrular; SunucuSertifikasinaGuven FreeTDS'i değiştirmez)");
        else if (s.SunucuSertifikasinaGuven)
            cause = QStringLiteral("sunucunun sertifikası doğrulanamadı");
        else
            cause = QStringLiteral("sunucunun sertifikası doğrulanamadı. Sunucu kendi sertifikasını kullanıyorsa dovrek.ini "
                                   "[Veritabani] SunucuSertifikasinaGuven=1 onu doğrulamadan kabul ettirir (bağlantı "
                                   "şifreli kalır)");
        break;
    case ConnectionCause::LoginRefused:
        cause = s.DatabaseKullanici == QLatin1String("windowsdomainuser")
            ? QStringLiteral("sunucu tümleşik güvenlikle (DatabaseKullanici=windowsdomainuser) girişi reddetti")
            : QStringLiteral("sunucu girişi reddetti: DatabaseKullanici \"%1\" ya da DatabaseSifre yanlış, ya da bu kullanıcının "
                             "girişi kapalı")
                  .arg(s.DatabaseKullanici);
        break;
    case ConnectionCause::CatalogRefused:
        cause = QStringLiteral("sunucu DatabaseAdi \"%1\" veritabanını açmadı: sunucuda böyle bir veritabanı yok ya da bu "
                               "kullanıcının ona erişimi yok")
                    .arg(s.DatabaseAdi);
        break;
    case ConnectionCause::Unknown:
        break;
    }
    QString text = QStringLiteral("Veritabanına bağlanılamadı");
    if (!cause.isEmpty())
        text += QStringLiteral(": ") + cause;
    text += QStringLiteral(". Surucu \"%1\" (%2), SunucuAdi \"%3\" (%4). Sürücünün iletisi: %5")
                .arg(driver.name, driverDescription(driver), s.SunucuAdi.trimmed(), addressDescription(a), driverText);
    return text;
}

QString UnidentifiedDriverText(const OdbcDriver &driver)
{
    switch (driver.kind) {
    case OdbcDriver::Kind::FreeTds:
    case OdbcDriver::Kind::Microsoft:
        return QString();
    case OdbcDriver::Kind::Unknown:
        return QStringLiteral("dovrek.ini: Surucu \"%1\" (%2) tanınmadı: ne FreeTDS (libtdsodbc) ne Microsoft'un ODBC sürücüsü "
                              "(libmsodbcsql). Program ona şifreleme, sürüm ya da yeniden bağlanma ayarı vermiyor; bağlantı "
                              "sürücünün kendi varsayılanlarıyla kuruluyor.")
            .arg(driver.name, driver.library);
    case OdbcDriver::Kind::NotRegistered:
        break;
    }
    return QStringLiteral("dovrek.ini: Surucu \"%1\" sürücü yöneticisinde kayıtlı değil (kayıtlı sürücüleri \"odbcinst -q -d\" "
                          "gösterir).")
        .arg(driver.name);
}
