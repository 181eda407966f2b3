#pragma once
#include "GumrukWSDL/GumrukService.h"

#include <QList>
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
    // Each entry's key is read as its rule says. A missing file changes nothing.
    void applyIni(const QString &iniPath);
    // Key name and address of each service, "---------------------" after each but the last.
    // The addresses are shown without their user information (the memo is also sent out in
    // "SER:" datagrams); the fields themselves keep it for the calls.
    QStringList memoLines() const;

    // What the key in "ServisAdresleri.ini" does to the address: its value replaces it, and a
    // key that is missing empties it; or only a value that is not empty replaces it.
    enum class IniRule { Replaces, ReplacesWhenSet };
    // The key in "ServisAdresleri.ini", the field, the service whose path (from the services'
    // table, which also gives their built-in addresses) the field ends with, and the key's rule.
    struct Entry
    {
        const char *key;
        QString ServiceAddresses::*field;
        gumruk::Unit unit;
        IniRule rule;
    };
    // One entry for each service, in the memo's order.
    static const QList<Entry> &entries();
    // The entry of a service; null when it has none.
    static const Entry *entryOf(gumruk::Unit unit);
};
