#pragma once
#include "GumrukWSDL/GumrukService.h"

#include <QString>
#include <QStringList>

// The addresses of the seven customs services. Each starts as "https://" + the ministry's
// provider host (setting EGEHost, empty: the default host) + ":8443" + its path, and
// "ServisAdresleri.ini" beside the executable may replace it (section "Adresler"). Only that
// file can leave an address empty; an empty address makes the SOAP proxy use its own
// built-in one.
struct ServiceAddresses
{
    QString KontrolHizmetiWSAdres, TescilHizmetiWSAdres, BeyannameSorgulamaWSAdres, HatBildirWSAdres,
        GumrukIdareleriNotlariWSAdres, IGHBWSAdres, FazlaMesaiWSAdres;

    // None empty: an empty egeHost takes the provider's default host.
    static ServiceAddresses defaults(const QString &egeHost);
    // The six first keys are read with an empty default (a missing key empties that address);
    // FazlaMesaiWSAdres is taken only when not empty. A missing file changes nothing.
    void applyIni(const QString &iniPath);
    // Key name and address of each service, "---------------------" after each but the last.
    // The addresses are shown without their user information (the memo is also sent out in
    // "SER:" datagrams); the fields themselves keep it for the calls.
    QStringList memoLines() const;

    // The key in "ServisAdresleri.ini", the field, and the service whose path (from the
    // services' table, which also gives their built-in addresses) the field ends with.
    struct Entry { const char *key; QString ServiceAddresses::*field; gumruk::Unit unit; };
    static const Entry entries[7];
};
