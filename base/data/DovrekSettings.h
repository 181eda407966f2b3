#pragma once
#include "platform/db/OdbcDriver.h"

#include <QString>

// dovrek.ini beside the executable (see the README's settings section).
struct DovrekSettings
{
    QString Surucu = QStringLiteral("SQLITE"); // SQLITE or an ODBC driver name
    QString SunucuAdi;
    QString DatabaseAdi = QStringLiteral("tarvo.db");
    QString DatabaseKullanici;
    QString DatabaseSifre;
    // [Veritabani] KilitBeklemeSuresi: how long a statement waits for the declaration
    // application's lock, in milliseconds; an invalid text leaves the default and is kept in
    // KilitBeklemeHatasi for the red line that reports it.
    int KilitBeklemeSuresi = 30000;
    QString KilitBeklemeHatasi;
    // [Veritabani] SunucuSertifikasinaGuven: 1 accepts the server's own certificate without
    // verifying it (Microsoft's drivers: TrustServerCertificate=yes); 0, empty or missing
    // verifies it. Any other text leaves 0 and is kept in SunucuSertifikasinaGuvenHatasi for
    // the red line that reports it.
    bool SunucuSertifikasinaGuven = false;
    QString SunucuSertifikasinaGuvenHatasi;
    // [Veritabani] SurucuTuru: the kind of an ODBC driver that the program cannot identify by
    // its library: empty (identify it; refuse it when that fails), FreeTDS, Microsoft or Diger
    // (another driver, connected with its own defaults), in any letter case. Any other text
    // leaves it empty and is kept in SurucuTuruHatasi for the red line that reports it.
    OdbcDriver::Declared SurucuTuru = OdbcDriver::Declared::FromLibrary;
    QString SurucuTuruHatasi;
    QString KullaniciAdi;
    QString Sifre;
    QString MyLocalIpAdress;
    QString Anahtar;
    QString KriptoM, KriptoR, KriptoX, KriptoW; // raw texts; the cipher parses them
    QString EGEHost;
    QString MEDOSAdres;
    QString BeyannameAPIAdres;
    int ServiceTimeOut = 120000;
    // A ServiceTimeOut text that is not a positive whole number of milliseconds, as written
    // (the default is taken); empty when the value is valid, empty or missing.
    QString ServiceTimeOutInvalid;

    static DovrekSettings load(const QString &iniPath);
    // Only the lock wait, read again from the file (for a reconnect).
    void loadLockWait(const QString &iniPath);
    bool useSqlite() const;
};
