/*
 * Turns an ODBC driver's error text into a connection cause and a Turkish message, and words the
 * refusal and warning texts for a driver the program cannot identify or identifies against its
 * declaration. ConnectionFailureCause matches phrases case-insensitively in a fixed order, so the
 * first matching rule wins. ServerAddress::parse splits the configured server name so the message
 * can name the host, instance and port. ConnectionCauseNeedsPreLogin marks the FreeTDS texts whose
 * cause depends on the server's pre-login answer, which ConnectionFailureCause and
 * ConnectionFailureText take as an argument.
 */
#include "data/ConnectionFailure.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// Case-insensitive substring test: "login FAILED" in the text matches the words "Login failed".
bool has(const QString &text, const char *words)
{
    return text.contains(QLatin1String(words), Qt::CaseInsensitive);
}

QString driverDescription(const OdbcDriver &d)
{
    // The kind is given in words along with its library, prefixed with "SurucuTuru'na göre" when
    // the kind came from the declaration. Unknown shows only the library, and NotRegistered leaves
    // the switch for the last return.
    const QString declared = d.byDeclaration() ? QStringLiteral("SurucuTuru'na göre ") : QString();
    switch (d.kind) {
    case OdbcDriver::Kind::FreeTds:
        return QStringLiteral("%1FreeTDS, %2").arg(declared, d.library);
    case OdbcDriver::Kind::Microsoft:
        return QStringLiteral("%1Microsoft'un ODBC sürücüsü, %2").arg(declared, d.library);
    case OdbcDriver::Kind::Other:
        return QStringLiteral("%1başka bir sürücü, %2").arg(declared, d.library);
    case OdbcDriver::Kind::Unknown:
        return QStringLiteral("tanınmayan sürücü, %1").arg(d.library);
    case OdbcDriver::Kind::NotRegistered:
        break;
    }
    return QStringLiteral("sürücü yöneticisinde böyle bir sürücü kayıtlı değil");
}

QString kindName(OdbcDriver::Kind kind)
{
    // Used only in DriverWarningText, on the identified kind. Every kind other than FreeTds is
    // named as Microsoft's driver.
    return kind == OdbcDriver::Kind::FreeTds ? QStringLiteral("FreeTDS") : QStringLiteral("Microsoft'un ODBC sürücüsü");
}

QString declaredName(OdbcDriver::Declared declared)
{
    // FromLibrary leaves the switch and yields an empty name.
    switch (declared) {
    case OdbcDriver::Declared::FreeTds:
        return QStringLiteral("FreeTDS");
    case OdbcDriver::Declared::Microsoft:
        return QStringLiteral("Microsoft");
    case OdbcDriver::Declared::Other:
        return QStringLiteral("Diger");
    case OdbcDriver::Declared::FromLibrary:
        break;
    }
    return QString();
}

// The Windows socket error that Microsoft's TCP provider names ("TCP Provider: Error code
// 0x2749"; its Linux builds give the Windows codes too, and some the system's own); -1 when
// the text has none.
int tcpProviderCode(const QString &text)
{
    static const QRegularExpression code(QStringLiteral("TCP Provider: Error code 0x([0-9A-Fa-f]{1,8})\\b"));
    const QRegularExpressionMatch m = code.match(text);
    bool ok = false;
    // The hex digits are read in base 16: "Error code 0x2749" gives 10057, which tcpProviderCause
    // maps to NothingListening. Eight digits beyond the int range fail the conversion, so ok stays
    // false and the result is -1, as when there is no match.
    const int n = m.hasMatch() ? m.captured(1).toInt(&ok, 16) : -1;
    return ok ? n : -1;
}

std::optional<ConnectionCause> tcpProviderCause(int code)
{
    // Unlisted codes, and the -1 for no code, give no cause, so ConnectionFailureCause goes on to
    // its text rules.
    switch (code) {
    case 11001: // WSAHOST_NOT_FOUND
    case 11004: // WSANO_DATA: the name is known, with no address
        return ConnectionCause::NoSuchHost;
    case 10061: // WSAECONNREFUSED
    case 10057: // WSAENOTCONN: what the Linux driver gives for a refused port
    case 10065: // WSAEHOSTUNREACH
    case 10051: // WSAENETUNREACH
    case 10050: // WSAENETDOWN
        return ConnectionCause::NothingListening;
    case 10060: // WSAETIMEDOUT
        return ConnectionCause::NoAnswer;
    case 10054: // WSAECONNRESET
    case 10053: // WSAECONNABORTED
    case 104:   // ECONNRESET, as some Linux builds say it
    case 32:    // EPIPE
        return ConnectionCause::ClosedByServer;
    default:
        return std::nullopt;
    }
}

