#pragma once
#include "data/DovrekSettings.h"
#include "platform/db/OdbcDriver.h"
#include "platform/db/TdsPreLogin.h"

#include <QString>

// Why a connection to SQL Server failed, as far as the driver's text tells it. The texts are
// the drivers' own fixed English words: FreeTDS's (its message numbers 20002 to 20013 and the
// ODBC layer's), Microsoft's (its TCP and SSL providers' codes), the server's (18456, 4060)
// and the driver manager's.
enum class ConnectionCause {
    Unknown,
    DriverMissing,       // no driver of that name, or its library does not load
    NoSuchHost,          // the server's name does not resolve
    NothingListening,    // nothing takes connections on that port, or the machine is unreachable
    NoAnswer,            // nothing came back within the login time-out
    ClosedByServer,      // the other end closed the connection without an answer
    EncryptionRefused,   // the server offers no encryption, or the TLS handshake failed
    CertificateRefused,  // the server's certificate could not be verified
    LoginRefused,        // the server refused the user or the password
    CatalogRefused,      // the server would not open DatabaseAdi for the login
};

// preLogin: what the server answered a pre-login of the program's own, asked when the driver's
// text leaves the cause open (ConnectionCauseNeedsPreLogin).
ConnectionCause ConnectionFailureCause(const QString &driverText, OdbcDriver::Kind driver,
                                       TdsPreLogin::Answer preLogin = TdsPreLogin::Answer::NotAsked);
// FreeTDS with encryption required says only "Adaptive Server connection failed" (20002)
// whether the other end closed the connection at once, reset it, offered no encryption or
// failed the TLS handshake: the server's answer to a pre-login tells which.
bool ConnectionCauseNeedsPreLogin(const QString &driverText, OdbcDriver::Kind driver);

// SunucuAdi as the drivers read it: "host", "host,port", "host\instance", with an optional
// "tcp:" in front. Port 0 with an instance: the server's browser service gives it.
struct ServerAddress
{
    QString host;
    QString instance;
    int port = 1433;
    bool defaultPort = true;
    static ServerAddress parse(const QString &sunucuAdi);
};

// The whole text of a failed connection: "Veritabanına bağlanılamadı: <cause>. Surucu ...,
// SunucuAdi ... Sürücünün iletisi: <driverText>". No password is in it: only the names of
// the settings and the values of those that are no secret.
QString ConnectionFailureText(const QString &driverText, const DovrekSettings &settings, const OdbcDriver &driver,
                              TdsPreLogin::Answer preLogin = TdsPreLogin::Answer::NotAsked);

// Why a driver gets no connection, said before any: one the program cannot identify by its
// library (nor SurucuTuru names), or a name the driver manager does not know. Empty for a
// driver that is connected.
QString DriverRefusalText(const OdbcDriver &driver);
// The start-up's red line for a driver that is connected on the administrator's word
// (SurucuTuru=Diger), or whose library contradicts SurucuTuru; empty otherwise.
QString DriverWarningText(const OdbcDriver &driver);
