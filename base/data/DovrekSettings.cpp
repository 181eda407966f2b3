/*
 * Reads dovrek.ini into a DovrekSettings. load starts from the struct's defaults and returns them
 * unchanged when the file does not exist. Otherwise it overwrites each field from its key, passing
 * the current value as the fallback, so a missing key keeps the default. Texts that must be a
 * number, a 0/1 flag or a driver kind are checked; a rejected text leaves the default and is kept
 * as written in the matching error field. loadLockWait rereads only the lock wait through the same
 * helper, so both paths apply one rule.
 */
#include "data/DovrekSettings.h"

#include "platform/IniFile.h"

namespace {

// A whole number of milliseconds, 0 (fail at once) or more; an empty text is the default.
void readLockWait(const IniFile &ini, DovrekSettings &s)
{
    // Reset before reading, so a reread after the key became empty or invalid returns to the
    // default and drops an earlier error text.
    s.KilitBeklemeSuresi = DovrekSettings().KilitBeklemeSuresi;
    s.KilitBeklemeHatasi.clear();
    const QString text = ini.readString(QStringLiteral("Veritabani"), QStringLiteral("KilitBeklemeSuresi")).trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int ms = text.toInt(&ok);
    // "2500" gives 2500 and " 0 " trims to 0, which is accepted; "-5" or "2,5" is rejected and
    // kept as the error text while the wait stays at the default.
    if (ok && ms >= 0)
        s.KilitBeklemeSuresi = ms;
    else
        s.KilitBeklemeHatasi = text;
}

} // namespace

// dovrek.ini: [Veritabani] holds the connection, [Ayarlar] the installation's settings.
// A missing file or key leaves the default; the file is never written by the program.
DovrekSettings DovrekSettings::load(const QString &iniPath)
{
    DovrekSettings s;
    const IniFile ini(iniPath, IniFile::Comments::AlsoTrailing);
    if (!ini.exists())
        return s;

    const QString db = QStringLiteral("Veritabani");
    const QString ay = QStringLiteral("Ayarlar");
    auto read = [&ini](const QString &section, const char *key, QString &field) {
        field = ini.readString(section, QLatin1String(key), field);
    };

    read(db, "Surucu", s.Surucu);
    // An empty or blank driver falls back to SQLITE, so useSqlite holds for it.
    if (s.Surucu.trimmed().isEmpty())
        s.Surucu = QStringLiteral("SQLITE");
    read(db, "SunucuAdi", s.SunucuAdi);
    read(db, "DatabaseAdi", s.DatabaseAdi);
    read(db, "DatabaseKullanici", s.DatabaseKullanici);
    read(db, "DatabaseSifre", s.DatabaseSifre);
    readLockWait(ini, s);
    const QString trust = ini.readString(db, QStringLiteral("SunucuSertifikasinaGuven")).trimmed();
    // Only the exact text 1 turns the flag on; "yes" or "true" is reported as an error, not taken
    // as true.
    if (trust == QLatin1String("1"))
        s.SunucuSertifikasinaGuven = true;
    else if (!trust.isEmpty() && trust != QLatin1String("0"))
        s.SunucuSertifikasinaGuvenHatasi = trust;
    // In any letter case, with or without Turkish letters ("Diğer", "DİĞER").
    const QString kindText = ini.readString(db, QStringLiteral("SurucuTuru")).trimmed();
    QString kind = kindText.toLower();
    // toLower can leave İ as i followed by U+0307, which is removed here; ı and ğ then fold to i
    // and g, so "DİĞER", "Diğer" and "DIGER" all reach "diger".
    kind.replace(QChar(0x0307), QString()).replace(QChar(0x0131), QLatin1Char('i')).replace(QChar(0x011F), QLatin1Char('g'));
    if (kind == QLatin1String("freetds"))
        s.SurucuTuru = OdbcDriver::Declared::FreeTds;
    else if (kind == QLatin1String("microsoft"))
        s.SurucuTuru = OdbcDriver::Declared::Microsoft;
    else if (kind == QLatin1String("diger"))
        s.SurucuTuru = OdbcDriver::Declared::Other;
    else if (!kind.isEmpty())
        s.SurucuTuruHatasi = kindText;

    read(ay, "KullaniciAdi", s.KullaniciAdi);
    read(ay, "Sifre", s.Sifre);
    read(ay, "MyLocalIpAdress", s.MyLocalIpAdress);
    read(ay, "Anahtar", s.Anahtar);
    read(ay, "KriptoM", s.KriptoM);
    read(ay, "KriptoR", s.KriptoR);
    read(ay, "KriptoX", s.KriptoX);
    read(ay, "KriptoW", s.KriptoW);
    read(ay, "EGEHost", s.EGEHost);
    read(ay, "MEDOSAdres", s.MEDOSAdres);
    read(ay, "BeyannameAPIAdres", s.BeyannameAPIAdres);

    const QString timeoutText = ini.readString(ay, QStringLiteral("ServiceTimeOut")).trimmed();
    bool ok = false;
    const int timeout = timeoutText.toInt(&ok);
    // Unlike the lock wait, 0 is rejected here: "0" is kept in ServiceTimeOutInvalid and 120000
    // stays.
    if (ok && timeout > 0)
        s.ServiceTimeOut = timeout;
    else if (!timeoutText.isEmpty())
        s.ServiceTimeOutInvalid = timeoutText;
    return s;
}

void DovrekSettings::loadLockWait(const QString &iniPath)
{
    const IniFile ini(iniPath, IniFile::Comments::AlsoTrailing);
    readLockWait(ini, *this);
}

bool DovrekSettings::useSqlite() const
{
    const QString d = Surucu.trimmed();
    return d.isEmpty() || d.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0;
}