QString addressDescription(const ServerAddress &a)
{
    // A named instance on the default port gets its port from the Browser service, so no number is
    // shown. Otherwise the host and port are shown, with "(varsayılan)" added when no port was
    // given.
    if (!a.instance.isEmpty() && a.defaultPort)
        return QStringLiteral("sunucu %1, örnek %2: kapıyı sunucunun SQL Server Browser hizmeti verir").arg(a.host, a.instance);
    return QStringLiteral("sunucu %1, kapı %2%3").arg(a.host).arg(a.port).arg(a.defaultPort ? QStringLiteral(" (varsayılan)")
                                                                                            : QString());
}

QString portText(const ServerAddress &a)
{
    // Makes the same choice as addressDescription, worded as the object of the NothingListening
    // sentence.
    if (!a.instance.isEmpty() && a.defaultPort)
        return QStringLiteral("%1 örneğinin kapısını").arg(a.instance);
    return QStringLiteral("%1 kapısını").arg(a.port);
}

} // namespace

bool ConnectionCauseNeedsPreLogin(const QString &t, OdbcDriver::Kind driver)
{
    // True only for FreeTDS when the two-argument classification gives EncryptionRefused, and the
    // text has "Adaptive Server connection failed" but neither phrase that says outright that the
    // server lacks encryption. In that case a pre-login answer can turn the cause into
    // ClosedByServer.
    return driver == OdbcDriver::Kind::FreeTds && ConnectionFailureCause(t, driver) == ConnectionCause::EncryptionRefused
        && has(t, "Adaptive Server connection failed") && !has(t, "Encryption not supported")
        && !has(t, "does not support encryption");
}

ConnectionCause ConnectionFailureCause(const QString &t, OdbcDriver::Kind driver, TdsPreLogin::Answer preLogin)
{
    // Order decides the cause when one text carries several records. A missing driver comes first,
    // then the certificate, catalog and login refusals, which are more specific than the time-outs
    // and network errors that often follow them.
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
    // Microsoft's TCP provider's code before anything else: its records go on with "Login
    // timeout expired" and a network-related error whatever the code was.
    if (const std::optional<ConnectionCause> tcp = tcpProviderCause(tcpProviderCode(t)))
        return *tcp;
    // FreeTDS 20013 and 20012.
    if (has(t, "Unknown host machine name") || has(t, "Server name not found in configuration files"))
        return ConnectionCause::NoSuchHost;
    // FreeTDS 20017: the other end closed the connection.
    if (has(t, "Unexpected EOF from the server"))
        return ConnectionCause::ClosedByServer;
    // FreeTDS's ODBC time-out (HYT00), Microsoft's login time-out.
    if (has(t, "Timeout expired") || has(t, "Login timeout expired"))
        return ConnectionCause::NoAnswer;
    // FreeTDS 20009 (connect() failed: refused, or no route).
    if (has(t, "Adaptive Server is unavailable or does not exist"))
        return ConnectionCause::NothingListening;
    // Reached only when no network or time-out rule matched, so an "SSL Provider" text that also
    // says "Timeout expired" counts as NoAnswer.
    if (has(t, "Encryption not supported") || has(t, "does not support encryption") || has(t, "SSL Provider"))
        return ConnectionCause::EncryptionRefused;
    // FreeTDS with encryption required, the connection ended before the login (20002 alone): the
    // server offers no encryption, TLS failed, or the other end closed the connection at once.
    // The server's answer to a pre-login tells the first from the others.
    if (driver == OdbcDriver::Kind::FreeTds && has(t, "Adaptive Server connection failed"))
        return preLogin == TdsPreLogin::Answer::Closed ? ConnectionCause::ClosedByServer
                                                       : ConnectionCause::EncryptionRefused;
    // No rule matched, so ConnectionFailureText gives no cause, only the driver's own text.
    return ConnectionCause::Unknown;
}

ServerAddress ServerAddress::parse(const QString &sunucuAdi)
{
    // Example: " tcp:db01\SQLEXPRESS,1433 " loses its blanks and "tcp:". The last comma gives port
    // 1433 with defaultPort false, and the backslash splits instance "SQLEXPRESS" from host
    // "db01". A port that does not parse or is not above zero, such as ",0" or ",abc", is dropped
    // with its comma and the default port stays.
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
    // The first backslash splits the name, so the instance keeps any later backslash.
    const qsizetype slash = s.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        a.instance = s.mid(slash + 1);
        s = s.left(slash);
    }
    // An empty host, "." and "(local)" in any letter case all become localhost.
    a.host = s.isEmpty() || s == QLatin1String(".") || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("localhost")
        : s;
    return a;
}

QString ConnectionFailureText(const QString &driverText, const DovrekSettings &s, const OdbcDriver &driver,
                              TdsPreLogin::Answer preLogin)
{
    // The message always ends with the driver's name and kind, the configured server name with its
    // parsed address, and the driver's own text, so an Unknown cause still gives every detail. A
    // cause, when one is found, follows the fixed opening.
    const ServerAddress a = ServerAddress::parse(s.SunucuAdi);
    QString cause;
    switch (ConnectionFailureCause(driverText, driver.kind, preLogin)) {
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
        // FreeTDS verifies against its own configuration, so the advice to trust the server's
        // certificate goes only to other drivers, and only when that setting is off.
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
        // The integrated-security marker is compared case-sensitively; any other value is quoted
        // as the user name.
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

QString DriverRefusalText(const OdbcDriver &driver)
{
    const QString remedy = QStringLiteral(
        "Program tanımadığı bir sürücüyle bağlanmaz (parolayı şifresiz gönderebilir): sürücünün türünü dovrek.ini "
        "[Veritabani] SurucuTuru bildirir (FreeTDS, Microsoft, ya da kendi varsayılanlarıyla bağlanacak başka bir sürücü "
        "için Diger).");
    // An empty text lets the driver be used, which is the case for the three known kinds. Unknown
    // is refused with or without a readable library file, and NotRegistered leaves the switch for
    // the last message.
    switch (driver.kind) {
    case OdbcDriver::Kind::FreeTds:
    case OdbcDriver::Kind::Microsoft:
    case OdbcDriver::Kind::Other:
        return QString();
    case OdbcDriver::Kind::Unknown:
        // An empty file means the library could not be found or read. Otherwise the file is shown
        // beside the library only when it differs from it.
        if (driver.file.isEmpty())
            return QStringLiteral("dovrek.ini: Surucu \"%1\" tanınmadı: kütüphanesi %2 bulunamadı ya da okunamadı. %3")
                .arg(driver.name, driver.library, remedy);
        return QStringLiteral("dovrek.ini: Surucu \"%1\" (%2) tanınmadı: kütüphanesi ne FreeTDS'in (libtdsodbc) ne "
                              "Microsoft'un ODBC sürücüsü (libmsodbcsql). %3")
            .arg(driver.name, driver.file == driver.library ? driver.library
                                                             : QStringLiteral("%1, dosya %2").arg(driver.library, driver.file),
                 remedy);
    case OdbcDriver::Kind::NotRegistered:
        break;
    }
    return QStringLiteral("dovrek.ini: Surucu \"%1\" sürücü yöneticisinde kayıtlı değil (kayıtlı sürücüleri \"odbcinst -q -d\" "
                          "gösterir); bağlanılmadı.")
        .arg(driver.name);
}

QString DriverWarningText(const OdbcDriver &driver)
{
    // A contradicted declaration is reported before the Other case. Example: SurucuTuru
    // "Microsoft" with a FreeTDS library names Microsoft as declared and FreeTDS as identified,
    // and the text says that FreeTDS settings are used.
    if (driver.declarationContradicted())
        return QStringLiteral("dovrek.ini: SurucuTuru \"%1\", ama Surucu \"%2\" (%3) kütüphanesinden %4 olarak tanındı; %4 "
                              "ayarlarıyla bağlanılıyor.")
            .arg(declaredName(driver.declared), driver.name, driver.library, kindName(driver.identified));
    if (driver.kind == OdbcDriver::Kind::Other)
        return QStringLiteral("dovrek.ini: Surucu \"%1\" (%2) tanınmadı; SurucuTuru=Diger: bağlantı sürücünün kendi "
                              "varsayılanlarıyla kuruluyor, program ona şifreleme, sürüm ya da yeniden bağlanma ayarı vermiyor "
                              "(parola şifresiz gidebilir).")
            .arg(driver.name, driver.library);
    // Any kind other than Other with no contradicted declaration gets no warning.
    return QString();
}
